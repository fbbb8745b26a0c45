// New attribute values. They stay in the task's object buffer until the flush, so that the nodes
// between can make both the old keys and the new.

#include <optional>

#include "rpc/records/attribute_entry.h"
#include "runtime/numeric.h"
#include "server/sqlplan/changes/change.h"
#include "server/sqlplan/handlers.h"
#include "server/store/objects/object_buffer.h"
#include "sql/common/convert.h"
#include "sql/common/nodes/psm.h"

namespace rv {
namespace {

using enum TypeCode;

// Callers read the value as the tested type right after this, so they rely on sts_raise not
// returning.
void require_storable(bool condition) {
  if (!condition) sts_raise(sts::rvs::SQLRUNTIMEERR);
}

// The range check comes before the cast because the cast alone would lose digits silently: 300
// cast to uint8_t gives 44. `Stored` has to be the C++ type that matches `type`, as write_number
// pairs them.
template <class Stored>
void write_integer(ByteWriter& out, const SqlValue& number, TypeCode type) {
  out.write(static_cast<Stored>(sql_check_range(*sql_to_integer(number), type)));
}

// Puts one attribute's new value into the object buffer as an encoded entry. Its members are fixed
// at construction, and what changes per run is read from the frame.
class UpdateAttribute final : public SqlpChange {
 public:
  UpdateAttribute(const AttributeUpdateNode& node, NodeDecoder& in)
      : SqlpChange(in, node.object), value_(in.variable(node.value)), node_(node) {}

 private:
  void change(SQLP_FRAME& frame, const Continuation* then) const override {
    rur_task& task = frame.run.task;
    // Registered before the store, so that it is already in place if the store fails. It clears
    // the task's whole buffer table, not just this object's entry, and holds `task` by reference.
    frame.undo->add([&task] { objbuf_table_of(task).clear(); });
    const oid_t target = object(frame);
    sqlp_check_change(frame.run, sqlp_attval_store(frame.run, target, frame[value_]), target,
                      node_.attribute);
    pass_on(frame, then);
  }

  // Expected refusals come back as a status, which change() reports with the object and the
  // attribute. The tests run before sqlp_attval_fill, which checks only types and ranges and
  // raises by itself.
  sts_status sqlp_attval_store(SqlpRun& run, oid_t target, const SqlValue& value) const {
    // Tested before null, so DEFAULT on an attribute that is not nullable is not refused here: the
    // buffer just keeps no entry for it.
    if (value.is(kIsDefault)) return objbuf_remove_attvalue(run.task, target, node_.attribute);
    ByteVector entry;
    // An unknown truth value is stored as null, and so falls under the same nullable test.
    if (value.is_null() || value.is(kIsUnknown)) {
      if (!node_.nullable) return sts::rvs::NONULLVALUE;
      append_scalar_entry(entry, node_.attribute, kNull, {});
    } else if (holds_byte_zero_for_a_string(value)) {
      return sts::rvs::SQLSTRINGNUL;
    } else if (const std::optional<size_t> size = refused_size(value)) {
      // The error carries the size that was found, not the limit.
      run.error.count = static_cast<uint32_t>(*size);
      return sts::rvs::INVALATTSIZE;
    } else if (rounds_numerics(value)) {
      return sts::rvs::INEXACTANYNUMERIC;
    } else {
      sqlp_attval_fill(value, entry);
    }
    return objbuf_set_attvalue(run.task, target, entry);
  }

  // A string is kept as a C string, which ends at byte 0; a text keeps every byte.
  bool holds_byte_zero_for_a_string(const SqlValue& value) const {
    const TypeCode type{node_.type};
    if (type == kString) return sql_holds_byte_zero(value);
    // A value that is no string list passes here; sqlp_attval_fill checks its type later.
    if (type != kStringList || !value.is(kStringList)) return false;
    SqlValue element;
    for (size_t i = 0; i < value.count(); ++i) {
      value.element(i, element);
      if (sql_holds_byte_zero(element)) return true;
    }
    return false;
  }

  // The size beyond what the attribute's type declares: the characters of a string and of each
  // element of a string list, the bytes of bytes and media, the elements of a list.
  std::optional<size_t> refused_size(const SqlValue& value) const {
    const TypeCode type{node_.type};
    const auto beyond = [](size_t size, uint32_t limit) {
      // A limit of 0 means that none applies. The limit itself is still allowed: with 10, a size
      // of 10 passes and 11 is returned.
      return limit != 0 && size > limit ? std::optional(size) : std::nullopt;
    };
    const auto characters = [](const SqlValue& text) {
      // Limits count characters, not bytes: 20 bytes in an encoding of two bytes per character are
      // 10.
      return text.bytes().size() / character_size(text.encoding());
    };
    if (value.is_string()) {
      const size_t size = value.bytes().size();
      // A char takes exactly one byte. An empty string is refused too, with a present size of 0,
      // which the caller still sees as a refusal.
      if (type == kChar) return size == 1 ? std::nullopt : std::optional(size);
      return beyond(characters(value), node_.max_size);
    }
    if (RvSQLIsBinaryType(type)) {
      return RvSQLIsBinaryType(value.type()) ? beyond(value.bytes().size(), node_.max_size)
                                             : std::nullopt;
    }
    if (!RvSQLIsListType(type) || !value.is_list()) return std::nullopt;
    // The number of elements is tested before their lengths, so a list that breaks both limits
    // reports its element count.
    if (const auto count = beyond(value.count(), node_.max_elements)) return count;
    if (type != kStringList || !value.is(kStringList)) return std::nullopt;
    SqlValue element;
    for (size_t i = 0; i < value.count(); ++i) {
      value.element(i, element);
      // A null element has no length to test.
      if (!element.is_string()) continue;
      if (const auto size = beyond(characters(element), node_.max_size)) return size;
    }
    return std::nullopt;
  }

  // Whether an ANY attribute, which keeps a numeric at a scale of its own, would round one of the
  // value's numerics. An attribute that declares a scale rounds to it.
  bool rounds_numerics(const SqlValue& value) const {
    if (TypeCode{node_.type} != kAny || RvSQLListElementType(value.type()) != kNumeric) {
      return false;
    }
    const auto rounds = [](const SqlValue& number) {
      // The type test keeps null elements away from numeric().
      return number.is(kNumeric) &&
             rvs_numeric_fit_in_any(number.numeric()) == AnyNumericFit::kRounded;
    };
    if (!value.is_list()) return rounds(value);
    SqlValue element;
    for (size_t i = 0; i < value.count(); ++i) {
      value.element(i, element);
      if (rounds(element)) return true;
    }
    return false;
  }

  // Those of the attribute, or those at which an ANY attribute keeps every numeric.
  NumericType numeric_type() const {
    if (TypeCode{node_.type} == kAny) return kAnyNumericType;
    return {node_.precision, node_.scale};
  }

  void sqlp_attval_fill(const SqlValue& value, ByteVector& entry) const {
    TypeCode type{node_.type};
    // An ANY attribute's entry carries the type of the value itself, so the layout below follows
    // the value.
    if (type == kAny) type = value.type();
    const auto counted = [&](size_t count, Bytes elements) {
      append_counted_entry(entry, node_.attribute, type, static_cast<uint32_t>(count), elements);
    };
    if (RvSQLIsStringType(type)) {
      require_storable(value.is_string());
      return append_scalar_entry(entry, node_.attribute, type, value.bytes());
    }
    if (RvSQLIsBinaryType(type)) {
      require_storable(RvSQLIsBinaryType(value.type()));
      // For binary types the count is in bytes; for lists, further down, it is in elements, so
      // three integers count as 3.
      return counted(value.bytes().size(), value.bytes());
    }

    ByteVector data;
    if (!RvSQLIsListType(type)) {
      write_element(value, type, data);
      return append_scalar_entry(entry, node_.attribute, type, data);
    }
    require_storable(value.is_list());
    SqlValue element;
    for (size_t i = 0; i < value.count(); ++i) {
      value.element(i, element);
      write_element(element, RvSQLListElementType(type), data);
    }
    counted(value.count(), data);
  }

  // Appends to `data`, so calls in sequence build up a list's elements in order.
  void write_element(const SqlValue& value, TypeCode type, ByteVector& data) const {
    ByteWriter out(data);
    if (RvSQLIsNumericType(type)) return write_number(value, type, out);
    if (type == kString && (value.is_string() || value.is_null())) {
      // A null element is passed as nullopt, which keeps it apart from an empty string.
      append_string_element(data, value.is_null() ? std::nullopt : std::optional(value.bytes()));
    } else if (type == kBoolean && value.is(kBoolean)) {
      out.write(static_cast<uint8_t>(value.boolean()));
    } else if (type == kDate && value.is_time()) {
      out.write(sql_date_of(value.time()).minutes);
    } else if (type == kTimestamp && value.is_time()) {
      out.write(value.time());
    } else {
      // Also the catch-all for mismatches: for any type but kInterval the condition is false and
      // raises, so the write below is reached only with an interval.
      require_storable(type == kInterval && value.is(kInterval));
      out.write(value.interval());
    }
  }

  void write_number(const SqlValue& value, TypeCode type, ByteWriter& out) const {
    require_storable(value.is_number());
    switch (type) {
      case kByte:
        return write_integer<uint8_t>(out, value, type);
      case kShort:
        return write_integer<int16_t>(out, value, type);
      case kInteger:
        return write_integer<int32_t>(out, value, type);
      case kLong:
        return write_integer<int64_t>(out, value, type);
      case kFloat:
        // Checked while still a double, since converting a value beyond float's range, such as
        // 1e300, is undefined.
        return out.write(static_cast<float>(sql_check_float_range(*sql_to_real(value))));
      case kDouble:
        return out.write(*sql_to_real(value));
      default:
        rvs_numeric number = *sql_to_numeric(value);
        int64_t scaled = 0;
        const NumericType stored = numeric_type();
        // The cast must come first, as numeric_to_internal is not told the attribute's scale. With
        // scale 2, 1.239 becomes 1.24 before it is encoded. For ANY, rounds_numerics has already
        // refused values that would round.
        sql_check(rvs_numeric_cast(number, stored.precision, stored.scale));
        sql_check(numeric_to_internal(scaled, number));
        return out.write(scaled);
    }
  }

  const Var value_;
  const AttributeUpdateNode node_;
};

// Ends the buffering that UpdateAttribute began, by flushing the object's entries.
class FlushObject final : public SqlpChange {
 public:
  FlushObject(const SharedNode& node, NodeDecoder& in) : SqlpChange(in, node.a) {}

 private:
  void change(SQLP_FRAME& frame, const Continuation* then) const override {
    const oid_t target = object(frame);
    // The attribute is given as 0 because the flush concerns the whole object.
    sqlp_check_change(frame.run, objbuf_flush(frame.run.task, target), target, 0);
    // Reached only once the flush has succeeded; until then the actions that clear the buffer stay
    // registered. It precedes pass_on, so the nodes that follow start with an empty undo list.
    frame.undo->clear();
    pass_on(frame, then);
  }
};

}  // namespace

void sqlp_add_attribute_handlers(SqlpHandlerTable& table) {
  // The node type given here must be the one that the handler's constructor takes.
  table.add<UpdateAttribute, AttributeUpdateNode>({RvSQLOpcode::kUpdateAtt});
  table.add<FlushObject, SharedNode>({RvSQLOpcode::kFlushObj});
}

}  // namespace rv
