/*
 * Loads the type settings of an attribute and judges values, defaults and schema changes against
 * them. The settings are cached in type_ and are current only while type_object_ is set, so code
 * that reads them calls LoadTypeInfo first. The public value checks all end in the private
 * CheckValue. For a schema change, SaveTypeInfo has to run before the change: it keeps the old
 * settings in saved_type_, and Check compares them with the new ones at commit.
 */
#include "client/objects/schema/attribute.h"

#include <fmt/core.h>

#include <algorithm>

#include "client/objects/schema/class.h"
#include "client/objects/schema/daemons/daemon_table.h"
#include "client/objects/schema/meta_values.h"
#include "rpc/keys/entry_point_keys.h"
#include "rpc/records/attribute_entry.h"

namespace rv {
namespace {

bool is_numeric(TypeCode type) {
  return type == TypeCode::kNumeric || type == TypeCode::kNumericList;
}

bool is_textual(TypeCode type) {
  return type == TypeCode::kString || type == TypeCode::kText || type == TypeCode::kStringList;
}

bool is_binary(TypeCode type) {
  return type == TypeCode::kBytes || type == TypeCode::kAudio || type == TypeCode::kImage ||
         type == TypeCode::kVideo;
}

bool has_max_size(TypeCode type) { return is_textual(type) || is_binary(type); }

// Bytes and media count their bytes as their size, not as elements.
bool has_max_elements(TypeCode type) {
  // A type code without a known value type has no element limit.
  const RvValueType* value_type = RvValueType::Find(static_cast<uint32_t>(type));
  return value_type != nullptr && value_type->is_list() && !is_binary(type);
}

uint32_t word_of(RvObjMan& man, const RvObject& object, Predefined attribute) {
  // A missing value reads as 0, which for a size means no limit.
  return static_cast<uint32_t>(value_of(man, object, attribute).AsInteger().value_or(0));
}

}  // namespace

// The size of the terminator gives the bytes of one character unit: 10 characters with a two-byte
// terminator make 20 bytes. The terminator itself is not included, and an unlimited size gives 0.
uint32_t RvAttributeType::size_in_bytes() const { return max_size * info.terminator_size(); }

sts_status RvAT::ReadTypeInfo(RvObjMan& man) {
  // Reset first, so an attribute without exactly one type object is left with blank settings and
  // not with those of its former type.
  type_ = {};
  const RvRelationshipEntry& types = links_of(man, *this, Predefined::kAttributeType);
  if (types.count() != 1) return sts::INVALATTTYPE;
  const auto unlocked = man.WithoutUpdateLocks();
  RvUserObject* type_object = nullptr;
  RV_TRY(man.LoadObject(types.first(), type_object));

  type_.basic_type = static_cast<TypeCode>(word_of(man, *type_object, Predefined::kBasicType));
  // Nullability belongs to the attribute itself; the settings below come from the type object,
  // which several attributes may share.
  type_.nullable = value_of(man, *this, Predefined::kNullable).AsBoolean();
  if (is_numeric(type_.basic_type)) {
    const RvValue& format = value_of(man, *type_object, Predefined::kPrecisionScale);
    // Only a complete pair counts. Otherwise precision and scale keep their defaults.
    if (format.count() == 2) {
      type_.info.precision = static_cast<uint32_t>(format.IntegerAt(0).value_or(0));
      type_.info.scale = static_cast<uint32_t>(format.IntegerAt(1).value_or(0));
    }
  } else if (has_max_size(type_.basic_type)) {
    type_.max_size = word_of(man, *type_object, Predefined::kMaxSize);
    type_.info.encoding = word_of(man, *type_object, Predefined::kCharacterEncoding);
  }
  if (has_max_elements(type_.basic_type)) {
    const RvValue& limit = value_of(man, *type_object, Predefined::kMaxElements);
    // A negative limit is read as 0, which means no limit.
    type_.max_elements = static_cast<uint32_t>(std::max(0, limit.IntegerAt(0).value_or(0)));
  }
  // Set last, because a non-null pointer marks type_ as current. After an early return above, the
  // next LoadTypeInfo reads everything again.
  type_object_ = type_object;
  return sts::SUCCESS;
}

sts_status RvAT::GetTypeInfo(RvObjMan& man, oid_t attribute, RvAttributeType& type) {
  RvAT* descriptor = nullptr;
  RV_TRY(man.GetSchemaObject(attribute, descriptor));
  const sts_status status = descriptor->LoadTypeInfo(man);
  type = descriptor->type();
  // A missing type object is no error for this caller, who gets the blank settings. Other failures
  // are passed on.
  return status == sts::INVALATTTYPE ? sts::SUCCESS : status;
}

sts_status RvAT::SaveTypeInfo(RvObjMan& man) {
  // Only the first call saves, so after several changes in a row the commit still compares with
  // the settings before the first. An attribute that is_created() has no old settings to compare
  // with.
  if (!saved_type_ && !is_created()) {
    const sts_status status = LoadTypeInfo(man);
    if (succeeded(status)) saved_type_ = type_;
    // An attribute that had no valid type may still be given one: nothing is saved, and the change
    // goes on.
    if (status != sts::INVALATTTYPE) RV_TRY(status);
  }
  // Needed on every call, as the settings cached here are about to become outdated.
  InvalidateTypeInfo();
  return sts::SUCCESS;
}

sts_status RvAT::CheckValue(RvObjMan& man, const RvObject& object) {
  return CheckValue(man, object.GetValueEntryOf(man, *this).value, object);
}

sts_status RvAT::CheckOwnValue(RvObjMan& man, const RvObject& object,
                               const RvAttributeEntry& entry) {
  // An entry that is not usable sends the check through the object's value lookup instead.
  return entry.IsUsable() ? CheckValue(man, entry.value, object) : CheckValue(man, object);
}

sts_status RvAT::CheckDefaultValue(RvObjMan& man) {
  return CheckValue(man, value_of(man, *this, Predefined::kDefaultValue), *this);
}

// Checks run from general to specific: type settings, null, type code, size, then the check
// function. The first failure ends the check, so a check function sees only values that passed the
// rest.
sts_status RvAT::CheckValue(RvObjMan& man, const RvValue& value, const RvObject& object) {
  const auto refuse = [&](sts_status status) {
    return man.Fail(status, Describe(man), object.Describe(man));
  };
  const sts_status status = LoadTypeInfo(man);
  if (failed(status)) return status == sts::INVALATTTYPE ? refuse(status) : status;
  // The verdict holds only while no other client changes the type.
  man.RecordSchemaObject(*type_object_);

  // A NULL string or text is the null value of its type, as SQL sees it.
  if (value.code() == TypeCode::kNull || value.is_null_string()) {
    if (!type_.nullable) return refuse(sts::NONULLVALUE);
  }
  // A plain null has passed by now, but a null string still carries its own type code and is
  // refused in, say, a numeric attribute, even a nullable one. A type of ANY admits every code.
  if (value.code() != TypeCode::kNull && value.code() != type_.basic_type &&
      type_.basic_type != TypeCode::kAny) {
    return refuse(sts::INVALATTTYPE);
  }

  if (const std::optional<uint64_t> size = RefusedSize(value)) {
    return man.Fail(sts::INVALATTSIZE, *size, Describe(man), object.Describe(man));
  }

  // Only attributes whose predefined slot has a named check function go further. A name that
  // cannot be resolved fails the check instead of skipping it.
  const std::string_view name = check_function_name(predefined_slot());
  if (name.empty()) return sts::SUCCESS;
  const auto check = LookupServiceFunction<CheckFunction>(name);
  return check != nullptr ? check(man, value, *this, object) : man.Fail(sts::NOSUCHFUNC, name);
}

// The declared sizes bound what a value may hold: the characters of a string or text and of each
// element of a string list, the bytes of bytes and media, the elements of a list. Only a value of
// the attribute's own type is measured; RV_ANY declares no size.
std::optional<uint64_t> RvAT::RefusedSize(const RvValue& value) const {
  const bool declares_none = type_.max_size == 0 && type_.max_elements == 0;
  if (declares_none || value.code() != type_.basic_type) return std::nullopt;
  const auto beyond = [](uint64_t size, uint32_t limit) {
    // A limit of 0 refuses nothing, and a size equal to the limit is still allowed.
    return limit != 0 && size > limit ? std::optional(size) : std::nullopt;
  };
  const uint32_t unit = type_.info.terminator_size();
  if (value.type().is_string()) {
    if (type_.max_size == 0 || value.is_null_string()) return std::nullopt;
    // The measured size includes the terminator, hence the minus one. Five UTF-16 characters take
    // 12 bytes, and 12 / 2 - 1 gives 5.
    return beyond(value.GetSize(type_.info) / unit - 1, type_.max_size);
  }
  if (is_binary(type_.basic_type)) return beyond(value.count(), type_.max_size);
  // The number of elements is tested before their lengths, so a list that breaks both limits
  // reports its count.
  if (const auto count = beyond(value.count(), type_.max_elements)) return count;
  if (type_.basic_type != TypeCode::kStringList || type_.max_size == 0) return std::nullopt;
  // Stops at the first element that is too long and returns its length in characters.
  for (StringListReader elements(value.GetData()); const auto element = elements.next();) {
    if (const auto size = beyond(element->text.size() / unit, type_.max_size)) return size;
  }
  return std::nullopt;
}

sts_status RvAT::CheckPartialListChange(RvObjMan& man, RvClass& cls) {
  // Entry points, update daemons and class indexes each depend on seeing the whole value change,
  // so any one of them is enough to refuse.
  if (HasEntryPoints(man)) return man.Fail(sts::INDEXEDATT, Describe(man));
  if (HasDaemon(DaemonEvent::kBeforeUpdate) || HasDaemon(DaemonEvent::kAfterUpdate)) {
    return man.Fail(sts::SCHEMAWITHDAEMONS, Describe(man));
  }
  if (!GetClassIndexes(man, cls).empty()) return man.Fail(sts::INDEXEDATT, Describe(man));
  return sts::SUCCESS;
}

sts_status RvAT::Check(RvObjMan& man) {
  bool has_instances = false;
  RV_TRY(man.CompleteObject(*this));
  // Known before the other checks, since existing instances decide whether a type change is
  // compared at all and which error a dictionary change gives.
  RV_TRY(HasClassWithInstances(man, has_instances));
  if (owners(man).count() > 1 && !IsSharable(man)) {
    return man.Fail(sts::INVALATTMODIF8, Describe(man));
  }

  RV_TRY(check_new_values(man, *this));
  RV_TRY(CheckNewDefaultValue(man));
  RV_TRY(check_new_links(man, *this));
  RV_TRY(check_links(man, *this, Predefined::kAttributeType));
  // Without instances there are no stored values that a new type could fail to admit, so any
  // change of type passes here.
  if (has_instances && saved_type_) RV_TRY(CheckTypeChange(man));
  if (links_of(man, *this, Predefined::kEntryPoint).is_changed_or_cleared()) {
    RV_TRY(CheckEntryPointChange(man, has_instances));
  }

  if (is_new_value(man, *this, Predefined::kName)) RV_TRY(CheckName(man));
  // Comes last, so that a refusal by any check above leaves the name catalog as it was.
  return UpdateNameCatalog(man);
}

// A new default, or a default that a new type is to hold as well: every instance that holds no
// value of its own reads it.
sts_status RvAT::CheckNewDefaultValue(RvObjMan& man) {
  const RvAttributeEntry& entry = entry_of(man, *this, Predefined::kDefaultValue);
  if (!entry.IsUsable()) return sts::SUCCESS;
  const bool is_new = entry.state == ValueState::kSet;
  const RvValue& held = value_of(man, *this, Predefined::kDefaultValue);
  // A saved type shows that the type settings were about to change. An old default that is null
  // needs no second look, but a newly set one is checked even when null.
  const bool retyped = saved_type_ && held.code() != TypeCode::kNull && !held.is_null_string();
  if (!is_new && !retyped) return sts::SUCCESS;
  const sts_status status = CheckDefaultValue(man);
  const RvValue& value = value_of(man, *this, Predefined::kDefaultValue);
  // The general check sees only type and size. A default kept across a type change can pass it and
  // still read as another number.
  if (succeeded(status) && !is_new) return CheckRetypedNumericDefault(man, value);
  if (status == sts::INVALATTSIZE) {
    // The attribute, once, and the limit that the default breaks (the type is loaded).
    const bool too_many = type_.max_elements != 0 && value.type().is_list() &&
                          !is_binary(type_.basic_type) && value.count() > type_.max_elements;
    const uint64_t size = too_many ? value.count() : RefusedSize(value).value_or(0);
    if (too_many) {
      return man.Fail(
          sts::INVALATTMODIF5, fmt::format("a default value of {} elements", size),
          fmt::format("{}, which holds at most {},", Describe(man), type_.max_elements));
    }
    return man.Fail(sts::INVALATTMODIF5, fmt::format("a default value of size {}", size),
                    fmt::format("{}, whose maximum size is {},", Describe(man), type_.max_size));
  }
  // Failures that say nothing about the value itself are passed on as they are; those below are
  // reworded to name the default.
  if (!RvIsCheckError(status)) return status;
  const RvValueType* given = RvValueType::Find(static_cast<uint32_t>(value.code()));
  const RvValueType* wanted = RvValueType::Find(static_cast<uint32_t>(type_.basic_type));
  if (status == sts::INVALATTTYPE && given && wanted && given != wanted) {
    // Which type does not fit which.
    return man.Fail(sts::INVALATTMODIF5, fmt::format("a default value of type {}", given->name),
                    fmt::format("{}, whose type is {},", Describe(man), wanted->name));
  }
  return man.Fail(sts::INVALATTMODIF5, describe(man, Predefined::kDefaultValue), Describe(man));
}

// A numeric default is kept as its value times ten to the power of its type's scale, and read with
// the type's precision and scale: under a new scale it would read as another number (1.25 as 12.5),
// and under a smaller precision as one that the type cannot hold. Only a 0 reads alike at any
// scale; a change that leaves another number needs a default of the new type.
sts_status RvAT::CheckRetypedNumericDefault(RvObjMan& man, const RvValue& value) {
  const bool is_numeric =
      value.code() == TypeCode::kNumeric || value.code() == TypeCode::kNumericList;
  // Does nothing unless an old type is known and the value is a numeric of the new type whose
  // bytes are at hand. A change to ANY therefore ends here.
  if (!saved_type_ || !is_numeric || value.code() != type_.basic_type || value.is_server_held()) {
    return sts::SUCCESS;
  }
  const RvTypeInfo& old = saved_type_->info;
  const RvTypeInfo& now = type_.info;
  const auto scale_of = [](const RvTypeInfo& info) {
    return static_cast<int>(std::min<uint32_t>(info.numeric_scale(), kMaxNumericScale));
  };
  const Bytes data = value.GetData();
  // A single numeric and a list take the same path, as both are read as consecutive 64-bit
  // integers. One element that no longer fits refuses the whole default.
  for (size_t offset = 0; offset + sizeof(int64_t) <= data.size(); offset += sizeof(int64_t)) {
    const auto scaled = load<int64_t>(data, offset);
    rvs_numeric kept;
    // With equal scales only the precision can refuse. A default of 1234.56 is kept as 123456 at
    // scale 2 and fails under a new precision of 4.
    const bool rescaled = scaled != 0 && scale_of(old) != scale_of(now);
    if (!rescaled && internal_to_numeric(kept, scaled, static_cast<int>(now.numeric_precision()),
                                         scale_of(now)) == NumericResult::kOk) {
      continue;
    }
    rvs_numeric given;
    // Converted with the old scale, so the message shows the number as it was given. If even that
    // fails, the message does without the number.
    if (internal_to_numeric(given, scaled, kMaxNumericPrecision, scale_of(old)) !=
        NumericResult::kOk) {
      return man.Fail(sts::INVALATTMODIF5, describe(man, Predefined::kDefaultValue), Describe(man));
    }
    return man.Fail(sts::INVALATTMODIF5,
                    fmt::format("a default value of {}", rvs_print_numeric(given)),
                    fmt::format("{}, whose type is {}NUMERIC({}, {}){},", Describe(man),
                                value.type().is_list() ? "LIST(" : "", now.numeric_precision(),
                                now.numeric_scale(), value.type().is_list() ? ")" : ""));
  }
  return sts::SUCCESS;
}

// Stored values are not converted, so the new type must admit every value of the old one.
sts_status RvAT::CheckTypeChange(RvObjMan& man) {
  RV_TRY(LoadTypeInfo(man));
  const RvAttributeType& old = *saved_type_;
  const auto refuse = [&](std::string_view setting) {
    return man.Fail(sts::INVALATTMODIF1, setting, Describe(man));
  };
  // Stored nulls would break the new rule. The opposite change, from not null to nullable, is
  // allowed.
  if (old.nullable && !type_.nullable) return refuse(describe(man, Predefined::kNullable));

  const bool becomes_any = type_.basic_type == TypeCode::kAny;
  if (type_.basic_type != old.basic_type && !becomes_any) return refuse("RvBasicType");
  // A type of ANY reads no precision or scale and keeps the defaults, so a numeric that declared
  // others cannot become ANY.
  if (type_.info.precision != old.info.precision || type_.info.scale != old.info.scale) {
    return refuse("RvPrecisionScale");
  }
  // The limit may grow or go away, but not shrink or appear: 50 to 100 passes, 100 to 0 passes, 0
  // to 100 is refused.
  if (type_.max_size != 0 && (old.max_size == 0 || type_.max_size < old.max_size)) {
    return man.Fail(sts::INVALSIZEMODIF, "RvMaxSize", Describe(man));
  }
  // RV_ANY has no encoding, and takes its strings as 8-bit.
  const bool is_reencoded =
      becomes_any ? old.info.is_utf16() : type_.info.encoding != old.info.encoding;
  // Applies only to old types that hold text, since a difference in encoding means nothing to the
  // stored values of other types.
  if (is_textual(old.basic_type) && is_reencoded) return refuse("RvCharacterEncoding");
  return sts::SUCCESS;
}

sts_status RvAT::CheckEntryPointChange(RvObjMan& man, bool has_instances) {
  std::optional<RvEntryPointInfo> dictionary;
  RV_TRY(GetEntryPointInfo(man, dictionary));
  // Dropping the dictionary needs no check against the type.
  if (!dictionary) return sts::SUCCESS;
  RV_TRY(LoadTypeInfo(man));

  const EntryKind kind = rvs_index_entry_kind(dictionary->function);
  // The server keeps every dictionary's entries itself, and has only the built-in functions.
  if (kind == EntryKind::kUnknown) {
    if (!has_instances) return man.Fail(sts::NOSUCHFUNC, dictionary->function);
    return man.Fail(sts::INVALATTMODIF4, describe(man, Predefined::kEntryPoint), Describe(man));
  }
  // UTF-16 text is accepted only with entries made from the whole value and with case-sensitive
  // keys; each condition has its own error.
  if (type_.info.is_utf16()) {
    if (kind != EntryKind::kValue) return man.Fail(sts::INCOMPATDICTFN, Describe(man));
    if (!dictionary->case_sensitive) return man.Fail(sts::INCOMPATDICTCS, Describe(man));
  }
  // Refused only when all three hold. The same dictionary is accepted once it is not unique or the
  // attribute is not nullable.
  if (type_.nullable && kind == EntryKind::kValue && dictionary->unique) {
    return man.Fail(sts::DICTFNNOTNULL, Describe(man));
  }
  return sts::SUCCESS;
}

sts_status RvRefuseInexactNumeric(RvObjMan& man, const RvAT& attribute, const RvObject& object,
                                  const RvAttributeType& type, const rvs_numeric& value) {
  // One too large fails as it does in any numeric attribute.
  if (type.basic_type != TypeCode::kAny || !value.is_valid() ||
      rvs_numeric_fit_in_any(value) != AnyNumericFit::kRounded) {
    return sts::SUCCESS;
  }
  return man.Fail(sts::INEXACTANYNUMERIC, attribute.Describe(man), object.Describe(man),
                  rvs_print_numeric(value));
}

}  // namespace rv
