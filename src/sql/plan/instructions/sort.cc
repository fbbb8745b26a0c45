#include "sql/plan/instructions/sort.h"

#include <fmt/core.h>

#include <algorithm>
#include <optional>

#include "client/api/frame.h"
#include "sql/common/compare.h"
#include "sql/plan/exec_context.h"
#include "sql/plan/filters/index_scan.h"
#include "sql/plan/plan_writer.h"

namespace rv {
namespace {

// An index has the order of its first criterion, and lists an object once unless it has a list.
// Its keys put the negative intervals after the others.
sts_status find_ordering_index(RvContext api, oid_t class_id, uint32_t key,
                               std::optional<RvSQLIndexInfo>& found) {
  if (is_pseudo_key(key)) return sts::SUCCESS;
  std::vector<RvSQLIndexInfo> indexes;
  RV_TRY(RvSQLFindIndexes(api, class_id, key, indexes));
  const auto usable = std::ranges::find_if(indexes, [&](const RvSQLIndexInfo& index) {
    return index.criteria.front().attribute == key &&
           index.criteria.front().type != TypeCode::kInterval &&
           std::ranges::none_of(index.criteria, RvSQLIsListType, &RvCriterion::type);
  });
  if (usable != indexes.end()) found = std::move(*usable);
  return sts::SUCCESS;
}

bool is_sort(const RvSQLInstruction* instruction) {
  return instruction && instruction->opcode == RvSQLOpcode::kSort;
}

const char* kind_name(RvSQL_ISort::Kind kind) {
  if (kind == RvSQL_ISort::Kind::kLocal) return "Local";
  return kind == RvSQL_ISort::Kind::kComposition ? "Composition" : "Navigation";
}

SqlValue read_key(RvUserAppli& app, const RvSQL_ISort& sort, oid_t object) {
  if (sort.key == 0 || is_pseudo_key(sort.key)) return RvSQLVariable::Long(object).value();
  RvSQLVariable key;
  key.LoadAttribute(app, object, sort.key);  // one that cannot be read sorts as NULL
  return key.value();
}

int compare_keys(const SqlValue& a, const SqlValue& b) {
  if (a.is_null() || b.is_null()) return int{b.is_null()} - int{a.is_null()};
  return sql_order(a, b).value_or(static_cast<int>(a.type()) - static_cast<int>(b.type()));
}

}  // namespace

RvSQL_ISort::RvSQL_ISort(uint32_t key, oid_t relationship, oid_t class_id, bool class_filter,
                         bool only, uint32_t left, uint32_t right, bool descending, bool distinct,
                         Kind kind)
    : RvSQLInstruction(RvSQLOpcode::kSort),
      key(key),
      relationship(relationship),
      class_id(class_id),
      class_filter(class_filter),
      only(only),
      left(left),
      right(right),
      descending(descending),
      distinct(distinct),
      kind(kind) {}

sts_status RvSQL_ISort::ChooseIndex(RvUserAppli& app) {
  std::optional<RvSQLIndexInfo> index;
  RV_TRY(find_ordering_index(context_of(app), class_id, key, index));
  chosen_index = index ? index->index : 0;
  return sts::SUCCESS;
}

void RvSQL_ISort::Serialize(RvSQLPlanWriter& writer) const {
  const std::vector<oid_t> subclasses =
      class_filter && !only ? writer.Subclasses(class_id) : std::vector<oid_t>();
  const uint32_t node = writer.BeginNode(
      *this, SortNode{.key = key,
                      .relationship = relationship,
                      .class_id = class_id,
                      .subclass_count = class_filter ? static_cast<uint32_t>(subclasses.size())
                                                     : SortNode::kNoClassFilter,
                      .default_variable = writer.DefaultVariable(key),
                      .left = left,
                      .right = right,
                      .selection = selection,
                      .descending = descending,
                      .distinct = distinct,
                      .precision = precision,
                      .scale = scale});
  if (!subclasses.empty()) {
    writer.WriteArray(subclasses);
    writer.Write(class_id);
    writer.Align();
  }
  if (is_full_name_key(key)) writer.WriteArray(namespace_relationships);
  writer.EndNode(node);

  if (kind == Kind::kLocal && !is_sort(writer.previous()) && !is_sort(writer.next())) {
    WriteIndexOrder(writer);
  }
}

void RvSQL_ISort::WriteIndexOrder(RvSQLPlanWriter& writer) const {
  RvSQLExecContext& context = writer.context();
  std::optional<RvSQLIndexInfo> index;
  context.Check(find_ordering_index(context.api(), class_id, key, index));
  if (!index) return;
  const bool reverse = index->criteria.front().ascending == descending;
  std::make_shared<RvSQL_IIndex>(0, std::move(*index), class_id, only, reverse)->Serialize(writer);
}

void RvSQL_ISort::Print(std::FILE* out, int indent) const {
  std::string text =
      fmt::format("RvSQL_ISort SORT distinct={} type={} order={} att={:#x}",
                  distinct ? "Yes" : "No", kind_name(kind), descending ? "DESC" : "ASC", key);
  if (relationship != 0) text += fmt::format(" rshp={:#x}", relationship);
  text += fmt::format(" {}={:#x} left=V{} right=V{} selection=V{}", only ? "only cl" : "cl",
                      class_id, left, right, selection);
  if (chosen_index != 0) text += fmt::format(" idx={:#x}", chosen_index);
  if (is_full_name_key(key)) {
    text += fmt::format(" nsrshp1={:#x} nsrshp2={:#x}", namespace_relationships[0],
                        namespace_relationships[1]);
  }
  PrintLine(out, indent, text);
}

void RvSQLSortObjects(RvSQLExecContext& context, const RvSQLList& keys,
                      std::vector<oid_t>& objects) {
  std::vector<const RvSQL_ISort*> sorts;
  for (auto key = keys.begin(); key != keys.end() && is_sort(key->get()); ++key) {
    sorts.push_back((*key)->As<RvSQL_ISort>());
  }

  struct Row {
    oid_t object;
    std::vector<SqlValue> keys;
  };
  std::vector<Row> rows;
  for (const oid_t object : objects) {
    Row& row = rows.emplace_back(Row{object, {}});
    for (const RvSQL_ISort* sort : sorts)
      row.keys.push_back(read_key(context.app(), *sort, object));
  }
  std::ranges::stable_sort(rows, [&](const Row& a, const Row& b) {
    for (size_t i = 0; i < sorts.size(); ++i) {
      if (const int order = compare_keys(a.keys[i], b.keys[i])) {
        return (order < 0) != sorts[i]->descending;
      }
    }
    return false;
  });
  std::ranges::transform(rows, objects.begin(), &Row::object);
}

}  // namespace rv
