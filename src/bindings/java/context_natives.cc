// Contexts, connections, transactions, version access, events and the error record.

#include "bindings/java/frame.h"
#include "com_ravonel_RvNative.h"

namespace rv::java {
namespace {

// In UTF-16 units.
constexpr size_t kHostLimit = 1025;
constexpr size_t kDatabaseLimit = 257;
constexpr size_t kUserLimit = 32;
constexpr size_t kPasswordLimit = 32;
constexpr size_t kOptionLimit = 257;
constexpr size_t kVersionNameLimit = 32;
constexpr size_t kVersionPrefixLimit = 24;
constexpr size_t kErrorPrefixLimit = 1025;

// A version name of at most 31 characters and its NUL.
constexpr uint32_t kVersionNameSize = 32;

// The library's file version.
constexpr jint kMajorVersion = 9;
constexpr jint kMinorVersion = 1;
constexpr jint kReleaseVersion = 11;
constexpr jint kPatchVersion = 0;

// The options whose values are texts. The client library reads an option's value by its kind, so
// a number given for a text option, or the reverse, is refused here.
bool is_text_option(jint option) {
  return option == RV_SCHEMA_NAMESPACE || option == RV_CURRENT_NAMESPACE;
}

bool refuse_option(Call& call, jint option) {
  return call.fail(sts::INVALCONNECTOPTION,
                   sts_format("Option %d is not a valid connection option", option));
}

// For the calls that take only the context.
template <class Fn>
void simple(JNIEnv* env, jlong context, Fn fn) {
  native<int>(env, context, [&](Call& call) { return call.ok(fn(call.context)); });
}

}  // namespace
}  // namespace rv::java

using namespace rv::java;
using rv::sts_status;

RVJ_NATIVE(jlong, allocateContext) {
  Call call(env);
  return native<jlong>(call, [&](Call&) -> jlong {
    RvContext context = nullptr;
    if (!call.ok(RvCtxAllocateContext(&context))) return 0;
    remember_context(context);
    return static_cast<jlong>(reinterpret_cast<intptr_t>(context));
  });
}

RVJ_NATIVE(void, freeContext, jlong context) {
  native<int>(env, context, [&](Call& call) {
    // Without a usable context the message is in the calling thread's record.
    Call thread(env);
    const sts_status status = RvCtxFreeContext(call.context);
    if (!thread.ok(status)) return 0;
    forget_context(call.context);
    return 1;
  });
}

RVJ_NATIVE(void, connectDatabase, jlong context, jstring host, jstring database, jstring user,
           jstring password) {
  native<int>(env, context, [&](Call& call) {
    const rvj_string host_text(env, host, kHostLimit);
    const rvj_string database_text(env, database, kDatabaseLimit);
    const rvj_string user_text(env, user, kUserLimit);
    const rvj_string password_text(env, password, kPasswordLimit);
    return call.ok(RvCtxConnectDatabase(call.context, host_text.get(), database_text.get(),
                                        user_text.get(), password_text.get()));
  });
}

RVJ_NATIVE(void, disconnectDatabase, jlong context) {
  simple(env, context, RvCtxDisconnectDatabase);
}

RVJ_NATIVE(jint, getConnectionId, jlong context) {
  return native<jint>(env, context,
                      [&](Call& call) { return call.out_last<uint32_t>(RvCtxGetConnectionId); });
}

RVJ_NATIVE(void, setConnectionOption, jlong context, jint option, jint value) {
  native<int>(env, context, [&](Call& call) {
    if (is_text_option(option)) return refuse_option(call, option);
    return call.ok(RvCtxSetConnectionOption(call.context, static_cast<RvConnectionOption>(option),
                                            static_cast<int32_t>(value)));
  });
}

RVJ_NATIVE(jint, getConnectionOption, jlong context, jint option) {
  return native<jint>(env, context, [&](Call& call) {
    if (is_text_option(option)) {
      refuse_option(call, option);
      return 0;
    }
    int32_t value = 0;
    return call.ok(RvCtxGetConnectionOption(call.context, static_cast<RvConnectionOption>(option),
                                            &value))
               ? value
               : 0;
  });
}

RVJ_NATIVE(void, setStringConnectionOption, jlong context, jint option, jstring value) {
  native<int>(env, context, [&](Call& call) {
    if (!is_text_option(option)) return refuse_option(call, option);
    const rvj_string text(env, value, kOptionLimit);
    return call.ok(RvCtxSetConnectionOption(call.context, static_cast<RvConnectionOption>(option),
                                            text.get()));
  });
}

RVJ_NATIVE(jstring, getStringConnectionOption, jlong context, jint option) {
  return native<jstring>(env, context, [&](Call& call) -> jstring {
    if (!is_text_option(option)) {
      refuse_option(call, option);
      return nullptr;
    }
    // The text stays the context's.
    const char* text = nullptr;
    if (!call.ok(RvCtxGetConnectionOption(call.context, static_cast<RvConnectionOption>(option),
                                          &text))) {
      return nullptr;
    }
    return new_string(env, text);
  });
}

RVJ_NATIVE(void, setOwnPassword, jlong context, jstring old_password, jstring new_password) {
  native<int>(env, context, [&](Call& call) {
    const rvj_string old_text(env, old_password, kPasswordLimit);
    const rvj_string new_text(env, new_password, kPasswordLimit);
    return call.ok(RvCtxSetOwnPassword(call.context, old_text.get(), new_text.get()));
  });
}

RVJ_NATIVE(jint, getNumDataBytesReceived, jlong context) {
  return native<jint>(env, context, [&](Call& call) {
    return call.out_last<RvSize>(RvCtxGetNumDataBytesReceived);
  });
}

RVJ_NATIVE(jint, getNumDataBytesSent, jlong context) {
  return native<jint>(env, context,
                      [&](Call& call) { return call.out_last<RvSize>(RvCtxGetNumDataBytesSent); });
}

RVJ_NATIVE(jint, getConnectionState, jlong context) {
  return native<jint>(env, context, [&](Call& call) {
    return call.out_last<RvConnectionState>(RvCtxGetConnectionState);
  });
}

RVJ_NATIVE(jint, getConfigurationInfo, jlong context, jint index) {
  return static_cast<jint>(
      RvCtxGetConfigurationInfo(known_context(context), static_cast<uint32_t>(index)));
}

RVJ_NATIVE(void, startTransaction, jlong context, jint priority) {
  native<int>(env, context, [&](Call& call) {
    return call.ok(RvCtxStartTransaction(call.context, static_cast<RvTranPriority>(priority)));
  });
}

RVJ_NATIVE(jstring, commitTransaction, jlong context, jstring prefix) {
  return native<jstring>(env, context, [&](Call& call) -> jstring {
    const rvj_string prefix_text(env, prefix, kVersionPrefixLimit);
    LibraryMemory<char> name;
    if (!call.ok(RvCtxCommitTransaction(call.context, prefix_text.get(), name.out()))) {
      return nullptr;
    }
    return prefix_text.is_null() ? nullptr : new_string(env, name.get());
  });
}

RVJ_NATIVE(void, abortTransaction, jlong context) { simple(env, context, RvCtxAbortTransaction); }

RVJ_NATIVE(jint, getTransactionId, jlong context) {
  return native<jint>(env, context,
                      [&](Call& call) { return call.out_last<uint32_t>(RvCtxGetTransactionId); });
}

RVJ_NATIVE(jboolean, isTransactionInProgress, jlong context) {
  return native<jboolean>(env, context, [&](Call& call) {
    return call.out_last<RvBoolean>(RvCtxIsTransactionInProgress) == 1;
  });
}

RVJ_NATIVE(void, startVersionAccess, jlong context, jstring name) {
  native<int>(env, context, [&](Call& call) {
    const rvj_string text(env, name, kVersionNameLimit);
    return call.ok(RvCtxStartVersionAccess(call.context, text.get()));
  });
}

RVJ_NATIVE(void, endVersionAccess, jlong context) { simple(env, context, RvCtxEndVersionAccess); }

RVJ_NATIVE(jboolean, isVersionAccessInProgress, jlong context) {
  return native<jboolean>(env, context, [&](Call& call) {
    return call.out_last<RvBoolean>(RvCtxIsVersionAccessInProgress) == 1;
  });
}

RVJ_NATIVE(jint, getCurrentVersion, jlong context) {
  return native<jint>(env, context,
                      [&](Call& call) { return call.out_last<RvVersion>(RvCtxGetCurrentVersion); });
}

RVJ_NATIVE(jint, versionCompare, jlong context, jint first, jint second) {
  return native<jint>(env, context, [&](Call& call) {
    return call.out_first<int32_t>(RvCtxVersionCompare, static_cast<RvVersion>(first),
                                   static_cast<RvVersion>(second));
  });
}

RVJ_NATIVE(jint, getVersionFromName, jlong context, jstring name) {
  return native<jint>(env, context, [&](Call& call) {
    const rvj_string text(env, name, kVersionNameLimit);
    return call.out_first<RvVersion>(RvCtxGetVersionFromName, text.get());
  });
}

RVJ_NATIVE(void, removeVersion, jlong context, jstring name) {
  native<int>(env, context, [&](Call& call) {
    const rvj_string text(env, name, kVersionNameLimit);
    return call.ok(RvCtxRemoveVersion(call.context, text.get()));
  });
}

RVJ_NATIVE(jint, getSchemaVersion, jlong context) {
  return native<jint>(env, context,
                      [&](Call& call) { return call.out_last<RvVersion>(RvCtxGetSchemaVersion); });
}

RVJ_NATIVE(jint, openVersionStream, jlong context) {
  return native<jint>(
      env, context, [&](Call& call) { return call.out_last<RvCtxHandle>(RvCtxOpenVersionStream); });
}

RVJ_NATIVE(jstring, nextVersion, jlong context, jint stream) {
  return native<jstring>(env, context, [&](Call& call) -> jstring {
    char name[kVersionNameSize] = {};
    const sts_status status = RvCtxNextVersion(call.context, static_cast<RvCtxHandle>(stream), name,
                                               sizeof name, nullptr);
    if (status == rv::sts::ENDOFSTREAM || !call.ok(status)) return nullptr;
    return new_string(env, name);
  });
}

RVJ_NATIVE(void, eventSubscribe, jlong context, jlong events) {
  native<int>(env, context, [&](Call& call) {
    return call.ok(RvCtxEventSubscribe(call.context, static_cast<RvEvent>(events)));
  });
}

RVJ_NATIVE(void, eventUnsubscribe, jlong context) { simple(env, context, RvCtxEventUnsubscribe); }

RVJ_NATIVE(jlong, eventWait, jlong context, jint timeout) {
  return native<jlong>(env, context, [&](Call& call) -> jlong {
    RvEvent events = 0;
    const sts_status status = RvCtxEventWait(call.context, timeout, &events);
    if (status == rv::sts::TIMEOUT || !call.ok(status)) return 0;
    return static_cast<jlong>(events);
  });
}

RVJ_NATIVE(void, eventNotify, jlong context, jlong events) {
  native<int>(env, context, [&](Call& call) {
    return call.ok(RvCtxEventNotify(call.context, static_cast<RvEvent>(events)));
  });
}

RVJ_NATIVE(jstring, error, jlong context) {
  return native<jstring>(env, context,
                         [&](Call& call) { return new_string(env, RvCtxError(call.context)); });
}

RVJ_NATIVE(void, pError, jlong context, jstring prefix) {
  native<int>(env, context, [&](Call& call) {
    const rvj_string text(env, prefix, kErrorPrefixLimit);
    return RvCtxPError(call.context, text.get());
  });
}

RVJ_NATIVE(jboolean, checkErrorP, jlong context, jint status) {
  return RvCtxCheckErrorP(known_context(context), static_cast<sts_status>(status)) == 1;
}

RVJ_NATIVE(jint, getInvalidObject, jlong context) {
  return static_cast<jint>(RvCtxGetInvalidObject(known_context(context)));
}

RVJ_NATIVE(jint, getMajorVersion) { return kMajorVersion; }
RVJ_NATIVE(jint, getMinorVersion) { return kMinorVersion; }
RVJ_NATIVE(jint, getReleaseVersion) { return kReleaseVersion; }
RVJ_NATIVE(jint, getPatchVersion) { return kPatchVersion; }
