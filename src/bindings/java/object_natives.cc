// Schema lookups by name, class and object information, and the life of objects.

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "bindings/java/frame.h"
#include "com_ravonel_RvNative.h"

namespace rv::java {
namespace {

// Counted in UTF-16 units, not bytes; rvj_string cuts a longer name to this length before the
// client library gets it.
constexpr size_t kNameLimit = 257;

// A lookup by name: 0 for the statuses that mean "not found".
template <class Lookup>
jint find(JNIEnv* env, jlong context, jstring name, std::initializer_list<sts_status> not_found,
          Lookup lookup) {
  // Java can tell two kinds of 0 apart: with no exception the name was not found, with one the
  // lookup failed.
  return native<jint>(env, context, [&](Call& call) -> jint {
    const rvj_string text(env, name, kNameLimit);
    RvOid id = 0;
    const sts_status status = lookup(call.context, &id, text.get());
    // Must come before call.ok(), which would turn a "not found" status into an exception.
    if (std::find(not_found.begin(), not_found.end(), status) != not_found.end()) return 0;
    return call.ok(status) ? static_cast<jint>(id) : 0;
  });
}

// A call over the ids of a Java array, made whatever its length.
template <class Work>
void over_ids(JNIEnv* env, jlong context, jintArray objects, Work work) {
  // A null array does nothing and raises nothing, while an empty one still reaches work. The int
  // result is a placeholder, because native() has to build an empty Result and void has none. Work
  // gets the ids as const, so it cannot call keep_changes() and the Java array stays as it was.
  native<int>(env, context, [&](Call& call) {
    if (!objects) return 0;
    const PinnedIds ids(env, objects);
    // Both tests count: a null pointer alone, without an exception, still lets work run, with a
    // size of 0.
    if (!ids.get() && call.exception_pending()) return 0;
    return work(call, ids) ? 1 : 0;
  });
}

}  // namespace
}  // namespace rv::java

using namespace rv::java;
using rv::sts_status;
namespace sts = rv::sts;

// -- Lookups by name

RVJ_NATIVE(jint, getClass, jlong context, jstring name) {
  return find(env, context, name, {sts::NOSUCHCLASS}, RvCtxGetClass);
}

RVJ_NATIVE(jint, getAttribute, jlong context, jstring name) {
  return find(env, context, name, {sts::NOSUCHATT}, RvCtxGetAttribute);
}

RVJ_NATIVE(jint, getClassAttribute, jlong context, jint clazz, jstring name) {
  // Either status gives 0, whether the client reports the name as missing from the class or
  // missing altogether.
  return find(env, context, name, {sts::NOSUCHCLASSATT, sts::NOSUCHATT},
              [&](RvContext c, RvOid* id, const char* text) {
                // Puts the class between the result pointer and the name, where this client call
                // expects it; find() itself passes only context, result and name.
                return RvCtx_GetClassAttribute(c, id, static_cast<RvOid>(clazz), text);
              });
}

RVJ_NATIVE(jint, getRelationship, jlong context, jstring name) {
  return find(env, context, name, {sts::NOSUCHREL}, RvCtxGetRelationship);
}

RVJ_NATIVE(jint, getClassRelationship, jlong context, jint clazz, jstring name) {
  // A relationship of that name, or else an inverse one.
  return find(env, context, name, {sts::NOSUCHCLASSREL, sts::NOSUCHREL},
              [&](RvContext c, RvOid* id, const char* text) {
                const auto owner = static_cast<RvOid>(clazz);
                const sts_status status = RvCtx_GetClassRelationship(c, id, owner, text);
                // Success and every other failure end the search here. Only the two "not found"
                // statuses lead to the inverse lookup, whose own "not found" find() then turns
                // into 0.
                if (status != sts::NOSUCHCLASSREL && status != sts::NOSUCHREL) return status;
                return RvCtx_GetClassInverseRelationship(c, id, owner, text);
              });
}

RVJ_NATIVE(jint, getClassMethod, jlong context, jint clazz, jstring name) {
  return find(env, context, name, {sts::NOSUCHCLASSMETH, sts::NOSUCHMETHOD},
              [&](RvContext c, RvOid* id, const char* text) {
                return RvCtx_GetClassMethod(c, id, static_cast<RvOid>(clazz), text);
              });
}

RVJ_NATIVE(jint, getEntryPointDictionary, jlong context, jstring name) {
  return find(env, context, name, {sts::NOSUCHEPDICT}, RvCtxGetEntryPointDictionary);
}

RVJ_NATIVE(jint, getIndex, jlong context, jstring name) {
  return find(env, context, name, {sts::NOSUCHINDEX}, RvCtxGetIndex);
}

RVJ_NATIVE(jint, getNamespace, jlong context, jstring name) {
  return find(env, context, name, {sts::NOSUCHNAMSPC}, RvCtxGetNamespace);
}

// -- Classes and objects

RVJ_NATIVE(jint, getObjectClass, jlong context, jint obj) {
  return native<jint>(env, context, [&](Call& call) {
    // A failure yields 0 with the exception pending, as out_first returns an empty value then.
    return call.out_first<RvOid>(RvCtxGetObjectClass, static_cast<RvOid>(obj));
  });
}

RVJ_NATIVE(jstring, getSchemaObjectFullName, jlong context, jint obj) {
  return native<jstring>(env, context, [&](Call& call) -> jstring {
    // Owns the client's buffer until the lambda returns, by which time new_string has copied the
    // text into Java.
    LibraryMemory<char> name;
    if (!call.ok(RvCtxMGetObjectFullName(call.context, name.out(), static_cast<RvOid>(obj)))) {
      return nullptr;
    }
    return new_string(env, name.get());
  });
}

// Defines one native that returns the ids a client call allocates for a class. The client call
// must take context, count, ids and class in that order; id_list frees the ids. A count of 0 gives
// Java an empty array, and null comes with an exception.
#define RVJ_CLASS_LIST(native_name, client_call)                                  \
  RVJ_NATIVE(jintArray, native_name, jlong context, jint clazz) {                 \
    return id_list(env, context, [&](RvContext c, uint32_t* count, RvOid** ids) { \
      return client_call(c, count, ids, static_cast<RvOid>(clazz));               \
    });                                                                           \
  }

RVJ_CLASS_LIST(getAllAttributes, RvCtx_MGetAllAttributes)
RVJ_CLASS_LIST(getAllRelationships, RvCtx_MGetAllRelationships)
RVJ_CLASS_LIST(getAllInverseRelationships, RvCtx_MGetAllInverseRelationships)
RVJ_CLASS_LIST(getAllSuperclasses, RvCtx_MGetAllSuperclasses)
RVJ_CLASS_LIST(getAllSubclasses, RvCtx_MGetAllSubclasses)
RVJ_CLASS_LIST(getAllMethods, RvCtx_MGetAllMethods)

RVJ_NATIVE(jint, getInstancesNumber, jlong context, jint clazz) {
  return native<jint>(env, context, [&](Call& call) {
    return call.out_first<uint32_t>(RvCtx_GetInstancesNumber, static_cast<RvOid>(clazz));
  });
}

RVJ_NATIVE(jint, getOwnInstancesNumber, jlong context, jint clazz) {
  return native<jint>(env, context, [&](Call& call) {
    return call.out_first<uint32_t>(RvCtx_GetOwnInstancesNumber, static_cast<RvOid>(clazz));
  });
}

RVJ_NATIVE(jboolean, isInstanceOf, jlong context, jint obj, jint clazz) {
  return native<jboolean>(env, context, [&](Call& call) {
    // The comparison turns the client's boolean into a jboolean; a failed call leaves 0 and so
    // reads as false, with the exception pending.
    return call.out_first<RvBoolean>(RvCtx_IsInstanceOf, static_cast<RvOid>(obj),
                                     static_cast<RvOid>(clazz)) == 1;
  });
}

RVJ_NATIVE(jboolean, isPredefinedObject, jlong context, jint obj) {
  return native<jboolean>(env, context, [&](Call& call) {
    return call.out_first<RvBoolean>(RvCtxIsPredefinedObject, static_cast<RvOid>(obj)) == 1;
  });
}

RVJ_NATIVE(jint, objectSize, jlong context, jint obj) {
  return native<jint>(env, context, [&](Call& call) {
    return call.out_first<uint32_t>(RvCtxObjectSize, static_cast<RvOid>(obj));
  });
}

// -- Life, cache and checks

RVJ_NATIVE(jint, createObject, jlong context, jint clazz) {
  return native<jint>(env, context, [&](Call& call) {
    return call.out_first<RvOid>(RvCtx_CreateObject, static_cast<RvOid>(clazz));
  });
}

RVJ_NATIVE(jintArray, createObjects, jlong context, jint count, jint clazz) {
  return native<jintArray>(env, context, [&](Call& call) -> jintArray {
    // Checked before the array is made, since NewIntArray would raise Java's own
    // NegativeArraySizeException and the cast below would turn -1 into 4294967295.
    if (count < 0) {
      call.fail(sts::INVALNB, "Invalid number of objects: " + std::to_string(count));
      return nullptr;
    }
    const jintArray array = env->NewIntArray(count);
    if (!array) return nullptr;
    PinnedIds ids(env, array);
    if (!ids.get() && call.exception_pending()) return nullptr;
    // The client writes the new ids into the pinned elements. Without this call they would be
    // released with JNI_ABORT, and where the virtual machine pinned a copy, Java would see only
    // zeros.
    ids.keep_changes();
    // The result is chosen first and the destructor of ids then writes the elements back, so the
    // array is complete when Java receives it. After a failure the array is dropped and Java gets
    // null with the exception.
    return call.ok(RvCtx_CreateNumObjects(call.context, static_cast<uint32_t>(count), ids.get(),
                                          static_cast<RvOid>(clazz)))
               ? array
               : nullptr;
  });
}

RVJ_NATIVE(void, removeObject, jlong context, jint obj) {
  native<int>(env, context, [&](Call& call) {
    return call.ok(RvCtxRemoveObject(call.context, static_cast<RvOid>(obj)));
  });
}

RVJ_NATIVE(jint, preallocateObjects, jlong context) {
  return native<jint>(env, context, [&](Call& call) -> jint {
    // As many as one request carries.
    auto count =
        static_cast<uint32_t>(RvCtxGetConfigurationInfo(call.context, RV_MAX_BUFFERED_OBJECTS));
    // The count is passed by address, and Java gets the value it holds after the call.
    return call.ok(RvCtxPreallocateObjects(call.context, &count)) ? static_cast<jint>(count) : 0;
  });
}

RVJ_NATIVE(jint, numPreallocatedObjects, jlong context) {
  return native<jint>(env, context, [&](Call& call) {
    return call.out_last<uint32_t>(RvCtxNumPreallocatedObjects);
  });
}

RVJ_NATIVE(void, loadObjects, jlong context, jintArray objects) {
  // Loads the ids in runs no longer than the configured number of buffered objects. With 2500 ids
  // and a setting of 1000, the calls carry 1000, 1000 and 500.
  over_ids(env, context, objects, [&](Call& call, const PinnedIds& ids) {
    if (ids.empty()) return true;
    // The lower bound of 1 keeps the loop moving when the setting comes back as 0 or negative; a
    // step of 0 would never end.
    const auto batch = std::max<int64_t>(
        1, std::min<int64_t>(RvCtxGetConfigurationInfo(call.context, RV_MAX_BUFFERED_OBJECTS),
                             ids.size()));
    // A Java array has fewer than 2^31 elements and a batch is no larger than the array, so the
    // offset cannot wrap around in 32 bits.
    for (uint32_t offset = 0; offset < ids.size(); offset += static_cast<uint32_t>(batch)) {
      const auto count = static_cast<uint32_t>(std::min<int64_t>(ids.size() - offset, batch));
      // The first failing batch ends the loop; the batches loaded before it are not undone here.
      if (!call.ok(
              RvCtxLoadNumObjects(call.context, count, ids.get() + offset, RV_LOAD_FULL_OBJECT))) {
        return false;
      }
    }
    return true;
  });
}

RVJ_NATIVE(void, freeObjects, jlong context, jintArray objects) {
  over_ids(env, context, objects, [&](Call& call, const PinnedIds& ids) {
    // Unlike loadObjects and lockObjects, this passes an empty array on, with a count of 0, and
    // the client's status decides the outcome.
    return call.ok(RvCtxFreeNumObjects(call.context, ids.size(), ids.get()));
  });
}

RVJ_NATIVE(void, lockObjects, jlong context, jintArray objects, jint lock) {
  over_ids(env, context, objects, [&](Call& call, const PinnedIds& ids) {
    if (ids.empty()) return true;
    // The client call takes one mode for each id, so the single lock is repeated: three ids get
    // three equal entries.
    const std::vector<RvLock> modes(ids.size(), static_cast<RvLock>(lock));
    return call.ok(RvCtxLockNumObjects(call.context, ids.size(), ids.get(), modes.data()));
  });
}

RVJ_NATIVE(void, checkObject, jlong context, jint obj) {
  // The outcome reaches Java only as an exception or its absence; the value returned inside is
  // discarded.
  native<int>(env, context, [&](Call& call) {
    return call.ok(RvCtxCheckObject(call.context, static_cast<RvOid>(obj)));
  });
}

// Defines a native that checks one property of one object. Both Java and the client call take the
// property before the object, and since both are plain ints in Java, swapped arguments would still
// compile.
#define RVJ_PROPERTY_CHECK(native_name, client_call)                                         \
  RVJ_NATIVE(void, native_name, jlong context, jint property, jint obj) {                    \
    native<int>(env, context, [&](Call& call) {                                              \
      return call.ok(                                                                        \
          client_call(call.context, static_cast<RvOid>(property), static_cast<RvOid>(obj))); \
    });                                                                                      \
  }

RVJ_PROPERTY_CHECK(checkProperty, RvCtx_CheckProperty)
RVJ_PROPERTY_CHECK(checkAttribute, RvCtx_CheckAttribute)
RVJ_PROPERTY_CHECK(checkRelationship, RvCtx_CheckRelationship)
