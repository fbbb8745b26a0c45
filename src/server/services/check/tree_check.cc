// The structure of the indexes and entry-point dictionaries. They are derived from the objects, so
// a tree that has lost part of itself is made anew, in one transaction, from the instances of the
// classes that the meta-schema gives it, with the settings that the meta-schema and its surviving
// header give.

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_set>

#include "rpc/keys/entry_point_keys.h"
#include "server/services/base/base_services.h"
#include "server/services/check/object_check.h"
#include "server/services/oos/extents.h"
#include "server/services/oos/index_build.h"
#include "server/store/objects/attributes.h"
#include "server/store/objects/list_object.h"
#include "server/store/objects/support.h"
#include "server/store/trees/bag.h"
#include "server/store/trees/tree.h"

namespace rv {

// One of the meta-schema's own properties that describe a tree, by name.
struct MetaProperty {
  std::string_view name;
  // Narrows the search that meta_property() makes by name: the lookup is given this one meta class
  // as the list of kinds to accept.
  MetaClass kind;
};

namespace {

constexpr MetaProperty kClasses{"RvClasses", MetaClass::kRelationship};
constexpr MetaProperty kCriteria{"RvCriteria", MetaClass::kRelationship};
constexpr MetaProperty kSubclasses{"RvSubclasses", MetaClass::kRelationship};
constexpr MetaProperty kAttributeOf{"RvAttributeOf", MetaClass::kRelationship};
constexpr MetaProperty kEntryPoint{"RvEntryPoint", MetaClass::kRelationship};
constexpr MetaProperty kUniqueKey{"RvUniqueKey", MetaClass::kAttribute};
constexpr MetaProperty kCaseSensitive{"RvCaseSensitive", MetaClass::kAttribute};
constexpr MetaProperty kMakeEntryFunction{"RvMakeEntryFunction", MetaClass::kAttribute};
constexpr MetaProperty kInverseRelationship{"RvInverseRelationship", MetaClass::kRelationship};
constexpr MetaProperty kPreserveOrder{"RvPreserveOrder", MetaClass::kAttribute};
constexpr MetaProperty kCardinality{"RvCardinality", MetaClass::kAttribute};

// Appends the ids that are not there yet and keeps the order of those that are: {1, 2} with {2, 3,
// 3} becomes {1, 2, 3}. with_subclasses() walks its list by position while this extends it, so new
// ids have to go to the end.
void add_unique(std::vector<oid_t>& to, const std::vector<oid_t>& ids) {
  for (const oid_t id : ids) {
    if (std::ranges::find(to, id) == to.end()) to.push_back(id);
  }
}

}  // namespace

// Finds the id of a meta-schema property through the dictionary of names and keeps it in meta_ids_
// for later calls. A failure is raised and not returned, so the methods built on this one, such as
// successors_of() and flag_of(), raise too, and most checks below call them inside attempt().
oid_t ObjectCheck::meta_property(const MetaProperty& property) {
  if (const auto known = meta_ids_.find(property.name); known != meta_ids_.end()) {
    return known->second;
  }
  EpDictionary names;
  raise_on_failure(ep_att_lookup(*task_, scope_.schema, scope_.schema.name_attribute, names));
  const oid_t kind = scope_.schema.meta_class(property.kind);
  oid_t oid = 0;
  raise_on_failure(oos_schema_object_lookup(*task_, names, {property.name, {&kind, 1}}, oid));
  // A user's property of the same name cannot stand in for the meta-schema's own.
  if (oid < scope_.schema.lowest_id || oid > scope_.schema.highest_id) {
    sts_raise(sts::rvs::KEYNOTFOUND);
  }
  // Kept only after the range check, so a name that leads to an object outside the meta-schema
  // raises again at the next call instead of being answered from the cache.
  meta_ids_.emplace(property.name, oid);
  return oid;
}

// Reads what the schema says of the other side of a relationship, once for each relationship. A
// relationship of the meta-schema, or one without exactly one inverse, gets an Inverse left at its
// initial values, and that answer is kept as well.
const ObjectCheck::Inverse& ObjectCheck::inverse_of(oid_t relationship) {
  if (const auto known = inverses_.find(relationship); known != inverses_.end()) {
    return known->second;
  }
  Inverse inverse;
  // The meta-schema's own relationships are not all kept on both sides.
  const bool is_meta = relationship <= scope_.schema.highest_id;
  const std::vector<oid_t> inverses =
      is_meta ? std::vector<oid_t>{} : successors_of(relationship, kInverseRelationship);
  if (inverses.size() == 1) {
    inverse.id = inverses.front();
    inverse.ordered = flag_of(inverse.id, kPreserveOrder);
    // {least, most}, with a negative most for no limit.
    AttributeValue value(*task_);
    const StoredValue cardinality = value_of(inverse.id, kCardinality, value);
    constexpr size_t kMostOffset = sizeof(int32_t);
    // Type, count and length are all tested before the second integer is loaded from its offset,
    // since the stored bytes may not have the form expected. The list {0, 1} gives a limit of 1;
    // {0, -1} leaves the limit as the Inverse was made with.
    if (cardinality.type == TypeCode::kIntegerList && cardinality.count == 2 &&
        cardinality.data.size() >= 2 * sizeof(int32_t)) {
      const auto most = load<int32_t>(cardinality.data, kMostOffset);
      if (most >= 0) inverse.most = static_cast<uint32_t>(most);
    }
  }
  // Entered last, so a read that raises above leaves no half-filled entry behind.
  return inverses_.emplace(relationship, inverse).first->second;
}

std::vector<oid_t> ObjectCheck::successors_of(oid_t oid, const MetaProperty& relationship) {
  return read_successors(oid, meta_property(relationship));
}

// A value that the object does not hold is the attribute's default.
StoredValue ObjectCheck::value_of(oid_t oid, const MetaProperty& attribute, AttributeValue& value) {
  const oid_t id = meta_property(attribute);
  // The default is found on the attribute itself, which is an object too: its id takes the place
  // of the object's in the second read. That read's result is not passed on, so a caller has to
  // test the type and the size of what it gets, as flag_of() and text_of() do.
  if (!mob_get_attvalue(*task_, oid, id, ValueSource::kStored, value)) {
    mob_get_attvalue(*task_, id, scope_.schema.default_value, ValueSource::kStored, value);
  }
  return *value;
}

bool ObjectCheck::flag_of(oid_t oid, const MetaProperty& attribute) {
  AttributeValue value(*task_);
  const StoredValue stored = value_of(oid, attribute, value);
  // A value of another type or without bytes counts as false, so a setting that is absent or
  // malformed reads as switched off.
  return stored.type == TypeCode::kBoolean && !stored.data.empty() && stored.data[0] != 0;
}

std::string ObjectCheck::text_of(oid_t oid, const MetaProperty& attribute) {
  AttributeValue value(*task_);
  const StoredValue stored = value_of(oid, attribute, value);
  if (stored.type != TypeCode::kString || stored.is_null) return {};
  std::string text(stored.data.begin(), stored.data.end());
  // The text ends at its first zero byte, so the bytes "ab\0\0" give "ab". Without a zero byte,
  // find() gives npos and substr() keeps the whole text.
  return text.substr(0, text.find('\0'));
}

// Gives the classes and everything below them, each once. With A above B and C, and D below both,
// the list grows from A to A, B, C and then D, which C does not add a second time. A cycle ends
// for the same reason.
std::vector<oid_t> ObjectCheck::with_subclasses(const std::vector<oid_t>& classes) {
  std::vector<oid_t> all;
  add_unique(all, classes);
  // Goes by index because add_unique() may move the vector's storage as it grows, which would
  // invalidate an iterator; the size is read anew at each round so that added classes are visited
  // too.
  for (size_t next = 0; next < all.size(); ++next) {
    add_unique(all, successors_of(all[next], kSubclasses));
  }
  return all;
}

// A value list whose page was lost is as much a part of its dictionary as a node.
TreeSurvey ObjectCheck::survey_tree(oid_t tree, bool entry_points) {
  TreeSurvey found = mir_tree_survey(*task_, tree);
  // The values of an index or of a unique dictionary are taken as objects and need no further
  // survey. In a dictionary that is not unique each value is the id of a list object, which the
  // rest of the method follows.
  if (!entry_points || mir_dict_get_unique_flag(*task_, tree)) return found;
  const auto add = [&](const TreeSurvey& part) {
    found.nodes.insert(found.nodes.end(), part.nodes.begin(), part.nodes.end());
    found.missing.insert(found.missing.end(), part.missing.begin(), part.missing.end());
    if (found.disorder.empty()) found.disorder = part.disorder;
  };
  // The lists are taken out of the survey's values and entered among its nodes below, so that a
  // lost list makes the survey not whole and a readable one is discarded with the tree. The
  // clear() is needed because a vector that was moved from has no specified content.
  const std::vector<uint32_t> lists = std::move(found.values);
  found.values.clear();
  for (const oid_t list : lists) {
    if (!exists(ObjectSpace::kGeneral, list)) {
      // A lost part is entered both as a node and as missing, so the counts in the log fit
      // together: one list lost beside four parts that are there is 1 of 5.
      add({{list}, {list}, {}});
      continue;
    }
    add({{list}, {}, {}});
    ListObject object(*task_, ep_listref_make(list));
    raise_on_failure(object.open());
    for (std::optional<ListEntry> entry = object.first(); entry;
         entry = object.entry_at(entry->end())) {
      const oid_t holder = entry->holder;
      // An entry may keep its members outside the list. A bag is a tree of its own and gets a
      // whole survey, while an overflow object is a single part; the other forms add nothing here.
      if (entry->form() == SuccessorForm::kBag) {
        add(exists(ObjectSpace::kGeneral, holder) ? mir_bag_survey(*task_, holder)
                                                  : TreeSurvey{{holder}, {holder}, {}});
      } else if (entry->form() == SuccessorForm::kOverflow) {
        add({{holder},
             exists(ObjectSpace::kGeneral, holder) ? std::vector<oid_t>{}
                                                   : std::vector<oid_t>{holder},
             {}});
      }
    }
  }
  return found;
}

// True means that nothing was reported here and the extent is left as it is. False means that
// damage was logged, and that a repair run has put a new bag in its place, unless the class is one
// of the schema's own.
bool ObjectCheck::check_extent_structure(oid_t class_id) {
  oid_t extent = 0;
  TreeSurvey nodes;
  const sts_status status = attempt([&] {
    oid_t root = 0;
    sts_status result = oos_class_extent_lookup(*task_, scope_.schema, class_id, extent);
    if (succeeded(result)) result = base_bag_root(*task_, extent, root);
    if (succeeded(result)) nodes = mir_bag_survey(*task_, root);
    return result;
  });
  // What cannot be read at all is reported as the extent is read.
  if (failed(status) || nodes.is_whole()) return true;

  const bool of_the_schema = class_id <= scope_.schema.highest_id;
  const std::string damage =
      nodes.missing.empty()
          ? sts_format("is out of order: %s", nodes.disorder)
          : sts_format("has lost %d of its %d nodes", nodes.missing.size(), nodes.nodes.size());
  // An extent of the meta-schema's own classes is not made anew in either kind of run. A check
  // counts it under refusals, since it stands in the way of a repair.
  if (of_the_schema) {
    log("Error, the extent of class '0x%x' %s%s", class_id, damage,
        scope_.repairs() ? "" : ": a repair would refuse to run");
    statistics.part_errors.add(class_id);
    if (!scope_.repairs()) ++statistics.refusals;
    return false;
  }
  if (!scope_.repairs()) {
    log("Error, the extent of class '0x%x' %s: a repair makes it anew", class_id, damage);
    statistics.part_errors.add(class_id);
    // Noted so that for_each_listed() passes over the damaged bag in a check run and visits just
    // the objects in listed_again_, as if the extent had been replaced.
    extents_made_anew_.insert(class_id);
    return false;
  }
  log("Making the extent of class '0x%x' anew: it %s", class_id, damage);
  // The steps run in order and stop at the first failure. The class's old binding goes before the
  // new one is made, and the old parts are deleted only once the new bag is bound, so a failure on
  // the way has not yet deleted any of them. No member is put into the new bag here.
  repair("make class extent anew", class_id, [&] {
    oid_t bag = kBaseNewBagId;
    oid_t old = 0;
    sts_status result = base_bag_make(*task_, bag, 0);
    if (succeeded(result))
      result = rur_dict_unbind_id(*task_, scope_.schema.class_instances, class_id, old);
    if (succeeded(result))
      result = rur_dict_bind_id(*task_, scope_.schema.class_instances, class_id, bag);
    if (succeeded(result)) {
      // The survey began at the bag's root, so the extent object that leads to that root is
      // deleted separately.
      discard(nodes);
      rur_obj_delete(*task_, ObjectSpace::kGeneral, extent);
    }
    return result;
  });
  ++statistics.trees_made;
  return false;
}

// True lets the caller keep the tree; false means that it was reported or made anew. The list of
// lost objects is shared between the trees: ids that belong to a damaged tree are taken out of it
// once that tree is dealt with.
bool ObjectCheck::check_structure(oid_t owner, oid_t tree, bool entry_points,
                                  std::vector<oid_t>& lost) {
  const char* kind = entry_points ? "entry-point dictionary" : "index";
  // Stands for a tree whose header is gone: one part, and that one missing. A survey that raises
  // leaves it so, because the assignment below is then not reached.
  TreeSurvey parts{{tree}, {tree}, {}};
  sts_status status = sts::OK;
  if (exists(ObjectSpace::kGeneral, tree)) {
    status = attempt([&] {
      parts = survey_tree(tree, entry_points);
      // The header is added to the surveyed nodes so that it is matched against the lost objects
      // and discarded with the rest.
      parts.nodes.push_back(tree);
      return sts::OK;
    });
  }
  const std::unordered_set<oid_t> ours(parts.nodes.begin(), parts.nodes.end());
  // A part of which a salvage gave up the newest version may still be there at an older one.
  std::unordered_set<oid_t> gone(parts.missing.begin(), parts.missing.end());
  // Adds the parts that the salvage names to those that the survey missed, and the set counts a
  // part found both ways once. With 8 parts, one missing and that one and another in the lost
  // list, the log says 2 of 8.
  for (const oid_t oid : lost) {
    if (ours.contains(oid)) gone.insert(oid);
  }
  const bool holds_lost = std::ranges::any_of(lost, [&](oid_t oid) { return ours.contains(oid); });
  if (succeeded(status) && parts.is_whole() && !holds_lost) {
    // A tree with all its parts can still disagree with objects that went back to an older
    // version, so being whole is enough only if none of its classes was disturbed.
    if (!serves_disturbed(owner, entry_points)) return true;
    // Has to come before the tree is made anew: the old entries are the evidence of what the
    // objects held, and a new tree would agree with whatever values are there now.
    if (!entry_points) name_entries_out_of_step(owner, tree);
    if (!scope_.repairs()) return true;
    log("Making the %s of '0x%x' anew: objects of its classes are back at an older version, back "
        "from their deletion or removed",
        kind, owner);
    if (entry_points) {
      make_entry_points_anew(owner, parts);
    } else {
      make_index_anew(owner, tree, parts);
    }
    return false;
  }

  // Disorder is given as the reason only when no part is gone; otherwise the loss is what gets
  // logged.
  const bool disordered = gone.empty() && !parts.disorder.empty();
  if (!scope_.repairs()) {
    if (failed(status)) return report_error("index structure", tree, status), false;
    if (disordered) {
      log("Error, %s of '0x%x' has its tree '0x%x' out of order: %s: a repair makes it anew", kind,
          owner, tree, parts.disorder);
    } else {
      log("Error, %s of '0x%x' has lost %d of the %d parts of its tree '0x%x': a repair makes it "
          "anew",
          kind, owner, gone.size(), parts.nodes.size(), tree);
    }
    statistics.entry_errors.add(owner);
    // Ids of this tree are struck off so that what remains in the list is what no damaged tree has
    // accounted for so far.
    std::erase_if(lost, [&](oid_t oid) { return ours.contains(oid); });
    return false;
  }
  if (disordered) {
    log("Making the %s of '0x%x' anew: its tree '0x%x' is out of order: %s", kind, owner, tree,
        parts.disorder);
  } else {
    log("Making the %s of '0x%x' anew: its tree '0x%x' has lost %d of its %d parts", kind, owner,
        tree, gone.size(), parts.nodes.size());
  }
  if (entry_points) {
    make_entry_points_anew(owner, parts);
  } else {
    make_index_anew(owner, tree, parts);
  }
  std::erase_if(lost, [&](oid_t oid) { return ours.contains(oid); });
  return false;
}

// Tells whether a tree covers a class in disturbed_classes_, which report_undone() adds to, so
// that method has to run first for its classes to count here. Subclasses are included because an
// object is entered there under its own class.
bool ObjectCheck::serves_disturbed(oid_t owner, bool entry_points) {
  if (disturbed_classes_.empty()) return false;
  std::vector<oid_t> classes;
  const sts_status status = attempt([&] {
    classes = with_subclasses(successors_of(owner, entry_points ? kAttributeOf : kClasses));
    return sts::OK;
  });
  // When the classes cannot be read the answer is yes: a tree that may be out of step is treated
  // as if it were.
  return failed(status) ||
         std::ranges::any_of(classes, [&](oid_t id) { return disturbed_classes_.contains(id); });
}

// An index whose nodes are all there may still lack the entries of objects, as when an object is
// back from its deletion, whose page was lost, while the deletion of its entries was not: its
// entries of objects that are there are counted against the keys that their values make.
void ObjectCheck::check_index_complete(oid_t index, oid_t tree) {
  uint64_t entries = 0;
  uint64_t keys = 0;
  std::vector<oid_t> classes;
  const sts_status status = attempt([&] {
    for (MIR_CURSOR cursor = mir_tree_cursor_init(*task_, tree);
         mir_cursor_next(*task_, cursor) != 0;) {
      // An entry whose object is gone is left out, because that object makes no key on the other
      // side either.
      if (exists(ObjectSpace::kAttributes, cursor.value)) ++entries;
    }
    const TreeShape shape = mir_tree_get_info(*task_, tree);
    std::vector<IndexAttribute> attributes;
    for (const oid_t attribute : successors_of(index, kCriteria)) {
      attributes.push_back({.attribute = attribute});
    }
    IndexCriteria criteria;
    raise_on_failure(criteria.init(shape.dsc, attributes, scope_.schema.default_value));
    // As the tree was filled: one that takes keys in batches takes only those of its length.
    const bool batched =
        shape.duplicates && !shape.is_dictionary() && !criteria.dsc.is_string_key();
    IndexKeyMaker maker(*task_, criteria);
    classes = with_subclasses(successors_of(index, kClasses));
    for (const oid_t class_id : classes) {
      const sts_status listed = for_each_listed(class_id, [&](oid_t oid) {
        for (const IndexKeyBytes& key : maker.keys_of(oid, ValueSource::kStored)) {
          // A key of another length would not have been taken into such a tree. Counting it would
          // leave a difference that making the tree anew could not remove: with a key length of 8,
          // a key of 12 bytes is passed over.
          if (!batched || key.size() == shape.leaf.key_length) ++keys;
        }
      });
      // A class answered with NOSUCHCLASS does not stop the count; any other failure does, since a
      // partial count of keys would look like a fault of the index.
      if (failed(listed) && listed != sts::rvs::NOSUCHCLASS) return listed;
    }
    return sts::OK;
  });
  if (failed(status)) return report_error("index keys", tree, status);
  // Only the totals are compared. If 100 keys are made and 97 entries are found, three are lacking
  // and the index is made anew; 103 entries lead to the same.
  if (entries == keys) return;
  if (!scope_.repairs()) {
    log("Error, index '0x%x' has %I64u entries of the objects of its classes, whose values make "
        "%I64u keys: a repair makes it anew",
        index, entries, keys);
    statistics.entry_errors.add(index);
    return;
  }
  log("Making the index of '0x%x' anew: its tree '0x%x' has %I64u entries of the objects of its "
      "classes, whose values make %I64u keys",
      index, tree, entries, keys);
  TreeSurvey parts;
  const sts_status surveyed = attempt([&] {
    parts = survey_tree(tree, false);
    parts.nodes.push_back(tree);
    return sts::OK;
  });
  // Without a survey the old tree's parts are not known and could not be discarded, so the index
  // is left as it is.
  if (failed(surveyed)) return report_error("index structure", tree, surveyed);
  make_index_anew(index, tree, parts);
}

// Visits the objects of one class, without its subclasses, first from its extent and then from
// listed_again_. The callers that need subclasses pass each class in turn.
sts_status ObjectCheck::for_each_listed(oid_t class_id, const std::function<void(oid_t)>& visit) {
  sts_status status = sts::OK;
  if (!extents_made_anew_.contains(class_id)) {
    status = for_each_instance(*task_, scope_.schema, class_id, [&](oid_t oid) {
      visit(oid);
      return sts::OK;
    });
  }
  // These are visited even when the walk of the extent failed; the failure is still returned
  // afterwards, so the visitor may have seen part of the objects by then.
  if (const auto again = listed_again_.find(class_id); again != listed_again_.end()) {
    for (const oid_t oid : again->second) visit(oid);
  }
  return status;
}

void ObjectCheck::name_entries_out_of_step(oid_t index, oid_t tree) {
  std::map<oid_t, std::vector<std::string>> entries;  // by object, the keys that the tree holds
  std::map<oid_t, std::pair<oid_t, std::vector<std::string>>> made;  // class and keys, by object
  const sts_status status = attempt([&] {
    for (MIR_CURSOR cursor = mir_tree_cursor_init(*task_, tree);
         mir_cursor_next(*task_, cursor) != 0;) {
      const Bytes key = cursor.key();
      entries[cursor.value].emplace_back(key.begin(), key.end());
    }
    const TreeShape shape = mir_tree_get_info(*task_, tree);
    std::vector<IndexAttribute> attributes;
    for (const oid_t attribute : successors_of(index, kCriteria)) {
      attributes.push_back({.attribute = attribute});
    }
    IndexCriteria criteria;
    raise_on_failure(criteria.init(shape.dsc, attributes, scope_.schema.default_value));
    IndexKeyMaker maker(*task_, criteria);
    for (const oid_t class_id : with_subclasses(successors_of(index, kClasses))) {
      const sts_status listed = for_each_listed(class_id, [&](oid_t oid) {
        // Makes the object's record even if its value gives no key, so an object that has entries
        // in the tree but should have none is found below as well.
        auto& [of_class, keys] = made[oid];
        of_class = class_id;
        for (const IndexKeyBytes& key : maker.keys_of(oid, ValueSource::kStored)) {
          keys.push_back(key);
        }
      });
      if (failed(listed) && listed != sts::rvs::NOSUCHCLASS) return listed;
    }
    return sts::OK;
  });
  if (failed(status)) return report_error("index keys", tree, status);
  // A key may be kept padded to the tree's length.
  const auto same = [](std::string a, std::string b) {
    // With the longer key in a, the two are the same if b is its beginning and zero bytes fill the
    // rest: "ab" matches "ab\0\0" but not "abc". For equal lengths there is no rest, and the
    // search finds nothing to object to.
    if (a.size() < b.size()) std::swap(a, b);
    return a.compare(0, b.size(), b) == 0 &&
           a.find_first_not_of('\0', b.size()) == std::string::npos;
  };
  for (auto& [oid, of_object] : made) {
    const auto found = entries.find(oid);
    // An object without entries has lost them with its extent or its page, which the repair of
    // the entries deals with.
    if (found == entries.end() || reverted_or_named(oid)) continue;
    std::vector<std::string>& held = found->second;
    std::vector<std::string>& keys = of_object.second;
    // The counts are compared as well as the keys: an object whose value makes one key but that
    // has two entries is out of step although its key is found.
    const bool in_step =
        held.size() == keys.size() && std::ranges::all_of(keys, [&](const std::string& key) {
          return std::ranges::any_of(held,
                                     [&](const std::string& entry) { return same(key, entry); });
        });
    if (in_step) continue;
    log("Object '0x%x' of class '0x%x' may be back at an older version: its entries in index "
        "'0x%x' are not the keys that its value makes, as when a version of it went with a damaged "
        "page whose slot named another object",
        oid, of_object.first, index);
    named_.insert(oid);
    ++statistics.reverted;
  }
}

// The parts that can still be read go with the tree that they made up.
void ObjectCheck::discard(const TreeSurvey& parts) {
  // A survey's nodes include the ones that it found missing, hence the test before each deletion.
  for (const oid_t part : parts.nodes) {
    if (exists(ObjectSpace::kGeneral, part)) rur_obj_delete(*task_, ObjectSpace::kGeneral, part);
  }
}

// Takes the key's form and the handling of duplicates from the old tree's header, and the classes
// and attributes from the schema. All of it is read before the old tree is discarded, and an index
// whose header is gone is reported and not made.
void ObjectCheck::make_index_anew(oid_t index, oid_t old_tree, const TreeSurvey& parts) {
  std::vector<oid_t> classes;
  std::vector<IndexAttribute> attributes;
  TreeShape shape;
  sts_status status = attempt([&] {
    if (!exists(ObjectSpace::kGeneral, old_tree)) return sts::rvs::OBJNOTFOUND;
    shape = mir_tree_get_info(*task_, old_tree);
    classes = with_subclasses(successors_of(index, kClasses));
    for (const oid_t attribute : successors_of(index, kCriteria)) {
      attributes.push_back({.attribute = attribute});
    }
    return sts::OK;
  });
  IndexCriteria criteria;
  if (succeeded(status)) status = criteria.init(shape.dsc, attributes, scope_.schema.default_value);
  // Without its header the index's key is not known.
  if (failed(status)) return report_error("index definition", index, status);

  repair("make index anew", index, [&] {
    oid_t tree = 0;
    oid_t refused = 0;
    oid_t old = 0;
    // The build is told to keep keys unique exactly when the old tree did not take duplicates. The
    // new tree is complete before the index's binding is changed, and the old parts go last.
    sts_status result = oos_index_build(*task_, scope_.schema, criteria, !shape.duplicates, classes,
                                        tree, &refused);
    if (succeeded(result)) result = rur_dict_unbind_id(*task_, scope_.schema.indexes, index, old);
    if (succeeded(result)) result = rur_dict_bind_id(*task_, scope_.schema.indexes, index, tree);
    if (succeeded(result)) discard(parts);
    return result;
  });
  ++statistics.trees_made;
}

// Collects from the schema what is needed to make an attribute's keys: uniqueness, case, the key
// maker, the default value and the classes with their subclasses. The surviving tree is not
// consulted, so this works without its header.
sts_status ObjectCheck::entry_point_definition(oid_t attribute, EpDefinition& definition,
                                               std::vector<oid_t>& classes) {
  definition = {{}, attribute};
  definition.default_value = scope_.schema.default_value;
  return attempt([&] {
    const std::vector<oid_t> dictionaries = successors_of(attribute, kEntryPoint);
    // The name attribute is turned away even if it has one dictionary, which is why
    // check_entry_points_complete() leaves before asking for it.
    if (dictionaries.size() != 1 || attribute == scope_.schema.name_attribute) {
      return sts::rvs::NOSUCHATT;
    }
    const oid_t dictionary = dictionaries.front();
    definition.dictionary.unique = flag_of(dictionary, kUniqueKey);
    definition.case_sensitive = flag_of(dictionary, kCaseSensitive);
    definition.maker =
        ep_key_maker_get(rvs_index_entry_kind(text_of(dictionary, kMakeEntryFunction)));
    if (!definition.maker) return sts::rvs::NOSUCHATT;
    classes = with_subclasses(successors_of(attribute, kAttributeOf));
    return sts::OK;
  });
}

namespace {

// A key as a log line can show it.
std::string shown_key(std::string_view key) {
  // Printable ASCII stays as it is, a quote or a backslash gets a backslash before it, and any
  // other byte is shown in hexadecimal, so a line feed becomes \x0a and a key cannot break its log
  // line.
  std::string shown;
  for (const char c : key) {
    if (c == '"' || c == '\\') {
      shown += '\\';
      shown += c;
    } else if (c >= ' ' && c <= '~') {
      shown += c;
    } else {
      // The cast through uint8_t keeps the number to two digits where char is signed: byte E9
      // would otherwise be widened to FFFFFFE9.
      shown += sts_format("\\x%02x", static_cast<unsigned>(static_cast<uint8_t>(c)));
    }
  }
  return shown;
}

}  // namespace

// The pairs of key and object of a dictionary whose nodes are all there, set against those that the
// values of its objects make, defaults included: keys that are missing, keys bound to an object
// whose value does not make them, and keys that several objects make in a unique dictionary, as
// in one built before the objects that hold only the default were keyed by it.
void ObjectCheck::check_entry_points_complete(oid_t attribute, oid_t tree) {
  if (attribute == scope_.schema.name_attribute) return;
  EpDefinition definition;
  std::vector<oid_t> classes;
  sts_status status = entry_point_definition(attribute, definition, classes);
  if (failed(status)) return report_error("entry-point definition", attribute, status);

  // Walks the pairs of key and object that the tree holds, of objects that are there (the entries
  // of those that are gone are check_entries_of()'s), and those that the objects make.
  const auto walk = [&](const std::function<void(std::string_view, oid_t)>& on_held,
                        const std::function<void(std::string&&, oid_t, oid_t)>& on_made) {
    return attempt([&] {
      // The tree's own flag, not the schema's, tells how its values are stored: the object itself,
      // or a list whose members have to be read.
      const bool unique = mir_dict_get_unique_flag(*task_, tree);
      std::vector<oid_t> members;
      for (MIR_CURSOR cursor = mir_tree_cursor_init(*task_, tree);
           mir_cursor_next(*task_, cursor) != 0;) {
        members.clear();
        if (unique) {
          members.push_back(cursor.value);
        } else {
          raise_on_failure(
              for_each_member(cursor.value, [&](oid_t, oid_t oid) { members.push_back(oid); }));
        }
        for (const oid_t oid : members) {
          if (exists(ObjectSpace::kAttributes, oid)) on_held(as_text(cursor.key()), oid);
        }
      }
      for (const oid_t class_id : classes) {
        const sts_status listed = for_each_listed(class_id, [&](oid_t oid) {
          // A list value may make a key more than once, and the tree holds it once.
          std::vector<std::string> keys =
              ep_object_keys(*task_, definition, oid, ValueSource::kStored);
          // Sorted first because unique() drops only equal neighbours: "b", "a", "b" becomes "a",
          // "b".
          std::ranges::sort(keys);
          const auto repeated = std::ranges::unique(keys);
          keys.erase(repeated.begin(), repeated.end());
          for (std::string& key : keys) on_made(std::move(key), oid, class_id);
        });
        if (failed(listed) && listed != sts::rvs::NOSUCHCLASS) return listed;
      }
      return sts::OK;
    });
  };

  // A first walk keeps no more than a sum of the pairs on each side: the pairs are gathered only
  // when the sums differ.
  const auto pair_hash = [](std::string_view key, oid_t oid) {
    // Key and object are hashed together, so a key that is bound to the wrong object changes the
    // sum even though both sides have the same keys and the same objects.
    uint64_t hash = std::hash<std::string_view>{}(key) ^ (uint64_t{oid} * 0x9e3779b97f4a7c15U);
    hash ^= hash >> 31;
    return hash * 0xbf58476d1ce4e5b9U;
  };
  // The tree is walked by key and the objects by class, so the sums must not depend on order.
  // Unsigned addition does not, and it may wrap without harm. Unlike an exclusive or, it does not
  // let a pair that occurs twice cancel itself.
  uint64_t held_sum = 0;
  uint64_t made_sum = 0;
  status = walk([&](std::string_view key, oid_t oid) { held_sum += pair_hash(key, oid); },
                [&](std::string&& key, oid_t oid, oid_t) { made_sum += pair_hash(key, oid); });
  if (failed(status)) return report_error("entry-point keys", tree, status);
  if (held_sum == made_sum) return;

  std::set<std::pair<std::string, oid_t>> held;
  std::map<std::string, std::vector<oid_t>> made;  // the objects that make each key
  std::map<oid_t, oid_t> class_of;
  // The key arrives as a view that belongs to the walk, and the set makes a string of its own from
  // it.
  status = walk([&](std::string_view key, oid_t oid) { held.emplace(key, oid); },
                [&](std::string&& key, oid_t oid, oid_t class_id) {
                  class_of[oid] = class_id;
                  made[std::move(key)].push_back(oid);
                });
  if (failed(status)) return report_error("entry-point keys", tree, status);

  // Each kind of difference is named for its first few objects, and counted.
  constexpr size_t kNamed = 10;
  size_t missing = 0;
  size_t shared = 0;
  for (const auto& [key, makers] : made) {
    for (const oid_t oid : makers) {
      // Each pair that matches is taken out of held, so what is left there after this loop is what
      // no object's value makes.
      if (held.erase({key, oid}) != 0) continue;
      // The counter goes on past the limit: with 25 keys missing, 10 are named and the summary
      // still says 25.
      if (missing++ < kNamed) {
        log("Error, entry-point dictionary of '0x%x' lacks the key \"%s\" of object '0x%x' of "
            "class '0x%x'",
            attribute, shown_key(key), oid, class_of[oid]);
      }
    }
    // The order of the tests matters: shared goes up only for a key with several makers in a
    // unique dictionary, so it stays 0 for one that is not unique and does not hold back its
    // repair below.
    if (definition.dictionary.unique && makers.size() > 1 && shared++ < kNamed) {
      log("Error, unique entry-point dictionary of '0x%x': %d objects make the key \"%s\", "
          "'0x%x' and '0x%x' among them",
          attribute, makers.size(), shown_key(key), makers[0], makers[1]);
    }
  }
  size_t wrong = 0;
  for (const auto& [key, oid] : held) {
    if (wrong++ < kNamed) {
      log("Error, entry-point dictionary of '0x%x' binds the key \"%s\" to object '0x%x', "
          "whose value does not make it",
          attribute, shown_key(key), oid);
    }
  }
  // The sums can differ while the pairs agree, as when the tree holds one pair twice: the set
  // keeps it once, and nothing is left to report.
  if (missing == 0 && wrong == 0 && shared == 0) return;

  const std::string counts = sts_format(
      "%d keys of objects missing, %d bound to an object whose value does not make them, %d "
      "made by several objects",
      missing, wrong, shared);
  // Stops a repair run as well as a check, and leaves the old dictionary in use.
  if (shared != 0) {
    // A unique dictionary cannot be made anew until the objects that share a key are told apart.
    log("Error, entry-point dictionary of '0x%x' is not in step with its objects (%s): a repair "
        "cannot make it anew while objects share a key of a unique dictionary; give them values "
        "of their own and run the repair again",
        attribute, counts);
    statistics.entry_errors.add(attribute);
    ++statistics.shared_keys;
    return;
  }
  if (!scope_.repairs()) {
    log("Error, entry-point dictionary of '0x%x' is not in step with its objects (%s): a repair "
        "makes it anew",
        attribute, counts);
    statistics.entry_errors.add(attribute);
    return;
  }
  log("Making the entry-point dictionary of '0x%x' anew: its tree '0x%x' is not in step with its "
      "objects (%s)",
      attribute, tree, counts);
  TreeSurvey parts;
  const sts_status surveyed = attempt([&] {
    parts = survey_tree(tree, true);
    parts.nodes.push_back(tree);
    return sts::OK;
  });
  if (failed(surveyed)) return report_error("entry-point structure", tree, surveyed);
  make_entry_points_anew(attribute, parts);
}

// Needs nothing from the old tree but the list of its parts, so check_structure() can call it even
// when the header is gone, unlike make_index_anew().
void ObjectCheck::make_entry_points_anew(oid_t attribute, const TreeSurvey& parts) {
  std::vector<oid_t> classes;
  EpDefinition definition;
  const sts_status status = entry_point_definition(attribute, definition, classes);
  if (failed(status)) return report_error("entry-point definition", attribute, status);

  repair("make entry points anew", attribute, [&] {
    oid_t refused = 0;
    oid_t old = 0;
    // The id bound below is taken from the definition after this call, so the binding has to wait
    // for the build.
    sts_status result = oos_ep_build(*task_, scope_.schema, definition, classes, &refused);
    if (succeeded(result)) {
      result = rur_dict_unbind_id(*task_, scope_.schema.entry_points, attribute, old);
    }
    if (succeeded(result)) {
      result =
          rur_dict_bind_id(*task_, scope_.schema.entry_points, attribute, definition.dictionary.id);
    }
    // The old parts are deleted only after the attribute is bound to the new dictionary, so a
    // failed step leaves them in place.
    if (succeeded(result)) discard(parts);
    return result;
  });
  ++statistics.trees_made;
}

}  // namespace rv
