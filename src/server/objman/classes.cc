/*
 * Sets up the built-in class objects and system dictionaries of a new database, and checks and
 * reloads them when an existing one is opened. Creation makes the classes, then the authorisation
 * and root dictionaries, and last binds the class names in the root. Loading checks the version
 * and the authorisation dictionary before it touches the classes, and may add classes that an
 * older database lacks. Both paths leave the named classes registered in the environment. Object
 * ids are fixed constants, so creation depends on ids being handed out in exactly the expected
 * order.
 */
#include "server/objman/classes.h"

#include <array>
#include <utility>

#include "server/objman/environment.h"
#include "server/objman/object_access.h"
#include "server/objman/task.h"
#include "server/store/trees/system_dictionary.h"

namespace rv {
namespace {

constexpr ObjectSpace kSpace = ObjectSpace::kGeneral;
// The class of class objects.
constexpr oid_t kMetaClass = 0;

enum class Presence {
  kRequired,
  kAddedLater,  // a database made by an older server may lack it
  kUnnamed,     // created, but neither registered nor bound
};

struct InternalClass {
  oid_t id;
  std::string_view name;
  oid_t parent;
  Presence presence = Presence::kRequired;
};

// Rows must stay in id order without gaps, because creation takes the next free id for each and
// compares it with the row's. A new row that is not marked kAddedLater makes existing databases
// fail to load with NOENVCLASSOBJ.
constexpr std::array<InternalClass, 24> kInternalClasses = {{
    {2, "_RurInternalCls_", 0},
    {3, "_RurExternalCls_", 0},
    {4, "_RurTransactionCls_", 2},
    {5, "_RurObjectPartCls_", 2},
    {6, "_RurObjectFragmentCls_", 5},
    {7, "_RurObjectNodeCls_", 5},
    {8, "_RurBtreeCls_", 2},
    {9, "_RurBtreePartCls_", 2},
    {10, "_RurBtreeNodeCls_", 9},
    {11, "_RurBtreeLeafCls_", 9},
    {12, "_RurObjectDeletedCls_", 2},
    {13, "_RurVcVersionObjectCls_", 2},
    {14, "_RurMutexCls_", 2},
    {15, "_RurAuthCls_", 2, Presence::kAddedLater},
    {16, "_RurIdxLeafCls_", 2, Presence::kAddedLater},
    {17, "_RurVsBtreeCls_", 2},
    {18, "_RurVsBtreePartCls_", 2},
    {19, "_RurVsBtreeNodeCls_", 18},
    {20, "_RurVsBtreeLeafCls_", 18},
    {21, "_RurVsIndexLeafCls_", 18, Presence::kUnnamed},
    {22, "_RurSortedListNodeCls_", 2},
    {23, "_RurSortedListLeafCls_", 2},
    {24, "_RurVsBtreeDictCls_", 2, Presence::kAddedLater},
    {25, "_RurVsBtreeIdxCls_", 2, Presence::kAddedLater},
}};

// Each is bound to its number plus one, since no name can be bound to 0.
constexpr std::array<std::string_view, 4> kVersionNames = {
    "__RvsVersionMajorNumber__", "__RvsVersionMinorNumber__", "__RvsVersionReleaseNumber__",
    "__RvsVersionInternalNumber__"};

// A class object's value is its parent's id, or empty when the parent is 0, as for classes 2 and
// 3.
Bytes class_value(const oid_t& parent) { return parent != 0 ? bytes_of(parent) : Bytes(); }

sts_status register_class(SOMENV& env, std::string_view name, oid_t id) {
  return somenv_intcls_register(env, name, id) ? sts::OK : sts::rur::ENVFAILOBJECT;
}

// The id is compared after the object has been made, so on a mismatch undoing the creation is left
// to the caller.
sts_status create_class_object(rur_task& task, oid_t expected, oid_t parent) {
  const oid_t id = rur_obj_create(task, kSpace, kMetaClass, class_value(parent));
  return id == expected ? sts::OK : sts::rur::INVCLASSOBJID;
}

// Transactions are let through for as long as this lives, even if they were disabled.
class TransactionsEnabled {
 public:
  // A successful tm_enable is what marks transactions as having been disabled; if it fails, the
  // destructor leaves them as they are.
  explicit TransactionsEnabled(tm_manager& tm) : tm_(tm), was_disabled_(succeeded(tm_enable(tm))) {}
  ~TransactionsEnabled() {
    if (was_disabled_) tm_disable(tm_);
  }

 private:
  tm_manager& tm_;
  const bool was_disabled_;
};

// Adds one missing class in a transaction of its own. The guard is declared first, so transactions
// stay enabled until the commit or abort is over. Registration waits for the commit, so an aborted
// upgrade leaves no entry in the environment.
sts_status rur_env_class_upgrade(rur_task& task, const InternalClass& entry) {
  const TransactionsEnabled enabled(task.env.tm);
  rur_tran_start(task, 0);
  try {
    // The object may exist with just its name unbound; then the binding alone is added.
    if (!rur_obj_exists(task, kSpace, entry.id)) {
      const sts_status made =
          rur_obj_make_id(task, kSpace, kMetaClass, entry.id, class_value(entry.parent));
      if (failed(made)) sts_raise(made, entry.id);
    }
    sm_system_dict_bind(task, kRootDictionary, entry.name, entry.id);
    rur_tran_commit(task);
  } catch (const sts_error& error) {
    // The error may come when no transaction is open any more, and then there is nothing to abort.
    if (task.tran) rur_tran_abort(task);
    return error.status();
  }
  return register_class(task.env, entry.name, entry.id);
}

sts_status rur_env_class_reload(rur_task& task, const InternalClass& entry) {
  const oid_t bound = sm_system_dict_lookup(task, kRootDictionary, entry.name);
  if (bound != 0 && rur_obj_exists(task, kSpace, entry.id)) {
    return register_class(task.env, entry.name, bound);
  }
  return entry.presence == Presence::kAddedLater ? rur_env_class_upgrade(task, entry)
                                                 : sts::rur::NOENVCLASSOBJ;
}

// Major and minor. They are signed, so that a database without them counts as the oldest.
std::pair<int8_t, int8_t> format_of(const std::array<uint8_t, 4>& version) {
  // A missing number is looked up as 0, becomes 255 after the 1 is taken off, and reads here as
  // -1, below version 0.
  return {static_cast<int8_t>(version[0]), static_cast<int8_t>(version[1])};
}

}  // namespace

sts_status rur_system_objects_create(rur_task& task) {
  // Moves the id counter to 1, so that the first class gets id 2.
  rur_oid_raise(task.env.ids, kSpace, kInternalClasses.front().id - 1);
  if (const sts_status status = rur_classes_create(task); failed(status)) return status;
  rur_oid_raise(task.env.ids, kSpace, kAuthDictionary - 1);
  // The two dictionaries report a wrong id by raising, while the class steps return a status, so a
  // caller has to handle both. No raise of the counter comes between them, so the root must get
  // the id that follows.
  rur_auth_root_create(task);
  rur_root_create(task);
  // Binding the names has to come last, as the root dictionary does not exist when the classes are
  // made.
  return rur_classes_register(task);
}

sts_status rur_classes_create(rur_task& task) {
  for (const InternalClass& entry : kInternalClasses) {
    sts_status status = create_class_object(task, entry.id, entry.parent);
    // Class 21 is unnamed but still created, which lets class 22 get its own id.
    if (succeeded(status) && entry.presence != Presence::kUnnamed) {
      status = register_class(task.env, entry.name, entry.id);
    }
    if (failed(status)) return status;
  }
  return sts::OK;
}

void rur_auth_root_create(rur_task& task) {
  if (sm_system_dict_make(task) != kAuthDictionary) sts_raise(sts::rur::INVAUTHOBJID);
}

void rur_root_create(rur_task& task) {
  if (sm_system_dict_make(task) != kRootDictionary) sts_raise(sts::rur::INVROOTOBJID);
  rur_root_bind_version(task);
}

void rur_root_bind_version(rur_task& task) {
  for (size_t i = 0; i < kVersionNames.size(); ++i) {
    // A number 0 is bound as 1, which keeps it apart from the 0 that a lookup gives for an unbound
    // name.
    sm_system_dict_bind(task, kRootDictionary, kVersionNames[i], task.env.server_version[i] + 1U);
  }
  task.env.database_version = task.env.server_version;
}

sts_status rur_classes_register(rur_task& task) {
  for (const InternalClass& entry : kInternalClasses) {
    if (entry.presence == Presence::kUnnamed) continue;
    // Reads the id back from the environment, so a class that was never registered, or registered
    // under another id, is caught before its name is bound.
    const oid_t id = rur_env_class_id(task.env, entry.name);
    if (id == 0) return sts::rur::NOENVOBJECT;
    if (id != entry.id) return sts::rur::INVCLASSOBJID;
    sm_system_dict_bind(task, kRootDictionary, entry.name, id);
  }
  return sts::OK;
}

sts_status rur_system_objects_load(rur_task& task) {
  // The order matters: the class step may write to the database, so an incompatible version has to
  // be refused before it.
  for (const auto step : {rur_root_check_version, rur_auth_root_check, rur_classes_load}) {
    if (const sts_status status = step(task); failed(status)) return status;
  }
  return sts::OK;
}

sts_status rur_root_check_version(rur_task& task) {
  if (!rur_obj_exists(task, kSpace, kRootDictionary)) return sts::rur::NOENVROOTOBJ;
  SOMENV& env = task.env;
  for (size_t i = 0; i < kVersionNames.size(); ++i) {
    env.database_version[i] =
        static_cast<uint8_t>(sm_system_dict_lookup(task, kRootDictionary, kVersionNames[i]) - 1);
  }
  // Pairs compare major first, then minor: a 3.5 database is refused by a 3.4 server, and a 3.4
  // one is accepted by 4.0. The release and internal numbers are read but play no part.
  return format_of(env.database_version) <= format_of(env.server_version) ? sts::OK
                                                                          : sts::rur::INCOMPVERSION;
}

sts_status rur_auth_root_check(rur_task& task) {
  return rur_obj_exists(task, kSpace, kAuthDictionary) ? sts::OK : sts::rur::NOENVAUTHOBJ;
}

sts_status rur_classes_load(rur_task& task) {
  // Nothing is added to a database that lacks a required class.
  for (const Presence presence : {Presence::kRequired, Presence::kAddedLater}) {
    for (const InternalClass& entry : kInternalClasses) {
      // Class 21 matches neither pass, so its absence is not noticed here.
      if (entry.presence != presence) continue;
      if (const sts_status status = rur_env_class_reload(task, entry); failed(status))
        return status;
    }
  }
  return sts::OK;
}

oid_t rur_env_class_id(SOMENV& env, std::string_view name) {
  return somenv_intcls_lookup(env, name);
}

sts_status rur_env_class_create(rur_task& task, std::string_view name, oid_t expected,
                                oid_t parent) {
  // The root dictionary must already exist, and expected must be the next id to be handed out.
  if (const sts_status status = create_class_object(task, expected, parent); failed(status)) {
    return status;
  }
  sm_system_dict_bind(task, kRootDictionary, name, expected);
  return register_class(task.env, name, expected);
}

sts_status rur_env_class_load(rur_task& task, std::string_view name) {
  const oid_t id = sm_system_dict_lookup(task, kRootDictionary, name);
  // A name bound to an object that no longer exists counts as missing, just like an unbound name.
  if (id == 0 || !rur_obj_exists(task, kSpace, id)) return sts::rur::NOENVEXTCLOBJ;
  return register_class(task.env, name, id);
}

}  // namespace rv
