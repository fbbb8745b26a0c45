// The SQL statements of a context and their results, for com.ravonel.RvSQLNative.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "bindings/java/conversions.h"
#include "bindings/java/fields.h"
#include "com_ravonel_RvSQLNative.h"

namespace rv::java {
namespace {

constexpr uint32_t kColumnNameSize = 256;
constexpr uint32_t kStatementInfoSize = 2048;
constexpr const char* kDefaultSelection = "DefaultSelection";

// The result class, bound once for the life of the process.
struct SqlValueClass {
  std::mutex mutex;
  jclass cls = nullptr;
  jmethodID constructor = nullptr;
};
SqlValueClass sql_value;

bool is_media(RvTypeCode type) {
  return type == RV_AUDIO || type == RV_IMAGE || type == RV_VIDEO || type == RV_BYTES;
}

// What a row or parameter value of `size` gives rvj_value_to_object: lists come with their element
// count, media and texts with their bytes.
jobject sized_value(Call& call, RvTypeCode type, RvCharacterEncoding encoding, const void* value,
                    uint32_t size) {
  const bool list = is_list_type(type) && !is_media(type);
  return rvj_value_to_object(call, type, encoding, value, list ? 1 : 0, list ? size : 0,
                             list ? 0 : size);
}

template <class T>
T slot_value(ValueSlot& slot) {
  T value;
  std::memcpy(&value, slot.get(), sizeof value);
  return value;
}

// The current row's value of a column when its type is one of `accepted`; false after raising.
// `getter` names the getter's type in the message.
bool read_row_value(Call& call, jint stream, jint column, RvTypeCode getter,
                    std::initializer_list<RvTypeCode> accepted, RvTypeCode& type, ValueSlot& slot) {
  const auto handle = static_cast<RvCtxHandle>(stream);
  const auto which = static_cast<uint32_t>(column);
  if (!call.ok(RvCtxSQLGetRowValue(call.context, handle, which, &type, nullptr, nullptr))) {
    return false;
  }
  if (type == RV_NULL) return call.fail(sts::NOVALUE, "null value");
  if (std::find(accepted.begin(), accepted.end(), type) == accepted.end()) {
    const auto name = [](RvTypeCode code) {
      const char* text = RvTypeToString(code);
      return text ? text : "an unknown type";
    };
    return call.fail(sts::INCOMPTYPE,
                     sts_format("Type %s is incompatible with %s", name(type), name(getter)));
  }
  uint32_t size = sizeof slot.bytes;
  return call.ok(RvCtxSQLGetRowValue(call.context, handle, which, &type, slot.get(), &size));
}

// A whole number of any of the integer types, widened by its type.
int64_t integer_of(RvTypeCode type, ValueSlot& slot) {
  switch (type) {
    case RV_BYTE:
      return slot_value<uint8_t>(slot);
    case RV_SHORT:
      return slot_value<int16_t>(slot);
    case RV_LONG:
      return slot_value<int64_t>(slot);
    case RV_INTERVAL:
      return rvj_interval_to_millis(slot_value<RvInterval>(slot));
    default:
      return slot_value<int32_t>(slot);
  }
}

template <class Result, class Convert>
Result typed_getter(JNIEnv* env, jlong context, jint stream, jint column, RvTypeCode getter,
                    std::initializer_list<RvTypeCode> accepted, Convert convert) {
  return sql_native<Result>(env, context, [&](Call& call) -> Result {
    RvTypeCode type = 0;
    ValueSlot slot;
    if (!read_row_value(call, stream, column, getter, accepted, type, slot)) return Result{};
    return convert(call, type, slot);
  });
}

// Names the selection or the object that a method returned "DefaultSelection". Failures change
// nothing that the caller sees, so they are not reported.
void refresh_default_selection(RvContext context, RvTypeCode type, const void* value) {
  if ((type != RV_SELECTION && type != RV_OID) || !value) return;
  uint32_t word = 0;
  std::memcpy(&word, value, sizeof word);
  RvCtxHandle existing = 0;
  const bool exists = RV_SUCCEEDED(RvCtxSelectionGet(context, &existing, kDefaultSelection));
  if (type == RV_SELECTION) {
    if (exists && existing != word) RvCtxSelectionFree(context, existing);
    RvCtxSelectionSetName(context, word, kDefaultSelection);
    return;
  }
  if (exists) RvCtxSelectionFree(context, existing);
  RvOid cls = 0;
  RvCtxHandle selection = 0;
  if (RV_SUCCEEDED(RvCtxGetObjectClass(context, &cls, word)) &&
      RV_SUCCEEDED(RvCtxSelectionCreate(context, &selection, kDefaultSelection, cls))) {
    RvCtxSelectionAddObject(context, selection, word);
  }
}

// The status of a statement, which is not thrown.
template <class Run>
jint run_statement(JNIEnv* env, jlong context, jstring query, Run run) {
  return sql_native<jint>(env, context, [&](Call& call) -> jint {
    if (!query) {
      call.fail(sts::NULLPOINTER, "null query");
      return 0;
    }
    const rvj_string text(env, query);
    return static_cast<jint>(run(call.context, text.get()));
  });
}

}  // namespace
}  // namespace rv::java

using namespace rv::java;
using rv::sts_status;
namespace sts = rv::sts;

RVJ_SQL_NATIVE(jboolean, bind) {
  const std::scoped_lock lock(sql_value.mutex);
  if (sql_value.cls) return JNI_TRUE;
  const jclass local = env->FindClass("com/ravonel/sql/RvSQLValue");
  if (!local) {
    env->ExceptionClear();
    std::fputs("Counldn't bind class sqlvalue to com/ravonel/sql/RvSQLValue\n", stderr);
    return JNI_FALSE;
  }
  const jmethodID constructor = env->GetMethodID(local, "<init>", "(IILjava/lang/Object;Z)V");
  if (!constructor) {
    env->ExceptionClear();
    env->DeleteLocalRef(local);
    std::fputs(
        "Counldn't bind class constructor com/ravonel/sql/RvSQLValue(IILjava/lang/Object;Z)V\n",
        stderr);
    return JNI_FALSE;
  }
  sql_value.cls = static_cast<jclass>(env->NewGlobalRef(local));
  sql_value.constructor = constructor;
  env->DeleteLocalRef(local);
  return sql_value.cls ? JNI_TRUE : JNI_FALSE;
}

RVJ_SQL_NATIVE(jint, allocStmt, jlong context) {
  return sql_native<jint>(
      env, context, [&](Call& call) { return call.out_last<RvCtxHandle>(RvCtxSQLAllocStmt); });
}

RVJ_SQL_NATIVE(void, freeStmt, jlong context, jint statement) {
  sql_native<int>(env, context, [&](Call& call) {
    return call.ok(RvCtxSQLFreeStmt(call.context, static_cast<RvCtxHandle>(statement)));
  });
}

RVJ_SQL_NATIVE(jint, execDirect, jlong context, jint statement, jstring query) {
  return run_statement(env, context, query, [&](RvContext c, const char* text) {
    return RvCtxSQLExecDirect(c, static_cast<RvCtxHandle>(statement), text);
  });
}

RVJ_SQL_NATIVE(jint, sqlParse, jlong context, jint statement, jstring query) {
  return run_statement(env, context, query, [&](RvContext c, const char* text) {
    return RvCtxSQLParse(c, static_cast<RvCtxHandle>(statement), text);
  });
}

RVJ_SQL_NATIVE(jint, getColumnType, jlong context, jint statement, jint column) {
  return sql_native<jint>(env, context, [&](Call& call) -> jint {
    RvTypeCode type = 0;
    char name[kColumnNameSize];
    uint32_t size = sizeof name;
    return call.ok(RvCtxSQLGetColumnInfo(call.context, static_cast<RvCtxHandle>(statement),
                                         static_cast<uint32_t>(column), &type, name, &size))
               ? static_cast<jint>(type)
               : 0;
  });
}

RVJ_SQL_NATIVE(jstring, getColumnName, jlong context, jint statement, jint column) {
  return sql_native<jstring>(env, context, [&](Call& call) -> jstring {
    RvTypeCode type = 0;
    char name[kColumnNameSize] = {};
    uint32_t size = sizeof name;
    if (!call.ok(RvCtxSQLGetColumnInfo(call.context, static_cast<RvCtxHandle>(statement),
                                       static_cast<uint32_t>(column), &type, name, &size))) {
      return nullptr;
    }
    return new_string(env, name);
  });
}

RVJ_SQL_NATIVE(jstring, getStmtInfo, jlong context, jint statement, jint attribute) {
  return sql_native<jstring>(env, context, [&](Call& call) -> jstring {
    std::vector<char> text(kStatementInfoSize, '\0');
    uint32_t size = kStatementInfoSize;
    const sts_status status =
        RvCtxSQLGetStmtInfo(call.context, static_cast<RvCtxHandle>(statement),
                            static_cast<RvSQLStmtInfo>(attribute), text.data(), &size);
    if (status == sts::INVALID_STMTATT || !call.ok(status)) return nullptr;
    return new_string(env, std::string_view(text.data(), std::min<size_t>(size, text.size() - 1)));
  });
}

RVJ_SQL_NATIVE(jint, getStmtType, jlong context, jint statement) {
  return sql_native<jint>(env, context, [&](Call& call) {
    return call.out_last<RvSQLStmtType>(RvCtxSQLGetStmtType, static_cast<RvCtxHandle>(statement));
  });
}

RVJ_SQL_NATIVE(jint, numResultCols, jlong context, jint statement) {
  return sql_native<jint>(env, context, [&](Call& call) {
    return call.out_last<uint32_t>(RvCtxSQLNumResultCols, static_cast<RvCtxHandle>(statement));
  });
}

RVJ_SQL_NATIVE(jint, openStream, jlong context, jint statement) {
  return sql_native<jint>(env, context, [&](Call& call) {
    return call.out_first<RvCtxHandle>(RvCtxSQLOpenStream, static_cast<RvCtxHandle>(statement));
  });
}

RVJ_SQL_NATIVE(void, setFetchObjectSize, jlong context, jint stream, jint size) {
  sql_native<int>(env, context, [&](Call& call) {
    return call.ok(
        RvCtxSQLSetFetchObjectSize(call.context, static_cast<RvCtxHandle>(stream), size));
  });
}

RVJ_SQL_NATIVE(jint, getParamType, jlong context, jint statement, jint parameter) {
  return sql_native<jint>(env, context, [&](Call& call) -> jint {
    RvTypeCode type = 0;
    return call.ok(RvCtxSQLGetParamValue(call.context, static_cast<RvCtxHandle>(statement),
                                         parameter, &type, nullptr, nullptr))
               ? static_cast<jint>(type)
               : 0;
  });
}

RVJ_SQL_NATIVE(jobject, getParamValue, jlong context, jint statement, jint parameter) {
  return sql_native<jobject>(env, context, [&](Call& call) -> jobject {
    const auto handle = static_cast<RvCtxHandle>(statement);
    RvTypeCode type = 0;
    RvCharacterEncoding encoding = 0;
    LibraryMemory<void> value;
    uint32_t size = 0;
    uint32_t rank = 0;
    uint32_t count = 0;
    if (!call.ok(RvCtxSQLMGetParamTypeValue(call.context, handle, parameter, &type, &encoding,
                                            value.out(), &size)) ||
        !call.ok(RvCtxSQLGetParamDimensions(call.context, handle, parameter, &rank, &count))) {
      return nullptr;
    }
    const jobject result = rvj_value_to_object(call, type, encoding, value.get(), rank, count,
                                               is_media(type) ? count : size);
    if (result) refresh_default_selection(call.context, type, value.get());
    return result;
  });
}

RVJ_SQL_NATIVE(jint, getParamListElements, jlong context, jint statement, jint parameter, jint type,
               jobject array, jint count, jint offset) {
  return sql_native<jint>(env, context, [&](Call& call) -> jint {
    ListBuffer list(call);
    if (!list.rvj_list_from_array(array, static_cast<RvTypeCode>(type))) return 0;
    if (count < 0 || list.count() < static_cast<uint32_t>(count)) {
      call.fail(sts::ARRAYTOOSMALL, "array to small");
      return 0;
    }
    auto read = static_cast<uint32_t>(count);
    if (!call.ok(RvCtxSQLGetParamListElements(call.context, static_cast<RvCtxHandle>(statement),
                                              parameter, static_cast<RvTypeCode>(type), list.data(),
                                              &read, static_cast<uint32_t>(offset)))) {
      return 0;
    }
    list.rvj_release_list(0, read);
    return static_cast<jint>(read);
  });
}

RVJ_SQL_NATIVE(jintArray, getParamDimensions, jlong context, jint statement, jint parameter) {
  return sql_native<jintArray>(env, context, [&](Call& call) -> jintArray {
    uint32_t rank = 0;
    uint32_t count = 0;
    if (!call.ok(RvCtxSQLGetParamDimensions(call.context, static_cast<RvCtxHandle>(statement),
                                            parameter, &rank, &count))) {
      return nullptr;
    }
    // One dimension at most.
    const std::vector<RvOid> dimensions(std::min<uint32_t>(rank, 1), count);
    return new_id_array(env, dimensions.data(), static_cast<uint32_t>(dimensions.size()));
  });
}

RVJ_SQL_NATIVE(jboolean, next, jlong context, jint stream) {
  return sql_native<jboolean>(env, context, [&](Call& call) -> jboolean {
    const sts_status status = RvCtxSQLNext(call.context, static_cast<RvCtxHandle>(stream));
    return status != sts::ENDOFSTREAM && call.ok(status);
  });
}

RVJ_SQL_NATIVE(void, setCurrent, jlong context, jint stream, jint row) {
  sql_native<int>(env, context, [&](Call& call) {
    return call.ok(RvCtxSQLSetCurrent(call.context, static_cast<RvCtxHandle>(stream),
                                      static_cast<uint32_t>(row)));
  });
}

RVJ_SQL_NATIVE(jint, getRowType, jlong context, jint stream, jint column) {
  return sql_native<jint>(env, context, [&](Call& call) -> jint {
    RvTypeCode type = 0;
    return call.ok(RvCtxSQLGetRowValue(call.context, static_cast<RvCtxHandle>(stream),
                                       static_cast<uint32_t>(column), &type, nullptr, nullptr))
               ? static_cast<jint>(type)
               : 0;
  });
}

namespace rv::java {
namespace {

// The current row's value of a column; with `sql_value` wrapped in an RvSQLValue.
jobject row_value(Call& call, jint stream, jint column, bool wrapped) {
  RvTypeCode column_type = 0;
  RvTypeCode type = 0;
  RvCharacterEncoding encoding = 0;
  LibraryMemory<void> value;
  uint32_t size = 0;
  RvBoolean loaded = 1;
  if (!call.ok(RvCtxSQLMGetRowTypeValue(call.context, static_cast<RvCtxHandle>(stream),
                                        static_cast<uint32_t>(column), &column_type, &type,
                                        &encoding, value.out(), &size, &loaded))) {
    return nullptr;
  }
  const jobject object = sized_value(call, type, encoding, value.get(), size);
  if (!wrapped || call.exception_pending()) return object;
  const jobject result =
      call.env->NewObject(sql_value.cls, sql_value.constructor, static_cast<jint>(column_type),
                          static_cast<jint>(type), object, static_cast<jboolean>(loaded != 0));
  if (object) call.env->DeleteLocalRef(object);
  return result;
}

}  // namespace
}  // namespace rv::java

RVJ_SQL_NATIVE(jobject, getRowValue, jlong context, jint stream, jint column) {
  return sql_native<jobject>(env, context,
                             [&](Call& call) { return row_value(call, stream, column, false); });
}

RVJ_SQL_NATIVE(jobject, getRowSQLValue, jlong context, jint stream, jint column) {
  return sql_native<jobject>(env, context, [&](Call& call) -> jobject {
    if (!sql_value.cls) {
      call.fail(sts::INTERNALERROR, "com/ravonel/sql/RvSQLValue is not bound");
      return nullptr;
    }
    return row_value(call, stream, column, true);
  });
}

RVJ_SQL_NATIVE(jboolean, getBooleanRowValue, jlong context, jint stream, jint column) {
  return typed_getter<jboolean>(env, context, stream, column, RV_BOOLEAN, {RV_BOOLEAN},
                                [](Call&, RvTypeCode, ValueSlot& slot) -> jboolean {
                                  return slot_value<RvBoolean>(slot) == 1;
                                });
}

RVJ_SQL_NATIVE(jbyte, getByteRowValue, jlong context, jint stream, jint column) {
  return typed_getter<jbyte>(env, context, stream, column, RV_BYTE, {RV_BYTE},
                             [](Call&, RvTypeCode, ValueSlot& slot) {
                               return static_cast<jbyte>(slot_value<uint8_t>(slot));
                             });
}

RVJ_SQL_NATIVE(jchar, getCharRowValue, jlong context, jint stream, jint column) {
  // The byte is Latin-1.
  return typed_getter<jchar>(env, context, stream, column, RV_CHAR, {RV_CHAR},
                             [](Call&, RvTypeCode, ValueSlot& slot) {
                               return static_cast<jchar>(slot_value<uint8_t>(slot));
                             });
}

RVJ_SQL_NATIVE(jshort, getShortRowValue, jlong context, jint stream, jint column) {
  return typed_getter<jshort>(env, context, stream, column, RV_SHORT, {RV_BYTE, RV_SHORT},
                              [](Call&, RvTypeCode type, ValueSlot& slot) {
                                return static_cast<jshort>(integer_of(type, slot));
                              });
}

RVJ_SQL_NATIVE(jint, getIntegerRowValue, jlong context, jint stream, jint column) {
  return typed_getter<jint>(env, context, stream, column, RV_INTEGER,
                            {RV_OID, RV_SELECTION, RV_BYTE, RV_SHORT, RV_INTEGER},
                            [](Call&, RvTypeCode type, ValueSlot& slot) {
                              return static_cast<jint>(integer_of(type, slot));
                            });
}

RVJ_SQL_NATIVE(jlong, getLongRowValue, jlong context, jint stream, jint column) {
  return typed_getter<jlong>(env, context, stream, column, RV_LONG,
                             {RV_INTERVAL, RV_BYTE, RV_SHORT, RV_INTEGER, RV_LONG},
                             [](Call&, RvTypeCode type, ValueSlot& slot) {
                               return static_cast<jlong>(integer_of(type, slot));
                             });
}

RVJ_SQL_NATIVE(jobject, getTimestampRowValue, jlong context, jint stream, jint column) {
  return typed_getter<jobject>(env, context, stream, column, RV_TIMESTAMP, {RV_DATE, RV_TIMESTAMP},
                               [](Call& call, RvTypeCode type, ValueSlot& slot) {
                                 return rvj_value_to_object(call, type, 0, slot.get(), 0, 0,
                                                            sizeof(RvTimestamp));
                               });
}

RVJ_SQL_NATIVE(jfloat, getFloatRowValue, jlong context, jint stream, jint column) {
  return typed_getter<jfloat>(
      env, context, stream, column, RV_FLOAT, {RV_FLOAT},
      [](Call&, RvTypeCode, ValueSlot& slot) { return slot_value<jfloat>(slot); });
}

RVJ_SQL_NATIVE(jdouble, getDoubleRowValue, jlong context, jint stream, jint column) {
  return typed_getter<jdouble>(
      env, context, stream, column, RV_DOUBLE, {RV_DOUBLE, RV_FLOAT, RV_NUMERIC},
      [](Call& call, RvTypeCode type, ValueSlot& slot) -> jdouble {
        if (type == RV_DOUBLE) return slot_value<double>(slot);
        if (type == RV_FLOAT) return slot_value<float>(slot);
        const RvNumeric numeric = slot_value<RvNumeric>(slot);
        double value = 0;
        const sts_status status = RvNumericToDouble(&value, &numeric);
        return rv::succeeded(status) || call.fail(status, "The numeric does not fit a double")
                   ? value
                   : 0;
      });
}

RVJ_SQL_NATIVE(jobject, getRowListElements, jlong context, jint stream, jint column, jint type,
               jint count, jint offset) {
  return sql_native<jobject>(env, context, [&](Call& call) -> jobject {
    const auto list_type = static_cast<RvTypeCode>(type);
    const auto handle = static_cast<RvCtxHandle>(stream);
    const auto which = static_cast<uint32_t>(column);
    if (count < 0) {
      call.fail(sts::INVALNB, "Invalid number of elements: " + std::to_string(count));
      return nullptr;
    }
    RvTypeCode column_type = 0;
    RvTypeCode value_type = 0;
    RvCharacterEncoding encoding = 0;
    if (!call.ok(RvCtxSQLGetRowTypeValue(call.context, handle, which, &column_type, &value_type,
                                         &encoding, nullptr, nullptr, nullptr, nullptr))) {
      return nullptr;
    }
    std::vector<std::byte> buffer(static_cast<size_t>(count) *
                                  rvj_element_size(rvj_element_type(list_type)));
    auto read = static_cast<uint32_t>(count);
    if (!call.ok(RvCtxSQLGetRowListElements(call.context, handle, which, list_type, buffer.data(),
                                            &read, static_cast<uint32_t>(offset)))) {
      return nullptr;
    }
    read = std::min<uint32_t>(read, static_cast<uint32_t>(count));
    return rvj_value_to_object(call, list_type, encoding, buffer.data(), 1, read,
                               is_media(list_type) ? read : 0);
  });
}

RVJ_SQL_NATIVE(jint, selectionOpenStream, jlong context, jint selection) {
  return sql_native<jint>(env, context, [&](Call& call) {
    return call.out_first<RvCtxHandle>(RvCtxSelectionOpenStream,
                                       static_cast<RvCtxHandle>(selection));
  });
}

RVJ_SQL_NATIVE(jint, selectionGetNumObjs, jlong context, jint selection) {
  return sql_native<jint>(env, context, [&](Call& call) {
    return call.out_first<uint32_t>(RvCtxSelectionGetNumberObjects,
                                    static_cast<RvCtxHandle>(selection));
  });
}
