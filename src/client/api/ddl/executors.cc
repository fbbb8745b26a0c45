/*
 * Carries out parsed DDL statements by choosing a step for the kind of object described and
 * running it through one common sequence, `execute`. That sequence sets the statement type, tests
 * the existence condition, refuses malformed names and only then calls the step, which does the
 * schema work. The order matters: a statement whose condition is not met succeeds without its
 * names being looked at or its step being run. Statuses go through `ctx.Check` on the way out, and
 * the description in `ctx.ddl` must stay in place until the step returns.
 */
#include "client/api/ddl/executors.h"

#include <type_traits>
#include <variant>

#include <fmt/core.h>

#include "client/api/ddl/steps.h"
#include "client/objects/schema/daemons/value_rules.h"
#include "client/objects/session/user_appli.h"
#include "sql/compiler/core/context.h"

namespace rv {
namespace {

// The check of a name would refuse it when it is set, which ends the transaction: the statement
// refuses each name that it would give before it changes anything.
class NameCheck {
 public:
  explicit NameCheck(RvUserAppli& app) : app_(app) {}

  // `what` is as "attribute", and `name` may begin with the path of a namespace.
  NameCheck& Given(const char* what, std::string_view name) {
    // The first failure sticks: later names are no longer checked, so a chain of calls reports the
    // first bad name. Only the part after the namespace path is judged here.
    if (succeeded(status_)) status_ = Check(what, simple_name_of(name));
    return *this;
  }
  // Checks each part of a dotted path by itself: "a.b.c" is checked as "a", "b" and "c", stopping
  // at the first one refused.
  NameCheck& GivenPath(std::string_view path) {
    for (size_t start = 0; succeeded(status_);) {
      const size_t end = path.find('.', start);
      // For the last part `end` is npos, and substr cuts the oversized count down to what is left.
      // In "ab.cd" the first turn takes 2 characters from 0, and the second takes the rest from 3.
      status_ = Check("namespace", path.substr(start, end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    return *this;
  }
  // Takes any range whose elements have a `name`, which is how attributes, relationships and
  // indexes share it.
  template <class Properties>
  NameCheck& GivenEach(const char* what, const Properties& properties) {
    for (const auto& property : properties) Given(what, property.name);
    return *this;
  }
  sts_status status() const { return status_; }

 private:
  // The value of a name that is too long or empty is refused when it is set, before any check.
  sts_status Check(const char* what, std::string_view name) {
    if (schema_name_fault(name) != SchemaNameFault::kFormat) return sts::SUCCESS;
    return app_.Fail(sts::INVALNAMEFMT, "RvName", fmt::format("{} \"{}\"", what, name));
  }

  RvUserAppli& app_;
  sts_status status_ = sts::SUCCESS;
};

// The names that the statement gives: those of what it creates, adds, redefines or renames.
sts_status refuse_bad_names(RvStatement& statement, const RvSQLDDLDescription& description,
                            RvSQLStmtType type) {
  NameCheck names(statement.app());
  // DROP, ALTER DROP and COMPILE set none of these three flags, so their names pass unchecked:
  // they refer to what exists and give no new name.
  const bool creates = type == RVSQL_CREATE;
  const bool renames = type == RVSQL_ALTER_RENAME;
  const bool adds = type == RVSQL_ALTER_ADD || type == RVSQL_ALTER_ALTER;
  if (const auto* cls = std::get_if<RvSQLClassDescription>(&description.object)) {
    if (creates) {
      names.Given("class", cls->name)
          .GivenEach("property", cls->attributes)
          .GivenEach("property", cls->relationships)
          .GivenEach("index", cls->indexes);
    } else if (adds) {
      names.GivenEach("property", cls->attributes).GivenEach("property", cls->relationships);
    } else if (renames && !cls->attributes.empty()) {
      // A rename reuses the lists of the class description for the new name: it is the last
      // attribute or relationship, or, for the class itself, the first superclass. `cls->name` is
      // not checked, as it is not the new name.
      names.Given("attribute", cls->attributes.back().name);
    } else if (renames && !cls->relationships.empty()) {
      names.Given("relationship", cls->relationships.back().name);
    } else if (renames && !cls->superclasses.empty()) {
      names.Given("class", cls->superclasses.front());
    }
  } else if (const auto* index = std::get_if<RvSQLIndexDescription>(&description.object)) {
    if (creates) names.Given("index", index->name);
  } else if (const auto* dictionary =
                 std::get_if<RvSQLDictionaryDescription>(&description.object)) {
    if (creates) names.Given("entry point dictionary", dictionary->name);
  } else if (const auto* space = std::get_if<RvSQLNamespaceDescription>(&description.object)) {
    if (creates) names.GivenPath(space->path);
    // `path` is the namespace being renamed, so only `new_name` is checked.
    if (renames) names.Given("namespace", space->new_name);
  }
  return names.status();
}

// Runs `step()` as a statement of this type, if its condition is met.
template <class Step>
sts_status execute(RvSQLCompCtx& ctx, RvStatement& statement, RvSQLStmtType type, Step step) {
  // Set before anything can fail, so that a refused or skipped statement has its type as well.
  statement.set_type(type);
  bool proceed = false;
  // `proceed` is read only after this has succeeded; a failed test leaves here and the step does
  // not run. `ctx.ddl` must be set.
  RV_TRY(ctx.Check(RvSQLCheckExistenceCondition(*ctx.ddl, statement.context(), proceed)));
  if (proceed) {
    RV_TRY(ctx.Check(refuse_bad_names(statement, *ctx.ddl, type)));
    return ctx.Check(step());
  }
  // IF EXISTS or IF NOT EXISTS found nothing to do: the statement names its subject, and that it
  // changed nothing.
  RV_TRY(RvSQLDescribeParsedDDL(ctx, statement));
  statement.SetInfo(RVSQL_INFO_NUM_OBJECTS, 0);
  return sts::SUCCESS;
}

// The grammar gives every ALTER but a RENAME the description of a class.
sts_status alter_class(RvSQLCompCtx& ctx, RvStatement& statement, RvSQLStmtType type,
                       sts_status (*step)(RvStatement&, const RvSQLClassDescription&)) {
  // std::get throws if the description is of another kind, so callers must hold to the rule above.
  // The lambda delays the access until `execute` has decided to run the step.
  return execute(ctx, statement, type,
                 [&] { return step(statement, std::get<RvSQLClassDescription>(ctx.ddl->object)); });
}

}  // namespace

sts_status RvSQLExecuteCreate(RvSQLCompCtx& ctx, RvStatement& statement) {
  const auto create = [&]<class Description>(const Description& description) {
    // A method is compiled from its source text, so its step takes the whole compilation context
    // and not just the description. Being `if constexpr`, the other branch is not instantiated for
    // methods, and create_object needs no overload for them.
    if constexpr (std::is_same_v<Description, RvSQLMethodDescription>) {
      return create_method(ctx);
    } else {
      return create_object(statement, description);
    }
  };
  return execute(ctx, statement, RVSQL_CREATE, [&] { return std::visit(create, ctx.ddl->object); });
}

sts_status RvSQLExecuteDrop(RvSQLCompCtx& ctx, RvStatement& statement) {
  // The type of the description selects the overload of drop_object, so each alternative must have
  // one.
  const auto drop = [&](const auto& description) { return drop_object(statement, description); };
  return execute(ctx, statement, RVSQL_DROP, [&] { return std::visit(drop, ctx.ddl->object); });
}

sts_status RvSQLExecuteAlterAdd(RvSQLCompCtx& ctx, RvStatement& statement) {
  return alter_class(ctx, statement, RVSQL_ALTER_ADD, add_to_class);
}

sts_status RvSQLExecuteAlterDrop(RvSQLCompCtx& ctx, RvStatement& statement) {
  return alter_class(ctx, statement, RVSQL_ALTER_DROP, drop_from_class);
}

sts_status RvSQLExecuteAlterModify(RvSQLCompCtx& ctx, RvStatement& statement) {
  // A redefinition goes through the same check of property names as ALTER ADD.
  return alter_class(ctx, statement, RVSQL_ALTER_ALTER, modify_in_class);
}

sts_status RvSQLExecuteRename(RvSQLCompCtx& ctx, RvStatement& statement) {
  // A namespace is the one subject of a rename that has its own description. Classes, attributes
  // and relationships arrive as a class description and go to rename_in_class. The pointer refers
  // into `ctx.ddl`.
  const auto* name_space = std::get_if<RvSQLNamespaceDescription>(&ctx.ddl->object);
  if (!name_space) return alter_class(ctx, statement, RVSQL_ALTER_RENAME, rename_in_class);
  return execute(ctx, statement, RVSQL_ALTER_RENAME,
                 [&] { return rename_namespace(statement, *name_space); });
}

// The description must be that of a method, since the result of `method()` is dereferenced
// untested. An empty name in it stands for COMPILE ALL, which compile_methods handles.
sts_status RvSQLExecuteCompile(RvSQLCompCtx& ctx, RvStatement& statement) {
  return execute(ctx, statement, RVSQL_COMPILE,
                 [&] { return compile_methods(statement, *ctx.ddl->method()); });
}

// Also serves `execute` when a condition is not met, so it must only describe the subject and
// leave the schema alone.
sts_status RvSQLDescribeParsedDDL(RvSQLCompCtx& ctx, RvStatement& statement) {
  // A statement without a DDL description has no object to name, which is not an error.
  if (!ctx.ddl) return sts::SUCCESS;
  const auto& object = ctx.ddl->object;
  if (const auto* cls = std::get_if<RvSQLClassDescription>(&object)) {
    return ctx.Check(set_qualified_info(statement, RVSQL_INFO_CLASS, cls->name));
  }
  if (const auto* index = std::get_if<RvSQLIndexDescription>(&object)) {
    return ctx.Check(set_qualified_info(statement, RVSQL_INFO_INDEX, index->name));
  }
  if (const auto* dictionary = std::get_if<RvSQLDictionaryDescription>(&object)) {
    return ctx.Check(set_qualified_info(statement, RVSQL_INFO_DICTIONARY, dictionary->name));
  }
  if (const auto* space = std::get_if<RvSQLNamespaceDescription>(&object)) {
    statement.SetInfo(RVSQL_INFO_NAMESPACE, space->path);
  }
  if (const auto* method = ctx.ddl->method()) statement.SetInfo(RVSQL_INFO_METHOD, method->name);
  return sts::SUCCESS;
}

}  // namespace rv
