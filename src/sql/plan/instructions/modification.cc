#include "sql/plan/instructions/modification.h"

#include <fmt/core.h>

#include "client/api/frame.h"
#include "client/api/property_target.h"
#include "client/api/sql/statement.h"
#include "client/api/sql/type_names.h"
#include "client/objects/schema/attribute.h"
#include "client/objects/values/caller_memory.h"
#include "ravonel/ravonel.h"
#include "sql/common/convert.h"
#include "sql/plan/exec_context.h"

namespace rv {
namespace {

// A longer list is written as a range, which lets a large one go to the server as it is written.
constexpr uint32_t kMaxElementsSetWhole = 100;

struct Target {
  RvUserAppli& app;
  oid_t object;
  oid_t property;

  RvContext api() const { return context_of(app); }
};

sts_status unless(sts_status harmless, sts_status status) {
  return status == harmless ? sts::SUCCESS : status;
}

sts_status replace_successors(const Target& target, Ids successors) {
  const auto [app, object, relationship] = target;
  RV_TRY(unless(sts::NOSUCCESSORS, RvCtx_RemoveAllSuccessors(target.api(), object, relationship)));
  if (successors.empty()) return sts::SUCCESS;
  return RvCtx_AddNumSuccessors(target.api(), object, relationship,
                                static_cast<uint32_t>(successors.size()), successors.data());
}

bool is_null(const SqlValue& value) { return value.is_null() || value.is(TypeCode::kIsNull); }

sts_status set_successors(const Target& target, const SqlValue& value) {
  if (!is_null(value) && !value.is(TypeCode::kSelection)) return target.app.Fail(sts::SQLERROR);

  uint32_t count = 0;
  oid_t* former = nullptr;
  RV_TRY(RvCtx_MGetSuccessors(target.api(), &count, &former, target.object, target.property));
  const CallerMemory owner(former);
  const sts_status status = replace_successors(target, is_null(value) ? Ids() : value.ids());
  if (failed(status)) {
    const auto keep_message = target.app.KeepErrorRecord();
    replace_successors(target, {former, count});
  }
  return status;
}

sts_status set_list(const Target& target, RvTypeCode type, const RvSQLApiValue& list) {
  const auto [app, object, attribute] = target;
  if (list.count == 0) return RvCtx_SetValue(target.api(), object, attribute, type, nullptr, 0);
  if (list.count > kMaxElementsSetWhole) {
    const sts_status status = RvCtx_SetListElements(target.api(), object, attribute, type,
                                                    list.data, list.count, 0, true);
    // Not every attribute takes ranges.
    if (succeeded(status) || !app.IsInTransaction()) return status;
  }
  return RvCtx_SetValue(target.api(), object, attribute, type, list.data, 1, list.count);
}

// The exported calls take strings to be in the attribute's encoding, and would cut UTF-16 at its
// first zero byte or read 8-bit text as pairs.
sts_status has_encoding_of(const Target& target, const RvSQLVariable& value, bool& same) {
  same = true;
  if (!value.value().is_string() && !value.value().is(TypeCode::kStringList)) return sts::SUCCESS;
  RvCharacterEncoding encoding = 0;
  RV_TRY(RvCtx_GetCharacterEncoding(target.api(), target.object, target.property, &encoding));
  same = value.value().bytes().empty() ||
         (encoding == RV_UTF16) == (value.encoding() == SqlEncoding::kUtf16);
  return sts::SUCCESS;
}

// A string is handed to the exported calls as a C string, which would end at byte 0.
bool holds_byte_zero_for_a_string(TypeCode type, const SqlValue& value) {
  if (type == TypeCode::kString) return sql_holds_byte_zero(value);
  if (type != TypeCode::kStringList || !value.is(TypeCode::kStringList)) return false;
  SqlValue element;
  for (size_t i = 0; i < value.count(); ++i) {
    value.element(i, element);
    if (sql_holds_byte_zero(element)) return true;
  }
  return false;
}

sts_status convert(const Target& target, TypeCode type, RvSQLVariable& value, RvSQLApiValue& form) {
  if (holds_byte_zero_for_a_string(type, value.value())) {
    RvSQLVariable name;
    name.LoadAttribute(target.app, target.property, target.app.predefined(Predefined::kName));
    return target.app.Fail(sts::STRINGNUL, std::string(name.value().text()),
                           oid_text(target.object));
  }
  RV_TRY(value.GetApiValue(target.app, type, form));
  bool same_encoding = true;
  RV_TRY(has_encoding_of(target, value, same_encoding));
  if (form.type != TypeCode::kNull && same_encoding) return sts::SUCCESS;
  const char* const name = RvSQLTypeName(value.declared_type());
  return target.app.Fail(sts::INCOMPTYPE, name ? name : "Unknown type", "the attribute type");
}

sts_status refuse_inexact(const Target& target, const RvAttributeType& type,
                          const rvs_numeric& number) {
  return with_attribute(target.app, target.object, target.property,
                        [&](const RvUserObject& object, const RvAT& attribute) {
                          return RvRefuseInexactNumeric(target.app, attribute, object, type,
                                                        number);
                        });
}

// What set_attribute would say of the value. Only storing a NUMERIC brings it to its precision,
// which an ANY attribute does not do.
sts_status check_attribute(const Target& target, TypeCode type, RvSQLVariable& value) {
  if (is_null(value.value()) || value.type() == TypeCode::kIsDefault) return sts::SUCCESS;
  RvSQLApiValue form;
  RV_TRY(convert(target, type, value, form));
  const bool takes_any = type == TypeCode::kAny;
  if (RvSQLListElementType(takes_any ? form.type : type) != TypeCode::kNumeric) {
    return sts::SUCCESS;
  }

  RvAttributeType declared;
  RV_TRY(RvAT::GetTypeInfo(target.app, target.property, declared));
  for (ByteReader in({static_cast<const uint8_t*>(form.data), form.size}); !in.at_end();) {
    auto number = in.read<rvs_numeric>();
    if (takes_any) {
      RV_TRY(refuse_inexact(target, declared, number));
      continue;
    }
    int64_t stored = 0;
    if (rvs_numeric_cast(number, declared.info.numeric_precision(),
                         declared.info.numeric_scale()) != NumericResult::kOk ||
        numeric_to_internal(stored, number) != NumericResult::kOk) {
      return target.app.Fail(sts::NUMERICOVERFLOW);
    }
  }
  return sts::SUCCESS;
}

sts_status set_attribute(const Target& target, TypeCode type, RvSQLVariable& value) {
  const auto [app, object, attribute] = target;
  if (is_null(value.value())) {
    return RvCtx_SetValue(target.api(), object, attribute, RV_NULL, nullptr, 0);
  }
  if (value.type() == TypeCode::kIsDefault) {
    return unless(sts::NOVALUE, RvCtx_RemoveValue(target.api(), object, attribute));
  }

  RvSQLApiValue form;
  RV_TRY(convert(target, type, value, form));
  const auto code = static_cast<RvTypeCode>(form.type);
  if (form.is_list) return set_list(target, code, form);
  if (code == RV_TEXT && sql_holds_byte_zero(value.value()) &&
      value.encoding() != SqlEncoding::kUtf16) {
    // Byte 0 would end the C string that RvCtxSetValue takes: the text is set as its bytes.
    RV_TRY(RvCtx_SetValue(target.api(), object, attribute, code, "", 0));
    return RvCtx_SetListElements(target.api(), object, attribute, code, form.data, form.size - 1, 0,
                                 true);
  }
  return RvCtx_SetValue(target.api(), object, attribute, code, form.data, 0);
}

}  // namespace

void RvSQL_IUpdate::Print(std::FILE* out, int indent) const {
  PrintLineWithoutAlias(out, indent,
                        fmt::format("RvSQL_IUpdate var{} att={:#x} V{} type={}", variable, property,
                                    value, RvSQLTypeName(type)));
}

void RvSQL_IUpdate::ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) {
  const Target target = {context.app(), context.object(variable), property};
  RvSQLVariable& new_value = context.variable(value);
  if (type != TypeCode::kSuccessors) {
    context.Check((context.rehearsing ? check_attribute : set_attribute)(target, type, new_value));
  } else if (!context.rehearsing) {
    context.Check(set_successors(target, new_value.value()));
  }
  RvSQLContinue(context, rest);
}

void RvSQL_IInsertDelete::Print(std::FILE* out, int indent) const {
  PrintLineWithoutAlias(out, indent,
                        fmt::format("RvSQL_IInsertDelete var{} {:#x}", variable, class_id));
}

void RvSQL_IInsertDelete::ExecuteOnClient(RvSQLExecContext& context, const RvSQLRest& rest) {
  if (opcode == RvSQLOpcode::kInsert) return Insert(context, rest);
  context.Check(RvCtxRemoveObject(context.api(), context.object(variable)));
  RvSQLContinue(context, rest);
}

// The rest of the list gives the object its values. Should that fail, there is no new object.
void RvSQL_IInsertDelete::Insert(RvSQLExecContext& context, const RvSQLRest& rest) {
  oid_t object = 0;
  if (!context.Check(RvCtx_CreateObject(context.api(), &object, class_id))) return;
  context.object(variable) = object;
  context.mark_bound(variable, true);
  RvSQLContinue(context, rest);
  context.mark_bound(variable, false);

  if (!context.stopped() && !selection_name.empty()) {
    context.Check(AddToSelection(context.app(), object));
  }
  if (context.stopped()) {
    const auto keep_message = context.app().KeepErrorRecord();
    RvCtxRemoveObject(context.api(), object);
  }
}

sts_status RvSQL_IInsertDelete::AddToSelection(RvUserAppli& app, oid_t object) {
  if (selection_ == 0) {
    if (RvStatement* const existing = FindStatement(app, selection_name.c_str())) {
      existing->mutable_objects().clear();
      existing->set_class_oid(class_id);
      selection_ = existing->handle();
    } else {
      RV_TRY(RvCtxSelectionCreate(context_of(app), &selection_, selection_name.c_str(), class_id));
    }
  }
  return RvCtxSelectionAddObject(context_of(app), selection_, object);
}

}  // namespace rv
