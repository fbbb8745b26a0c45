// Streams of objects and properties, the parameters of stored SQL methods, and type names.

#include <algorithm>
#include <string>
#include <vector>

#include "bindings/java/frame.h"
#include "com_ravonel_RvNative.h"

namespace rv::java {
namespace {

constexpr uint32_t kParameterNameSize = 257;
constexpr size_t kTypeNameLimit = 65;
// The words of a parameter's description that cross to Java.
constexpr jsize kParameterTypeWords = 7;

template <class Open>
jint open_stream(JNIEnv* env, jlong context, Open open) {
  return native<jint>(env, context, [&](Call& call) -> jint {
    RvCtxHandle stream = 0;
    return call.ok(open(call.context, &stream)) ? static_cast<jint>(stream) : 0;
  });
}

// The next item, 0 at the end of the stream.
template <class Next>
jint next_item(JNIEnv* env, jlong context, Next next) {
  return native<jint>(env, context, [&](Call& call) -> jint {
    RvOid item = 0;
    const sts_status status = next(call.context, &item);
    if (status == sts::ENDOFSTREAM || !call.ok(status)) return 0;
    return static_cast<jint>(item);
  });
}

}  // namespace
}  // namespace rv::java

using namespace rv::java;
using rv::sts_status;
namespace sts = rv::sts;

RVJ_NATIVE(jint, openInstancesStream, jlong context, jint clazz, jint per_call) {
  return open_stream(env, context, [&](RvContext c, RvCtxHandle* stream) {
    return RvCtx_OpenInstancesStream(c, stream, static_cast<RvOid>(clazz),
                                     static_cast<uint32_t>(per_call));
  });
}

RVJ_NATIVE(jint, openOwnInstancesStream, jlong context, jint clazz, jint per_call) {
  return open_stream(env, context, [&](RvContext c, RvCtxHandle* stream) {
    return RvCtx_OpenOwnInstancesStream(c, stream, static_cast<RvOid>(clazz),
                                        static_cast<uint32_t>(per_call));
  });
}

RVJ_NATIVE(jint, openSuccessorsStream, jlong context, jint obj, jint relationship) {
  return open_stream(env, context, [&](RvContext c, RvCtxHandle* stream) {
    return RvCtx_OpenSuccessorsStream(c, stream, static_cast<RvOid>(obj),
                                      static_cast<RvOid>(relationship));
  });
}

RVJ_NATIVE(jint, openPredecessorsStream, jlong context, jint obj, jint relationship) {
  return open_stream(env, context, [&](RvContext c, RvCtxHandle* stream) {
    return RvCtx_OpenPredecessorsStream(c, stream, static_cast<RvOid>(obj),
                                        static_cast<RvOid>(relationship));
  });
}

RVJ_NATIVE(jint, openAttributesStream, jlong context, jint obj) {
  return open_stream(env, context, [&](RvContext c, RvCtxHandle* stream) {
    return RvCtxOpenAttributesStream(c, stream, static_cast<RvOid>(obj));
  });
}

RVJ_NATIVE(jint, openRelationshipsStream, jlong context, jint obj) {
  return open_stream(env, context, [&](RvContext c, RvCtxHandle* stream) {
    return RvCtxOpenRelationshipsStream(c, stream, static_cast<RvOid>(obj));
  });
}

RVJ_NATIVE(jint, openInverseRelationshipsStream, jlong context, jint obj) {
  return open_stream(env, context, [&](RvContext c, RvCtxHandle* stream) {
    return RvCtxOpenInverseRelationshipsStream(c, stream, static_cast<RvOid>(obj));
  });
}

RVJ_NATIVE(jint, nextObject, jlong context, jint stream) {
  return next_item(env, context, [&](RvContext c, RvOid* obj) {
    return RvCtxNextObject(c, static_cast<RvCtxHandle>(stream), obj);
  });
}

RVJ_NATIVE(jintArray, nextObjects, jlong context, jint stream, jint wanted) {
  return native<jintArray>(env, context, [&](Call& call) -> jintArray {
    if (wanted < 0) {
      call.fail(sts::INVALNB, "Invalid number of objects: " + std::to_string(wanted));
      return nullptr;
    }
    std::vector<RvOid> ids(static_cast<size_t>(wanted));
    auto count = static_cast<uint32_t>(wanted);
    const sts_status status =
        RvCtxNextObjects(call.context, static_cast<RvCtxHandle>(stream), ids.data(), &count);
    if (status == sts::ENDOFSTREAM) {
      count = 0;
    } else if (!call.ok(status)) {
      return nullptr;
    }
    return new_id_array(env, ids.data(), std::min<uint32_t>(count, ids.size()));
  });
}

RVJ_NATIVE(jint, skipObjects, jlong context, jint stream, jint wanted) {
  return native<jint>(env, context, [&](Call& call) -> jint {
    auto count = static_cast<uint32_t>(wanted);
    const sts_status status =
        RvCtxSkipObjects(call.context, static_cast<RvCtxHandle>(stream), &count);
    if (status == sts::ENDOFSTREAM || !call.ok(status)) return 0;
    return static_cast<jint>(count);
  });
}

RVJ_NATIVE(jint, nextProperty, jlong context, jint stream) {
  return next_item(env, context, [&](RvContext c, RvOid* property) {
    RvBoolean is_set = 0;
    return RvCtxNextProperty(c, static_cast<RvCtxHandle>(stream), property, &is_set);
  });
}

RVJ_NATIVE(void, closeStream, jlong context, jint stream) {
  native<int>(env, context, [&](Call& call) {
    return call.ok(RvCtxCloseStream(call.context, static_cast<RvCtxHandle>(stream)));
  });
}

RVJ_NATIVE(jint, getNumberOfParameters, jlong context, jint method) {
  return native<jint>(env, context, [&](Call& call) -> jint {
    uint32_t count = 0;
    return call.ok(RvCtxSQLNumMethodParams(call.context, &count, static_cast<RvOid>(method)))
               ? static_cast<jint>(count)
               : -1;
  });
}

RVJ_NATIVE(jintArray, getParameterType, jlong context, jint method, jint position) {
  return native<jintArray>(env, context, [&](Call& call) -> jintArray {
    RvSQLParamInfo info{};
    if (!call.ok(RvCtxSQLGetMethodParamInfo(call.context, &info, nullptr, nullptr, 0,
                                            static_cast<RvOid>(method),
                                            static_cast<uint32_t>(position)))) {
      return nullptr;
    }
    const jint words[kParameterTypeWords] = {
        static_cast<jint>(info.type),      static_cast<jint>(info.class_oid),
        static_cast<jint>(info.precision), static_cast<jint>(info.scale),
        static_cast<jint>(info.max_size),  static_cast<jint>(info.max_elements),
        static_cast<jint>(info.encoding)};
    const jintArray array = env->NewIntArray(kParameterTypeWords);
    if (array) env->SetIntArrayRegion(array, 0, kParameterTypeWords, words);
    return array;
  });
}

RVJ_NATIVE(jstring, getParameterName, jlong context, jint method, jint position) {
  return native<jstring>(env, context, [&](Call& call) -> jstring {
    RvSQLParamInfo info{};
    char name[kParameterNameSize] = {};
    if (!call.ok(RvCtxSQLGetMethodParamInfo(call.context, &info, nullptr, name, sizeof name,
                                            static_cast<RvOid>(method),
                                            static_cast<uint32_t>(position)))) {
      return nullptr;
    }
    return new_string(env, name);
  });
}

RVJ_NATIVE(jint, getParameterMode, jlong context, jint method, jint position) {
  return native<jint>(env, context, [&](Call& call) -> jint {
    RvSQLParamInfo info{};
    RvSQLParamMode mode = 0;
    return call.ok(RvCtxSQLGetMethodParamInfo(call.context, &info, &mode, nullptr, 0,
                                              static_cast<RvOid>(method),
                                              static_cast<uint32_t>(position)))
               ? static_cast<jint>(mode)
               : 0;
  });
}

RVJ_NATIVE(jstring, typeToString, jint type) {
  return native<jstring>(env, 0, [&](Call&) {
    return new_string(env, RvTypeToString(static_cast<RvTypeCode>(type)));
  });
}

RVJ_NATIVE(jint, stringToType, jstring name) {
  return native<jint>(env, 0, [&](Call&) {
    const rvj_string text(env, name, kTypeNameLimit);
    return text.is_null() ? 0 : static_cast<jint>(RvStringToType(text.get()));
  });
}
