/*
 * Checks who may do what on a server that runs with access control on. The fixture starts the
 * server and keeps one administrator's connection, through which the tests add users; they then
 * connect as those users, or write handshake messages by hand, and compare the status of each
 * call. Many tests open a transaction as the administrator first, so that there is something of
 * another user's to reach for. Most expectations are refusals, and they name the exact status,
 * since a call that failed for another reason would prove nothing.
 */
#include "rpc/calls/monitor.h"
#include "rpc/calls/oos.h"
#include "rpc/calls/operator.h"
#include "rpc/calls/replication.h"
#include "rpc/calls/sql_plans.h"
#include "rpc/calls/users.h"
#include "rpc/transport/handshake.h"
#include "rpc/transport/link.h"
#include "rpc/transport/message.h"
#include "rpc/transport/portmon_protocol.h"
#include "runtime/password.h"
#include "runtime/sysinfo.h"
#include "system/rpc/raw_peer.h"
#include "system/server/base_client.h"

namespace rv::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

constexpr const char* kSurfaces[] = {kBaseSurface, kObjectStorageSurface, kOperatorSurface,
                                     kMonitorSurface};
// The writer's test also tries the id after this one, 99.
constexpr oid_t kUsersDictionary = 98;
// The levels rise by one; 3 is the first value that is no privilege, and the argument test relies
// on that.
constexpr uint32_t kReadOnly = 0, kReadWrite = 1, kAdministrator = 2;

class Security : public testing::Test {
 protected:
  // The assertion ends only this function, not the test that called it. A null password creates a
  // user who has none.
  void add(const char* user, uint32_t privileges, const char* password) {
    ASSERT_OK(rvs_add_user_ctx(admin_, nullptr, user, privileges, password));
  }

  // Leaves no connection behind; tests that need one build a BaseClient.
  sts_status log_in(const char* user, const char* password, const char* surface = kBaseSurface) {
    return try_connect(server_.request(surface, user, password));
  }

  // Claims a name without a password, as the library never would for another account.
  sts_status claim(const char* user, const char* surface = kBaseSurface) {
    ServerLocation location;
    // Asks the port monitor where the server listens, because the link below dials that port
    // directly.
    EXPECT_OK(pm_lookup("", server_.installation().portmon_port(), server_.name(), location));
    Link link(dial(location.port));
    // Only the user's name is filled in. The block has to go first, and its answer is read and
    // dropped so that the next message received is the reply to the call.
    link.send(bytes_of(rvs_connect_block{.user = NameField::of(user)}));
    link.receive(kHandshakeMessageLimit);
    // The arguments point into this array, so it has to live until the reply is decoded.
    NameField names[] = {NameField::of(server_.name()), NameField::of(surface)};
    const rvs_rpc_arg args[] = {{1, &names[0]}, {1, &names[1]}};
    ByteVector message;
    rpc_encode_request(message, rpc_open_surface_ctx.signature(), 0, args);
    link.send(message);
    const auto reply = link.receive(kHandshakeMessageLimit);
    // The verdict is the status in the reply to opening the surface, decoded with the signature
    // that encoded the request.
    return rpc_decode_reply(reply.value(), rpc_open_surface_ctx.signature(), args).value().status;
  }

  // Declared before admin_ because members are built in order and admin_ connects while being
  // built. Destruction runs the other way, so the connection closes before the server goes.
  TestServer server_{{.config = {{"SECURITY", "1"}}}};
  BaseClient admin_{server_};  // this process's account, which started the server
};

TEST_F(Security, EverySurfaceRefusesWrongPasswordsAndForgedNames) {
  add("ann", kReadWrite, "right");
  // Has no password, so any password offered for it must be refused, and so must the bare name.
  add("operator", kAdministrator, nullptr);
  for (const char* surface : kSurfaces) {
    SCOPED_TRACE(surface);
    EXPECT_OK(log_in("ann", "right", surface));
    EXPECT_STATUS(log_in("ann", "wrong", surface), sts::rvs::OPDENIED);
    EXPECT_STATUS(log_in("operator", "any", surface), sts::rvs::OPDENIED);
    EXPECT_STATUS(claim("ann", surface), sts::rvs::OPDENIED);
    EXPECT_STATUS(claim("operator", surface), sts::rvs::OPDENIED);
    // An unknown name gets the same status as a known one, so the answer does not tell which users
    // exist.
    EXPECT_STATUS(claim("nobody at all", surface), sts::rvs::OPDENIED);
  }
  EXPECT_THAT(server_.log(), HasSubstr("Security: access denied for user operator"));
  // The IPv6 loopback has to count as this machine too, so the account that started the server
  // gets in without a password.
  ConnectRequest over_ipv6 = server_.request();
  over_ipv6.host = "::1";
  EXPECT_OK(try_connect(over_ipv6));
  // The password is right here; what is refused is the replicator mode, which a read-write user
  // may not ask for.
  ConnectRequest replicator = server_.request(kObjectStorageSurface, "ann", "right");
  replicator.mode = kReplicatorConnectMode;
  EXPECT_STATUS(try_connect(replicator), sts::rvs::OPDENIED);

  // Set before the restart so that the new server process sees it. From a trusted host a bare name
  // is enough for a user without a password, but not for ann, who has one.
  server_.installation().set_variable("RAVONEL_TRUSTED_HOSTS", "192.0.2.1, 127.0.0.1");
  server_.restart();
  EXPECT_OK(claim("operator"));
  EXPECT_STATUS(claim("ann"), sts::rvs::OPDENIED);
}

TEST_F(Security, AReadOnlyUserChangesNothing) {
  add("reader", kReadOnly, "pw");
  const oid_t oid = admin_.make_committed("public");
  // An open transaction of the administrator, for the reader to try to write and read in.
  const tid_t tid = admin_.begin();
  for (const char* surface : {kBaseSurface, kObjectStorageSurface, kOperatorSurface}) {
    BaseClient reader(server_, "reader", "pw", surface);
    tid_t own = 0;
    EXPECT_EQ(reader.read(oid), "public");
    EXPECT_STATUS(rvs_tran_start_ctx(reader, 0, &own, 0), sts::rvs::OPDENIED);
    EXPECT_STATUS(reader.write(tid, oid, "defaced"), sts::rvs::OPDENIED);
    // The same read succeeded above without a transaction; naming the administrator's is what
    // makes it fail.
    EXPECT_THAT(reader.read(oid, 0, tid), HasSubstr("OPDENIED"));
    EXPECT_STATUS(rvs_grant_user_priv_ctx(reader, nullptr, "reader", kAdministrator),
                  sts::rvs::OPDENIED);
    // The administrator has no password, which is not the same as one that everybody knows.
    EXPECT_STATUS(rvs_set_passwd_ctx(reader, nullptr, process_username().c_str(), "", "mine"),
                  sts::rvs::OPDENIED);
  }
  EXPECT_THAT(server_.log(), HasSubstr("operation rvs_tran_start denied for user reader"));
}

TEST_F(Security, OnlyAnAdministratorOperatesTheServer) {
  add("reader", kReadOnly, "pw");
  add("writer", kReadWrite, "pw");
  const tid_t tid = admin_.begin();
  // Force is the mode that overrules connected clients, so a call let through by mistake would
  // take the server down and fail the rest of the test.
  const auto force = static_cast<uint32_t>(ShutdownMode::kForce);
  for (const char* user : {"reader", "writer"}) {
    SCOPED_TRACE(user);
    const BaseClient monitor(server_, user, "pw", kMonitorSurface);
    const BaseClient oper(server_, user, "pw", kOperatorSurface);
    // A call that is allowed must not open the door to the others.
    RVS_SERVER_STATE state;
    // Reading the state is open to every user. It comes first so that the refusals after it are
    // tested on a connection that has already had a call allowed.
    EXPECT_OK(rvs_monitor_get_server_state_ctx(monitor, &state));
    EXPECT_STATUS(rvs_monitor_activity_record_ctx(monitor, RecorderMode::kStart),
                  sts::rvs::OPDENIED);
    for (const BaseClient* client : {&monitor, &oper}) {
      // Selects a connection by its transaction, here the administrator's.
      const CONN_RECORD selector{.tid = tid};
      EXPECT_STATUS(rvs_shutdown_ctx(*client, force), sts::rvs::OPDENIED);
      EXPECT_STATUS(rvs_tran_enable_ctx(*client, 0), sts::rvs::OPDENIED);
      EXPECT_STATUS(rvs_conn_kill_ctx(*client, &selector), sts::rvs::OPDENIED);
    }
  }
  // Succeeds only if the administrator's connection and transaction outlived the attempts to kill
  // them.
  admin_.commit(tid);
}

// Nobody but an administrator may send the changes elsewhere, stop that, or pose as a master.
TEST_F(Security, OnlyAnAdministratorReplicates) {
  add("reader", kReadOnly, "pw");
  add("writer", kReadWrite, "pw");
  // Appending the character '\0' puts the terminator inside the string's length, so it is sent
  // along; appending the literal "\0" would add nothing.
  const std::string replica = "elsewhere@" + SysInfoNodeName() + '\0';
  for (const char* user : {"reader", "writer"}) {
    SCOPED_TRACE(user);
    const BaseClient client(server_, user, "pw", kObjectStorageSurface);
    EXPECT_STATUS(rvs_mob_set_replicate_ctx(client, replica, 1, 0), sts::rvs::OPDENIED);
    EXPECT_STATUS(rvs_mob_set_replicate_ctx(client, {}, 0, 0), sts::rvs::OPDENIED);
    EXPECT_STATUS(rvs_mob_repl_set_ctx(client, "master"), sts::rvs::OPDENIED);
    EXPECT_STATUS(rvs_mob_repl_unset_ctx(client, {}), sts::rvs::OPDENIED);

    // The same refusal one step earlier: the user's password is valid, but connecting as a
    // replicator is not allowed.
    ConnectRequest as_master = server_.request(kObjectStorageSurface, user, "pw");
    as_master.mode = kReplicatorConnectMode;
    EXPECT_STATUS(try_connect(as_master), sts::rvs::OPDENIED);
  }
  // An administrator's connection that is no replicator's may not mark the database either.
  EXPECT_STATUS(rvs_mob_repl_set_ctx(BaseClient(server_, "", "", kObjectStorageSurface), "master"),
                sts::rvs::INVREPLSTATE);
}

TEST_F(Security, CallsThatOnlyReadCannotEnterAnotherUsersTransaction) {
  add("reader", kReadOnly, "pw");
  const tid_t tid = admin_.begin();
  const BaseClient reader(server_, "reader", "pw", kObjectStorageSurface);
  uint8_t room[256];
  OutBuffer<uint8_t> reply(room);
  uint32_t word = 0;
  // This test creates no objects, so the refusal has to come from the check of the user and not
  // from a search for 4097.
  const rvs_obj_lock locks[] = {{4097, rvs_obj_lock::kWrite}};
  EXPECT_STATUS(rvs_mob_locks_ctx(reader, tid, locks, 0), sts::rvs::OPDENIED);
  EXPECT_STATUS(rvs_mob_read_ctx(reader, tid, 4097, 0, {}, reply, {}, 0, 0, true, 0),
                sts::rvs::OPDENIED);
  // The plan is 64 filler bytes; the call must be refused before anything tries to run them.
  EXPECT_STATUS(
      rvs_mob_exec_sqlplan_ctx(reader, tid, 0, ByteVector(64), reply, &word, &word, false, 0),
      sts::rvs::OPDENIED);
}

TEST_F(Security, AWriterReachesNeitherOthersTransactionsNorTheUsers) {
  add("writer", kReadWrite, "pw");
  BaseClient writer(server_, "writer", "pw");
  // Writers may commit and abort, but only their own transactions; this one is the
  // administrator's.
  const tid_t foreign = admin_.begin();
  EXPECT_STATUS(rvs_tran_commit_ctx(writer, foreign, nullptr), sts::rvs::OPDENIED);
  EXPECT_STATUS(rvs_tran_abort_ctx(writer, foreign), sts::rvs::OPDENIED);

  const tid_t tid = writer.begin();
  const Bytes name = text_bytes("writer");
  oid_t user = 0;
  // A writer may look a name up in the users' dictionary. The assertion matters because the loop
  // below would otherwise test id 0 instead of the user's object.
  ASSERT_OK(rvs_dict_eval_ctx(writer, 0, kUsersDictionary, 0, name, &user, 0));
  EXPECT_STATUS(rvs_dict_unbind_ctx(writer, tid, kUsersDictionary, name, nullptr, 0),
                sts::rvs::OPDENIED);
  EXPECT_STATUS(rvs_dict_bind_ctx(writer, tid, 100, user, name, 0), sts::rvs::OPDENIED);
  EXPECT_STATUS(rvs_index_unmake_ctx(writer, tid, kUsersDictionary, 0), sts::rvs::OPDENIED);
  // The user's object, the dictionary and the id after it all answer as if they did not exist,
  // instead of saying that access is denied.
  for (const oid_t oid : {user, kUsersDictionary, kUsersDictionary + 1}) {
    EXPECT_THAT(writer.read(oid), HasSubstr("OBJNOTFOUND"));
    EXPECT_STATUS(writer.write(tid, oid, "forged"), sts::rvs::OBJNOTFOUND);
    EXPECT_STATUS(rvs_obj_unmake_ctx(writer, tid, oid, 0), sts::rvs::OBJNOTFOUND);
  }
  const oid_t user_class = 15;
  // The object is new and belongs to the writer, so the refusal can only be about the class it is
  // to be given.
  EXPECT_STATUS(
      rvs_obj_write_ctx(writer, tid, writer.make(tid, "x"), &user_class, name, 0, false, 0),
      sts::rvs::CLASSNOTFOUND);

  // Even an administrator may not commit another user's transaction, but may abort it.
  EXPECT_STATUS(rvs_tran_commit_ctx(admin_, tid, nullptr), sts::rvs::OPDENIED);
  EXPECT_OK(rvs_tran_abort_ctx(admin_, tid));
}

TEST_F(Security, ChangesOfAUserHoldAtOnceAndAfterACrash) {
  add("ann", kReadOnly, "first secret");
  add("bob", kReadWrite, "pw");
  // Both connect before the changes, so that the calls below show the effect on connections that
  // are already open.
  BaseClient ann(server_, "ann", "first secret");
  BaseClient bob(server_, "bob", "pw");
  EXPECT_OK(rvs_grant_user_priv_ctx(admin_, nullptr, "ann", kReadWrite));
  // Uses the old connection: the new privilege holds without logging in again.
  ann.make_committed("allowed now");
  EXPECT_STATUS(rvs_set_passwd_ctx(ann, nullptr, nullptr, "wrong", "second secret"),
                sts::rvs::OPDENIED);
  EXPECT_OK(rvs_set_passwd_ctx(ann, nullptr, nullptr, "first secret", "second secret"));
  EXPECT_OK(rvs_drop_user_ctx(admin_, nullptr, "bob"));
  ltime time;
  // Dropping a user also shuts out the connection that the user still has open.
  EXPECT_STATUS(rvs_time_ctx(bob, &time), sts::rvs::OPDENIED);
  EXPECT_OK(rvs_set_user_passwd_ctx(admin_, nullptr, process_username().c_str(), "third secret"));

  // A crash rather than a stop, so the changes must already have been durable when their calls
  // returned.
  server_.crash_and_restart();
  EXPECT_STATUS(log_in("ann", "first secret"), sts::rvs::OPDENIED);
  EXPECT_STATUS(log_in("bob", "pw"), sts::rvs::OPDENIED);
  // The bare account name was enough until it was given a password above.
  EXPECT_STATUS(log_in("", ""), sts::rvs::OPDENIED);
  uint32_t privileges = 0;
  EXPECT_OK(rvs_get_user_info_ctx(BaseClient(server_, process_username(), "third secret"), nullptr,
                                  "ann", "second secret", &privileges));
  EXPECT_EQ(privileges, kReadWrite);

  // Stopped first, so that the files searched are complete and no longer change.
  server_.stop();
  const std::string stored = file_text(server_.datafile_path()) + server_.log() +
                             file_text(server_.installation().path("log/testdb.log_1"));
  for (const char* password : {"first secret", "second secret", "third secret"}) {
    EXPECT_EQ(stored.find(password), std::string::npos);
    // The result of the hash function must not be stored in readable form either.
    EXPECT_EQ(stored.find(rvs_hash_password(password)), std::string::npos);
  }
}

TEST_F(Security, UserFunctionsCheckTheirArguments) {
  const std::string self = process_username();
  add("Ann", kReadOnly, "pw");
  EXPECT_STATUS(rvs_add_user_ctx(admin_, nullptr, "Ann", kReadOnly, "pw"), sts::rvs::USEREXISTS);
  EXPECT_STATUS(rvs_drop_user_ctx(admin_, nullptr, "absent"), sts::rvs::NOSUCHUSER);
  // The account that started the server can be neither dropped nor lowered from administrator.
  EXPECT_STATUS(rvs_drop_user_ctx(admin_, nullptr, self.c_str()), sts::rvs::INVUSER);
  EXPECT_STATUS(rvs_grant_user_priv_ctx(admin_, nullptr, self.c_str(), kReadWrite),
                sts::rvs::ADMUSERNEEDED);
  uint32_t privileges = 0;
  EXPECT_STATUS(rvs_get_user_info_ctx(admin_, nullptr, nullptr, "pw", &privileges),
                sts::rvs::INVPASSWDLEN);

  const NameField name = NameField::of("bob");
  // Filled to the last character, so no terminator is left. The calls below take the fields as
  // they are, which lets such a name get as far as the server's own check.
  NameField unterminated;
  std::ranges::fill(unterminated.chars, 'x');
  EXPECT_STATUS(rvs_rpc_add_user_ctx(admin_, &name, 3, &name, nullptr), sts::rvs::INVUSERPRIV);
  EXPECT_STATUS(rvs_rpc_add_user_ctx(admin_, &unterminated, 0, &name, nullptr),
                sts::rvs::INVUSERNAMELEN);
  EXPECT_STATUS(rvs_rpc_add_user_ctx(admin_, &name, 0, &unterminated, nullptr),
                sts::rvs::INVPASSWDLEN);

  std::vector<std::tuple<std::string, uint32_t, uint32_t>> users;
  // Starts at 0, carries the position from call to call and is back at 0 once the list has ended.
  uint32_t stream = 0;
  uint32_t is_system_user = 0;
  for (NameField next;
       succeeded(rvs_user_enum_ctx(admin_, &stream, &next, &privileges, &is_system_user));) {
    users.emplace_back(next.view(), privileges, is_system_user);
  }
  // The order counts as well. There is no "bob", since each attempt to add him above was refused.
  EXPECT_THAT(users,
              ElementsAre(std::tuple("Ann", kReadOnly, 0), std::tuple(self, kAdministrator, 1)));
  EXPECT_EQ(stream, 0u);
}

TEST(AccessControl, CanBeSwitchedOnButNotOffAgain) {
  TestServer server;
  // With access control off any name and password connect, but there are no users to manage.
  EXPECT_STATUS(rvs_drop_user_ctx(BaseClient(server, "anybody", "anything"), nullptr, "ann"),
                sts::rvs::NOSECURITY);
  server.stop();
  server.set_config("SECURITY", "1");
  // Switches access control on under another account, so this process is a stranger to the server
  // until the restart below starts it without that option.
  server.start("start", {"-sa", "somebody else"});
  EXPECT_STATUS(try_connect(server.request()), sts::rvs::OPDENIED);
  server.restart();
  EXPECT_OK(try_connect(server.request()));
  server.stop();
  // The database remembers that it was secured, so the changed setting stops the server from
  // starting instead of opening it up.
  server.set_config("SECURITY", "0");
  EXPECT_THAT(server.run("start").output, HasSubstr("ALREADYSECURED"));
}

}  // namespace
}  // namespace rv::test
