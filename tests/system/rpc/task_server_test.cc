// The task server in this process, with a surface made for the purpose, behind a real monitor.

#include "server/runtime/task_server.h"

#include <gmock/gmock.h>

#include <future>
#include <numeric>
#include <thread>

#include "rpc/transport/handshake.h"
#include "rpc/transport/link.h"
#include "rpc/transport/message.h"
#include "server/runtime/event.h"
#include "support/server.h"
#include "support/statuses.h"
#include "system/rpc/raw_peer.h"

namespace rv::test {
namespace {

using namespace std::chrono_literals;

// Each declaration makes a `_ctx` object that both ends use: ArithmeticSurface registers handlers
// under it, and the tests call it, queue it or take its signature() to encode requests by hand.
RV_RPC_CALL(add_up, kRead, std::span<const uint32_t> terms, Out<uint32_t> sum);
RV_RPC_CALL(echo, kRead, Bytes in, OutBuffer<uint8_t>& out);
RV_RPC_CALL(raise_under_lock, kRead, sts_status status, OutBuffer<uint8_t>& before_raise);
RV_RPC_CALL(meet, kRead);
RV_RPC_CALL(sleep_until_hangup, kRead);
RV_RPC_CALL(leave, kRead);
RV_RPC_CALL(wait_for_a_disconnect, kRead);
// No handler is registered for this one, so a call to it comes back with NOSUCHFUNC.
RV_RPC_CALL(unheard_of, kRead);

// Both the number of clients in the crowd test and the count that `meeting` is built with, so the
// two cannot drift apart.
constexpr int kCrowd = 200;

// The surface under test. Besides plain calls it has handlers that block at a known point, and the
// flags, events and counter below let the test's thread see a handler get there and let it go on.
// Handlers run on the server's threads, hence the atomics.
struct ArithmeticSurface : RPC_SURFACE {
  // The cast is unchecked; it holds because the handlers that use it are registered on this
  // surface alone.
  static ArithmeticSurface& of(RPC_CALL_CONTEXT& call) {
    return static_cast<ArithmeticSurface&>(call.surface);
  }

  explicit ArithmeticSurface(RPC_TASK_SERVER& server) : RPC_SURFACE("Arithmetic"), server(server) {
    rpc_register_function(*this, add_up_ctx, [](auto&, auto terms, auto sum) {
      *sum = std::accumulate(terms.begin(), terms.end(), 0u);
      return sts::OK;
    });
    rpc_register_function(*this, echo_ctx, [](auto&, Bytes in, auto& out) {
      // The bytes go into the room first, and resize() then says how many of them count as the
      // answer.
      store_bytes(out.room(), 0, in);
      out.resize(in.size());
      return sts::OK;
    });
    // The return type is spelled out because the body has no return statement, and the lambda's
    // type would be deduced as void.
    rpc_register_function(*this, raise_under_lock_ctx,
                          [](auto& call, sts_status status, auto& out) -> sts_status {
                            std::scoped_lock lock(of(call).mutex);
                            out.push_back(1);
                            // Raised with the mutex held and one byte already in `out`: the test
                            // looks for that byte at the client and for a free mutex afterwards.
                            sts_raise(status);
                          });
    rpc_register_function(*this, meet_ctx, [](auto& call) {
      // Holds each caller until kCrowd of them are here, so the calls can return only if the
      // server runs all of them at the same time.
      of(call).meeting.trigger_and_wait();
      return sts::OK;
    });
    rpc_register_function(*this, sleep_until_hangup_ctx, [](auto& call) {
      // Set before the loop, so a test that sees it knows the handler is running and can then cut
      // the link. The loop looks at the port every 100 ms, so the handler may outlast its link by
      // about that long.
      of(call).asleep = true;
      while (!call.connection.port.disconnected) rvx_thread_sleep(100ms);
      return sts::OK;
    });
    rpc_register_function(*this, wait_for_a_disconnect_ctx, [](auto& call) {
      of(call).waiting = true;
      of(call).disconnected.wait();
      return sts::OK;
    });
    rpc_register_function(*this, leave_ctx, [](auto& call) {
      ArithmeticSurface& self = of(call);
      // The callback blocks until a test triggers `may_answer`, which delays the answer of this
      // call. `self` names the surface and not a local object, so the reference stays good after
      // the handler has returned.
      self.server.leave_after_call(call.connection, [&self] { self.may_answer.wait(); });
      return sts::OK;
    });
  }

  // Counts before it triggers, so a handler woken by `disconnected` already finds the new number
  // in `disconnects`.
  void disconnect(RPC_CALL_CONTEXT&) override {
    ++disconnects;
    disconnected.trigger();
  }

  RPC_TASK_SERVER& server;
  std::mutex mutex;
  RVX_EVENT meeting{"meeting", kCrowd};
  RVX_EVENT may_answer{"may_answer", 1};
  RVX_EVENT disconnected{"disconnected", 1};
  // Tests that need more than one sleeping call take this with exchange(false), so that the next
  // round waits for its own handler and not for the mark of the last.
  std::atomic<bool> asleep = false;
  std::atomic<bool> waiting = false;
  std::atomic<int> disconnects = 0;
};

// Runs the server inside the test process, so the tests can compare what a client sees with the
// surface's state and the server's counters. The order of the members matters: the server takes
// its monitor port from the installation, and the surface keeps a reference to the server.
class TaskServer : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OK(server_->announce());
    server_->add_surface(surface_);
    ASSERT_OK(server_->start());
  }
  // Members are destroyed in reverse order, so the surface would go before the server it was added
  // to. Ending the server here, which is what the optional is for, keeps the surface alive until
  // no handler can need it.
  void TearDown() override { server_.reset(); }

  // The names differ in case from "sums" and "Arithmetic", with which the server and the surface
  // are made, so each connect through this also needs names to match whatever their case.
  ConnectRequest request() const { return {.database = "SUMS", .surface = "arithmetic"}; }

  // A failure is recorded but does not stop the test, which then goes on with an empty pointer.
  ConnectionPtr connect() {
    ConnectionPtr connection;
    EXPECT_OK(rvs_connect(request(), connection));
    return connection;
  }

  // Shows that a connection still works, by a call with a known answer, 1 + 2 + 3 = 6. With a
  // `cell`, the number learned for add_up is kept there for later calls; without one, nothing is
  // remembered.
  void expect_service(rvs_connection* connection, rvs_rpc_fncache* cell = nullptr) {
    const uint32_t terms[] = {1, 2, 3};
    uint32_t sum = 0;
    EXPECT_OK(add_up_ctx(connection, cell, terms, &sum));
    EXPECT_EQ(sum, 6u);
  }

  // Goes straight to the server's port and yields a bare link, on which a test can send bytes that
  // the client library would not.
  Link logged_in_link(const char* database = "sums", sts_status expected = sts::OK) {
    return test::logged_in_link(server_->port(), database, "arithmetic", expected);
  }

  Installation installation_;
  std::optional<RPC_TASK_SERVER> server_{
      TaskServerSettings{.database = "sums", .portmon_port = installation_.portmon_port()}};
  ArithmeticSurface surface_{*server_};
};

TEST_F(TaskServer, IsCalledByNameAndThenByNumberOverBothFamilies) {
  for (const char* host : {"", "127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    rvs_connection* opened = nullptr;
    // Starts at 1, so that the 0 expected below must have been written by the connect.
    uint32_t result = 1;
    ASSERT_OK(rvs_connect(&opened, host, "sums", nullptr, nullptr, "arithmetic", &result));
    // Takes ownership of the raw pointer, so the connection is closed at the end of each round,
    // even when an assertion fails.
    const ConnectionPtr connection(opened);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(rvs_connection_message_size(opened), kRpcDefaultMessageSize);
    server_->for_each_connection([&](RPC_TASK& task) {
      EXPECT_EQ(task.number, rvs_connection_number(opened));
      // An empty host has to arrive over the IPv4 loopback address; the other two arrive from the
      // address they name.
      EXPECT_EQ(task.port.address, *host ? host : "127.0.0.1");
      EXPECT_TRUE(task.port.is_local);
    });

    // Zero stands for a number not yet known: the first call goes by name and leaves 1, the number
    // of add_up on this surface, in the cell.
    rvs_rpc_fncache cell = 0;
    expect_service(opened, &cell);
    EXPECT_EQ(cell, 1u);
    // Only the number is sent now: under any name it reaches the same function.
    constexpr RpcCall<sts_status(std::span<const uint32_t>, Out<uint32_t>)> alias("alias",
                                                                                  RpcAccess::kRead);
    uint32_t sum;
    EXPECT_OK(alias(opened, &cell, {}, &sum));
    // Without a cell the name itself is sent, and the surface has no such function. The refusal
    // does not cost the connection, as the next call shows.
    EXPECT_STATUS(unheard_of_ctx(opened), sts::rpc::NOSUCHFUNC);
    expect_service(opened);
  }
}

TEST_F(TaskServer, SaysWhyAConnectFails) {
  using Change = void (*)(ConnectRequest&);
  // Each row spoils one thing in a request that would otherwise succeed. Where the user name and
  // the password are both 32 characters long, the expected error is the user name's, so that
  // length is judged first.
  const std::pair<Change, sts_status> cases[] = {
      {[](auto& r) { r.database = std::string(32, 'a'); }, sts::rvs::DBNAMETOOLONG},
      {[](auto& r) { r.database = "1st"; }, sts::rvs::INVDATABASENAME},
      {[](auto& r) { r.database = "other"; }, sts::rvs::NOSUCHSERVER},
      {[](auto& r) { r.host = "no such host"; }, sts::rvs::NOSUCHNODE},
      {[](auto& r) { r.portmon_port = 1; }, sts::rvs::PMCONFAILED},
      {[](auto& r) { r.surface = "geometry"; }, sts::rvs::NOSUCHSURFACE},
      {[](auto& r) { r.user = "ann"; }, sts::rvs::INVPASSWD},
      {[](auto& r) { r.password = "secret"; }, sts::rvs::INVPASSWD},
      {[](auto& r) { r.user = r.password = std::string(32, 'a'); }, sts::rvs::INVUSERNAMELEN},
      {[](auto& r) { r.user = "ann", r.password = std::string(32, 'a'); }, sts::rvs::INVPASSWDLEN},
      {[](auto& r) { r.mode = 4; }, sts::rvs::INVPRIORITY},
  };
  ConnectionPtr connection;
  for (const auto& [change, expected] : cases) {
    ConnectRequest changed = request();
    change(changed);
    EXPECT_STATUS(rvs_connect(changed, connection), expected);
    // The same pointer serves all rows, so this also checks that a failed connect leaves nothing
    // in it.
    EXPECT_FALSE(connection);
  }
  // No monitor is asked here, so the refusal comes from the server itself, which has to check the
  // database name too.
  logged_in_link("another", sts::rvs::NOSUCHSERVER);
  {
    // The block ends the variable's life before the connects below, which need the monitor's real
    // address again.
    const ScopedVariable address("RAVONEL_PORTMON_ADDR", "local-1");
    EXPECT_STATUS(rvs_connect(request(), connection), sts::rvs::NOPMADDR);
  }
  server_->disable_connects();
  EXPECT_STATUS(rvs_connect(request(), connection), sts::rvs::CONNECTREJECT);
  server_->enable_connects();
  expect_service(connect().get());
}

TEST_F(TaskServer, CarriesTheLargestMessageBothWays) {
  const ConnectionPtr connection = connect();
  ByteVector sent(kRpcMaxMessageSize);
  // Marks one byte in every 4093 with the low byte of its own offset: 0, then 253 at 4093, then
  // 250 at 8186. Neighbouring marks differ, so bytes that arrive shifted or swapped are noticed
  // without filling the whole buffer.
  for (size_t i = 0; i < sent.size(); i += 4093) sent[i] = static_cast<uint8_t>(i);
  ByteVector received(sent.size());
  OutBuffer<uint8_t> room(received);
  ASSERT_OK(echo_ctx(connection.get(), sent, room));
  EXPECT_TRUE(received == sent);

  // Twice the limit has to fail with a status and leave the connection usable, as the call after
  // it shows.
  sent.resize(2 * sent.size());
  EXPECT_STATUS(echo_ctx(connection.get(), sent, room), sts::rpc::MSGTOOBIG);
  expect_service(connection.get());
}

TEST_F(TaskServer, ARaiseReachesTheClientWithTheResultsSoFarAndLeaksNoLock) {
  const ConnectionPtr connection = connect();
  uint8_t room[4];
  OutBuffer<uint8_t> results(room);
  EXPECT_STATUS(raise_under_lock_ctx(connection.get(), sts::rvs::INVBAG, results),
                sts::rvs::INVBAG);
  EXPECT_EQ(results.size(), 1u);
  // The handler ran on a thread of the server, so trying the lock from here tells whether that
  // thread still holds it.
  EXPECT_TRUE(std::unique_lock(surface_.mutex, std::try_to_lock).owns_lock());
  // A null result pointer is likewise answered with a status, and the connection lives on.
  EXPECT_STATUS(add_up_ctx(connection.get(), {}, nullptr), sts::rvs::NULLPTR);
  expect_service(connection.get());
}

TEST_F(TaskServer, HangsUpOnBrokenPeersAndServesTheOthers) {
  const ConnectionPtr honest = connect();
  const Socket silent = dial(server_->port());
  const Link stalled = logged_in_link();
  // Promises 16 MiB and sends none of it. This link and the silent socket stay open for the whole
  // test, so the server has to serve the others while it waits for these two.
  stalled.socket().send(bytes_of(net_frame{net_frame::kMagic, 1 << 24}));

  // Serves as the terms and as the place for the sum; no reply is decoded into it.
  uint32_t terms[4]{};
  const rvs_rpc_arg args[] = {{4, terms}, {1, terms}};
  ByteVector good;
  rpc_encode_request(good, add_up_ctx.signature(), 1, args);
  // Each pair overwrites one 32-bit word at a byte offset of a good request. The request goes by
  // number and carries no name, so the argument slots start at 16: {8, 1000} replaces function
  // number 1, and {16, 5} claims five terms where four are sent.
  const std::pair<size_t, uint32_t> damages[] = {{0, 0xBAD}, {4, 0xFFFFFFFF},  {8, 1000}, {12, 31},
                                                 {16, 5},    {16, 0xFFFFFFFF}, {24, 2}};
  for (const auto& [offset, word] : damages) {
    ByteVector message = good;
    store(message, offset, word);
    // The server has to close the link after each damaged message, so every one needs a link of
    // its own.
    const Link link = logged_in_link();
    link.send(message);
    EXPECT_TRUE(is_hung_up_on(link.socket())) << offset << ": " << word;
  }
  expect_broken_frames_hung_up_on(
      server_->port(), [this] { return logged_in_link(); }, good);

  expect_service(honest.get());
  expect_service(connect().get());
}

// Requests sent together are answered in order, all of them together, and even when the last one
// ends the link: the calls before it have run.
TEST_F(TaskServer, AnswersRequestsSentTogetherInOrderBeforeALinkEnds) {
  constexpr uint32_t kRequests = 5;
  uint32_t terms[kRequests][2];
  uint32_t sums[kRequests] = {};
  ByteVector request;
  for (const bool ends_broken : {false, true}) {
    ByteVector frames;
    for (uint32_t i = 0; i < kRequests; ++i) {
      // Request i adds i and 100 * i, so its sum is 101 * i, such as 303 for i = 3. All sums
      // differ, and an answer out of order shows.
      terms[i][0] = i;
      terms[i][1] = 100 * i;
      const rvs_rpc_arg args[] = {{2, terms[i]}, {1, &sums[i]}};
      ASSERT_TRUE(rpc_encode_request(request, add_up_ctx.signature(), 0, args));
      append_frame(frames, request);
    }
    // The frame itself is well formed; it is the four-byte message inside that no server can take
    // as a request.
    if (ends_broken) append_frame(frames, bytes_of(uint32_t{0xBAD}));
    Link link = logged_in_link();
    ASSERT_TRUE(link.send_frames(frames));
    for (uint32_t i = 0; i < kRequests; ++i) {
      const auto reply = link.receive(kHandshakeMessageLimit, deadline_in(kPatience));
      ASSERT_TRUE(reply) << ends_broken << " " << i;
      // Decoding writes the sum through these pointers, so they must describe the same arguments
      // as when the request was encoded.
      const rvs_rpc_arg args[] = {{2, terms[i]}, {1, &sums[i]}};
      const std::optional<RpcOutcome> outcome =
          rpc_decode_reply(*reply, add_up_ctx.signature(), args);
      ASSERT_TRUE(outcome);
      EXPECT_OK(outcome->status);
      EXPECT_EQ(sums[i], 101 * i);
      // One send carried them all, so the first receive brought the others too.
      if (i + 1 < kRequests) {
        EXPECT_TRUE(link.holds_next_message()) << i;
      }
    }
    if (ends_broken) {
      EXPECT_TRUE(is_hung_up_on(link.socket()));
    } else {
      EXPECT_FALSE(link.holds_next_message());
    }
  }
}

// The answers held for one send go out before the call that ends the connection waits to answer.
TEST_F(TaskServer, AnswersTheCallsBeforeTheLastOneWhileItWaits) {
  Link link = logged_in_link();
  uint32_t terms[] = {2, 3};
  uint32_t sum = 0;
  const rvs_rpc_arg sum_args[] = {{2, terms}, {1, &sum}};
  ByteVector request;
  ByteVector frames;
  ASSERT_TRUE(rpc_encode_request(request, add_up_ctx.signature(), 0, sum_args));
  append_frame(frames, request);
  ASSERT_TRUE(rpc_encode_request(request, leave_ctx.signature(), 0, {}));
  append_frame(frames, request);
  ASSERT_TRUE(link.send_frames(frames));

  // The handler of leave cannot be answered yet, since nothing has triggered `may_answer`. If the
  // first answer were held back for the second, this would run into the deadline.
  const auto reply = link.receive(kHandshakeMessageLimit, deadline_in(kPatience));
  ASSERT_TRUE(reply);
  ASSERT_TRUE(rpc_decode_reply(*reply, add_up_ctx.signature(), sum_args));
  EXPECT_EQ(sum, 5u);
  // The connection is already taken down on the surface while its last answer is still owed; only
  // the trigger below lets that answer out.
  ASSERT_TRUE(eventually([&] { return surface_.disconnects == 1; }));
  surface_.may_answer.trigger();
  const auto last = link.receive(kHandshakeMessageLimit, deadline_in(kPatience));
  ASSERT_TRUE(last);
  EXPECT_OK(rpc_decode_reply(*last, leave_ctx.signature(), {}).value().status);
}

// Calls sent ahead keep their answers apart from those of the calls after them, even failed ones.
TEST_F(TaskServer, TakesTheAnswersOfCallsSentAheadInTheirOrder) {
  ConnectionPtr connection = connect();
  const uint32_t terms[] = {1, 2};
  uint32_t ahead_sum = 0;
  const uint8_t text[] = {'a', 'b', 'c'};
  ByteVector room(8);
  OutBuffer<uint8_t> echoed(room);
  rvs_rpc_fncache cell = 0;
  // A queued call keeps the places for its results, so the sum, the buffer and the cell have to
  // outlive the reading of its answer.
  RpcQueuedCall sum_call = add_up_ctx.queue(&cell, terms, &ahead_sum);
  RpcQueuedCall echo_call = echo_ctx.queue(nullptr, text, echoed);
  ASSERT_OK(rvs_rpc_send_call(connection.get(), sum_call));
  ASSERT_OK(rvs_rpc_send_unawaited_call(connection.get(), unheard_of_ctx.queue(nullptr)));
  ASSERT_OK(rvs_rpc_send_call(connection.get(), echo_call));
  ASSERT_OK(rvs_rpc_send_unawaited_call(connection.get(), unheard_of_ctx.queue(nullptr)));
  // The answers may have arrived by now, but results are written only when the client reads them,
  // which no call has done yet.
  EXPECT_EQ(ahead_sum, 0u);

  // The next call reads the answers ahead of its own, which is its own whatever theirs were.
  expect_service(connection.get());
  EXPECT_EQ(ahead_sum, 3u);
  EXPECT_EQ(cell, 1u);
  // Both answers were read during the call above, so these return the outcomes kept in the queued
  // calls.
  EXPECT_OK(rvs_rpc_await_call(connection.get(), sum_call));
  EXPECT_OK(rvs_rpc_await_call(connection.get(), echo_call));
  EXPECT_THAT(echoed.filled(), testing::ElementsAreArray(text));

  // Awaited alone, a call takes only the answers before its own.
  ahead_sum = 0;
  sum_call = add_up_ctx.queue(&cell, terms, &ahead_sum);
  ASSERT_OK(rvs_rpc_send_unawaited_call(connection.get(), unheard_of_ctx.queue(nullptr)));
  ASSERT_OK(rvs_rpc_send_call(connection.get(), sum_call));
  // Its answer lies behind that of `sum_call` and is still unread after the await; the last call
  // of the test has to get past it.
  ASSERT_OK(rvs_rpc_send_unawaited_call(connection.get(), unheard_of_ctx.queue(nullptr)));
  EXPECT_OK(rvs_rpc_await_call(connection.get(), sum_call));
  EXPECT_EQ(ahead_sum, 3u);
  expect_service(connection.get(), &cell);
}

// A call sent ahead over a link that is lost learns so, and so does the call after it.
TEST_F(TaskServer, ACallSentAheadOverALostLinkIsToldSo) {
  ConnectionPtr connection = connect();
  const uint32_t terms[] = {1, 2};
  uint32_t sum = 0;
  RpcQueuedCall sleeper = sleep_until_hangup_ctx.queue(nullptr);
  RpcQueuedCall ahead = add_up_ctx.queue(nullptr, terms, &sum);
  ASSERT_OK(rvs_rpc_send_call(connection.get(), sleeper));
  ASSERT_OK(rvs_rpc_send_call(connection.get(), ahead));
  // With the sleeper holding the connection's handler, the call behind it cannot have been
  // answered when the link breaks.
  ASSERT_TRUE(eventually([&] { return surface_.asleep.load(); }));
  rvs_connection_break(connection.get());
  EXPECT_STATUS(rvs_rpc_await_call(connection.get(), ahead), sts::rvs::DISCONNECT);
  EXPECT_EQ(sum, 0u);
  EXPECT_STATUS(add_up_ctx(connection.get(), terms, &sum), sts::rvs::DISCONNECT);
  // Nobody awaited the sleeper; losing the link settles every call still owed an answer, not just
  // the awaited one.
  EXPECT_STATUS(sleeper.status, sts::rvs::DISCONNECT);
  EXPECT_STATUS(rvs_rpc_send_call(connection.get(), ahead), sts::rvs::DISCONNECT);
}

// A call that waits for its answer reads those of the calls sent ahead before it goes out: a large
// answer still to be read and a large request would otherwise block the two ends on full sockets.
TEST_F(TaskServer, ALargeCallBehindALargeAnswerSentAheadGoesThrough) {
  const ConnectionPtr connection = connect();
  ByteVector sent(kRpcMaxMessageSize);
  for (size_t i = 0; i < sent.size(); i += 4093) sent[i] = static_cast<uint8_t>(i);
  ByteVector ahead_room(sent.size()), room(sent.size());
  OutBuffer<uint8_t> ahead_out(ahead_room), out(room);
  RpcQueuedCall ahead = echo_ctx.queue(nullptr, sent, ahead_out);
  ASSERT_OK(rvs_rpc_send_call(connection.get(), ahead));

  // Should the ends block each other, the link is broken at last, and the calls fail.
  std::promise<void> finished;
  // The future is taken here, on the test's own thread, before the new one starts.
  std::thread breaker([&, done = finished.get_future()] {
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
      rvs_connection_break(connection.get());
  });
  // The status is only kept for now: an assertion that returned before join() would destroy a
  // running std::thread, which ends the process.
  const sts_status status = echo_ctx(connection.get(), sent, out);
  // Wakes the breaker at once; without it, join() would wait out the 60 seconds and the link would
  // be broken after all.
  finished.set_value();
  breaker.join();
  EXPECT_OK(status);
  EXPECT_OK(rvs_rpc_await_call(connection.get(), ahead));
  EXPECT_TRUE(ahead_room == sent);
  EXPECT_TRUE(room == sent);
}

TEST_F(TaskServer, RefusesAnotherVersionOfTheProtocol) {
  Link link(dial(server_->port()));
  // The block is otherwise the default one that logged_in_link gets accepted, so the version alone
  // causes the refusal. The server first answers with the reason and then hangs up.
  link.send(bytes_of(rvs_connect_block{.major_version = 8}));
  EXPECT_STATUS(load<rvs_connect_block>(link.receive(kHandshakeMessageLimit).value()).status,
                sts::rvs::INCOMPVERSION);
  EXPECT_TRUE(is_hung_up_on(link.socket()));
}

TEST_F(TaskServer, ServesACrowdAtOnce) {
  {
    // A jthread joins when destroyed, so at the end of this block every client is done and the
    // counters below are final.
    std::vector<std::jthread> clients;
    for (int i = 0; i < kCrowd; ++i) {
      clients.emplace_back([this] {
        const ConnectionPtr connection = connect();
        EXPECT_OK(meet_ctx(connection.get()));
        expect_service(connection.get());
      });
    }
  }
  const TaskServerCounters counters = server_->counters();
  EXPECT_EQ(counters.logins, kCrowd);
  EXPECT_EQ(counters.open_connections, 0u);
  // Each client makes two calls, meet and add_up, so 200 clients make 400; logins are counted
  // apart.
  EXPECT_EQ(counters.calls, 2u * kCrowd);
}

TEST_F(TaskServer, AWaitingHandlerLearnsThatItsLinkHasEnded) {
  // The link is ended once from the client's side and once by the server's kill(). The caller sees
  // the same status either way, but only the second adds to `killed`.
  for (const bool by_operator : {false, true}) {
    const ConnectionPtr connection = connect();
    auto call = std::async([&] { return sleep_until_hangup_ctx(connection.get()); });
    ASSERT_TRUE(eventually([&] { return surface_.asleep.exchange(false); }));
    if (by_operator) {
      server_->for_each_connection([&](RPC_TASK& task) { server_->kill(task); });
    } else {
      rvs_connection_break(connection.get());
    }
    EXPECT_STATUS(call.get(), sts::rvs::DISCONNECT);
    // The next round kills every connection it finds, so this one has to be gone first, or the
    // count of one below would not hold.
    EXPECT_TRUE(eventually([&] { return server_->counters().open_connections == 0; }));
  }
  EXPECT_EQ(surface_.disconnects, 2);
  EXPECT_EQ(server_->counters().killed, 1u);
}

// What a call did once its link began to close stays unanswered, however it ends.
TEST_F(TaskServer, ALinkThatIsClosingGetsNoAnswer) {
  Link link = logged_in_link();
  ByteVector request;
  ASSERT_TRUE(rpc_encode_request(request, sleep_until_hangup_ctx.signature(), 0, {}));
  link.send(request);
  ASSERT_TRUE(eventually([&] { return surface_.asleep.exchange(false); }));
  // Closes only the sending half, so the client could still receive an answer if the server sent
  // one.
  link.socket().stop_sending();
  EXPECT_FALSE(link.receive(kHandshakeMessageLimit, deadline_in(kPatience)));
  // Tells a link that the server closed from a receive that merely ran out of time.
  EXPECT_EQ(link.failure(), Link::Failure::kClosed);
  EXPECT_TRUE(is_hung_up_on(link.socket()));
  EXPECT_TRUE(eventually([&] { return surface_.disconnects == 1; }));
}

// Ending one connection ends its transactions, which may let a call of another succeed.
TEST_F(TaskServer, ConnectionsKilledTogetherAreAnsweredNoMore) {
  const ConnectionPtr first = connect();
  const ConnectionPtr second = connect();
  auto call = std::async([&] { return wait_for_a_disconnect_ctx(second.get()); });
  ASSERT_TRUE(eventually([&] { return surface_.waiting.load(); }));
  // The second connection's handler waits for any disconnect, so the end of the first would let it
  // return OK. Its caller must still get DISCONNECT, even with the pause between the two kills.
  server_->for_each_connection([&](RPC_TASK& task) {
    server_->kill(task);
    // Time for the first to leave, were its link closed at once.
    if (task.number == rvs_connection_number(first.get())) std::this_thread::sleep_for(100ms);
  });
  EXPECT_STATUS(call.get(), sts::rvs::DISCONNECT);
  EXPECT_TRUE(eventually([&] { return surface_.disconnects == 2; }));
}

TEST_F(TaskServer, TheConnectionThatAsksForTheEndIsAnsweredAfterIt) {
  const ConnectionPtr bystander = connect();
  const ConnectionPtr asker = connect();
  auto call = std::async([&] { return leave_ctx(asker.get()); });
  ASSERT_TRUE(eventually([&] { return surface_.disconnects == 1; }));
  server_->end_connections();
  // Checked without waiting: end_connections() has to return only after the bystander's disconnect
  // has run too.
  EXPECT_EQ(surface_.disconnects, 2);
  EXPECT_STATUS(meet_ctx(bystander.get()), sts::rvs::DISCONNECT);
  // The asker's call is still pending after all connections have ended, held by `may_answer`
  // alone; a wait of zero just looks at its state.
  EXPECT_EQ(call.wait_for(0s), std::future_status::timeout);
  surface_.may_answer.trigger();
  EXPECT_OK(call.get());
}

}  // namespace
}  // namespace rv::test
