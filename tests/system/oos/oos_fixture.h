// A real server with the schema roots, and a client that speaks the object-storage calls directly.

#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "rpc/calls/oos.h"
#include "rpc/connection.h"
#include "rpc/keys/index_keys.h"
#include "rpc/records/write_stream_writer.h"
#include "support/server.h"
#include "support/statuses.h"

namespace rv::test {

using IdList = std::vector<oid_t>;

inline constexpr int32_t kNoWait = 0;
inline constexpr size_t kFullChunk = kRpcDefaultMessageSize - kRpcMessageOverhead;

ByteVector words(std::initializer_list<uint32_t> values);
IdList sequence(oid_t first, size_t count);

// Builds an attribute section.
class Attributes {
 public:
  Attributes& scalar(oid_t attribute, TypeCode type, Bytes value);
  Attributes& integer(oid_t attribute, int32_t value);
  Attributes& string(oid_t attribute, std::string_view value);
  Attributes& integers(oid_t attribute, const std::vector<int32_t>& values);
  Attributes& separate(oid_t attribute, TypeCode type, uint32_t count, oid_t value_object);

  const ByteVector& section() const { return section_; }

 private:
  Attributes& counted();

  ByteVector section_ = words({kAttributeTag, 0});
};

class OosTest : public testing::Test {
 protected:
  OosTest();

  rvs_connection* link() const { return connection_.get(); }
  void restart();

  // A transaction is always open: these end it and begin the next.
  ltime commit();
  void abort();

  IdList allocate(size_t count);
  void make_classes(const IdList& classes);

  // After a failed chunk the stream is ended, and `failure` says where it stopped.
  sts_status send(RecordKind kind, const std::vector<Bytes>& chunks);
  sts_status send(RecordKind kind, const WriteStreamWriter& stream) {
    return send(kind, stream.chunks(kFullChunk));
  }

  // Creates objects and puts them into the extent of their class.
  IdList create(oid_t class_id, const std::vector<Attributes>& objects);
  oid_t create_one(oid_t class_id, const Attributes& attributes = {}) {
    return create(class_id, {attributes}).front();
  }
  sts_status change_successors(oid_t oid, WriteOp op, oid_t relationship, const IdList& ids);

  // The whole image, read in windows of that size.
  ByteVector image(oid_t oid, size_t window_size = kFullChunk);
  std::map<oid_t, IdList> relationships(oid_t oid);
  IdList successors(oid_t oid, oid_t relationship) { return relationships(oid)[relationship]; }
  IdList extent(oid_t class_id);

  struct Failure {
    oid_t object = 0;
    oid_t record = 0;
    std::string key;
    uint32_t position = 0;
  } failure;

  TestServer server;
  tid_t tid = 0;

 private:
  void begin();

  ConnectionPtr connection_;
};

// The same, once the schema roots have been committed.
class OosSchemaTest : public OosTest {
 protected:
  static constexpr oid_t kPerson = 9001;
  static constexpr oid_t kCompany = 9002;
  static constexpr oid_t kLink = 9003;

  OosSchemaTest();

  IdList meta_ids = IdList(kOosReservedIds);
};

}  // namespace rv::test
