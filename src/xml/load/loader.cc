/*
 * Turns parsed object elements into database objects, identified either by primary key or by the
 * oids in the document. Xml_LoadObject builds the value and picks the path; each path finds or
 * creates the object, then sets its attributes and after them its relationships. The primary-key
 * path recurses into successor elements. The oid path resolves successors through a table from
 * document oid to database oid and makes an object early when a relationship names one that is not
 * there yet. That table belongs to the parse context, while the counters and the size of id
 * reservations belong to the run.
 */
#include "xml/load/loader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "runtime/status.h"
#include "runtime/text.h"
#include "xml/run/client_calls.h"
#include "xml/run/convert.h"
#include "xml/values/builders.h"

namespace rv {
namespace {

using enum RelationshipAction;

bool same_name(const std::string& a, const char* b) { return equal_ignoring_case(a, b); }

RvXMLSTS map_insert_failure() { return Xml_Signal(RVXML_MAPINSERTFAIL); }

XMLOidTable& oid_table(XmlParseContext& context) {
  // Made on first use; a context that already holds a table, perhaps one shared with others, keeps
  // it.
  if (!context.oidTable) context.oidTable = std::make_shared<XMLOidTable>(kDefaultObjectCount, 1);
  return *context.oidTable;
}

// Maps a class to the entry-point dictionary of its publisher-oid attribute, so Xml_FindByXsrOid
// looks that dictionary up once per class and not once per object.
XMLOidTable& dictionary_table(XmlParseContext& context) {
  if (!context.dictionaryTable) {
    context.dictionaryTable = std::make_shared<XMLOidTable>(kDefaultObjectCount, 1);
  }
  return *context.dictionaryTable;
}

RvXMLSTS remove_all_successors(RvContext context, RvOid oid, RvOid relationship) {
  const sts_status status = RvCtx_RemoveAllSuccessors(context, oid, relationship);
  // Clearing a relationship that is already empty has reached its goal, so this status is no
  // failure.
  if (status == RAVONEL_NOSUCCESSORS) return RVXML_SUCCESS;
  return Xml_Client(context, status);
}

RvXMLSTS append_successor(RvContext context, RvOid oid, RvOid relationship, RvOid successor) {
  // Appending keeps the successors in the order in which the document names them.
  return Xml_Client(context, RvCtx_SetSuccessor(context, oid, relationship, successor, RVAPPEND));
}

RvXMLSTS remove_successor(RvContext context, RvOid oid, RvOid relationship, RvOid successor) {
  return Xml_Client(context, RvCtx_RemoveNumSuccessors(context, oid, relationship, 1, &successor));
}

RvXMLSTS remove_successor_if_present(RvContext context, RvOid oid, RvOid relationship,
                                     RvOid successor) {
  uint32_t count = 0;
  RvOid* successors = nullptr;
  XML_TRY(
      Xml_Client(context, RvCtx_MGetSuccessors(context, &count, &successors, oid, relationship)));
  const ClientMemory<RvOid> owned(successors);
  // The list is searched first because a plain removal would report a missing successor through
  // the client's status. A null array counts as empty.
  if (!successors || std::find(successors, successors + count, successor) == successors + count) {
    return RVXML_SUCCESS;
  }
  return remove_successor(context, oid, relationship, successor);
}

// What one relationship element does with its resolved successor.
RvXMLSTS apply_action(RvContext context, RvOid oid, const rv_rel_value& relationship,
                      RvOid successor) {
  switch (relationship.action) {
    case kRemove:
      return remove_successor(context, oid, relationship.relationshipId, successor);
    case kRemoveIfExist:
      return remove_successor_if_present(context, oid, relationship.relationshipId, successor);
    // Other actions append, kNone and kClear with a named successor among them. For kNone on the
    // primary-key path the old successors are gone by now, because Xml_SetObjectValues cleared
    // them in an earlier pass.
    default:
      return append_successor(context, oid, relationship.relationshipId, successor);
  }
}

// A successor element that names no object: a clearing element of a document without oids.
bool names_nothing(const rv_object_value& successor) {
  return successor.attValues.empty() && successor.relValues.empty();
}

// The object exists, or the table named one of a rolled-back transaction: it is made again, not
// counted, and the table then names the new one.
RvXMLSTS check_or_recreate(RvXmlLibManager& run, XMLOidTable& table, uint32_t document_oid,
                           RvOid class_id, RvOid* oid, bool* remade) {
  *remade = false;
  RvOid found_class = 0;
  const sts_status status = RvCtxGetObjectClass(run.context, &found_class, *oid);
  if (status == RAVONEL_SUCCESS) return RVXML_SUCCESS;
  // Only a missing object leads to a new one; another failure says nothing about whether the
  // object exists, and creating then could make a duplicate.
  if (status != RAVONEL_OBJECTNOTFOUND) return Xml_ClientFailure(run.context, status);
  XML_TRY(Xml_CreateObject(run, oid, class_id));
  // Xml_CreateObject has counted the object, but it replaces one that was counted when first made.
  --run.objectsCreated;
  if (!table.Replace(document_oid, *oid)) return map_insert_failure();
  *remade = true;
  return RVXML_SUCCESS;
}

// A new copy of a publisher's object remembers the publisher's oid.
RvXMLSTS set_xsr_oid(RvXmlLibManager& run, RvOid oid, RvOid class_id, uint32_t publisher_oid) {
  const std::string name = Xml_XsrOidName(class_id);
  // The attribute is a signed integer, so large oids turn negative: 4000000000 is stored as
  // -294967296. Xml_FindByXsrOid builds its key with the same cast; the two have to change
  // together or copies are no longer found.
  const auto value = static_cast<int32_t>(publisher_oid);
  return Xml_Client(run.context,
                    RvCtxSetValue(run.context, oid, name.c_str(), RV_INTEGER, &value, 0));
}

RvXMLSTS document_oid_of(const rv_object_value& value, uint32_t* oid) {
  *oid = 0;
  // The first oid or xsrOid attribute decides. Without one the result stays 0, which an insert
  // refuses as having no oid.
  for (const rv_xml_attribute& attribute : value.attributes) {
    if (same_name(attribute.name, "oid") || same_name(attribute.name, "xsrOid")) {
      return Xml_TextToOid(oid, attribute.value);
    }
  }
  return RVXML_SUCCESS;
}

// The database oid of a successor named by a publisher's oid: from the table, else from the
// subscriber's dictionary, which the table then remembers. 0 when there is none.
RvXMLSTS find_publisher_object(RvXmlLibManager& run, XmlParseContext& context,
                               uint32_t publisher_oid, RvOid class_id, RvOid* oid) {
  XMLOidTable& table = oid_table(context);
  *oid = table.Find(publisher_oid);
  if (*oid != 0) return RVXML_SUCCESS;
  XML_TRY(Xml_FindByXsrOid(run, context, oid, publisher_oid, class_id));
  // Add also fails when another task has entered the oid meanwhile. That is fine if it entered the
  // same object, and an error only if the two differ.
  if (*oid != 0 && !table.Add(publisher_oid, *oid) && table.Find(publisher_oid) != *oid) {
    return map_insert_failure();
  }
  return RVXML_SUCCESS;
}

// A snapshot insert of a publisher's object that an earlier, failed run of the same document has
// copied already: that copy, which the table then remembers, or 0.
RvXMLSTS find_earlier_copy(RvXmlLibManager& run, XmlParseContext& context, uint32_t publisher_oid,
                           RvOid class_id, RvOid* oid) {
  *oid = 0;
  // For a class in this set no copy can be found, so the dictionary query is spared. Without a
  // set, each class is queried.
  if (run.emptyClasses && run.emptyClasses->contains(class_id)) return RVXML_SUCCESS;
  XML_TRY(Xml_FindByXsrOid(run, context, oid, publisher_oid, class_id));
  if (*oid == 0) return RVXML_SUCCESS;
  XMLOidTable& table = oid_table(context);
  if (!table.Add(publisher_oid, *oid) && table.Find(publisher_oid) != *oid) {
    return map_insert_failure();
  }
  return RVXML_SUCCESS;
}

// Puts the object found or made for `document_oid` into the table, which the tasks loading other
// segments of the document share. When one of them put it there first, that entry is the object,
// and one made here for it goes again: the document names one object.
RvXMLSTS remember_object(RvXmlLibManager& run, XMLOidTable& table, uint32_t document_oid, bool made,
                         RvOid* oid, bool* added) {
  *added = table.Add(document_oid, *oid) != 0;
  if (*added) return RVXML_SUCCESS;
  // Suppose two tasks make objects 100 and 101 for document oid 7 and 100 is entered first. The
  // second task finds 100 here, removes its own 101, takes back its count and goes on with 100.
  const RvOid entered = table.Find(document_oid);
  if (entered == *oid) return RVXML_SUCCESS;
  // An object that was found and not made here may hold data of its own, so it is not removed; two
  // different objects for one oid are an error.
  if (!made) return map_insert_failure();
  XML_TRY(Xml_Client(run.context, RvCtxRemoveObject(run.context, *oid)));
  --run.objectsCreated;
  *oid = entered;
  return RVXML_SUCCESS;
}

// Gives the relationship exactly the successors `wanted`, in order. Successors that stay are only
// moved, never removed and added again: that would put this object last in each one's inverse
// list, whose order the publisher's document gives too.
RvXMLSTS set_exact_successors(RvContext context, RvOid oid, RvOid relationship,
                              const std::vector<RvOid>& wanted) {
  uint32_t count = 0;
  RvOid* successors = nullptr;
  const sts_status read = RvCtx_MGetSuccessors(context, &count, &successors, oid, relationship);
  // An object without successors is an ordinary start and leaves current empty.
  if (read != RAVONEL_NOSUCCESSORS) XML_TRY(Xml_Client(context, read));
  const ClientMemory<RvOid> owned(successors);
  std::vector<RvOid> current;
  if (successors) current.assign(successors, successors + count);
  const std::unordered_set<RvOid> kept(wanted.begin(), wanted.end());
  std::vector<RvOid> gone;
  for (const RvOid successor : current) {
    if (!kept.contains(successor)) gone.push_back(successor);
  }
  if (!gone.empty()) {
    XML_TRY(Xml_Client(context,
                       RvCtx_RemoveNumSuccessors(context, oid, relationship,
                                                 static_cast<uint32_t>(gone.size()), gone.data())));
    // current has to mirror the client's list after the removal, because the positions compared
    // below rely on it.
    std::erase_if(current, [&](RvOid successor) { return !kept.contains(successor); });
  }
  // Before step i the first i entries of current equal those of wanted. From A, B, C with C, A
  // wanted, B is removed first, C is then placed in front, and A already stands at position 1 and
  // is skipped. wanted must not repeat a successor, which the caller sees to; a repeat would pull
  // an entry out of the finished part.
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (i < current.size() && current[i] == wanted[i]) continue;
    const sts_status placed =
        i == 0 ? RvCtx_SetSuccessor(context, oid, relationship, wanted[i], RVFIRST)
               : RvCtx_SetSuccessor(context, oid, relationship, wanted[i], RVAFTER, wanted[i - 1]);
    XML_TRY(Xml_Client(context, placed));
    // Repeats the client's move in current. The erased entry lies at position i or later or is
    // absent, so the insert position stays within the vector.
    std::erase(current, wanted[i]);
    current.insert(current.begin() + static_cast<std::ptrdiff_t>(i), wanted[i]);
  }
  return RVXML_SUCCESS;
}

// Each attribute of the class that the element does not list loses the object's own value: an
// updated-attributes segment lists every value that the publisher's object holds.
RvXMLSTS remove_unlisted_values(RvXmlLibManager& run, const rv_object_value& value, RvOid oid) {
  uint32_t count = 0;
  RvOid* attributes = nullptr;
  XML_TRY(Xml_Client(run.context,
                     RvCtx_MGetAllAttributes(run.context, &count, &attributes, value.classId)));
  const ClientMemory<RvOid> owned(attributes);
  std::unordered_set<RvOid> listed;
  for (const auto& attribute : value.attValues) listed.insert(attribute->attributeId);
  for (uint32_t i = 0; i < count; ++i) {
    if (listed.contains(attributes[i])) continue;
    const XmlAttributeInfo* info = nullptr;
    XML_TRY(Xml_AttributeInfo(run, attributes[i], &info));
    // The publisher's oid stays although the element does not list it: Xml_FindByXsrOid finds the
    // copy by this value.
    if (Xml_IsXsrOidName(info->name)) continue;
    const sts_status status = RvCtx_RemoveValue(run.context, oid, attributes[i]);
    // An attribute without a value of its own has nothing to remove, which is no failure.
    if (status != RAVONEL_NOVALUE) XML_TRY(Xml_Client(run.context, status));
  }
  return RVXML_SUCCESS;
}

constexpr uint32_t kAttributeUpdateSegment = 6;

// The ids reserved at a time for a document that announces no count, unless its batch is larger.
constexpr uint64_t kIdsWithoutCount = 64;

}  // namespace

RvXMLSTS Xml_LoadObject(RvXmlLibManager& run, XmlParseContext& context) {
  rv_object_value value;
  ++run.parsedCount;
  // Counted before the outcome is known; an insert that meets an existing object takes it back in
  // the store functions.
  ++run.createdCount;
  XML_TRY(Xml_BuildObjectValue(run, context, context.chain, value));
  RvOid oid = 0;
  if (context.oidMode == XmlOidMode::kPrimaryKey) {
    return Xml_StoreByPrimaryKey(value, run, context, true, &oid);
  }
  return Xml_StoreByOid(value, run, context, true, &oid);
}

RvXMLSTS Xml_StoreByPrimaryKey(rv_object_value& value, RvXmlLibManager& run,
                               XmlParseContext& context, bool top_level, RvOid* oid) {
  *oid = 0;
  // Raised up front and lowered again when the key finds an object, so on this path the counter
  // keeps only the elements that found none.
  ++run.objectsLookedUp;
  if (value.primaryKey) {
    RvOid found = 0;
    XML_TRY(Xml_FindByPrimaryKey(run, &found, context, value.classId, value.primaryKey->attributeId,
                                 value.primaryKey->text.value_or("")));
    if (found != 0) {
      if (top_level) {
        --run.createdCount;
        run.AddStoredOid(found);
      }
      --run.objectsLookedUp;
      if (value.action == ObjectAction::kDelete) {
        XML_TRY(Xml_RemoveObject(run, found));
      } else if (value.action == ObjectAction::kUpdate || run.updateMode) {
        // An insert that meets an existing object changes it only in update mode. Otherwise the
        // object stays as it is, and its oid is still returned so that a relationship can point to
        // it.
        XML_TRY(Xml_SetObjectValues(value, run, context, found));
      }
      *oid = found;
      return RVXML_SUCCESS;
    }
    // An update or delete without a match succeeds with oid 0, and Xml_SetObjectValues then makes
    // no link to it.
    if (value.action != ObjectAction::kInsert) return RVXML_SUCCESS;
  }
  RvOid created = 0;
  XML_TRY(Xml_CreateObject(run, &created, value.classId));
  // The object has to exist first, since its values and relationships are set through its oid.
  XML_TRY(Xml_SetObjectValues(value, run, context, created));
  if (top_level) run.AddStoredAndCreatedOid(created);
  *oid = created;
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_SetObjectValues(rv_object_value& value, RvXmlLibManager& run, XmlParseContext& context,
                             RvOid oid) {
  RvContext client = run.context;
  XML_TRY(Xml_SetAttributeValues(run, oid, value.attValues));
  // All clearing comes before any appending. Two kNone elements of one relationship that name A
  // and B leave A, B; clearing inside the second loop would drop A when B's turn came.
  for (const auto& relationship : value.relValues) {
    if (relationship->action == kNone) {
      XML_TRY(remove_all_successors(client, oid, relationship->relationshipId));
    }
  }
  for (const auto& relationship : value.relValues) {
    rv_object_value& successor = *relationship->successor;
    if (relationship->action == kClear && names_nothing(successor)) {
      XML_TRY(remove_all_successors(client, oid, relationship->relationshipId));
      continue;
    }
    RvOid successor_oid = 0;
    // The successor is stored, with its own successors, before the link is made. Passing false
    // keeps it out of the run's lists of stored oids and out of the created count's correction.
    XML_TRY(Xml_StoreByPrimaryKey(successor, run, context, false, &successor_oid));
    relationship->databaseOid = successor_oid;
    if (successor_oid == 0) continue;
    XML_TRY(apply_action(client, oid, *relationship, successor_oid));
  }
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_StoreByOid(rv_object_value& value, RvXmlLibManager& run, XmlParseContext& context,
                        bool top_level, RvOid* oid) {
  *oid = 0;
  uint32_t document_oid = 0;
  XML_TRY(document_oid_of(value, &document_oid));
  RvOid database_oid = 0;
  switch (value.action) {
    case ObjectAction::kInsert: {
      if (document_oid == 0) {
        return Xml_Signal(RVXML_INVALOIDVALUE, value.className.c_str(),
                          "an inserted object has no document oid");
      }
      bool created_now = false;
      bool remade = false;
      // Only an oid that the table does not know needs the search. A copy found is entered in the
      // table, so the call below finds it there and creates nothing.
      if (value.isXsrOid && oid_table(context).Find(document_oid) == 0) {
        XML_TRY(find_earlier_copy(run, context, document_oid, value.classId, &database_oid));
      }
      XML_TRY(Xml_GetOrCreateByOid(run, context, document_oid, value.classId, &database_oid,
                                   &created_now, &remade));
      // Takes back the advance count from Xml_LoadObject; an object made earlier by a forward
      // reference counts as existing here.
      if (!created_now) --run.createdCount;
      // A copy made again after its transaction was lost remembers the publisher's oid again.
      if ((created_now || remade) && value.isXsrOid) {
        XML_TRY(set_xsr_oid(run, database_oid, value.classId, document_oid));
      }
      XML_TRY(Xml_SetObjectValuesByOid(value, run, context, database_oid));
      if (top_level) {
        if (created_now) {
          run.AddStoredAndCreatedOid(database_oid);
        } else {
          run.AddStoredOid(database_oid);
        }
      }
      ++run.objectsLookedUp;
      break;
    }
    case ObjectAction::kUpdate:
    case ObjectAction::kDelete: {
      if (value.isXsrOid) {
        XML_TRY(find_publisher_object(run, context, document_oid, value.classId, &database_oid));
      } else {
        // Without a publisher's oid the document names the database object directly.
        database_oid = document_oid;
      }
      // A publisher's deleted object that the subscriber lacks is gone already, as when an
      // increment is applied again after a failure.
      if (database_oid == 0 && value.isXsrOid && value.action == ObjectAction::kDelete) break;
      if (database_oid == 0) {
        const std::string text = std::to_string(document_oid);
        return Xml_Signal(RVXML_INVALOIDVALUE, text.c_str(), "no object of the database has it");
      }
      if (value.action == ObjectAction::kUpdate) {
        XML_TRY(Xml_SetObjectValuesByOid(value, run, context, database_oid));
      } else {
        XML_TRY(Xml_RemoveObject(run, database_oid));
      }
      break;
    }
  }
  *oid = database_oid;
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_GetOrCreateByOid(RvXmlLibManager& run, XmlParseContext& context, uint32_t document_oid,
                              RvOid class_id, RvOid* oid, bool* created_now, bool* remade) {
  *created_now = false;
  bool made_again = false;
  if (remade) *remade = false;
  XMLOidTable& table = oid_table(context);
  *oid = table.Find(document_oid);
  if (*oid == 0) {
    XML_TRY(Xml_CreateObject(run, oid, class_id));
    bool added = false;
    // If another task entered the oid first, added is false and oid is now that task's object, so
    // created_now correctly stays false for the caller.
    XML_TRY(remember_object(run, table, document_oid, true, oid, &added));
    *created_now = added;
    return RVXML_SUCCESS;
  }
  // Tells the table that the object's own element has come, for an oid that may so far have been
  // entered only through a relationship.
  table.Defined(document_oid);
  // The table may outlive a transaction, so an entry alone does not prove that the object still
  // exists.
  XML_TRY(check_or_recreate(run, table, document_oid, class_id, oid, &made_again));
  if (remade) *remade = made_again;
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_SetObjectValuesByOid(rv_object_value& value, RvXmlLibManager& run,
                                  XmlParseContext& context, RvOid oid) {
  RvContext client = run.context;
  XML_TRY(Xml_SetAttributeValues(run, oid, value.attValues));
  // The listed values are set first, and then the others are removed, so the object ends with just
  // the publisher's values plus the stored publisher oid.
  if (context.documentMode == kAttributeUpdateSegment) {
    XML_TRY(remove_unlisted_values(run, value, oid));
  }
  // An update of a publisher's object lists all the successors of each relationship it names.
  const bool mirrors =
      value.action == ObjectAction::kUpdate && context.oidMode == XmlOidMode::kXsrOid;
  // Successors are gathered here first, because set_exact_successors needs the complete list of a
  // relationship in one call. A relationship that the element does not name gets no entry and is
  // left alone.
  std::vector<std::pair<RvOid, std::vector<RvOid>>> exact;  // by relationship, in document order

  XMLOidTable& table = oid_table(context);
  for (const auto& relationship : value.relValues) {
    const uint32_t named = relationship->successorOid;
    const RvOid successor_class = relationship->successor ? relationship->successor->classId : 0;
    // Without a successor oid only kClear has an effect; the other actions have nothing to work
    // on.
    if (named == 0) {
      if (relationship->action == kClear) {
        XML_TRY(remove_all_successors(client, oid, relationship->relationshipId));
      }
      continue;
    }
    RvOid successor = 0;
    // Only kNone may name an object that is still to come, so only this branch creates one. The
    // other actions need an object that exists already.
    if (relationship->action == kNone) {
      successor = table.Find(named);
      if (successor != 0) {
        bool remade = false;
        XML_TRY(check_or_recreate(run, table, named, successor_class, &successor, &remade));
        // The remade object has lost its values, the publisher's oid among them, and could not be
        // found by it later.
        if (remade && relationship->isXsrOid) {
          XML_TRY(set_xsr_oid(run, successor, successor_class, named));
        }
        ++run.objectsReadFromDb;
      } else {
        if (relationship->isXsrOid) {
          XML_TRY(Xml_FindByXsrOid(run, context, &successor, named, successor_class));
        }
        const bool found = successor != 0;
        // A forward reference: an object without values is made so that the link can be set now.
        // When its own element comes, Xml_GetOrCreateByOid finds it in the table and its values
        // are filled in.
        if (!found) XML_TRY(Xml_CreateObject(run, &successor, successor_class));
        if (!found && relationship->isXsrOid) {
          XML_TRY(set_xsr_oid(run, successor, successor_class, named));
        }
        bool added = false;
        XML_TRY(remember_object(run, table, named, !found, &successor, &added));
        // Marked only when this call both made the object and entered it; one found in the
        // database or entered by another task is no forward reference of this call.
        if (added && !found) table.MarkForward(named);
      }
    } else if (relationship->isXsrOid) {
      XML_TRY(find_publisher_object(run, context, named, successor_class, &successor));
      ++run.objectsReadFromDb;
    } else {
      // Here the oid in the document is taken as the database oid itself, without a lookup.
      successor = named;
      ++run.objectsReadFromDb;
    }
    relationship->databaseOid = successor;
    if (successor == 0) {
      // A publisher's object that the subscriber lacks can only be removed: it is not there.
      if (relationship->action == kRemove || relationship->action == kRemoveIfExist) continue;
      const std::string text = std::to_string(named);
      return Xml_Signal(RVXML_INVALOIDVALUE, text.c_str(), "no object of the database has it");
    }
    if (mirrors && relationship->action == kNone) {
      auto list = std::find_if(exact.begin(), exact.end(), [&](const auto& entry) {
        return entry.first == relationship->relationshipId;
      });
      if (list == exact.end()) list = exact.insert(exact.end(), {relationship->relationshipId, {}});
      // A successor named twice is kept once, at its first position, as set_exact_successors
      // requires.
      if (std::find(list->second.begin(), list->second.end(), successor) == list->second.end()) {
        list->second.push_back(successor);
      }
      continue;
    }
    XML_TRY(apply_action(client, oid, *relationship, successor));
  }
  // Runs after the loop, when the lists are complete, and makes at most the removals and moves
  // that each list needs.
  for (const auto& [relationship, successors] : exact) {
    XML_TRY(set_exact_successors(client, oid, relationship, successors));
  }
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_FindByXsrOid(RvXmlLibManager& run, XmlParseContext& context, RvOid* oid,
                          uint32_t publisher_oid, RvOid class_id) {
  *oid = 0;
  RvContext client = run.context;
  // The key is the signed form that set_xsr_oid stores, written as decimal text.
  const std::string key = std::to_string(static_cast<int32_t>(publisher_oid));
  XMLOidTable& dictionaries = dictionary_table(context);
  RvOid dictionary = dictionaries.Find(class_id);
  if (dictionary == 0) {
    const std::string name = Xml_XsrOidName(class_id);
    RvOid attribute = 0;
    XML_TRY(
        Xml_Client(client, RvCtx_GetClassAttribute(client, &attribute, class_id, name.c_str())));
    XML_TRY(Xml_FirstSuccessor(client, attribute, "RvEntryPoint", &dictionary));
    // A class without a dictionary cannot be searched at all, so this is an error and not a miss;
    // a miss leaves oid at 0 with success.
    if (dictionary == 0) {
      const std::string message =
          sts_format("The attribute %s has no entry-point dictionary", name.c_str());
      return Xml_Signal(RVXML_ERROR, message.c_str());
    }
    // Another task may have entered the same dictionary in the meantime, which does no harm.
    if (!dictionaries.Add(class_id, dictionary) && dictionaries.Find(class_id) != dictionary) {
      return map_insert_failure();
    }
  }
  // The array has room for one object, so RAVONEL_ARRAYTOOSMALL below means that the key matches
  // more than one. Picking one of them silently could update the wrong object.
  uint32_t count = 1;
  RvOid found = 0;
  const sts_status status =
      RvCtx_GetObjectsFromEntryPoint(client, &count, &found, key.c_str(), dictionary, class_id);
  if (status == RAVONEL_ARRAYTOOSMALL) {
    const std::string message =
        sts_format("More than one object were found for the publisher's oid %s", key.c_str());
    return Xml_Signal(RVXML_ERROR, message.c_str());
  }
  XML_TRY(Xml_Client(client, status));
  *oid = count > 0 ? found : 0;
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_CreateObject(RvXmlLibManager& run, RvOid* oid, RvOid class_id) {
  // Tops up the reserved ids before the creation that may need one.
  XML_TRY(Xml_PreallocateObjects(run));
  XML_TRY(Xml_Client(run.context, RvCtx_CreateObject(run.context, oid, class_id)));
  // Counted only after success. Callers that replace a lost object or drop a duplicate lower the
  // count again.
  ++run.objectsCreated;
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_RemoveObject(RvXmlLibManager& run, RvOid oid) {
  XML_TRY(Xml_Client(run.context, RvCtxRemoveObject(run.context, oid)));
  ++run.objectsRemoved;
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_PreallocateObjects(RvXmlLibManager& run) {
  // 0 stands for not worked out yet. Once a size is found it is kept for the run; a result of 0 is
  // worked out again at the next creation.
  if (run.preallocationCount == 0) {
    const int64_t reported = RvCtxGetConfigurationInfo(run.context, 0);
    // A value that is negative, zero or too large for 32 bits is treated as no limit known, that
    // is 0.
    const uint64_t per_call = reported > 0 && reported < UINT32_MAX ? reported : 0;
    if (run.expectedObjects > 0) {
      // With 1000 objects expected, 20 parsed and 100 per call the size is min(1000, max(20, 100))
      // = 100; with only 50 expected it is 50, so no more ids are reserved than the document
      // announces.
      run.preallocationCount = static_cast<uint32_t>(
          std::min<uint64_t>(run.expectedObjects, std::max<uint64_t>(run.parsedCount, per_call)));
    } else {
      // Without a count (primary keys, segments) ids are reserved for a batch at a time.
      const uint64_t batch = std::max<uint64_t>(run.parsedBatch.size(), kIdsWithoutCount);
      // A batch of 10 is raised to 64; with 100 per call 64 ids are reserved, with 40 per call 40.
      // If the configuration gives 0, nothing is reserved and objects are created without
      // reservation.
      run.preallocationCount = static_cast<uint32_t>(std::min<uint64_t>(batch, per_call));
    }
  }
  if (run.preallocationCount == 0) return RVXML_SUCCESS;
  uint32_t left = 0;
  XML_TRY(Xml_Client(run.context, RvCtxNumPreallocatedObjects(run.context, &left)));
  // New ids are reserved only when the last reservation is used up, so at most one is open at a
  // time from here.
  if (left > 0) return RVXML_SUCCESS;
  // The call takes the count by address, so it gets a copy and the run's size cannot be changed by
  // it.
  uint32_t count = run.preallocationCount;
  return Xml_Client(run.context, RvCtxPreallocateObjects(run.context, &count));
}

}  // namespace rv
