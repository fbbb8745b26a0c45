/*
 * Keeps each user twice: as an object bound in the authorisation dictionary, and as an entry of a
 * map in memory. load() fills the map from the dictionary. Later changes write the object in the
 * caller's transaction and leave the update of the map to an on_commit step, so a lookup, even one
 * made by a changing method, does not see a change that is still open. mutex_ guards the map
 * alone; the order of changes is the callers' matter, through lock_changes().
 */
#include "server/services/environment/user_table.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>

#include "server/objman/classes.h"
#include "server/objman/object_access.h"
#include "server/objman/task.h"
#include "server/objman/transaction.h"
#include "server/store/trees/system_dictionary.h"

namespace rv {
namespace {

constexpr oid_t kUserClass = 15;  // _RurAuthCls_
// Applies to new verifiers only. A stored one carries its own count, so raising this number leaves
// existing passwords valid.
constexpr uint32_t kIterations = 100'000;

// Takes salt and count from the verifier and ignores its key, so the same function serves making
// and checking. A failure raises instead of returning, so no half-made key is ever stored or
// compared.
decltype(PasswordVerifier::key) derive(const PasswordVerifier& verifier,
                                       std::string_view password) {
  decltype(PasswordVerifier::key) key;
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), verifier.salt.data(),
                        static_cast<int>(verifier.salt.size()),
                        static_cast<int>(verifier.iterations), EVP_sha256(),
                        static_cast<int>(key.size()), key.data()) != 1) {
    sts_raise(sts::ss::ABORT);
  }
  return key;
}

}  // namespace

PasswordVerifier PasswordVerifier::of(std::string_view password) {
  // The default verifier has an iteration count of 0, which is_set() reads as "no password".
  if (password.empty()) return {};
  PasswordVerifier verifier{.iterations = kIterations};
  // The salt must be filled before derive() reads it.
  if (RAND_bytes(verifier.salt.data(), static_cast<int>(verifier.salt.size())) != 1) {
    sts_raise(sts::ss::ABORT);
  }
  verifier.key = derive(verifier, password);
  return verifier;
}

bool PasswordVerifier::matches(std::string_view password) const {
  if (password.empty()) return !is_set();
  // A wrong guess takes as long whether or not there is a password, or a user, to guess.
  const auto derived =
      derive(is_set() ? *this : PasswordVerifier{.iterations = kIterations}, password);
  // is_set() must be tested here too, since without a password the derivation above ran for its
  // duration only. CRYPTO_memcmp takes the same time wherever the first difference lies.
  return is_set() && CRYPTO_memcmp(derived.data(), key.data(), key.size()) == 0;
}

void UserTable::load(rur_task& task) {
  const rur_stable_view view(task);
  std::scoped_lock lock(mutex_);
  // The loop ends when the enumeration yields no name; until then the cursor holds the id bound to
  // the name.
  for (MIR_CURSOR cursor; const auto name = sm_system_dict_enum(task, kAuthDictionary, cursor);) {
    const ReadPin object(task, rur_obj_pin_read(task, ObjectSpace::kGeneral, cursor.value));
    // An administrator can bind any object in the dictionary; that makes no user.
    if (object.header().class_id == kUserClass) {
      // The key is the name in the dictionary, not the one inside the object. The id is kept
      // because account() hands it out.
      users_[*name] = {rv::load<StoredUser>(object.data()), cursor.value};
    }
  }
}

// Returns a copy, which stays valid after the lock is released and the entry is changed or erased.
std::optional<StoredUser> UserTable::find(std::string_view name) const {
  std::shared_lock lock(mutex_);
  const auto found = users_.find(name);
  if (found == users_.end()) return std::nullopt;
  return found->second.user;
}

std::optional<UserAccount> UserTable::account(std::string_view name) const {
  std::shared_lock lock(mutex_);
  const auto found = users_.find(name);
  if (found == users_.end()) return std::nullopt;
  return UserAccount{found->second.id, found->second.user.privileges};
}

std::optional<RpcAccess> UserTable::privileges(std::string_view name) const {
  const std::optional<StoredUser> user = find(name);
  if (!user) return std::nullopt;
  return user->privileges;
}

std::vector<StoredUser> UserTable::list() const {
  std::shared_lock lock(mutex_);
  std::vector<StoredUser> users;
  for (const auto& [name, entry] : users_) users.push_back(entry.user);
  return users;
}

sts_status UserTable::check(std::string_view name, std::string_view password) const {
  const std::optional<StoredUser> user = find(name);
  // Runs before the test for an unknown user, so that such a name costs a derivation too. The
  // result is then dropped: an unknown name with an empty password "matches" the unset verifier
  // but still gives NOSUCHUSER.
  const bool matches = (user ? user->password : PasswordVerifier{}).matches(password);
  if (!user) return sts::rur::NOSUCHUSER;
  return matches ? sts::OK : sts::rur::OPDENIED;
}

sts_status UserTable::add(rur_task& task, std::string_view name, std::string_view password,
                          RpcAccess privileges) {
  if (find(name)) return sts::rur::USEREXISTS;
  store(task, {NameField::of(name), privileges, PasswordVerifier::of(password)});
  return sts::OK;
}

sts_status UserTable::drop(rur_task& task, std::string_view name) {
  const std::optional<StoredUser> user = find(name);
  if (!user) return sts::rur::NOSUCHUSER;
  if (is_only_administrator(*user)) return sts::rur::ADMUSERNEEDED;
  // Unbinding yields the id of the object, which is then deleted in the same transaction.
  rur_obj_delete(task, ObjectSpace::kGeneral, sm_system_dict_unbind(task, kAuthDictionary, name));
  // The name is copied because the caller's view may be gone by the time of the commit.
  task.tran->on_commit.push_back([this, name = std::string(name)] {
    std::scoped_lock lock(mutex_);
    users_.erase(name);
  });
  return sts::OK;
}

sts_status UserTable::grant(rur_task& task, std::string_view name, RpcAccess privileges) {
  std::optional<StoredUser> user = find(name);
  if (!user) return sts::rur::NOSUCHUSER;
  // Raising to administrator can't remove the last one, so only other privileges need the test.
  if (privileges != RpcAccess::kAdminister && is_only_administrator(*user)) {
    return sts::rur::ADMUSERNEEDED;
  }
  user->privileges = privileges;
  store(task, *user);
  return sts::OK;
}

sts_status UserTable::set_password(rur_task& task, std::string_view name,
                                   std::string_view password) {
  std::optional<StoredUser> user = find(name);
  if (!user) return sts::rur::NOSUCHUSER;
  user->password = PasswordVerifier::of(password);
  store(task, *user);
  return sts::OK;
}

void UserTable::ensure_administrator(rur_task& task, std::string_view name) {
  // add() returns a failure only for an existing name. grant() then finds that user and skips the
  // administrator test for kAdminister, so its status is not looked at.
  if (failed(add(task, name, "", RpcAccess::kAdminister)))
    grant(task, name, RpcAccess::kAdminister);
}

// If the user is an administrator and the committed list counts exactly one, that one is this
// user. With two administrators the count is 2 and either may go.
bool UserTable::is_only_administrator(const StoredUser& user) const {
  return user.privileges == RpcAccess::kAdminister &&
         std::ranges::count(list(), RpcAccess::kAdminister, &StoredUser::privileges) == 1;
}

void UserTable::store(rur_task& task, const StoredUser& user) {
  const std::string_view name = user.name.view();
  oid_t id = 0;
  // The committed map decides between rewriting the bound object, which keeps its id, and creating
  // and binding a new one.
  if (find(name)) {
    id = sm_system_dict_lookup(task, kAuthDictionary, name);
    rur_obj_write(task, ObjectSpace::kGeneral, kUserClass, id, bytes_of(user));
  } else {
    id = rur_obj_create(task, ObjectSpace::kGeneral, kUserClass, bytes_of(user));
    sm_system_dict_bind(task, kAuthDictionary, name, id);
  }
  // User and id are captured by value, as the caller's copy does not live until the commit.
  task.tran->on_commit.push_back([this, user, id] {
    std::scoped_lock lock(mutex_);
    users_.insert_or_assign(std::string(user.name.view()), Entry{user, id});
  });
}

}  // namespace rv
