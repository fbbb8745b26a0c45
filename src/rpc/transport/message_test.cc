/*
 * Encodes probe calls, decodes them as the server would, and checks what comes back, all in memory
 * without a connection. ProbeCall holds the caller's variables and an argument array that points
 * at them, so rpc_decode_reply writes its results straight into the fields that the tests compare.
 * The decoded arguments can point into the message, so each test keeps its ByteVector alive for as
 * long as it uses the request.
 */
#include "rpc/transport/message.h"

#include <gmock/gmock.h>

#include <random>

#include "rpc/connection.h"

namespace rv {
namespace {

using testing::ElementsAre;

// One argument of every kind.
RV_RPC_CALL(probe, kRead, int32_t value, const uint64_t* record, std::span<const uint16_t> array,
            std::string_view text, Out<uint32_t> result, InOut<uint32_t> counter,
            std::span<uint32_t> both_ways, OutBuffer<uint32_t>& batch);

// Not to be copied: the pointers in a copy's `args` would still lead to the first object's fields.
struct ProbeCall {
  uint64_t record = 7;
  std::array<uint16_t, 3> array{1, 2, 3};
  uint32_t result = 99;
  uint32_t counter = 5;
  std::array<uint32_t, 2> both_ways{10, 20};
  std::array<uint32_t, 1000> room{};
  OutBuffer<uint32_t> batch{room};
  // Declared last because it takes the addresses and sizes of the fields above, and `batch` must
  // already be built. The tests pick entries by position: 4 is `result`, 7 is `batch`.
  std::array<rvs_rpc_arg, 8> args{RpcArgument<int32_t>::erase(-1),
                                  {1, &record},
                                  {array.size(), array.data()},
                                  RpcArgument<std::string_view>::erase("hello"),
                                  {1, &result},
                                  {1, &counter},
                                  {both_ways.size(), both_ways.data()},
                                  batch.as_argument()};

  ByteVector request(uint32_t number = 0) const {
    ByteVector message;
    EXPECT_TRUE(rpc_encode_request(message, probe_ctx.signature(), number, args));
    return message;
  }
};

bool decode(RpcRequest& request, ByteVector& message) {
  return request.decode_header(message) && request.decode_arguments(probe_ctx.signature());
}

TEST(RpcMessage, CarriesEveryKindThereAndOnlyWhatIsFilledBack) {
  ProbeCall call;
  ByteVector message = call.request();
  RpcRequest request;
  ASSERT_TRUE(decode(request, message));
  EXPECT_EQ(request.name(), "probe");

  const rvs_rpc_arg* args = request.arguments();
  EXPECT_EQ(RpcArgument<int32_t>::rebuild(args[0]), -1);
  EXPECT_EQ(*RpcArgument<const uint64_t*>::rebuild(args[1]), 7u);
  EXPECT_THAT(RpcArgument<std::span<const uint16_t>>::rebuild(args[2]), ElementsAre(1, 2, 3));
  EXPECT_EQ(RpcArgument<std::string_view>::rebuild(args[3]), "hello");
  // The caller's 99 must not show up here: a pure result starts as zeroed room on the server.
  EXPECT_EQ(std::exchange(*RpcArgument<Out<uint32_t>>::rebuild(args[4]), 42), 0u);
  ++*RpcArgument<InOut<uint32_t>>::rebuild(args[5]);
  RpcArgument<std::span<uint32_t>>::rebuild(args[6])[1] += 1;
  static_cast<OutBuffer<uint32_t>&>(RpcArgument<OutBuffer<uint32_t>&>::rebuild(args[7]))
      .push_back(8);

  ByteVector reply;
  // ENDOFSTREAM is the function's own status. `error` stays OK, so the results are still sent.
  request.encode_reply(reply, {.status = sts::rvs::ENDOFSTREAM, .number = 3});
  // The caller's buffer has room for 1000 elements, or 4000 bytes, so this holds only if the one
  // filled element travels.
  EXPECT_LT(reply.size(), 100u);
  const std::optional<RpcOutcome> outcome =
      rpc_decode_reply(reply, probe_ctx.signature(), call.args);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->status, sts::rvs::ENDOFSTREAM);
  EXPECT_EQ(outcome->number, 3u);
  EXPECT_EQ(call.result, 42u);
  EXPECT_EQ(call.counter, 6u);
  EXPECT_THAT(call.both_ways, ElementsAre(10, 21));
  EXPECT_THAT(call.batch.filled(), ElementsAre(8));
}

TEST(RpcMessage, NullAndEmptyStayApart) {
  ProbeCall call;
  // The counts stay at 1, 1 and 2, and a null must arrive as null all the same; entry 6 even loses
  // its count of 2.
  call.args[1].data = call.args[4].data = call.args[6].data = nullptr;
  call.args[2].value = call.args[7].value = 0;
  ByteVector message = call.request(1);
  RpcRequest request;
  ASSERT_TRUE(decode(request, message));
  for (const size_t null : {1, 4, 6}) EXPECT_EQ(request.arguments()[null].data, nullptr);
  EXPECT_EQ(request.arguments()[6].value, 0u);
  for (const size_t empty : {2, 7}) EXPECT_NE(request.arguments()[empty].data, nullptr);
}

TEST(RpcMessage, RefusesToAskForMoreThanAMessageHolds) {
  ProbeCall call;
  ByteVector message;
  // Only the count grows and `room` does not, so the encoder must judge the reply by the count
  // without touching the buffer.
  call.args[7].value = kRpcMaxMessageSize / sizeof(uint32_t);
  EXPECT_TRUE(rpc_encode_request(message, probe_ctx.signature(), 1, call.args));
  call.args[7].value *= 2;
  EXPECT_FALSE(rpc_encode_request(message, probe_ctx.signature(), 1, call.args));
}

TEST(RpcMessage, RefusesEveryTruncatedRequest) {
  const ByteVector whole = ProbeCall().request();
  for (size_t length = 0; length < whole.size(); ++length) {
    ByteVector message(whole.begin(), whole.begin() + length);
    RpcRequest request;
    EXPECT_FALSE(decode(request, message)) << length;
  }
}

TEST(RpcMessage, ADamagedRequestNeverCountsMoreThanItBrings) {
  const ByteVector whole = ProbeCall().request(1);
  const std::span<const RpcShape> shapes = probe_ctx.signature().shapes;
  // A fixed seed repeats the same damage in each run.
  std::mt19937 random(1);
  RpcRequest request;
  for (int round = 0; round < 20000; ++round) {
    ByteVector message = whole;
    // Flips one to three bits, as `round % 3` is 0, 1 or 2.
    for (int i = 0; i <= round % 3; ++i) message[random() % message.size()] ^= 1 << random() % 8;
    // Damage may also hit a plain value and leave a request that decodes; the bounds are checked
    // for those.
    if (!decode(request, message)) continue;
    for (size_t i = 0; i < shapes.size(); ++i) {
      const rvs_rpc_arg& arg = request.arguments()[i];
      // Pure results are left out because their room belongs to the request, not to the message.
      if (shapes[i].mode == RpcMode::kValue || !shapes[i].goes_in() || !arg.data) continue;
      const auto* first = static_cast<const uint8_t*>(arg.data);
      ASSERT_GE(first, message.data());
      // This is one past the last element, so it may equal the message's end.
      ASSERT_LE(first + arg.value * shapes[i].element_size, message.data() + message.size());
    }
  }
}

TEST(RpcMessage, AReplyCannotOverrunTheCallersBuffer) {
  ProbeCall call;
  ByteVector message = call.request();
  RpcRequest request;
  ASSERT_TRUE(decode(request, message));
  *request.arguments()[7].filled = call.room.size();
  ByteVector reply;
  request.encode_reply(reply, {});
  // The reply brings 1000 elements, but the caller now admits 998.
  call.args[7].value = call.room.size() - 2;
  EXPECT_FALSE(rpc_decode_reply(reply, probe_ctx.signature(), call.args));
}

}  // namespace
}  // namespace rv
