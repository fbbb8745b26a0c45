// Successors and predecessors, and objects found by entry point and by index.

#include <algorithm>
#include <array>
#include <string>

#include "bindings/client_values.h"
#include "bindings/java/conversions.h"
#include "bindings/java/utf.h"
#include "com_ravonel_RvNative.h"
#include "runtime/status.h"

namespace rv::java {
namespace {

constexpr size_t kKeyLimit = 257;
// Room for one match more than a single-object lookup wants, to see the second.
constexpr uint32_t kSingleCapacity = 2;

// The one object that lookup(count, ids) finds, 0 for none; more are TOO_MANY_VALUES with
// `too_many`.
template <class Lookup>
jint single(Call& call, const std::string& too_many, Lookup lookup) {
  std::array<RvOid, kSingleCapacity> ids{};
  uint32_t count = kSingleCapacity;
  const sts_status status = lookup(&count, ids.data());
  if (status != sts::ARRAYTOOSMALL && !call.ok(status)) return 0;
  if (status == sts::ARRAYTOOSMALL || count > 1) {
    call.fail(sts::TOO_MANY_VALUES, too_many);
    return 0;
  }
  return count == 1 ? static_cast<jint>(ids[0]) : 0;
}

// An entry-point key in the encoding of the dictionary's attribute.
class EntryPointKey {
 public:
  EntryPointKey(Call& call, jstring key, RvOid dictionary, RvOid cls)
      : wide_(bindings::attribute_encoding(
                  call.context, bindings::dictionary_attribute(call.context, dictionary, cls)) ==
              RV_UTF16),
        text_(call.env, wide_ ? nullptr : key, kKeyLimit),
        wide_text_(call.env, wide_ ? key : nullptr, kKeyLimit) {}

  const char* get() const {
    return wide_ ? reinterpret_cast<const char*>(wide_text_.get()) : text_.get();
  }

 private:
  bool wide_;
  rvj_string text_;
  rvj_string16 wide_text_;
};

// Key values for the criteria of an index, converted by each criterion's type.
class IndexKey {
 public:
  // False after raising. A null array is no values.
  bool take(Call& call, jobjectArray values, const RvIndexCriteriaInfo& info) {
    if (!values) return true;
    JNIEnv* const env = call.env;
    count_ = std::min<uint32_t>(
        {info.criteria_count, RV_MAX_CRITERIA, static_cast<uint32_t>(env->GetArrayLength(values))});
    for (uint32_t i = 0; i < count_; ++i) {
      const jobject element = env->GetObjectArrayElement(values, static_cast<jsize>(i));
      if (env->ExceptionCheck()) return false;
      const bool taken = !element || take_one(call, i, element, info.criteria[i]);
      if (element) env->DeleteLocalRef(element);
      if (!taken) return false;
    }
    return true;
  }

  void* const* pointers() const { return pointers_.data(); }
  uint32_t count() const { return count_; }

 private:
  bool take_one(Call& call, uint32_t i, jobject element, const RvIndexCriterion& criterion) {
    const RvTypeCode type = rvj_element_type(criterion.type);
    if (type != RV_STRING && type != RV_TEXT) {
      if (!rvj_value_from_object(call, element, type, slots_[i])) return false;
      pointers_[i] = slots_[i].get();
      return true;
    }
    if (!call.env->IsInstanceOf(element, rvj_class_cache().string.cls)) {
      return call.fail(sts::INCOMPTYPE, kIncompatibleType);
    }
    const std::optional<std::u16string> units = java_units(call.env, static_cast<jstring>(element));
    if (bindings::attribute_encoding(call.context, criterion.attribute) == RV_UTF16) {
      wide_[i] = *units;
      pointers_[i] = wide_[i].data();
    } else {
      texts_[i] = utf8_from_utf16(*units);
      pointers_[i] = texts_[i].data();
    }
    return true;
  }

  uint32_t count_ = 0;
  std::array<void*, RV_MAX_CRITERIA> pointers_{};
  std::array<ValueSlot, RV_MAX_CRITERIA> slots_;
  std::array<std::string, RV_MAX_CRITERIA> texts_;
  std::array<std::u16string, RV_MAX_CRITERIA> wide_;
};

bool index_info(Call& call, RvOid index, RvIndexCriteriaInfo& info) {
  return call.ok(RvCtx_GetIndexInfo(call.context, index, nullptr, &info, nullptr, nullptr));
}

// Runs lookup(key) with the key values converted for the index; false after raising.
template <class Lookup>
bool with_index_key(Call& call, jobjectArray values, RvOid index, Lookup lookup) {
  RvIndexCriteriaInfo info{};
  IndexKey key;
  return index_info(call, index, info) && key.take(call, values, info) && lookup(key);
}

sts_status remove_all(RvContext context, RvOid obj, RvOid relationship) {
  const sts_status status = RvCtx_RemoveAllSuccessors(context, obj, relationship);
  return status == sts::NOSUCCESSORS ? sts::SUCCESS : status;
}

}  // namespace
}  // namespace rv::java

using namespace rv::java;
using rv::sts_status;
namespace sts = rv::sts;

// -- Relationships

#define RVJ_SUCCESSOR_LIST(native_name, client_call)                               \
  RVJ_NATIVE(jintArray, native_name, jlong context, jint obj, jint relationship) { \
    return id_list(env, context, [&](RvContext c, uint32_t* count, RvOid** ids) {  \
      return client_call(c, count, ids, static_cast<RvOid>(obj),                   \
                         static_cast<RvOid>(relationship));                        \
    });                                                                            \
  }

RVJ_SUCCESSOR_LIST(getSuccessors, RvCtx_MGetSuccessors)
RVJ_SUCCESSOR_LIST(getPredecessors, RvCtx_MGetPredecessors)
RVJ_SUCCESSOR_LIST(getAddedSuccessors, RvCtx_MGetAddedSuccessors)
RVJ_SUCCESSOR_LIST(getRemovedSuccessors, RvCtx_MGetRemovedSuccessors)

RVJ_NATIVE(jint, getSuccessorNumber, jlong context, jint obj, jint relationship) {
  return native<jint>(env, context, [&](Call& call) -> jint {
    uint32_t count = 0;
    return call.ok(RvCtx_MGetSuccessors(call.context, &count, nullptr, static_cast<RvOid>(obj),
                                        static_cast<RvOid>(relationship)))
               ? static_cast<jint>(count)
               : 0;
  });
}

RVJ_NATIVE(jint, getSuccessor, jlong context, jint obj, jint relationship) {
  return native<jint>(env, context, [&](Call& call) {
    return single(call, "More than one successor", [&](uint32_t* count, RvOid* ids) {
      return RvCtx_GetSuccessors(call.context, count, ids, static_cast<RvOid>(obj),
                                 static_cast<RvOid>(relationship));
    });
  });
}

RVJ_NATIVE(void, addSuccessor, jlong context, jint obj, jint relationship, jint successor,
           jint where, jint position) {
  native<int>(env, context, [&](Call& call) {
    return call.ok(RvCtx_AddSuccessor(
        call.context, static_cast<RvOid>(obj), static_cast<RvOid>(relationship),
        static_cast<RvOid>(successor), static_cast<RvWhere>(where), static_cast<RvOid>(position)));
  });
}

RVJ_NATIVE(void, addSuccessors, jlong context, jint obj, jint relationship, jintArray successors) {
  native<int>(env, context, [&](Call& call) {
    const PinnedIds ids(env, successors);
    if (ids.empty()) return true;
    return call.ok(RvCtx_AddNumSuccessors(call.context, static_cast<RvOid>(obj),
                                          static_cast<RvOid>(relationship), ids.size(), ids.get()));
  });
}

RVJ_NATIVE(void, removeSuccessors, jlong context, jint obj, jint relationship,
           jintArray successors) {
  native<int>(env, context, [&](Call& call) {
    const PinnedIds ids(env, successors);
    if (ids.empty()) return true;
    return call.ok(RvCtx_RemoveNumSuccessors(call.context, static_cast<RvOid>(obj),
                                             static_cast<RvOid>(relationship), ids.size(),
                                             ids.get()));
  });
}

RVJ_NATIVE(void, removeAllSuccessors, jlong context, jint obj, jint relationship) {
  native<int>(env, context, [&](Call& call) {
    return call.ok(
        remove_all(call.context, static_cast<RvOid>(obj), static_cast<RvOid>(relationship)));
  });
}

RVJ_NATIVE(void, setSuccessor, jlong context, jint obj, jint relationship, jint successor) {
  native<int>(env, context, [&](Call& call) {
    const auto from = static_cast<RvOid>(obj);
    const auto by = static_cast<RvOid>(relationship);
    return call.ok(remove_all(call.context, from, by)) &&
           call.ok(
               RvCtx_AddSuccessor(call.context, from, by, static_cast<RvOid>(successor), RVAPPEND));
  });
}

RVJ_NATIVE(void, setSuccessors, jlong context, jint obj, jint relationship, jintArray successors) {
  native<int>(env, context, [&](Call& call) {
    const auto from = static_cast<RvOid>(obj);
    const auto by = static_cast<RvOid>(relationship);
    if (!call.ok(remove_all(call.context, from, by))) return false;
    const PinnedIds ids(env, successors);
    if (ids.empty()) return true;
    return call.ok(RvCtx_AddNumSuccessors(call.context, from, by, ids.size(), ids.get()));
  });
}

// -- Entry points

RVJ_NATIVE(jintArray, getObjectsFromEntryPoint, jlong context, jstring entry_point, jint dictionary,
           jint clazz) {
  return native<jintArray>(env, context, [&](Call& call) -> jintArray {
    const EntryPointKey key(call, entry_point, static_cast<RvOid>(dictionary),
                            static_cast<RvOid>(clazz));
    uint32_t count = 0;
    LibraryMemory<RvOid> ids;
    if (!call.ok(RvCtx_MGetObjectsFromEntryPoint(call.context, &count, ids.out(), key.get(),
                                                 static_cast<RvOid>(dictionary),
                                                 static_cast<RvOid>(clazz)))) {
      return nullptr;
    }
    return new_id_array(env, ids.get(), count);
  });
}

RVJ_NATIVE(jint, getObjectFromEntryPoint, jlong context, jstring entry_point, jint dictionary,
           jint clazz) {
  return native<jint>(env, context, [&](Call& call) {
    const EntryPointKey key(call, entry_point, static_cast<RvOid>(dictionary),
                            static_cast<RvOid>(clazz));
    const std::string too_many = rv::sts_format(
        "Ravonel Java binding error: More than one object found with entry point dictionary 0x%x",
        static_cast<uint32_t>(dictionary));
    return single(call, too_many, [&](uint32_t* count, RvOid* ids) {
      return RvCtx_GetObjectsFromEntryPoint(call.context, count, ids, key.get(),
                                            static_cast<RvOid>(dictionary),
                                            static_cast<RvOid>(clazz));
    });
  });
}

RVJ_NATIVE(jint, getObjectNumberFromEntryPoint, jlong context, jstring entry_point, jint dictionary,
           jint clazz) {
  return native<jint>(env, context, [&](Call& call) -> jint {
    const EntryPointKey key(call, entry_point, static_cast<RvOid>(dictionary),
                            static_cast<RvOid>(clazz));
    uint32_t count = 0;
    return call.ok(RvCtx_GetObjectsFromEntryPoint(call.context, &count, nullptr, key.get(),
                                                  static_cast<RvOid>(dictionary),
                                                  static_cast<RvOid>(clazz)))
               ? static_cast<jint>(count)
               : 0;
  });
}

RVJ_NATIVE(void, lockObjectsFromEntryPoint, jlong context, jint lock, jstring entry_point,
           jint dictionary, jint clazz) {
  native<int>(env, context, [&](Call& call) {
    const EntryPointKey key(call, entry_point, static_cast<RvOid>(dictionary),
                            static_cast<RvOid>(clazz));
    return call.ok(RvCtx_LockObjectsFromEntryPoint(call.context, static_cast<RvLock>(lock),
                                                   key.get(), static_cast<RvOid>(dictionary),
                                                   static_cast<RvOid>(clazz)));
  });
}

RVJ_NATIVE(jint, openEntryPointStream, jlong context, jstring entry_point, jint dictionary,
           jint clazz, jint per_call) {
  return native<jint>(env, context, [&](Call& call) -> jint {
    const EntryPointKey key(call, entry_point, static_cast<RvOid>(dictionary),
                            static_cast<RvOid>(clazz));
    RvCtxHandle stream = 0;
    return call.ok(RvCtx_OpenEntryPointStream(
               call.context, &stream, key.get(), static_cast<RvOid>(dictionary),
               static_cast<RvOid>(clazz), static_cast<uint32_t>(per_call)))
               ? static_cast<jint>(stream)
               : 0;
  });
}

// -- Indexes

RVJ_NATIVE(jint, getIndexEntriesNumber, jlong context, jint index) {
  return native<jint>(env, context, [&](Call& call) -> jint {
    uint32_t entries = 0;
    return call.ok(RvCtx_GetIndexInfo(call.context, static_cast<RvOid>(index), &entries, nullptr,
                                      nullptr, nullptr))
               ? static_cast<jint>(entries)
               : 0;
  });
}

RVJ_NATIVE(jintArray, getObjectsFromIndex, jlong context, jobjectArray values, jint index,
           jint clazz) {
  return native<jintArray>(env, context, [&](Call& call) {
    jintArray result = nullptr;
    with_index_key(call, values, static_cast<RvOid>(index), [&](const IndexKey& key) {
      uint32_t count = 0;
      LibraryMemory<RvOid> ids;
      if (!call.ok(RvCtx_MGetObjectsFromIndex(call.context, &count, ids.out(), key.pointers(),
                                              key.count(), static_cast<RvOid>(index),
                                              static_cast<RvOid>(clazz)))) {
        return false;
      }
      result = new_id_array(env, ids.get(), count);
      return true;
    });
    return result;
  });
}

RVJ_NATIVE(jint, getObjectFromIndex, jlong context, jobjectArray values, jint index, jint clazz) {
  return native<jint>(env, context, [&](Call& call) {
    jint result = 0;
    with_index_key(call, values, static_cast<RvOid>(index), [&](const IndexKey& key) {
      const std::string too_many =
          rv::sts_format("Ravonel Java binding error: More than one object found with index 0x%x",
                         static_cast<uint32_t>(index));
      result = single(call, too_many, [&](uint32_t* count, RvOid* ids) {
        return RvCtx_GetObjectsFromIndex(call.context, count, ids, key.pointers(), key.count(),
                                         static_cast<RvOid>(index), static_cast<RvOid>(clazz));
      });
      return true;
    });
    return result;
  });
}

RVJ_NATIVE(jint, getObjectNumberFromIndex, jlong context, jobjectArray values, jint index,
           jint clazz) {
  return native<jint>(env, context, [&](Call& call) {
    uint32_t count = 0;
    with_index_key(call, values, static_cast<RvOid>(index), [&](const IndexKey& key) {
      return call.ok(RvCtx_GetObjectsFromIndex(call.context, &count, nullptr, key.pointers(),
                                               key.count(), static_cast<RvOid>(index),
                                               static_cast<RvOid>(clazz)));
    });
    return static_cast<jint>(count);
  });
}

RVJ_NATIVE(jint, openIndexObjectsStream, jlong context, jint index, jint clazz, jint direction,
           jobjectArray start_values, jobjectArray end_values, jint per_buffer) {
  return native<jint>(env, context, [&](Call& call) -> jint {
    RvIndexCriteriaInfo info{};
    IndexKey start;
    IndexKey end;
    if (!index_info(call, static_cast<RvOid>(index), info) ||
        !start.take(call, start_values, info) || !end.take(call, end_values, info)) {
      return 0;
    }
    RvCtxHandle stream = 0;
    return call.ok(RvCtx_OpenIndexObjectsStream(
               call.context, &stream, static_cast<RvOid>(index), static_cast<RvOid>(clazz),
               static_cast<RvDirection>(direction), std::max(start.count(), end.count()),
               start_values ? start.pointers() : nullptr, end_values ? end.pointers() : nullptr,
               static_cast<uint32_t>(per_buffer)))
               ? static_cast<jint>(stream)
               : 0;
  });
}

RVJ_NATIVE(jint, nextIndexEntry, jlong context, jint stream) {
  return native<jint>(env, context, [&](Call& call) -> jint {
    RvOid obj = 0;
    const sts_status status =
        RvCtxNextIndexEntry(call.context, static_cast<RvCtxHandle>(stream), nullptr, &obj);
    if (status == sts::ENDOFSTREAM || !call.ok(status)) return 0;
    return static_cast<jint>(obj);
  });
}
