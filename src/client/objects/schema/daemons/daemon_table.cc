/*
 * Tells which service function, by name, checks a predefined attribute or runs at a given event on
 * a predefined property. Two constant tables hold the names, one keyed by attribute slots and one
 * by relationship slots; the event picks both the table and the column, and find_name does the
 * search for both public functions. An empty view is the answer for a missing row and for a blank
 * column alike. The update, add and remove names recur as the keys of the rows in value_daemons.cc
 * and link_daemons.cc, so a name must be spelled the same in both places.
 */
#include "client/objects/schema/daemons/daemon_table.h"

#include <algorithm>

namespace rv {
namespace {

using enum Predefined;

// An empty column means that the attribute has no function at that point.
struct AttributeRow {
  Predefined slot;
  std::string_view check;
  std::string_view before_update;
  std::string_view after_update;
};

// Slots may share a function: a new kName and a new kSource both lead to after-upd-external-name.
constexpr AttributeRow kAttributeRows[] = {
    {kBasicType, "type-check", "before-upd-type", "after-upd-type"},
    {kMaxSize, "", "before-upd-type", "after-upd-type"},
    {kCharacterEncoding, "", "before-upd-type", ""},
    {kPrecisionScale, "prec-scale-check", "before-upd-type", ""},
    {kNullable, "", "before-upd-nullbl", ""},
    {kName, "string-from-1-to-256", "check-meta-schema", "after-upd-external-name"},
    {kSource, "", "", "after-upd-external-name"},
    {kDefaultValue, "", "before-upd-defvalue", "after-upd-defvalue"},
    {kCardinality, "cardinality-check", "before-upd-rel-info", "after-upd-cardinality"},
    {kPreserveOrder, "", "before-upd-rel-info", "after-upd-prsvorder"},
    {kCriteriaOrder, "criteria-order-check", "before-upd-obj-att", ""},
    {kUniqueKey, "", "before-upd-obj-att", ""},
    {kCaseSensitive, "", "before-upd-obj-att", ""},
    {kMakeEntryFunction, "not-empty-string", "before-upd-obj-att", ""},
};

struct RelationshipRow {
  Predefined slot;
  std::string_view before_add;
  std::string_view before_remove;
  std::string_view after_add;
  std::string_view after_remove;
};

// Blank columns are common: kAttributeType acts only before a change, kNamespaceOf only after one.
constexpr RelationshipRow kRelationshipRows[] = {
    {kSuperclasses, "before-add-superclasses", "before-rm-superclasses", "after-add-superclasses",
     "after-rm-superclasses"},
    {kAttributes, "before-add-attributes", "before-rm-attributes", "after-add-attributes",
     "after-rm-attributes"},
    {kRelationships, "before-add-relationships", "before-rm-relationships",
     "after-add-relationships", "after-rm-relationships"},
    {kAttributeType, "before-add-type", "before-rm-type", "", ""},
    {kInverseRelationship, "", "", "after-add-invrel", "after-rm-invrel"},
    {kSuccessors, "", "", "after-add-successors", "after-rm-successors"},
    {kClasses, "before-add-classes", "before-rm-classes", "", ""},
    {kCriteria, "before-add-criteria", "before-rm-criteria", "", ""},
    {kEntryPoint, "", "", "after-add-dictionary", "after-rm-dictionary"},
    {kNamespaceOf, "", "", "after-add-namespace", "after-rm-namespace"},
    {kNamespaceClassOf, "", "", "after-add-namespace-cls", "after-rm-namespace-cls"},
    {kNamespaceIndexOf, "", "", "after-add-namespace-idx", "after-rm-namespace-idx"},
    {kNamespaceDictionaryOf, "", "", "after-add-namespace-epd", "after-rm-namespace-epd"},
    {kNamespaceAttributeOf, "", "", "after-add-namespace-att", "after-rm-namespace-att"},
    {kNamespaceRelationshipOf, "", "", "after-add-namespace-rel", "after-rm-namespace-rel"},
};

// The member pointer selects the column, so one search serves both row types. The views refer to
// string literals and stay valid for the whole run.
template <class Row, size_t kCount>
std::string_view find_name(const Row (&rows)[kCount], Predefined slot,
                           std::string_view Row::*column) {
  // kNone names no property, so it is answered before the search.
  if (slot == kNone) return {};
  // The first match wins; a second row for the same slot would never be read.
  const Row* row = std::ranges::find(rows, slot, &Row::slot);
  return row == std::end(rows) ? std::string_view() : row->*column;
}

}  // namespace

std::string_view check_function_name(Predefined attribute) {
  return find_name(kAttributeRows, attribute, &AttributeRow::check);
}

std::string_view daemon_name(Predefined property, DaemonEvent event) {
  // Update events read the attribute rows, add and remove events the relationship rows. Asking for
  // kName with kBeforeAdd therefore gives an empty name, as kName has no relationship row.
  switch (event) {
    case DaemonEvent::kBeforeUpdate:
      return find_name(kAttributeRows, property, &AttributeRow::before_update);
    case DaemonEvent::kAfterUpdate:
      return find_name(kAttributeRows, property, &AttributeRow::after_update);
    case DaemonEvent::kBeforeAdd:
      return find_name(kRelationshipRows, property, &RelationshipRow::before_add);
    case DaemonEvent::kBeforeRemove:
      return find_name(kRelationshipRows, property, &RelationshipRow::before_remove);
    case DaemonEvent::kAfterAdd:
      return find_name(kRelationshipRows, property, &RelationshipRow::after_add);
    case DaemonEvent::kAfterRemove:
      return find_name(kRelationshipRows, property, &RelationshipRow::after_remove);
  }
  return {};
}

}  // namespace rv
