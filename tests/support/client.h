// A context of the client library for tests, with short forms of the calls that a test makes in
// passing. Those throw when they fail; a call that is under test is made through the C interface,
// to which a Client converts.

#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "ravonel/ravonel.h"

// Checks the status of a call, and shows the context's message when it is another.
#define EXPECT_ANSWER(context, expected, ...) \
  EXPECT_EQ(sts_status{expected}, (__VA_ARGS__)) << RvCtxError(context)
// ASSERT_EQ returns from the enclosing function, so this form fits only functions that return
// void. The call is variadic so that it may hold commas outside parentheses, and the message is
// read only after a mismatch.
#define ASSERT_ANSWER(context, expected, ...) \
  ASSERT_EQ(sts_status{expected}, (__VA_ARGS__)) << RvCtxError(context)

namespace rv::test {

using Oids = std::vector<RvOid>;

// Filled by position: the {false} in DefineBank clears `nullable` and leaves `max_size` at 0.
struct AttributeOptions {
  bool nullable = true;
  int32_t max_size = 0;  // 0 is no limit
};

// One end of a pair of inverse relationships.
struct RelationshipEnd {
  // The class that has the relationship. DefineRelationship also makes it the successor class of
  // the other end.
  RvOid owner;
  const char* name;
  bool ordered = false;
  int32_t minimum = 0;
  int32_t maximum = -1;
};

// Owns one context for its whole life. A failed call throws but cleans up nothing here: an open
// transaction is left for the caller to abort, as RunTeller does after a deadlock, or for the
// destructor.
class Client {
 public:
  Client() { Check(RvCtxAllocateContext(&context_)); }
  // The delegated constructor has finished before this body runs, so when Connect throws, the
  // destructor still runs and frees the context.
  explicit Client(const std::string& database, RvDataAccessMode mode = DATA_MODIFICATION)
      : Client() {
    SetOption(RV_DATA_ACCESS_MODE, mode);
    Connect(database);
  }
  // The destructor frees the context, so a copy would free it a second time. There is no move
  // constructor either, so a Client stays where it is made.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() {
    // When the context cannot be freed at once, open work is ended first, then the connection, and
    // the free is tried again. No status is checked on this path, because an exception that left a
    // destructor would end the test program.
    if (RV_SUCCEEDED(RvCtxFreeContext(context_))) return;
    RvBoolean in_version = 0, in_transaction = 0;
    RvCtxIsVersionAccessInProgress(context_, &in_version);
    RvCtxIsTransactionInProgress(context_, &in_transaction);
    if (in_version) RvCtxEndVersionAccess(context_);
    if (in_transaction) RvCtxAbortTransaction(context_);
    RvCtxDisconnectDatabase(context_);
    RvCtxFreeContext(context_);
  }

  operator RvContext() const { return context_; }

  void Check(sts_status status) const {
    // RunTeller recognises a deadlock by how what() starts, so the context's message goes in
    // unaltered.
    if (!RV_SUCCEEDED(status)) throw std::runtime_error(error());
  }
  std::string error() const { return RvCtxError(context_); }
  RvConnectionState state() const {
    RvConnectionState state;
    Check(RvCtxGetConnectionState(context_, &state));
    return state;
  }

  void SetOption(RvConnectionOption option, int32_t value) {
    Check(RvCtxSetConnectionOption(context_, option, value));
  }
  void Connect(const std::string& database) {
    Check(RvCtxConnectDatabase(context_, "localhost", database.c_str(), nullptr, nullptr));
  }

  // -- Units of work

  void Begin() { Check(RvCtxStartTransaction(context_, 0)); }
  // Leaves the status to the caller, for a commit that may be refused; Commit() throws on the same
  // status.
  sts_status TryCommit() { return RvCtxCommitTransaction(context_, nullptr, nullptr); }
  void Commit() { Check(TryCommit()); }
  // Returns the name of the version.
  std::string Commit(const char* prefix) {
    char* name = nullptr;
    // `name` receives memory of the library, which Take copies and frees.
    Check(RvCtxCommitTransaction(context_, prefix, &name));
    return Take(name);
  }
  void Abort() { Check(RvCtxAbortTransaction(context_)); }
  void BeginVersion(const char* name = nullptr) { Check(RvCtxStartVersionAccess(context_, name)); }
  void EndVersion() { Check(RvCtxEndVersionAccess(context_)); }

  // -- Objects

  RvOid Create(const char* class_name) {
    RvOid object = 0;
    Check(RvCtxCreateObject(context_, &object, class_name));
    return object;
  }
  void Remove(RvOid object) { Check(RvCtxRemoveObject(context_, object)); }
  // The call takes arrays, and the addresses of the two parameters serve as arrays of one element.
  void Lock(RvOid object, RvLock mode) { Check(RvCtxLockNumObjects(context_, 1, &object, &mode)); }
  uint32_t Count(const char* class_name) {
    uint32_t count = 0;
    Check(RvCtxGetInstancesNumber(context_, &count, class_name));
    return count;
  }
  RvOid Class(const char* name) {
    RvOid found = 0;
    Check(RvCtxGetClass(context_, &found, name));
    return found;
  }
  Oids Instances(const char* class_name) {
    // One more than the count, so the buffer is never empty: a class without instances still gives
    // the call room for one object.
    Oids objects(Count(class_name) + 1);
    auto count = static_cast<uint32_t>(objects.size());
    RvCtxHandle stream = 0;
    Check(RvCtxOpenInstancesStream(context_, &stream, class_name, 0));
    const sts_status status = RvCtxNextObjects(context_, stream, objects.data(), &count);
    // The end of the stream is an answer here, not a failure, and gives an empty list below
    // whatever `count` holds. Any other failure throws.
    if (status != RAVONEL_ENDOFSTREAM) Check(status);
    Check(RvCtxCloseStream(context_, stream));
    objects.resize(status == RAVONEL_ENDOFSTREAM ? 0 : count);
    return objects;
  }

  void Set(RvOid object, const char* attribute, int32_t value) {
    Check(RvCtxSetValue(context_, object, attribute, RV_INTEGER, &value, 0));
  }
  void Set(RvOid object, const char* attribute, const std::string& value) {
    Check(RvCtxSetValue(context_, object, attribute, RV_STRING, value.c_str(), 0));
  }
  // Has a name of its own because an RvBoolean given to Set would convert to int32_t and be
  // written as RV_INTEGER.
  void SetBoolean(RvOid object, const char* attribute, RvBoolean value) {
    Check(RvCtxSetValue(context_, object, attribute, RV_BOOLEAN, &value, 0));
  }
  void SetIntegers(RvOid object, const char* attribute, const std::vector<int32_t>& values) {
    Check(RvCtxSetValue(context_, object, attribute, RV_INTEGER_LIST, values.data(), 1,
                        static_cast<uint32_t>(values.size())));
  }
  int32_t Integer(RvOid object, const char* attribute) {
    int32_t value = 0;
    // Tells the call how much room `value` has. The type is not asked for, so the attribute has to
    // hold an integer.
    uint32_t size = sizeof value;
    Check(RvCtxGetValue(context_, object, attribute, nullptr, &value, nullptr, &size, nullptr));
    return value;
  }
  std::string String(RvOid object, const char* attribute) {
    void* value = nullptr;
    Check(RvCtxMGetValue(context_, object, attribute, nullptr, &value, nullptr, nullptr));
    // A pointer that is still null reads as "", so the result does not tell a missing text from an
    // empty one.
    return Take(static_cast<char*>(value));
  }
  // The bytes of a media or bytes value.
  std::vector<uint8_t> Bytes(RvOid object, const char* attribute) {
    uint32_t size = 0;
    RvTypeCode type = 0;
    // Without a buffer this call only reports the size, which then sets the length of the buffer
    // for the second call.
    Check(RvCtxGetValue(context_, object, attribute, &type, nullptr, nullptr, &size, nullptr));
    std::vector<uint8_t> bytes(size);
    Check(RvCtxGetValue(context_, object, attribute, &type, bytes.data(), nullptr, &size, nullptr));
    return bytes;
  }
  // A short text that tells the bytes of a value apart: their length and FNV-1a hash.
  std::string Digest(RvOid object, const char* attribute) {
    const std::vector<uint8_t> bytes = Bytes(object, attribute);
    uint64_t hash = 1469598103934665603u;
    for (const uint8_t b : bytes) hash = (hash ^ b) * 1099511628211u;
    return std::to_string(bytes.size()) + ":" + std::to_string(hash);
  }

  void Link(RvOid object, const char* relationship, RvOid successor) {
    // DefineIndex links its criteria one by one and relies on RVAPPEND to keep them in that order.
    Check(RvCtxAddSuccessor(context_, object, relationship, successor, RVAPPEND));
  }
  void Unlink(RvOid object, const char* relationship, RvOid successor) {
    Check(RvCtxRemoveNumSuccessors(context_, object, relationship, 1, &successor));
  }
  Oids Successors(RvOid object, const char* relationship) {
    uint32_t count = 0;
    RvOid* oids = nullptr;
    Check(RvCtxMGetSuccessors(context_, &count, &oids, object, relationship));
    // The copy must come before the array is freed. A count of 0 with a null array makes an empty
    // range.
    const Oids successors(oids, oids + count);
    RvMFree(oids);
    return successors;
  }

  // -- The schema; in a transaction in DATA_DEFINITION mode

  RvOid DefineClass(const char* name, RvOid superclass = 0) {
    const RvOid defined = CreateNamed("RvClass", name);
    // A superclass of 0 stands for none, and then nothing is linked.
    if (superclass) Link(defined, "RvSuperclasses", superclass);
    return defined;
  }

  RvOid DefineAttribute(RvOid owner, const char* name, RvTypeCode basic_type,
                        AttributeOptions options = {}) {
    const RvOid attribute = CreateNamed("RvAttribute", name);
    // The type is an object of its own, made anew for each attribute, so a size limit applies to
    // this attribute alone.
    const RvOid type = Create("RvType");
    Set(type, "RvBasicType", static_cast<int32_t>(basic_type));
    if (options.max_size) Set(type, "RvMaxSize", options.max_size);
    Link(attribute, "RvAttributeType", type);
    if (!options.nullable) SetBoolean(attribute, "RvNullable", 0);
    Link(owner, "RvAttributes", attribute);
    return attribute;
  }

  // Returns the relationship of the first end.
  RvOid DefineRelationship(const RelationshipEnd& first, const RelationshipEnd& second) {
    // Each end takes the owner of the other as its successor class: with ends {A, "x"} and {B,
    // "y"}, x leads from A to B and y from B to A. Both classes must be defined before.
    const RvOid relationship = DefineEnd(first, second.owner);
    Link(relationship, "RvInverseRelationship", DefineEnd(second, first.owner));
    return relationship;
  }

  // Every criterion ascends.
  RvOid DefineIndex(const char* name, RvOid indexed_class, const Oids& criteria, bool unique) {
    const RvOid index = CreateNamed("RvIndex", name);
    SetBoolean(index, "RvUniqueKey", unique);
    Link(index, "RvClasses", indexed_class);
    for (const RvOid attribute : criteria) Link(index, "RvCriteria", attribute);
    // One entry for each criterion, so two for the ledger of DefineBank. The parentheses matter:
    // braces would make a list of the size and RVASCEND.
    SetIntegers(index, "RvCriteriaOrder", std::vector<int32_t>(criteria.size(), RVASCEND));
    return index;
  }

  // The attribute must exist already, since the dictionary is linked to it. The function is given
  // by name, as text.
  RvOid DefineDictionary(const char* name, RvOid attribute, bool unique,
                         const char* make_entry_function = "make-entry") {
    const RvOid dictionary = CreateNamed("RvEntryPointDictionary", name);
    SetBoolean(dictionary, "RvUniqueKey", unique);
    Set(dictionary, "RvMakeEntryFunction", make_entry_function);
    Link(dictionary, "RvEntryPointOf", attribute);
    return dictionary;
  }

 private:
  // Takes over `text`, which must be memory that RvMFree accepts, and copies it before the free.
  // Null gives an empty string.
  static std::string Take(char* text) {
    const std::string copy = text ? text : "";
    RvMFree(text);
    return copy;
  }

  // Classes, attributes and indexes are objects themselves, so definitions go through the same
  // Create, Set and Link as data.
  RvOid CreateNamed(const char* class_name, const char* name) {
    const RvOid object = Create(class_name);
    Set(object, "RvName", name);
    return object;
  }

  // Makes one direction only; DefineRelationship calls it for each end and then joins the two.
  RvOid DefineEnd(const RelationshipEnd& end, RvOid successor_class) {
    const RvOid relationship = CreateNamed("RvRelationship", end.name);
    SetBoolean(relationship, "RvPreserveOrder", end.ordered);
    SetIntegers(relationship, "RvCardinality", {end.minimum, end.maximum});
    Link(relationship, "RvSuccessors", successor_class);
    Link(end.owner, "RvRelationships", relationship);
    return relationship;
  }

  RvContext context_ = nullptr;
};

}  // namespace rv::test
