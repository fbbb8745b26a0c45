/*
 * Copies values from variables into memory of the application, whole or as a range of elements.
 * RvSQLOutputValue first fills in the types, the encoding and the NULL state, then lets hand_out
 * write to the caller's buffer or to a new block. RvSQLOutputRange writes straight to the buffer
 * and uses the request's count both as a limit and as an answer. Both treat a value without a
 * usable type as having no contents, and both read a medium's bytes from its object when the
 * variable left them behind.
 */
#include "sql/plan/run/value_output.h"

#include <algorithm>
#include <cstring>

#include "client/api/frame.h"
#include "client/objects/values/caller_memory.h"
#include "ravonel/values.h"
#include "sql/common/convert.h"

namespace rv {
namespace {

// Each output of a request may be null, which means that the caller does not want it.
template <class T, class Value>
void set_if_wanted(T* out, Value value) {
  if (out) *out = static_cast<T>(value);
}

// A marker, such as the result of a function of the wrong type of value, shows as NULL.
bool has_type(const RvSQLVariable* value) {
  // Relies on the order of TypeCode: codes from kIsNull upwards are markers, not types of values.
  return value && value->value().unmarked_type() != TypeCode::kNull &&
         value->value().unmarked_type() < TypeCode::kIsNull;
}

// A string list is one block that starts with `count` pointers into itself. After a plain copy
// they would still point into the old block.
void copy_value(const RvSQLApiValue& value, void* buffer) {
  std::memcpy(buffer, value.data, value.size);
  if (value.type != TypeCode::kStringList) return;
  // The pointers follow their strings into the copy.
  const MutableBytes copy(static_cast<uint8_t*>(buffer), value.size);
  // With the data at 1000 and the buffer at 5000 the shift is 4000, and a pointer to 1016 becomes
  // 5016. Unsigned arithmetic wraps, so a buffer at a lower address works too.
  const uintptr_t shift =
      reinterpret_cast<uintptr_t>(buffer) - reinterpret_cast<uintptr_t>(value.data);
  for (size_t at = 0; at < value.count * sizeof(char*); at += sizeof(char*)) {
    // A null pointer stays null and is not shifted.
    if (const auto pointer = load<uintptr_t>(copy, at)) store(copy, at, pointer + shift);
  }
}

// Keeps whole units and one unit of zeros as the end. With 2-byte units and room for 7, 4 bytes
// are kept and 2 are zeroed; the seventh is left alone. The room must be smaller than the value,
// or the copy would read past its end.
void copy_cut_string(const RvSQLApiValue& value, size_t unit, void* buffer, size_t room) {
  if (room < unit) return;
  const size_t kept = room / unit * unit - unit;
  std::memcpy(buffer, value.data, kept);
  std::memset(static_cast<uint8_t*>(buffer) + kept, 0, unit);
}

// Hands out `size` bytes, which `fill(void*)` writes.
template <class Fill>
sts_status hand_out(RvUserAppli& app, uint32_t size, const RvSQLValueRequest& request, Fill fill) {
  // The size is the room on entry and the need on return, so it is read before it is overwritten.
  // A caller that gives a buffer must give a size as well.
  const uint32_t room = request.buffer ? *request.size : 0;
  set_if_wanted(request.size, size);
  // An empty value succeeds without touching the buffer or allocating a block.
  if (size == 0) return sts::SUCCESS;
  if (request.buffer)
    return size > room ? app.Fail(sts::NOTENOUGHSPACE, size) : fill(request.buffer);
  if (request.allocated) {
    // The block is released to the caller after it has been filled; if that fails, CallerMemory
    // still owns it and frees it.
    CallerMemory block = allocate_for_caller(size);
    RV_TRY(fill(block.get()));
    *request.allocated = block.release();
  }
  return sts::SUCCESS;
}

sts_status read_left_behind(RvUserAppli& app, const RvSQLVariable& medium, void* buffer,
                            uint32_t& count, uint32_t first) {
  return RvCtx_GetListElements(context_of(app), medium.source().object, medium.source().attribute,
                               static_cast<RvTypeCode>(medium.declared_type()), buffer, &count,
                               first);
}

sts_status output_contents(RvUserAppli& app, RvSQLVariable& value,
                           const RvSQLValueRequest& request) {
  // The variable does not hold these bytes, so this comes before GetApiValue and reads them from
  // the object straight into the destination.
  if (uint32_t size = value.source().bytes_left_behind; size > 0) {
    return hand_out(app, size, request,
                    [&](void* buffer) { return read_left_behind(app, value, buffer, size, 0); });
  }
  RvSQLApiValue form;
  RV_TRY(value.GetApiValue(app, TypeCode::kAny, form));
  const bool is_string = form.type == TypeCode::kString || form.type == TypeCode::kText;
  // The cut text is written first, and hand_out then refuses the same size. The caller thus gets
  // the beginning, the size it needs and NOTENOUGHSPACE.
  if (is_string && request.buffer && form.size > *request.size) {
    copy_cut_string(form, character_size(value.encoding()), request.buffer, *request.size);
  }
  return hand_out(app, form.size, request, [&](void* buffer) {
    copy_value(form, buffer);
    return sts::SUCCESS;
  });
}

}  // namespace

sts_status RvSQLOutputValue(RvUserAppli& app, const RvSQLField& field,
                            const RvSQLValueRequest& request) {
  const bool typed = has_type(field.shown);
  // A NULL without a type is still NULL. An empty list is a value, as a NOT NULL attribute holds
  // it and SQL sees it, and is handed out with no elements.
  const bool is_null = !typed || field.shown->value().is_null();
  // A row without a value for the column has no variable for it.
  const TypeCode column_type = field.column_type != TypeCode::kNull ? field.column_type
                               : field.whole                        ? field.whole->declared_type()
                                                                    : TypeCode::kNull;
  // A typed NULL still tells its column type, while its value type is kNull and its size 0.
  set_if_wanted(request.column_type, typed ? column_type : TypeCode::kNull);
  set_if_wanted(request.value_type,
                typed && !is_null ? field.shown->declared_type() : TypeCode::kNull);
  set_if_wanted(request.encoding, typed ? field.shown->encoding() : SqlEncoding::kNone);
  set_if_wanted(request.is_loaded, !field.type_only);
  set_if_wanted(request.is_null, is_null);
  if (typed && !is_null && !field.type_only) {
    // A string is handed out as a C string, which would end at byte 0: the value of a function or
    // a method typed STRING that a text with byte 0 gave is refused, as its CAST is.
    if (field.shown->declared_type() == TypeCode::kString &&
        sql_holds_byte_zero(field.shown->value())) {
      return app.Fail(sts::INVALID_CAST, "a text that holds byte 0", "RV_STRING");
    }
    return output_contents(app, *field.shown, request);
  }
  set_if_wanted(request.size, 0);
  return sts::SUCCESS;
}

// Counts bytes, not characters, for a text or a medium, and includes those not fetched: a medium
// that holds none and left 5000 behind gives 5000.
uint32_t RvSQLElementCount(const RvSQLVariable& value) {
  const SqlValue& held = value.value();
  const size_t count = held.is_list() ? held.count() : held.bytes().size();
  return static_cast<uint32_t>(count) + value.source().bytes_left_behind;
}

sts_status RvSQLOutputRange(RvUserAppli& app, RvSQLVariable* value,
                            const RvSQLRangeRequest& request) {
  if (!has_type(value)) {
    request.count = 0;
    return sts::SUCCESS;
  }
  const TypeCode type = value->declared_type();
  const bool has_elements = RvSQLIsListType(type) || type == TypeCode::kText ||
                            RvSQLVariable::HeldType(type) == TypeCode::kBytes;
  // The type asked for must be exactly the declared one; nothing is converted here.
  if (!has_elements || TypeCode{request.type} != type)
    return app.Fail(sts::INVALTYPE, request.type);

  const uint32_t total = RvSQLElementCount(*value);
  // Without a buffer this is a question for the total. An empty value also ends here, so an offset
  // into it is no error.
  if (!request.buffer || total == 0) {
    request.count = total;
    return sts::SUCCESS;
  }
  if (value->source().bytes_left_behind > 0) {
    return read_left_behind(app, *value, request.buffer, request.count, request.first);
  }
  // An offset equal to the total is already refused, which keeps the subtraction below from
  // wrapping. Of 10 elements, a request for 5 from offset 8 gives 2.
  if (request.first >= total) return app.Fail(sts::INVALLISTOFFSET);

  request.count = std::min(request.count, total - request.first);
  Bytes elements = value->value().bytes();
  size_t element_size = 1;
  if (value->value().is_list()) {
    RvSQLApiValue form;
    RV_TRY(value->GetApiValue(app, type, form));
    elements = {static_cast<const uint8_t*>(form.data), form.size};
    // For a string list the pointers are copied and not their strings. Otherwise 10 elements in 40
    // bytes are 4 bytes each; the total is not zero here.
    element_size = type == TypeCode::kStringList ? sizeof(char*) : form.size / total;
  }
  const Bytes range = slice(elements, request.first * element_size, request.count * element_size);
  std::ranges::copy(range, static_cast<uint8_t*>(request.buffer));
  return sts::SUCCESS;
}

}  // namespace rv
