/*
 * Collects the targets of INSERT and UPDATE as assignment nodes in the items of the query block,
 * then gives them their values. Targets come from RvSQLAddTargetItem or, without a column list,
 * from RvSQLBeginValues; a value goes to the first assignment whose value is still null, so the
 * order of calls alone pairs values with targets. A value is checked, and if need be converted or
 * replaced, before it is stored. The closing actions register one executor for the three
 * statements, told apart by the statement kind.
 */
#include "sql/compiler/plan/actions/dml.h"

#include <algorithm>

#include "client/api/sql/type_names.h"
#include "sql/compiler/core/constants.h"
#include "sql/compiler/core/node_queries.h"
#include "sql/compiler/core/schema_access.h"
#include "sql/compiler/plan/actions/query_statement.h"
#include "sql/compiler/semantics/expressions.h"

namespace rv {
namespace {

// Only a query turns further sources into navigation; here their conditions would be lost.
sts_status require_one_source(RvSQLCompCtx& ctx) {
  return ctx.block->has_join_sources() ? ctx.Fail(sts::INVALID_JOIN) : sts::SUCCESS;
}

sts_status end_statement(RvSQLCompCtx& ctx, RvSQLStatementKind kind) {
  // DELETE adds no targets, so this is where a second source in it is refused; for the others,
  // adding a target has already checked this.
  RV_TRY(require_one_source(ctx));
  ctx.SetExecutor(kind, RvSQLExecuteQueryStatement);
  return sts::SUCCESS;
}

void add_target(RvSQLCompCtx& ctx, RvSQLValueNode& target) {
  auto& assignment = ctx.New<RvSQLAssignmentNode>();
  assignment.target = &target;
  ctx.block->spec.items.push_back(&assignment);
}

// Which of two values a property would get is no one's guess.
sts_status refuse_repeated_target(RvSQLCompCtx& ctx, const RvSQLValueNode& target) {
  const auto* property = target.as<RvSQLPropertyNode>();
  // A target reached through a relationship passes here, because check_assignable refuses it once
  // its value arrives.
  if (!property || property->link) return sts::SUCCESS;
  for (RvSQLValueNode* item : ctx.block->spec.items) {
    const auto* earlier = item->as<RvSQLAssignmentNode>()->target->as<RvSQLPropertyNode>();
    if (!earlier || earlier->link || earlier->source != property->source ||
        earlier->property != property->property) {
      continue;
    }
    for (const RvSQLPropertyEntry& entry : property->source->properties) {
      if (entry.property == property->property) {
        return ctx.Fail(sts::UNEXPECTEDDUPLICATES, sts_format("\"%s\"", entry.name));
      }
    }
    return ctx.Fail(sts::UNEXPECTEDDUPLICATES, "a property");
  }
  return sts::SUCCESS;
}

// Searches from the left, so with targets a and b the values 1 and 2 land in a and b in turn. A
// third value gets null, which RvSQLAssignTargetValue reports as TOO_MANY_VALUES.
RvSQLAssignmentNode* first_unassigned(const RvSQLCompCtx& ctx) {
  for (RvSQLValueNode* item : ctx.block->spec.items) {
    auto* assignment = item->as<RvSQLAssignmentNode>();
    if (!assignment->value) return assignment;
  }
  return nullptr;
}

sts_status check_assignable(RvSQLCompCtx& ctx, const RvSQLPropertyNode& target) {
  if (target.link) {
    return ctx.Fail(sts::STMT_TOO_COMPLEX,
                    "Relationship navigation is not allowed in the UPDATE SET clause");
  }
  if (target.property == pseudo::kObject) return ctx.Fail(sts::TYPENOTALLOWED, kOidName);
  for (const RvSQLPseudoColumn& column : kPseudoColumns) {
    if (column.code == target.property) return ctx.Fail(sts::TYPENOTALLOWED, column.name);
  }
  return sts::SUCCESS;
}

bool is_null_or_default(const RvSQLValueNode& value) {
  const auto* constant = value.as<RvSQLConstantNode>();
  return constant && (constant->type() == TypeCode::kNull || constant->type() == marker::kDefault);
}

bool gives_successors(const RvSQLValueNode& value) {
  if (const auto* property = value.as<RvSQLPropertyNode>()) return property->is_relationship();
  if (value.is<RvSQLVariableNode>()) return RvSQLNodeType(value) == TypeCode::kSelection;
  return value.is<RvSQLSelectionNode>();
}

bool RvSQLSuccessorClassesConform(RvSQLCompCtx& ctx, const RvOidArray& successor_classes,
                                  const RvSQLValueNode& value) {
  // No listed classes means no restriction. Otherwise a single class of the selection that fails
  // the subclass test is enough to refuse the value.
  if (successor_classes.empty()) return true;
  return std::ranges::all_of(RvSQLCollectSelectionClasses(ctx, value), [&](oid_t class_id) {
    return RvSQLIsSubclassOfAny(ctx, class_id, successor_classes);
  });
}

sts_status check_successors(RvSQLCompCtx& ctx, const RvSQLPropertyNode& target,
                            RvSQLValueNode*& value) {
  // Has to come before the next test, which would refuse a constant. `value` is a reference, so
  // the caller stores the new selection node in place of NULL or DEFAULT.
  if (is_null_or_default(*value)) value = &ctx.New<RvSQLSelectionNode>();
  if (!gives_successors(*value)) return ctx.Fail(sts::TYPEMISMATCH);

  // The client checks each successor that it adds; a method on the server does not.
  if (!ctx.in_psm()) return sts::SUCCESS;
  RvOidArray classes;
  RV_TRY(RvSQLGetSuccessorClasses(ctx, target.property, classes));
  if (RvSQLSuccessorClassesConform(ctx, classes, *value)) return sts::SUCCESS;
  return ctx.Fail(sts::INVALSUCCESSOR, "Source selection", "the target relationship");
}

// A string constant, or a LIST of them, in the encoding of the attribute that is to hold it.
RvSQLValueNode& in_encoding(RvSQLCompCtx& ctx, RvSQLValueNode& value, SqlEncoding encoding) {
  auto* list = value.as<RvSQLBuiltinCallNode>();
  if (!list || list->function != RvSQLBuiltin::kList ||
      list->result.type != TypeCode::kStringList) {
    return RvSQLConvertStringConstant(ctx, value, encoding);
  }
  for (RvSQLValueNode*& element : list->arguments) {
    element = &RvSQLConvertStringConstant(ctx, *element, encoding);
  }
  // A list that is already UTF-16 keeps its encoding even for an 8-bit target, which leaves the
  // mismatch for check_value to find.
  if (list->result.encoding != SqlEncoding::kUtf16) {
    list->encoding = list->result.encoding = encoding;
  }
  return value;
}

bool is_text(TypeCode type) {
  return RvSQLBaseType(type) == TypeCode::kString || type == TypeCode::kText;
}

const char* text_kind(SqlEncoding encoding) {
  return encoding == SqlEncoding::kUtf16 ? "UTF16 string" : "8-bit string";
}

sts_status check_value(RvSQLCompCtx& ctx, const RvSQLValueNode& target, RvSQLValueNode*& value) {
  const TypeCode target_type = RvSQLNodeType(target);
  const TypeCode value_type = RvSQLNodeType(*value);
  if (!RvSQLTypesCompatible(target_type, value_type)) {
    const auto name = [](TypeCode type) {
      return is_class_id(type) ? "Unknown" : RvSQLTypeName(type);
    };
    return ctx.Fail(sts::INCOMPTYPE, name(value_type), name(target_type));
  }
  if (!is_text(target_type) || !is_text(value_type)) return sts::SUCCESS;

  // The bytes of a string are stored as they are.
  const SqlEncoding wanted = RvSQLNodeEncoding(target);
  // Conversion comes first, since it may change the encoding read on the next line. The test then
  // compares character sizes and not encodings, so two different encodings of equal size are
  // accepted.
  value = &in_encoding(ctx, *value, wanted);
  const SqlEncoding given = RvSQLNodeEncoding(*value);
  if (character_size(given) == character_size(wanted)) return sts::SUCCESS;
  return ctx.Fail(sts::INCOMPTYPE, text_kind(given), text_kind(wanted));
}

sts_status assign_marker(RvSQLCompCtx& ctx, TypeCode type) {
  // Passing the marker off as the current value sends it through the same checks as a written one;
  // for a relationship, check_successors then replaces it.
  ctx.expression.value = &RvSQLMakeTypedConstant(ctx, type);
  return RvSQLAssignTargetValue(ctx, /*from_current=*/true);
}

// An object is no target, so in UPDATE P p SET p = 1 the name is that of P's attribute rather
// than of the source.
void name_property_target(RvSQLCompCtx& ctx) {
  const RvSQLNamePath& path = ctx.expression.path;
  auto* node = ctx.expression.value ? ctx.expression.value->as<RvSQLPropertyNode>() : nullptr;
  // Only a lone name that resolved to the object itself is reinterpreted. If the source has no
  // property of that name, the target stays the object and check_assignable refuses it later.
  if (path.size() != 1 || !node || node->property != pseudo::kObject || node->is_star() ||
      node->link) {
    return;
  }
  RvSQLFromSource& source = ctx.block->first_source();
  if (const RvSQLPropertyEntry* entry = RvSQLFindProperty(source, path.name(0))) {
    ctx.expression.value = &RvSQLMakePropertyNode(ctx, source, *entry);
  }
}

}  // namespace

sts_status RvSQLBeginUpdate(RvSQLCompCtx& ctx) {
  const sts_status status = RvSQLBeginQueryBlock(ctx, RvSQLBlockMode::kModify);
  // Must be set before the first target is added, because RvSQLAddTargetItem takes any block
  // without this flag for an INSERT.
  ctx.block->is_update = true;
  return status;
}

sts_status RvSQLAddTargetItem(RvSQLCompCtx& ctx) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RV_TRY(require_one_source(ctx));
  // Renaming comes before the search for duplicates, which compares property codes: in UPDATE P p
  // SET p = 1, p = 2 both targets have by then become the attribute p, and the second is refused.
  name_property_target(ctx);
  ctx.block->is_insert = !ctx.block->is_update;
  RV_TRY(refuse_repeated_target(ctx, *ctx.expression.value));
  add_target(ctx, *ctx.expression.value);
  return sts::SUCCESS;
}

sts_status RvSQLBeginValues(RvSQLCompCtx& ctx, bool columns_given) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RV_TRY(require_one_source(ctx));
  ctx.block->is_insert = true;
  // The listed columns are targets already; adding the attributes as well would leave targets
  // without a value and end in TOO_FEW_VALUES.
  if (columns_given) return sts::SUCCESS;

  RvSQLFromSource& source = ctx.block->first_source();
  for (const RvSQLPropertyEntry& entry : source.properties) {
    if (entry.is_attribute()) add_target(ctx, RvSQLMakePropertyNode(ctx, source, entry));
  }
  return sts::SUCCESS;
}

sts_status RvSQLAssignTargetValue(RvSQLCompCtx& ctx, bool from_current) {
  if (ctx.syntax_only()) return sts::SUCCESS;
  RvSQLValueNode* value = from_current ? ctx.expression.value : RvSQLCurrentExpression(ctx);
  RvSQLAssignmentNode* assignment = first_unassigned(ctx);
  if (!assignment) return ctx.Fail(sts::TOO_MANY_VALUES);

  const auto* property = assignment->target->as<RvSQLPropertyNode>();
  if (property) RV_TRY(check_assignable(ctx, *property));
  if (property && property->is_relationship()) {
    RV_TRY(check_successors(ctx, *property, value));
  } else {
    RV_TRY(check_value(ctx, *assignment->target, value));
  }
  // Stored only after the checks, which may have replaced the value. After a failure the target
  // still counts as unassigned.
  assignment->value = value;
  return sts::SUCCESS;
}

sts_status RvSQLAssignDefault(RvSQLCompCtx& ctx) { return assign_marker(ctx, marker::kDefault); }

sts_status RvSQLAssignNull(RvSQLCompCtx& ctx) { return assign_marker(ctx, TypeCode::kNull); }

sts_status RvSQLEndInsertStatement(RvSQLCompCtx& ctx) {
  // Values fill the targets from the left, so with three targets and two values it is the third
  // that is found here.
  if (first_unassigned(ctx)) return ctx.Fail(sts::TOO_FEW_VALUES);
  ctx.block->is_insert = true;
  return end_statement(ctx, RvSQLStatementKind::kInsert);
}

sts_status RvSQLEndUpdateStatement(RvSQLCompCtx& ctx) {
  return end_statement(ctx, RvSQLStatementKind::kUpdate);
}

sts_status RvSQLEndDeleteStatement(RvSQLCompCtx& ctx) {
  ctx.block->is_delete = true;
  return end_statement(ctx, RvSQLStatementKind::kDelete);
}

}  // namespace rv
