// Between SQL values and the forms in which the exported calls take and give values.

#include <algorithm>
#include <cstring>

#include "client/api/frame.h"
#include "client/api/sql/statement.h"
#include "client/objects/values/application_forms.h"
#include "client/objects/values/value_type.h"
#include "ravonel/ravonel.h"
#include "runtime/text.h"
#include "sql/common/collections.h"
#include "sql/common/convert.h"
#include "sql/plan/variable.h"

namespace rv {
namespace {

using enum TypeCode;

constexpr char kDefaultSelectionName[] = "__DefaultSelection__";

bool holds_bytes(TypeCode type) { return RvSQLVariable::HeldType(type) == kBytes; }

// -- From the application's form

SqlValue read_element(TypeCode type, ByteReader& in) {
  SqlValue value;
  rvs_timestamp time;
  rvs_interval interval;
  switch (type) {
    case kChar:
      value.set_string(as_text(in.read_bytes(1)));
      value.marks().from_char = true;
      break;
    case kBoolean:
      value.set_boolean(in.read<RvBoolean>() != 0);
      break;
    case kByte:
      value.set_integer(in.read<uint8_t>());
      break;
    case kShort:
      value.set_integer(in.read<int16_t>());
      break;
    case kInteger:
      value.set_integer(in.read<int32_t>());
      break;
    case kLong:
      value.set_integer(in.read<int64_t>());
      break;
    case kFloat:
      value.set_real(in.read<float>());
      break;
    case kDouble:
      value.set_real(in.read<double>());
      break;
    case kNumeric:
      value.set_numeric(in.read<rvs_numeric>());
      break;
    case kInterval:
      sql_check(rvs_interval_build(to_runtime(in.read<RvInterval>()), interval));
      value.set_interval(interval);
      break;
    default:
      sql_check(rvs_time_build(to_runtime(in.read<RvTimestamp>()), time));
      value.set_time(type, time);
  }
  return value;
}

SqlValue read_string_list(Bytes form, uint32_t count, SqlEncoding encoding) {
  SqlValue list;
  SqlValue element;
  list.reset(kStringList);
  for (uint32_t i = 0; i < count; ++i) {
    const auto* const text =
        reinterpret_cast<const char*>(load<uintptr_t>(form, i * sizeof(char*)));
    if (!text) {
      element.set_null();
    } else {
      const bool wide = encoding == SqlEncoding::kUtf16;
      element.set_string({text, wide ? utf16strlen(text, SIZE_MAX) : std::strlen(text)}, encoding);
    }
    sql_list_append(list, element);
  }
  return list;
}

// Not for a string list, whose form does not tell the number of its elements.
SqlValue read_value(TypeCode type, Bytes form, SqlEncoding encoding) {
  const TypeCode held = RvSQLVariable::HeldType(type);
  SqlValue value;
  ByteReader in(form);
  if (type == kString || type == kText || holds_bytes(type)) {
    const size_t terminator = held == kString && !form.empty() ? character_size(encoding) : 0;
    value.set_bytes(held, form.first(form.size() - terminator));
    // A NULL string comes without its terminator; no bytes are the empty BYTES value.
    value.marks().null = held == kString && form.empty();
  } else if (RvSQLIsListType(type)) {
    value.reset(held);
    while (!in.at_end()) sql_list_append(value, read_element(RvSQLListElementType(type), in));
  } else if (type != kNull) {
    value = read_element(type, in);
  }
  return value;
}

// -- To the application's form. These raise when a number does not fit, and give false when the
// value has no such form.

template <class Integer>
bool write_integer(const SqlValue& value, TypeCode type, ByteWriter& out) {
  const auto number = value.is(kBoolean) ? value.integer() : sql_to_integer(value);
  if (!number) return false;
  if (type == kBoolean && !std::in_range<RvBoolean>(*number)) sts_raise(sts::rvs::SQLNUMOVERFLOW);
  out.write(static_cast<Integer>(sql_check_range(*number, type)));
  return true;
}

bool write_element(const SqlValue& value, TypeCode type, ByteWriter& out) {
  const auto write_if = [&](bool convertible, auto convert) {
    if (convertible) out.write(convert());
    return convertible;
  };
  switch (type) {
    case kChar:
      if (!value.is_string()) return write_integer<uint8_t>(value, type, out);
      // A char holds one byte: an empty text, or a longer one (a character of two bytes in UTF-8
      // among them), is refused as the attribute refuses it, never cut to its first byte or made
      // a NUL byte that no text file can carry.
      if (value.bytes().size() != 1) return false;
      out.write(value.bytes()[0]);
      return true;
    case kBoolean:
      return write_integer<RvBoolean>(value, type, out);
    case kByte:
      return write_integer<uint8_t>(value, type, out);
    case kShort:
      return write_integer<int16_t>(value, type, out);
    case kInteger:
      return write_integer<int32_t>(value, type, out);
    case kLong:
      return write_integer<int64_t>(value, type, out);
    case kOid:
      return write_if(value.is(kOid) || value.is(kLong), [&] { return value.oid(); });
    case kFloat:
      return write_if(value.is_number(), [&] {
        return static_cast<float>(sql_check_float_range(*sql_to_real(value)));
      });
    case kDouble:
      return write_if(value.is_number(), [&] { return *sql_to_real(value); });
    case kNumeric:
      return write_if(value.is_number(), [&] { return *sql_to_numeric(value); });
    case kDate:
    case kTimestamp:
      return write_if(value.is_time(), [&] { return to_public(rvs_time_split(value.time())); });
    case kInterval: {
      if (!value.is(kInterval)) return false;
      RvInterval interval;
      copy_to_public(rvs_interval_split(value.interval()), interval);
      out.write(interval);
      return true;
    }
    default:
      return false;
  }
}

// The pointers come first, then the strings that they point to.
void write_string_list(const SqlValue& list, ByteVector& form) {
  const size_t terminator = character_size(list.encoding());
  form.assign(list.count() * sizeof(char*), 0);
  // An entry's length word is larger than its terminator, so the strings never move.
  form.reserve(form.size() + list.bytes().size());
  ByteWriter out(form);
  SqlValue element;
  for (size_t i = 0; i < list.count(); ++i) {
    list.element(i, element);
    if (element.is_null()) continue;
    out.patch(i * sizeof(char*), reinterpret_cast<uintptr_t>(form.data() + form.size()));
    out.write_bytes(element.bytes());
    out.write_zeros(terminator);
  }
}

bool write_list(const SqlValue& list, TypeCode type, ByteVector& form) {
  if (type == kStringList && list.is(kStringList)) {
    write_string_list(list, form);
    return true;
  }
  const TypeCode element_type = holds_bytes(type) ? kByte : RvSQLListElementType(type);
  ByteWriter out(form);
  SqlValue element;
  for (size_t i = 0; i < list.count(); ++i) {
    list.element(i, element);
    if (!write_element(element, element_type, out)) return false;
  }
  return true;
}

RvSQLApiValue convert(const SqlValue& value, TypeCode type, ByteVector& storage) {
  const auto result = [&](Bytes form, size_t count, bool is_list) {
    return RvSQLApiValue{type, form.empty() ? nullptr : form.data(),
                         static_cast<uint32_t>(form.size()), static_cast<uint32_t>(count), is_list};
  };
  storage.clear();
  ByteWriter out(storage);
  if (holds_bytes(type) && holds_bytes(value.unmarked_type())) {
    return result(value.bytes(), value.bytes().size(), true);
  }
  if (holds_bytes(type) || RvSQLIsListType(type)) {
    if (!value.is_list() || !write_list(value, type, storage)) return {};
    return result(storage, value.count(), true);
  }
  if (type == kString || type == kText) {
    if (!value.is_string()) return {};
    out.write_bytes(value.bytes());
    out.write_zeros(character_size(SqlEncoding::kUtf16));  // ends it whichever way it is read
    return result(Bytes(storage).first(value.bytes().size() + character_size(value.encoding())), 0,
                  false);
  }
  return write_element(value, type, out) ? result(storage, 0, false) : RvSQLApiValue{};
}

}  // namespace

sts_status RvSQLVariable::LoadAttribute(RvUserAppli& app, oid_t object, oid_t attribute,
                                        bool leave_media) {
  const RvContext api = context_of(app);
  RvTypeCode code = RV_NULL;
  uint32_t size = 0;
  RvBoolean is_default = false;
  RV_TRY(RvCtx_GetValue(api, object, attribute, &code, nullptr, nullptr, &size, &is_default));
  const TypeCode type{code};

  const bool left_behind = leave_media && holds_bytes(type);
  ByteVector form(left_behind ? 0 : size);
  if (!form.empty()) {
    RV_TRY(RvCtx_GetValue(api, object, attribute, nullptr, form.data(), nullptr, &size, nullptr));
  }
  RvCharacterEncoding stored_encoding = RV_ASCII;
  if (type == kString || type == kText || type == kStringList) {
    RV_TRY(RvCtx_GetCharacterEncoding(api, object, attribute, &stored_encoding));
  }
  const auto encoding = static_cast<SqlEncoding>(std::max<uint32_t>(stored_encoding, RV_ASCII));
  uint32_t strings = 0;
  if (type == kStringList) RV_TRY(RvCtx_GetDimension(api, object, attribute, 0, &strings));

  Set(type == kStringList ? read_string_list(form, strings, encoding)
                          : read_value(type, form, encoding),
      type);
  value_.set_encoding(encoding);
  value_.marks().is_default = is_default;
  // A FLOAT compares as one, as the server reads it.
  if (type == kFloat && !value_.is_null()) value_.marks().stored_type = static_cast<uint8_t>(type);
  source_ = {object, attribute, left_behind ? size : 0};
  return sts::SUCCESS;
}

sts_status RvSQLVariable::GetApiValue(RvUserAppli& app, TypeCode wanted, RvSQLApiValue& out) {
  out = {};
  if (wanted == kAny) wanted = declared_type_;
  if (wanted == kSelection && value_.is(kSelection)) {
    RV_TRY(MakeDefaultSelection(app));
    out = {.type = kSelection, .data = &selection_, .size = sizeof selection_};
    return sts::SUCCESS;
  }
  try {
    out = convert(value_, wanted, converted_);
  } catch (const sts_error& error) {
    // A number that the FLOAT would lose is not one too large for it.
    if (error.status() == sts::rvs::SQLFLOATUNDERFLOW) return app.MapServerStatus(error.status());
    return app.Fail(sts::NUMERICOVERFLOW);
  }
  return sts::SUCCESS;
}

sts_status RvSQLVariable::MakeDefaultSelection(RvUserAppli& app) {
  RvStatement* const older = FindStatement(app, kDefaultSelectionName);
  // The application may have freed the one made for this value, or another value replaced it.
  if (older && older->handle() == selection_ &&
      std::ranges::equal(older->objects(), value_.ids())) {
    return sts::SUCCESS;
  }
  if (older) RV_TRY(older->Free());
  const oid_t class_id = selection_class ? selection_class : app.predefined(Predefined::kObject);
  RV_TRY(RvCtxSelectionCreate(context_of(app), &selection_, kDefaultSelectionName, class_id));
  GetStatement(app, selection_)->AddObjects(value_.ids());
  return sts::SUCCESS;
}

TypeCode RvSQLGetAttributeDeclaredType(RvUserAppli& app, oid_t attribute) {
  const auto keep_message = app.KeepErrorRecord();
  oid_t type_object = 0;
  RvSQLVariable basic_type;
  const bool known = succeeded(RvCtx_GetAttributeType(context_of(app), &type_object, attribute)) &&
                     succeeded(basic_type.LoadAttribute(app, type_object,
                                                        app.predefined(Predefined::kBasicType))) &&
                     basic_type.declared_type() == kInteger;
  if (!known) return kString;
  return RvSQLListElementType(static_cast<TypeCode>(basic_type.value().integer()));
}

}  // namespace rv
