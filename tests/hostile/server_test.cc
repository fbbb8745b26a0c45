// Damaged input to a running server: request frames on its socket, SQL plans, SQL text compiled
// against its schema, and its datafile's pages, read by the analyzer and by a server start. Every
// input must be answered, refused or hung up on, and the server must serve a sound client after.

#include <gmock/gmock.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostile/mutator.h"
#include "hostile/runs.h"
#include "hostile/seeds.h"
#include "ravonel/dts.h"
#include "ravonel/xml.h"
#include "rpc/calls/base.h"
#include "rpc/transport/handshake.h"
#include "rpc/transport/link.h"
#include "rpc/transport/message.h"
#include "rpc/transport/portmon_protocol.h"
#include "support/server.h"
#include "support/sql_client.h"
#include "support/statuses.h"
#include "system/rpc/raw_peer.h"
#include "system/sqlplan/hand_plan.h"

namespace rv::test {
namespace {

using enum RvSQLOpcode;

// What a sanitizer or a runtime check prints when it finds a fault.
bool reports_a_fault(const std::string& output) {
  // Matched anywhere in the output and by exact case, so ordinary output that contains one of
  // these words counts as a fault too.
  for (const char* mark : {"Sanitizer", "runtime error:", "Assertion", "terminate called"}) {
    if (output.find(mark) != std::string::npos) return true;
  }
  return false;
}

// Connects anew, so it also shows that the server still lets clients in. A failed ASSERT_OK leaves
// just this function; the caller goes on, and for_each_input stops at its next check for failures.
void expect_service(const TestServer& server) {
  const ConnectionPtr link = server.connect();
  ltime time = 0;
  ASSERT_OK(rvs_time_ctx(link.get(), &time));
  EXPECT_NE(time, 0u);
}

// Encodes a call without sending it. type_identity_t keeps the arguments out of deduction, so
// their types come from `row` alone and a plain 0 converts to whatever the signature asks for.
template <class... Args>
ByteVector request(const RpcCall<sts_status(Args...)>& row, std::type_identity_t<Args>... args) {
  const std::array<rvs_rpc_arg, sizeof...(Args)> erased{RpcArgument<Args>::erase(args)...};
  ByteVector message;
  EXPECT_TRUE(rpc_encode_request(message, row.signature(), 0, erased));
  return message;
}

// Sends damaged requests over one logged-in link, replaced whenever the server closes it, while
// 200 other connections sit in open transactions. The server thus has state of other clients to
// keep in order while it refuses bad input.
TEST(Hostile, RequestFrames) {
  constexpr int kCrowd = 200;
  TestServer server;
  ServerLocation location;
  ASSERT_OK(pm_lookup("", server.installation().portmon_port(), server.name(), location));
  // Honest clients that stay connected throughout, each in a transaction.
  std::vector<ConnectionPtr> crowd;
  // Sized once, so the addresses handed to rvs_tran_start_ctx stay valid while the crowd grows.
  std::vector<tid_t> transactions(kCrowd);
  for (int i = 0; i < kCrowd; ++i) {
    crowd.push_back(server.connect());
    ASSERT_OK(rvs_tran_start_ctx(crowd.back().get(), 0, &transactions[i], 0));
  }

  // Targets for the pointer arguments during encoding. The answers to the damaged requests are not
  // decoded into them.
  ltime time = 0;
  tid_t tid = 0;
  oid_t oid = 0, holder = 0;
  uint32_t mode = 0, arity = 0;
  const rvs_obj_lock locks[] = {{1, rvs_obj_lock::kRead}, {2, rvs_obj_lock::kRead}};
  const std::vector<ByteVector> sound = {
      request(rvs_time_ctx, &time),
      request(rvs_tran_start_ctx, 0, &tid, 0),
      request(rvs_tran_commit_ctx, 1, &time),
      request(rvs_tran_abort_ctx, 1),
      request(rvs_tran_enum_active_ctx, &tid),
      request(rvs_obj_locks_ctx, 1, locks, 0),
      request(rvs_obj_unlocks_ctx, 1, locks),
      request(rvs_obj_lock_info_ctx, 1, &holder, &mode),
      request(rvs_dict_make_ctx, 1, &oid, 16),
      request(rvs_dict_set_default_arity_ctx, 8, &arity),
  };

  // Kept from input to input, so that most need no new login; empty means that the next input logs
  // in first.
  std::optional<Link> link;
  uint64_t hung_up = 0;
  for_each_input("request frame", 1500, [&](uint64_t seed) {
    Mutator mutator(seed);
    if (!link) link.emplace(logged_in_link(location.port, server.name(), kObjectStorageSurface));
    const ByteVector& base = sound[mutator.below(sound.size())];
    const ByteVector damaged = mutator.mutate(base, sound[mutator.below(sound.size())]);
    if (mutator.below(8) == 0) {
      // The frame itself damaged too: what the server reads next is anyone's guess, so the link
      // ends here.
      ByteVector frame(sizeof(net_frame));
      // Magic and length are right at this point. The mutation of the whole frame below is what
      // may falsify them.
      store(frame, 0, net_frame{net_frame::kMagic, static_cast<uint32_t>(damaged.size())});
      append_bytes(frame, damaged);
      link->socket().send(mutator.mutate(frame));
      // A damaged length may promise more bytes than were sent. Ending the stream lets the server
      // notice instead of waiting for the rest.
      link->socket().stop_sending();
      EXPECT_TRUE(is_hung_up_on(link->socket())) << "seed " << seed;
      link.reset();
      return;
    }
    // Here the link does the framing, so only the content is damaged and the server can tell where
    // the message ends.
    link->send(damaged);
    // Any reply will do, even an error. Without one the link must have been closed by the server:
    // running into the 30 seconds counts as a failure.
    if (!link->receive(kHandshakeMessageLimit << 8, deadline_in(std::chrono::seconds(30)))) {
      EXPECT_EQ(link->failure(), Link::Failure::kClosed) << "no answer, seed " << seed;
      ++hung_up;
      link.reset();
    }
    // Reached at most 15 times in the default 1500 inputs, since inputs with a damaged frame have
    // returned above. It narrows down which input broke the server.
    if (seed % 100 == 0) expect_service(server);
  });
  std::printf("hostile: request frame: %llu hung up on\n",
              static_cast<unsigned long long>(hung_up));
  link.reset();
  expect_service(server);
}

// The port monitor's record: a 40-byte header of two big-endian words and a name, then the payload.
ByteVector monitor_message(PmType type, std::string_view name, std::string_view payload) {
  ByteVector message;
  for (const uint32_t word : {static_cast<uint32_t>(type), static_cast<uint32_t>(payload.size())}) {
    // Most significant byte first: 0x00000102 is stored as 00 00 01 02.
    for (int shift = 24; shift >= 0; shift -= 8) message.push_back(uint8_t(word >> shift));
  }
  std::string field(name);
  // Pads a short name with NULs and cuts a long one, so the payload starts at byte 4 + 4 + 32 =
  // 40.
  field.resize(32);
  append_bytes(message, text_bytes(field));
  append_bytes(message, text_bytes(payload));
  return message;
}

// Each record gets a connection of its own, because the monitor is expected to hang up after one.
TEST(Hostile, PortMonitorMessages) {
  TestServer server;
  const uint16_t monitor = server.installation().portmon_port();
  // The last record asks to unregister the test's own server under a made-up address and number.
  // The lookups below would fail if that, or a damaged form of it, took effect.
  const std::vector<ByteVector> sound = {
      monitor_message(PmType::kLookup, server.name(), ""),
      monitor_message(PmType::kLookup, "nosuch", ""),
      monitor_message(PmType::kRegister, "other", pm_address(40000) + " 1"),
      monitor_message(PmType::kUnregister, "other", pm_address(40000) + " 1"),
      monitor_message(PmType::kUnregister, server.name(), pm_address(1) + " 999999"),
  };
  for_each_input("port monitor message", 400, [&](uint64_t seed) {
    Mutator mutator(seed);
    const Socket peer = dial(monitor);
    peer.send(
        mutator.mutate(sound[mutator.below(sound.size())], sound[mutator.below(sound.size())]));
    peer.stop_sending();
    EXPECT_TRUE(is_hung_up_on(peer)) << "seed " << seed;
    if (seed % 50 == 0) {
      ServerLocation location;
      ASSERT_OK(pm_lookup("", monitor, server.name(), location)) << "seed " << seed;
    }
  });
  // Covers the inputs since the last periodic lookup, and then the server itself, which has to be
  // reachable as before.
  ServerLocation location;
  ASSERT_OK(pm_lookup("", monitor, server.name(), location));
  expect_service(server);
}

// Sends all damaged plans over a single connection, which has to survive them. A plan may fail
// with any status but DISCONNECT.
TEST(Hostile, Plans) {
  TestServer server;
  // Declared outside the block because the plans below name the class by this id. The class and
  // its three objects are committed before a plan runs, so a scan has something to find.
  oid_t thing = 0;
  {
    Client client(server.name(), DATA_DEFINITION);
    client.Begin();
    thing = client.DefineClass("Thing");
    client.Commit();
    client.Begin();
    for (int i = 0; i < 3; ++i) client.Create("Thing");
    client.Commit();
  }
  HandPlan trivial;
  trivial.main({Node(kTrue, NodeHead{})});
  HandPlan scan;
  scan.main({Node(kClass, ClassNode{.variable = 0, .class_id = thing}),
             Node(kPushResObj, SharedNode{.a = 0})});
  HandPlan block;
  {
    // Used by the signal and by its handler alike. The handler is of the continue kind, so
    // execution goes on past the signal to the select.
    constexpr uint32_t kCondition = 5;
    const uint32_t body = block.list({});
    const uint32_t signal = block.list({Node(kSignal, SignalNode{.condition = kCondition})});
    const uint32_t select = block.list({Node(kClass, ClassNode{.variable = 0, .class_id = thing}),
                                        Node(kPushResObj, SharedNode{.a = 0})});
    BlockNode node{.statement_count = 2, .handler_count = 1, .lines_at = 8, .statements_at = 16};
    node.handler_kinds[0] = RvSQLHandlerKind::kContinue;
    node.handler_conditions[0] = kCondition;
    // The trailing words take four bytes each. lines_at = 8 is the third, where 1 | 2 << 16 packs
    // the numbers 1 and 2 into 16 bits each, and statements_at = 16 is the fifth, where signal and
    // select stand for the two statements. The list of the handler's body comes first.
    block.main({Node(kStatements, node, {body, 0, 1 | 2 << 16, 0, signal, select})});
  }
  const std::vector<ByteVector> sound = {trivial.bytes(), scan.bytes(), block.bytes()};
  const ConnectionPtr link = server.connect();
  std::vector<Answer> expected;
  for (const ByteVector& plan : sound) {
    // The replies of the sound plans are kept, to be compared with what the same plans return
    // after the damaged ones.
    expected.push_back(send_plan(link.get(), plan));
    ASSERT_OK(expected.back().status);
  }

  uint64_t ran = 0;
  for_each_input("plan", 1500, [&](uint64_t seed) {
    Mutator mutator(seed);
    ByteVector plan =
        mutator.mutate(sound[mutator.below(sound.size())], sound[mutator.below(sound.size())]);
    // A plan that says it is longer than what is sent is waited for.
    if (plan.size() >= sizeof(PlanHeader)) {
      // Puts the true size over whatever the damage left in the field, so the server has the whole
      // plan and does not wait. A plan shorter than the header has no complete field to set.
      store<uint32_t>(plan, offsetof(PlanHeader, total_length), plan.size());
    }
    const Answer answer = send_plan(link.get(), plan);
    ASSERT_NE(answer.status, sts::rvs::DISCONNECT) << "seed " << seed;
    ran += succeeded(answer.status);
  });
  std::printf("hostile: plan: %llu ran to the end\n", static_cast<unsigned long long>(ran));
  // Any lasting effect of a damaged plan on what these plans return, such as a lost object, shows
  // up as a different reply.
  for (size_t i = 0; i < sound.size(); ++i) {
    EXPECT_EQ(send_plan(link.get(), sound[i]).reply, expected[i].reply);
  }
  expect_service(server);
}

// The statements meet a real schema here, so damage that leaves the syntax whole gets on to the
// names and types, which SqlSyntax cannot reach.
TEST(Hostile, SqlAgainstASchema) {
  TestServer server;
  SqlClient client(server.name(), DATA_DEFINITION);
  // ns.Company and Person refer to each other, so whichever is created first names a class that
  // does not exist yet.
  client.Run("CREATE NAMESPACE ns",
             "CREATE CLASS ns.Company (name STRING, founded DATE, staff REFERENCES SET (Person))",
             "CREATE CLASS Person (name STRING, age INTEGER NOT NULL, since TIMESTAMP, "
             "employer REFERENCES (ns.Company), friends REFERENCES LIST (Person))",
             "CREATE CLASS Employee UNDER Person (salary NUMERIC(10, 2))",
             "CREATE INDEX by_age ON Person (age)", "COMMIT");
  const std::vector<std::string> sound = {
      "SELECT p.name, p.employer.name FROM Person p WHERE p.age > 30 ORDER BY p.name",
      "SELECT COUNT(*), AVG(e.salary) FROM Employee e GROUP BY e.age HAVING COUNT(*) > 1",
      "SELECT p.friends.name FROM ONLY Person p WHERE p.name LIKE 'A%' AND p.age IN (1, 2)",
      "INSERT INTO Person (name, age) VALUES ('Ada', 36)",
      "UPDATE Person p SET p.age = p.age + 1 WHERE p.since < TIMESTAMP '2020-01-01 00:00:00'",
      "DELETE FROM Employee WHERE salary > 10.5",
      "SELECT c.name, CARDINALITY(c.staff) FROM ns.Company c WHERE c.founded < DATE '2000-01-01'",
  };
  for (const std::string& statement : sound) {
    ASSERT_TRUE(succeeded(client.TryParse(statement))) << statement << ": " << client.error();
  }
  // A copy, as the shared list is constant. The added names let an insertion give a reference that
  // resolves, such as `p.` in front of `friends`.
  std::vector<std::string> pieces = kSqlPieces;
  for (const char* name : {"p.", "Person", "ns.Company", "Employee", "employer", "friends"}) {
    pieces.emplace_back(name);
  }
  for_each_input("SQL against a schema", 2000, [&](uint64_t seed) {
    Mutator mutator(seed, pieces);
    std::string text =
        mutator.mutate(sound[mutator.below(sound.size())], sound[mutator.below(sound.size())]);
    // Drops what follows a NUL, which C text could not carry. When there is none, find gives npos
    // and the text stays whole.
    text = text.substr(0, text.find('\0'));
    if (failed(client.TryParse(text))) {
      EXPECT_FALSE(client.error().empty()) << "no message, seed " << seed;
    }
  });
  // Asks the same client that took all the damaged texts, so state left behind in its session
  // would show here.
  EXPECT_TRUE(succeeded(client.TryParse(sound[0]))) << client.error();
  expect_service(server);
}

// Takes the whole way from a file to rows in a class, where CsvData stops at the tokens.
TEST(Hostile, CsvImports) {
  TestServer server;
  {
    SqlClient schema(server.name());
    schema.Run(
        "CREATE CLASS Person (name VARCHAR(32), age INTEGER, since DATE, "
        "balance NUMERIC(10, 2), active BOOLEAN, seen TIMESTAMP, ratio DOUBLE, "
        "tags LIST(VARCHAR(8)), grace INTERVAL)",
        "COMMIT");
  }
  const std::vector<std::string> sound = {
      "name,age,since,balance,active,seen,ratio,tags,grace\n"
      "\"Ada\",36,2001-02-03,12.5N,TRUE,2001-02-03 04:05:06,0.5,a,30 00:00:00\n"
      "Ada,36,2001-02-03,12.5N,TRUE,2001-02-03 04:05:06,0.5,nullelt,30 00:00:00\n"
      "Grace,NULL,NULL,-3.25N,no,NULL,1e3,b,1 02:03:04\n",
      "age;name;ratio\r\n1;'Linus';1.5\r\n2;;\r\n\"open\n",
      "name\tactive\n\"tab\tinside\"\tyes\nx\tNULL\n",
  };
  const std::string file = server.installation().path("Person.csv");
  const auto import = [&](const std::string& text) {
    // The temporary stream closes at the end of the statement, so the import opens a complete
    // file. Truncation keeps the tail of a longer earlier input out of it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    char* report = RvDTSImportDataFile(nullptr, server.name().c_str(), nullptr, nullptr,
                                       file.c_str(), nullptr, "Person");
    // Copied before the buffer is freed. A null report becomes the empty string, which the loop
    // below treats as a failure.
    const std::string copy = report ? report : "";
    std::free(report);
    return copy;
  };
  // The first text has a header and three data rows, and all three must load. This shows that the
  // columns suit the class before any damage.
  EXPECT_THAT(import(sound[0]), testing::HasSubstr("Loaded Rows:            3"));
  for_each_input("CSV import", 300, [&](uint64_t seed) {
    Mutator mutator(seed, kCsvPieces);
    const std::string text =
        mutator.mutate(sound[mutator.below(sound.size())], sound[mutator.below(sound.size())]);
    // Rejected rows are fine, as long as the import says something about them.
    EXPECT_FALSE(import(text).empty()) << "no report, seed " << seed;
  });
  SqlClient reader(server.name());
  EXPECT_FALSE(reader.QueryStrings("SELECT COUNT(*) FROM Person").empty());
  expect_service(server);
}

TEST(Hostile, XmlImports) {
  TestServer server;
  {
    SqlClient schema(server.name());
    schema.Run("CREATE CLASS Company (name VARCHAR(32), logo BLOB, seen TIMESTAMP, spare INTEGER)",
               "CREATE CLASS Person (name VARCHAR(32), age LIST(INTEGER), note VARCHAR(32), "
               "employer REFERENCES (Company), friends REFERENCES LIST (Person))",
               "COMMIT");
  }
  // Nesting expresses the references: the inner Company becomes the employer and the inner Person
  // a friend. The types named in the attributes cover a list, an image and a timestamp.
  const std::string sound =
      "<?xml version=\"1.0\"?>\n<?rv_xml version=\"2\" container=\"yes\"?>\n<RvContainer>\n"
      "<Person><name>Ada &amp; Grace</name><age RvBasicType=\"RV_INTEGER_LIST\">1 2 3</age>"
      "<Company RvRelationship=\"employer\"><name>Initech</name>"
      "<logo RvBasicType=\"RV_IMAGE\">0A0B0C</logo>"
      "<seen RvBasicType=\"RV_TIMESTAMP\">2001-02-03 04:05:06</seen></Company>"
      "<Person RvRelationship=\"friends\"><name>Bob</name></Person></Person>\n"
      "<Company><name>Globex</name></Company>\n</RvContainer>\n";
  Client client(server.name());
  const auto import = [&](const std::string& text) {
    client.Begin();
    uint32_t parsed = 0, created = 0;
    const RvXMLSTS status =
        RvXMLImportXML(client, &parsed, &created, nullptr, nullptr, text.c_str(), 0);
    // Aborts after success and failure alike, so no input leaves objects to the next one and the
    // sound document can be imported again at the end.
    RvCtxAbortTransaction(client);
    return status;
  };
  ASSERT_EQ(import(sound), RVXML_SUCCESS) << RvXMLError();
  // The shared documents join the one made for this schema. They also name classes that it lacks,
  // such as Book, and so lead into other refusals.
  std::vector<std::string> documents = kXmlSeeds;
  documents.push_back(sound);
  for_each_input("XML import", 600, [&](uint64_t seed) {
    Mutator mutator(seed, kXmlPieces);
    std::string text = mutator.mutate(documents[mutator.below(documents.size())],
                                      documents[mutator.below(documents.size())]);
    import(text.substr(0, text.find('\0')));
  });
  // The same client imports the sound document once more, which fails if a damaged one left its
  // session or transaction unusable.
  EXPECT_EQ(import(sound), RVXML_SUCCESS) << RvXMLError();
  expect_service(server);
}

// Ends a server that the test started: a clean stop when it came online, else its exit status.
struct StartResult {
  bool online = false;
  // Callers take a negative value to mean that the process died, and any other as a proper exit.
  int status = 0;
  std::string output;
};

// Starts a server process on the datafile as it stands and waits until it has either exited or
// logged that it is online. Refusing a damaged file is therefore as good an outcome as coming up.
StartResult start_on(TestServer& server) {
  const std::string output = server.installation().path("damaged.out");
  std::filesystem::remove(output);
  const auto process = server.installation().spawn({"rvs", server.name(), "start"}, output);
  // The log also holds earlier starts, so the search begins at the entry of this process. The
  // comma closes the number: pid 12 does not match `process 123,`.
  const std::string mark = "process " + std::to_string(process->pid()) + ',';
  const auto is_online = [&] {
    const std::string text = server.log();
    // While the mark is missing, the inner find gives npos, and a search from there finds nothing,
    // so the server counts as not online yet.
    return text.find("server ONLINE", text.find(mark)) != std::string::npos;
  };
  StartResult result;
  EXPECT_TRUE(eventually([&] { return !process->running() || is_online(); }));
  result.online = process->running();
  if (result.online) process->signal(SIGTERM);
  // Waits for the end in both cases, so that the output read next is complete.
  result.status = process->wait();
  result.output = file_text(output);
  return result;
}

// Damages the file while no server runs on it, has the analyzer read it in several ways and, for
// some seeds, starts a server on it.
TEST(Hostile, DatafilePages) {
  TestServer server;
  {
    SqlClient schema(server.name(), DATA_DEFINITION);
    schema.Run(
        "CREATE CLASS Person (name STRING, age INTEGER NOT NULL, friends REFERENCES LIST (Person))",
        "CREATE INDEX by_age ON Person (age)", "COMMIT");
  }
  {
    SqlClient client(server.name());
    for (int i = 0; i < 40; ++i) {
      // Names grow from 1 to 1 + 39 * 7 = 274 characters, which gives the pages records of many
      // lengths.
      client.Run(sts_format("INSERT INTO Person (name, age) VALUES ('%s', %d)",
                            std::string(1 + i * 7, 'a' + i % 26), i));
    }
  }
  // The file is read after the stop, so `intact` is what the server left when it ended.
  server.stop();
  const std::string datafile = server.datafile_path();
  const std::string intact = file_text(datafile);
  ASSERT_FALSE(intact.empty());
  constexpr size_t kPage = 8192;
  const size_t pages = intact.size() / kPage;

  uint64_t starts = 0, online = 0;
  for_each_input("datafile", 24, [&](uint64_t seed) {
    Mutator mutator(seed);
    std::string damaged = intact;
    // The same page may be hit twice, and the second hit then works on the damaged page. The tail
    // for a splice comes from the intact file.
    for (uint64_t pages_hit = 1 + mutator.below(3); pages_hit > 0; --pages_hit) {
      const size_t page = mutator.below(pages);
      std::string changed = mutator.mutate(damaged.substr(page * kPage, kPage),
                                           intact.substr(mutator.below(pages) * kPage, kPage));
      changed.resize(kPage);  // a page keeps its place; the file may still be cut below
      damaged.replace(page * kPage, kPage, changed);
    }
    // One file in eight is also cut short, at any size from 0 to one byte below the full one,
    // mostly in the middle of a page.
    if (mutator.below(8) == 0) damaged.resize(mutator.below(damaged.size()));
    std::ofstream(datafile, std::ios::binary | std::ios::trunc) << damaged;

    const std::vector<std::vector<std::string>> readings = {{"info"},          {"analyze"},
                                                            {"analyze", "-S"}, {"analyze", "-T"},
                                                            {"analyze", "-P"}, {"analyze", "-O"}};
    for (const std::vector<std::string>& reading : readings) {
      std::vector<std::string> command = {"rv_datafile"};
      command.insert(command.end(), reading.begin(), reading.end());
      command.insert(command.end(), {"-f", datafile});
      const ProgramResult result = server.installation().run(command);
      // A positive status is accepted, since the analyzer may refuse a damaged file as long as it
      // does not die.
      EXPECT_GE(result.status, 0) << reading[0] << " died, seed " << seed;
      EXPECT_FALSE(reports_a_fault(result.output)) << reading[0] << ", seed " << seed << "\n"
                                                   << result.output;
    }
    // Six of the default 24 seeds. The start comes after the readings, so they see the damage
    // before a server has had the file open.
    if (seed % 4 == 0) {
      ++starts;
      const StartResult result = start_on(server);
      // Counted for the summary alone: a server that refuses the file passes as well.
      online += result.online;
      EXPECT_GE(result.status, 0) << "the server died, seed " << seed << "\n" << result.output;
      EXPECT_FALSE(reports_a_fault(result.output)) << "seed " << seed << "\n" << result.output;
    }
  });
  std::printf("hostile: datafile: %llu server starts, %llu came online\n",
              static_cast<unsigned long long>(starts), static_cast<unsigned long long>(online));
  // Puts the original bytes back, so the last start has to succeed and shows that the installation
  // around the datafile still works.
  std::ofstream(datafile, std::ios::binary | std::ios::trunc) << intact;
  server.start();
  expect_service(server);
}

}  // namespace
}  // namespace rv::test
