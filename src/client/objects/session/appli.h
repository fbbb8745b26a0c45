#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "client/objects/cache/object_manager.h"

namespace rv {

// The transport options of a context; they take effect at the next connect. Every connection uses
// TCP, and the memory transport's settings only choose the size of its messages.
struct RvTransportSettings {
  bool memory_transport = false;
  uint32_t network_buffer_size = kRpcDefaultMessageSize;
  uint32_t memory_buffer_size = kRpcDefaultMessageSize;

  uint32_t message_size() const {
    return memory_transport ? memory_buffer_size : network_buffer_size;
  }
};

// The layer of a context that gives a connection its schema and its units of work: transactions
// and version accesses.
class RvAppli : public RvObjMan {
 public:
  RvTransportSettings& transport() { return transport_; }

  // DBNOTINIT when the database has no meta-schema yet. A failure leaves no connection.
  sts_status Connect(const RvLogin& login);

  // Between units of work only. Empties the cache; the two modification modes load the schema anew.
  sts_status SetDataAccessMode(RvDataAccessMode mode);

  sts_status StartTransaction(uint32_t priority);
  // A null name is the current state of the database.
  sts_status StartVersionAccess(const char* name);

  // Sends the transaction's changes, unchecked, so that the server can see them. The commit checks
  // them all the same.
  sts_status FlushChanges();

  // Drops the listed user objects, except those that the transaction created, changed or deleted.
  void FreeObjects(Ids oids);

  // -- What the server knows, merged with what the transaction has changed (appli_queries.cc)

  // The objects under a key, those of the transaction first. `filter`, when not null, keeps the
  // instances of that class and of its subclasses. May stop once there are more than `limit`.
  sts_status EntryPointLookup(std::string_view key, RvAT& attribute, RvClass* filter, size_t limit,
                              std::vector<oid_t>& objects);
  sts_status EntryPointCount(std::string_view key, RvAT& attribute, RvClass* filter,
                             uint32_t& count);

  // Objects that the transaction created need no lock. Nothing is sent when one of the listed
  // objects is deleted or frozen.
  sts_status LockObjects(Ids oids, std::span<const uint32_t> modes);
  sts_status LockObjectsFromEntryPoint(uint32_t mode, std::string_view key, RvAT& attribute,
                                       RvClass* filter);

  // An estimate is cheap, and may be a count of an earlier transaction.
  sts_status CountOwnInstances(RvClass& cls, bool estimate, uint32_t& count);
  sts_status CountInstances(RvClass& cls, bool estimate, uint32_t& count);

  // Reserves ids until `count` are at hand, or as many as a message holds, and tells how many are.
  sts_status PreallocateObjects(uint32_t& count);
  uint32_t NumPreallocatedObjects() const { return static_cast<uint32_t>(preallocated_.size()); }
  // Fills `oids` with ids for new objects: the preallocated ones first, then from the server.
  sts_status NewObjectIds(MutableIds oids);

 protected:
  RvAppli() = default;

  // Connects, stores the meta-schema of a database that has none, and disconnects. For a new
  // context in data-definition mode.
  sts_status CreateMetaSchema(const RvLogin& login);

  // SetDataAccessMode without the load, which is left to the next unit of work.
  void SwitchDataAccessMode(RvDataAccessMode mode);

  // Each of these three takes effect in the client even when its request fails.
  sts_status Disconnect();
  sts_status AbortTransaction();
  sts_status EndVersionAccess();

  // After a failure the transaction is over when tid() is 0 or the status says that it was aborted.
  // Otherwise what the server has not taken is still pending, and Commit can be called again.
  sts_status Commit(bool schema_changed, ltime& commit_time);

  // Whether the server has a query transaction open for this connection.
  bool in_version_access() const { return in_version_access_; }

 private:
  // appli.cc
  sts_status CheckMetaSchemaVersion();
  sts_status CheckRootValue(std::string_view key, uint32_t expected);
  sts_status LoadMetaClasses();
  sts_status LoadSchema();
  sts_status LoadCurrentSchema();
  sts_status StartWithCurrentSchema(uint32_t priority);
  sts_status BuildNameCatalogs();
  sts_status RefreshSchemaForVersion();
  void ForgetSchema();
  sts_status OpenVersion(ltime time);
  sts_status CloseVersion();

  // schema/bootstrap/meta_schema_creation.cc
  sts_status StorePredefinedObjects();

  // commit.cc
  enum class Purpose { kFlush, kCommit };
  using CommitHook = sts_status (RvBasicObject::*)(RvObjMan&);
  sts_status LockSchemaObjects();
  sts_status CheckChangedObjects();
  sts_status CheckChangedObject(oid_t oid, oid_t* entries_known = nullptr);
  sts_status ReloadForgottenObjects();
  std::vector<oid_t> UnwrittenObjects() const;
  bool HasOnlyUpdates();
  sts_status SendChanges(Purpose purpose, FollowingRequest* then = nullptr);
  sts_status SendUpdates(FollowingRequest* then);
  sts_status SendCreations(Purpose purpose);
  sts_status SendExtents();
  sts_status LockDeletedInstances();
  sts_status RunCommitHooks(std::vector<oid_t>& due, CommitHook hook);
  sts_status FlushIndexChanges();
  sts_status MapWriteFailure(sts_status status);

  // appli_queries.cc
  sts_status AllocateIds(MutableIds oids);

  RvTransportSettings transport_;
  std::deque<oid_t> preallocated_;
  std::optional<ltime> schema_time_;  // the version of the cached schema, while that is whole
  bool in_version_access_ = false;
};

}  // namespace rv
