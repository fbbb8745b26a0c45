// The cached object as the API sees it. RvObject reads and changes it, running the daemons and
// keeping inverse relationships and keys in step; RvUserObject first checks that a change is
// allowed. See README.md.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "client/objects/cache/basic_object.h"
#include "client/objects/values/attribute_table.h"
#include "client/objects/values/relationship_table.h"

namespace rv {

class RvAT;
struct RvAttributeType;
class RvClass;
class RvIndex;
class RvObjMan;
class RvRS;

// Reading a value needs the object's attributes loaded, and reading or changing successors needs
// its relationships; nothing here loads them. Failures are recorded in `man`. When a daemon fails,
// the changes made before it stay.
class RvObject : public RvBasicObject {
 public:
  using RvBasicObject::RvBasicObject;

  // How messages name the object.
  virtual std::string Describe(RvObjMan& man) const;
  // Every value and every successor.
  sts_status PrintValues(RvObjMan& man, FILE* file);

  // The object's own value or, without one, the default of `attribute`, which is cached.
  const RvAttributeEntry& GetValueEntry(const RvObjMan& man, oid_t attribute) const;
  const RvAttributeEntry& GetValueEntryOf(const RvObjMan& man, const RvObject& attribute) const;
  // That of `attribute`; but the default value of an attribute has the type of that attribute.
  // Empty for an attribute that is still being defined.
  sts_status GetValueType(RvObjMan& man, RvAT& attribute, RvAttributeType& type);
  sts_status GetValueTypeInfo(RvObjMan& man, RvAT& attribute, RvTypeInfo& info);

  // The successors through the inverse of `relationship`.
  sts_status GetPredecessors(RvObjMan& man, RvRS& relationship, Ids& predecessors) const;

  // Whether the object's class has `relationship`, or its inverse accepts the object as a
  // successor.
  sts_status IsRelationshipOfObject(RvObjMan& man, RvRS& relationship, bool& is) const;

  // Marks the entries whose attribute or relationship no longer exists.
  sts_status CheckEntriesAgainstSchema(RvObjMan& man);

  sts_status RequireNotFrozen(RvObjMan& man) const;

  // The value object of the value that loses, the old one or a refused new one, is deleted.
  sts_status SetValue(RvObjMan& man, RvAT& attribute, RvValue value);
  // Runs no daemon and maintains no key: it is for attributes that have neither.
  sts_status SetListElements(RvObjMan& man, RvAT& attribute, const RvValueType& type,
                             const RvListRange& range);
  sts_status RemoveValue(RvObjMan& man, RvAT& attribute);

  // The ids to add are not successors yet; those to move or remove, and `reference`, are.
  sts_status AddSuccessor(RvObjMan& man, RvRS& relationship, oid_t successor, RvWhere where,
                          oid_t reference = 0);
  sts_status AddSuccessors(RvObjMan& man, RvRS& relationship, Ids successors);
  sts_status SetSuccessor(RvObjMan& man, RvRS& relationship, oid_t successor, RvWhere where,
                          oid_t reference = 0);
  sts_status RemoveSuccessors(RvObjMan& man, RvRS& relationship, Ids successors);
  sts_status RemoveAllSuccessors(RvObjMan& man, RvRS& relationship);

  // Removes every value and every link. The object, fully loaded, stays cached as deleted.
  sts_status Delete(RvObjMan& man);

  // The object's pending keys of an index are those under which it is entered there. Indexes
  // created or deleted in this transaction are passed over: the server builds or drops them whole.

  // Before a change: works out the pending keys that are not known yet.
  sts_status ComputeIndexKeys(RvObjMan& man, Ids indexes);
  sts_status ComputeClassIndexKeys(RvObjMan& man);
  // Enters a new object under the keys of its default values.
  sts_status EnterNewObjectKeys(RvObjMan& man, Ids indexes);
  // After a change: moves the object from its pending keys to its current ones.
  sts_status UpdateIndexKeys(RvObjMan& man, Ids indexes);
  sts_status RemoveIndexKeys(RvObjMan& man, Ids indexes);

 private:
  class SuccessorOperation;

  sts_status PrintValue(RvObjMan& man, const RvAttributeEntry& entry, std::string& text);
  static sts_status PrintSuccessors(RvObjMan& man, const RvRelationshipEntry& entry,
                                    std::string& text);

  // `half` is kAttributesChanged or kRelationshipsChanged.
  void MarkChanged(RvObjMan& man, ObjectFlag half);
  bool IsChanging(oid_t attribute) const;
  // Sets or, with the absent value, removes. `value` comes out as the one that is no longer needed.
  sts_status ExchangeValue(RvObjMan& man, RvAT& attribute, RvValue& value);

  sts_status PrepareValuesForDeletion(RvObjMan& man);
  sts_status PrepareSuccessorsForDeletion(RvObjMan& man);
  sts_status DeleteValues(RvObjMan& man, std::vector<RvValue>& released);
  sts_status DeleteSuccessors(RvObjMan& man);
  template <class Action>
  sts_status ForEachLinkedRelationship(RvObjMan& man, Action action);

  // INVALREL when `relationship` has none.
  static sts_status LoadInverse(RvObjMan& man, RvRS& relationship, RvRS*& inverse);
  // Both bring the other ends of the links into the cache, and refuse a frozen one.
  static sts_status CheckLinkable(RvObjMan& man, RvRS& relationship, Ids successors,
                                  RvRS*& inverse);
  sts_status CheckChangeable(RvObjMan& man, RvRS& relationship);
  sts_status InsertSuccessors(RvObjMan& man, RvRS& relationship, Ids successors, RvWhere where,
                              oid_t reference);
  sts_status AddInverse(RvObjMan& man, RvRS& inverse, oid_t predecessor);
  sts_status RemoveInverse(RvObjMan& man, RvRS& inverse, oid_t predecessor);
};

// Where a read puts what it tells of a value besides its bytes. Each may be null.
struct RvValueFacts {
  RvTypeCode* type = nullptr;
  uint32_t* rank = nullptr;
  RvBoolean* is_default = nullptr;
};

// An instance of a user class, and the base of the schema descriptors.
class RvUserObject : public RvObject {
 public:
  using RvObject::RvObject;

  // The validity check of a changed object.
  virtual sts_status Check(RvObjMan& man);
  // For a relationship: whether instances of `candidate` may be its successors.
  virtual bool AcceptsClass(RvObjMan& /*man*/, RvClass& /*candidate*/) { return false; }
  // For a named schema object: registers it under its current name.
  virtual sts_status UpdateNameCatalog(RvObjMan& /*man*/) { return sts::SUCCESS; }

  // What the commit checks of each new or changed object. `entries_known` is for a pass over many
  // objects outside data-definition mode, where the schema does not change: it names the class
  // whose instances' entries a check found all there, which then need not be looked up again for
  // a new instance that holds just those.
  sts_status CheckObject(RvObjMan& man, oid_t* entries_known = nullptr);
  sts_status CheckProperty(RvObjMan& man, RvUserObject& property);

  // NOSUCHCLASSATT and NOSUCHCLASSREL for a property that the object's class does not have.
  sts_status RequireAttributeOfClass(RvObjMan& man, const RvAT& attribute) const;
  sts_status RequireRelationshipOfClass(RvObjMan& man, const RvRS& relationship) const;

  // Without a buffer, `size` receives the bytes needed.
  sts_status GetValue(RvObjMan& man, const RvAT& attribute, const RvTypeInfo& info, void* buffer,
                      uint32_t* size, const RvValueFacts& facts) const;
  sts_status MGetValue(RvObjMan& man, const RvAT& attribute, const RvTypeInfo& info, void** copy,
                       const RvValueFacts& facts) const;
  sts_status GetListElements(RvObjMan& man, const RvAT& attribute, const RvTypeInfo& info,
                             uint32_t type, void* buffer, uint32_t& count, uint32_t first) const;
  sts_status GetDimension(RvObjMan& man, const RvAT& attribute, uint32_t rank,
                          uint32_t& count) const;

  // The changes of RvObject, for arguments from an application. A refusal changes nothing.
  sts_status Remove(RvObjMan& man);
  sts_status SetValue(RvObjMan& man, RvAT& attribute, const RvApplicationValue& value);
  sts_status SetListElements(RvObjMan& man, RvAT& attribute, uint32_t type,
                             const RvListRange& range);
  sts_status RemoveValue(RvObjMan& man, RvAT& attribute);
  sts_status AddSuccessor(RvObjMan& man, RvRS& relationship, oid_t successor, RvWhere where,
                          oid_t reference = 0);
  sts_status AddSuccessors(RvObjMan& man, RvRS& relationship, Ids successors);
  sts_status SetSuccessor(RvObjMan& man, RvRS& relationship, oid_t successor, RvWhere where,
                          oid_t reference = 0);
  sts_status RemoveSuccessors(RvObjMan& man, RvRS& relationship, Ids successors);
  sts_status RemoveAllSuccessors(RvObjMan& man, RvRS& relationship);

 private:
  template <class Read>
  sts_status ReadValue(RvObjMan& man, const RvAT& attribute, const RvValueFacts& facts,
                       Read read) const;
  // The type of that code, which must take ranges.
  static sts_status FindListType(RvObjMan& man, uint32_t code, const RvValueType*& type);

  sts_status RequireChangeable(RvObjMan& man, const RvAT& attribute) const;
  sts_status RequireChangeable(RvObjMan& man, const RvRS& relationship) const;
  sts_status RequireValidValue(RvObjMan& man, const RvAT& attribute,
                               const RvApplicationValue& value) const;
};

}  // namespace rv
