#include "server/services/replication/replay.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <variant>
#include <vector>

#include "platform/daemon.h"
#include "rpc/calls/base.h"
#include "rpc/calls/oos.h"
#include "rpc/calls/sql_plans.h"
#include "rpc/connection.h"
#include "runtime/msglog.h"
#include "server/objman/task.h"
#include "server/objman/transaction.h"
#include "server/services/environment/server_environment.h"
#include "server/services/replication/operation_records.h"
#include "server/store/objects/mob_format.h"
#include "server/store/objects/successors.h"
#include "server/store/objects/value_reader.h"

namespace rv {
namespace {

// Images and fragments travel in chunks of this size, and a chunk goes once it holds kSendLevel.
constexpr size_t kTransferSize = 65064;
constexpr size_t kSendLevel = 65032;

constexpr int32_t kNoLimit = -1;
constexpr int32_t kNoWait = 0;
constexpr uint32_t kEndTextSize = 257;

void require_call(sts_status status) {
  if (failed(status)) sts_raise(status);
}

// --- The records.

// One field of an object-storage operation, as the table of its code says.
using OperationField = std::variant<uint32_t, std::vector<oid_t>, std::vector<IndexAttribute>,
                                    ByteVector, rvs_key_dsc>;

struct Operation {
  ReplOperation code;
  std::vector<OperationField> fields;

  uint32_t word(size_t i) const { return std::get<uint32_t>(fields[i]); }
  bool flag(size_t i) const { return word(i) != 0; }
  Ids ids(size_t i) const { return std::get<std::vector<oid_t>>(fields[i]); }
  IndexAttributes entries(size_t i) const {
    return std::get<std::vector<IndexAttribute>>(fields[i]);
  }
  Bytes bytes(size_t i) const { return std::get<ByteVector>(fields[i]); }
  const rvs_key_dsc* descriptor(size_t i) const { return &std::get<rvs_key_dsc>(fields[i]); }
};

// The fields that each code records (operation_records.h): w a word, l a list, e index entries,
// b bytes, k a key block, d a key descriptor.
struct OperationShape {
  ReplOperation code;
  std::string_view fields;
};

constexpr OperationShape kOperationShapes[] = {
    {ReplOperation::kOosInit, ""},
    {ReplOperation::kWriteSqlPlan, "wwwbw"},
    {ReplOperation::kSetDepends, "wl"},
    {ReplOperation::kClassMake, "w"},
    {ReplOperation::kClassUnmake, "w"},
    {ReplOperation::kEntryPointsMake, "wwlwwww"},
    {ReplOperation::kEntryPointsUnmake, "w"},
    {ReplOperation::kIndexMake, "wdwle"},
    {ReplOperation::kIndexUnmake, "w"},
    {ReplOperation::kIndexInsert, "wwdkll"},
    {ReplOperation::kIndexDelete, "wwdkl"},
    {ReplOperation::kValueCreate, "w"},
    {ReplOperation::kValueChange, "w"},
    {ReplOperation::kValueDelete, "w"},
    {ReplOperation::kBuildOneToMany, "llwwewwwww"},
    {ReplOperation::kBuildOneToManyOrdered, "llwwwewwwwwwww"},
    {ReplOperation::kBuildManyToMany, "llwwwewwwwwwwwww"},
};

template <class T>
std::vector<T> read_array(ByteReader& in) {
  std::vector<T> elements(in.read<uint32_t>());
  for (T& element : elements) element = in.read<T>();
  return elements;
}

ByteVector read_padded(ByteReader& in) {
  const Bytes bytes = in.read_bytes(in.read<uint32_t>());
  in.align(kWordSize);
  return {bytes.begin(), bytes.end()};
}

Operation read_operation(ByteReader& in) {
  Operation operation{in.read<ReplOperation>(), {}};
  const auto shape = std::ranges::find(kOperationShapes, operation.code, &OperationShape::code);
  if (shape == std::end(kOperationShapes)) {
    sts_raise(sts::rvs::INVFORMAT, static_cast<uint32_t>(operation.code));
  }
  for (const char kind : shape->fields) {
    switch (kind) {
      case 'w':
        operation.fields.emplace_back(in.read<uint32_t>());
        break;
      case 'l':
        operation.fields.emplace_back(read_array<oid_t>(in));
        break;
      case 'e':
        operation.fields.emplace_back(read_array<IndexAttribute>(in));
        break;
      case 'b':
        operation.fields.emplace_back(read_padded(in));
        break;
      case 'k': {
        ByteVector keys = read_padded(in);
        // A key block always has some padding.
        if (keys.size() % kWordSize == 0) in.skip(kWordSize);
        operation.fields.emplace_back(std::move(keys));
        break;
      }
      case 'd':
        operation.fields.emplace_back(in.read<rvs_key_dsc>());
        in.align(kWordSize);
        break;
    }
  }
  return operation;
}

// A successor-list operation as the update path of a write stream takes it.
struct SuccessorChange {
  oid_t oid;
  uint8_t op;
  oid_t relationship;
  std::vector<oid_t> ids;
};

SuccessorChange read_successor_change(ByteReader& in) {
  const uint32_t length = in.read<uint32_t>();
  ByteReader body(in.read_bytes(length));
  in.align(kWordSize);
  SuccessorChange change{body.read<oid_t>(), body.read<uint8_t>(), body.read<oid_t>(), {}};
  change.ids.resize(body.read<uint32_t>());
  for (oid_t& id : change.ids) id = body.read<oid_t>();
  return change;
}

ReplRecordType peek_type(const ByteReader& in) { return in.peek<ReplRecordType>(); }

// Steps over one record of any type but 106.
void skip_record(ByteReader& in) {
  switch (in.read<ReplRecordType>()) {
    case ReplRecordType::kObjectCreated:
      in.skip(2 * kWordSize);
      return;
    case ReplRecordType::kAttributesWritten:
    case ReplRecordType::kRelationshipsWritten:
      in.skip(kWordSize);
      return;
    case ReplRecordType::kSuccessorOperation:
      read_successor_change(in);
      return;
    case ReplRecordType::kSurfaceOperation:
      read_operation(in);
      return;
    case ReplRecordType::kStreamChunk:
      in.skip(kWordSize);
      read_padded(in);
      return;
    default:
      sts_raise(sts::rvs::INVFORMAT, static_cast<uint32_t>(peek_type(in)));
  }
}

// --- Sending.

// Fills chunks of a write stream and sends each when it is full enough. A field is never cut; the
// bytes of a section or of a list of ids may be.
class ChunkSender {
 public:
  using Send = std::function<sts_status(Bytes chunk)>;

  explicit ChunkSender(Send send) : send_(std::move(send)) { chunk_.reserve(kTransferSize); }

  void field(Bytes bytes) {
    if (chunk_.size() + bytes.size() > kTransferSize) flush();
    append_bytes(chunk_, bytes);
    send_if_full();
  }
  template <Plain T>
  void field(const T& value) {
    field(bytes_of(value));
  }

  void bytes(Bytes bytes) {
    while (!bytes.empty()) {
      const size_t size = std::min(bytes.size(), kTransferSize - chunk_.size());
      append_bytes(chunk_, bytes.first(size));
      bytes = bytes.subspan(size);
      send_if_full();
    }
  }

  void flush() {
    if (!chunk_.empty()) require_call(send_(chunk_));
    chunk_.clear();
  }

 private:
  void send_if_full() {
    if (chunk_.size() >= kSendLevel) flush();
  }

  Send send_;
  ByteVector chunk_;
};

// --- Reading on the master.

ByteVector attribute_part(rur_task& task, oid_t oid, bool& found) {
  ValueReader part(task);
  const sts_status status = part.open(ObjectSpace::kAttributes, oid);
  found = status != sts::rvs::OBJNOTFOUND;
  if (!found) return {};
  require_call(status);
  ByteVector value(part.length());
  part.copy(0, value);
  return value;
}

// The section, with every entry inline: the replica has bags and lists of its own.
ByteVector relationship_section(rur_task& task, oid_t oid, bool& found) {
  ByteVector section;
  ByteVector room(kTransferSize);
  uint32_t total = 0;
  do {
    OutBuffer<uint8_t> window(room);
    const sts_status status = mob_read_rel_succs(task, oid, static_cast<uint32_t>(section.size()),
                                                 window, window.capacity(), total);
    found = status != sts::rvs::OBJNOTFOUND;
    if (!found) return {};
    require_call(status);
    if (window.empty() && section.size() < total) sts_raise(sts::rvs::INVFORMAT, oid);
    append_bytes(section, window.filled());
  } while (section.size() < total);
  return section;
}

ByteVector empty_section(uint32_t tag) {
  ByteVector section;
  ByteWriter out(section);
  out.write(tag);
  out.write(uint32_t{0});
  return section;
}

// --- The replay.

class Replay {
 public:
  Replay(rur_task& task, tm_tran& tran, rvs_connection* replica,
         const std::function<bool()>& may_commit)
      : task_(task), tran_(tran), replica_(replica), may_commit_(may_commit) {}

  uint32_t transaction() {
    require_call(rvs_tran_start_ctx(replica_, 0, &replica_tid_, kRpcSystemPriority));
    note_whole_parts();
    ByteReader in(tran_.repl_records);
    while (!in.at_end()) {
      switch (peek_type(in)) {
        case ReplRecordType::kObjectCreated:
          created_objects(in);
          break;
        case ReplRecordType::kAttributesWritten:
        case ReplRecordType::kRelationshipsWritten:
        case ReplRecordType::kSuccessorOperation:
          updates(in);
          break;
        case ReplRecordType::kSurfaceOperation:
          in.skip(kWordSize);
          operation(read_operation(in));
          break;
        case ReplRecordType::kStreamChunk:
          stream_chunks(in);
          break;
        default:
          sts_raise(sts::rvs::INVFORMAT, static_cast<uint32_t>(peek_type(in)));
      }
    }
    ltime time = 0;
    wait_until_the_replica_may_commit();
    crash_if(kDebugCrashBeforeReplicaCommit);
    require_call(rvs_repl_commit_ctx(replica_, replica_tid_, tran_.tid, &time));
    crash_if(kDebugCrashAfterReplicaCommit);
    return replica_tid_;
  }

  // A base operation commits on the replica in the call that makes it.
  uint32_t base_operation() {
    wait_until_the_replica_may_commit();
    ByteReader in(tran_.repl_records);
    in.skip(kWordSize);
    const auto code = in.read<ReplOperation>();
    const ByteVector payload = read_padded(in);
    uint32_t cell = tran_.tid;
    const std::string_view name = as_text(payload);
    ltime time = 0;
    switch (code) {
      case ReplOperation::kStimeDeclare:
        require_call(rvs_stime_declare_ctx(replica_, name, &time, kNoLimit, &cell));
        return cell;
      case ReplOperation::kStimeUndeclare:
        require_call(rvs_stime_undeclare_ctx(replica_, name, kNoLimit, &cell));
        return cell;
      default:
        break;
    }
    if (payload.size() != kUserRecordSize) return 0;
    ByteReader user(payload);
    const auto user_name = user.read<NameField>();
    const auto password = user.read<NameField>();
    const auto privileges = user.read<uint32_t>();
    switch (code) {
      case ReplOperation::kAddUser:
        require_call(rvs_rpc_add_user_ctx(replica_, &user_name, privileges, &password, &cell));
        return cell;
      case ReplOperation::kDropUser:
        require_call(rvs_rpc_drop_user_ctx(replica_, &user_name, &cell));
        return cell;
      case ReplOperation::kSetOwnPassword:
        require_call(rvs_rpc_set_passwd_ctx(replica_, &user_name, nullptr, &password, &cell));
        return cell;
      case ReplOperation::kSetUserPassword:
        require_call(rvs_rpc_set_user_passwd_ctx(replica_, &user_name, &password, &cell));
        return cell;
      case ReplOperation::kGrantPrivileges:
        require_call(rvs_rpc_grant_user_priv_ctx(replica_, &user_name, privileges, &cell));
        return cell;
      default:
        return 0;
    }
  }

 private:
  static constexpr size_t kUserRecordSize = 68;

  void wait_until_the_replica_may_commit() const {
    if (!may_commit_()) sts_raise(sts::rvs::DISCONNECT);
  }

  void crash_if(uint32_t debug_flag) const {
    if ((task_.env.events.debug_flags & debug_flag) != 0) exit_at_once(EXIT_FAILURE);
  }

  // The successor-list operations on these are in the images that the replay sends.
  void note_whole_parts() {
    ByteReader in(tran_.repl_records);
    while (!in.at_end()) {
      const ReplRecordType type = peek_type(in);
      if (type == ReplRecordType::kObjectCreated || type == ReplRecordType::kRelationshipsWritten) {
        whole_parts_.insert(load<oid_t>(in.rest(), kWordSize));
      }
      skip_record(in);
    }
  }

  uint32_t start_stream() {
    uint32_t stream = 0;
    require_call(rvs_mob_write_many_start_ctx(replica_, replica_tid_, &stream, kNoLimit));
    return stream;
  }

  void end_stream(uint32_t stream) {
    oid_t failing = 0, record = 0;
    uint32_t position = 0;
    uint8_t key_room[kEndTextSize];
    OutBuffer<uint8_t> key(key_room);
    require_call(rvs_mob_write_many_end_ctx(replica_, stream, &failing, &record, key, &position));
  }

  template <class Chunks>
  ChunkSender sender(const Chunks& function, uint32_t stream) {
    return ChunkSender([this, &function, stream](Bytes chunk) {
      return function(replica_, stream, chunk, false);
    });
  }

  void created_objects(ByteReader& in) {
    const uint32_t stream = start_stream();
    ChunkSender out = sender(rvs_mob_create_many_ctx, stream);
    while (!in.at_end() && peek_type(in) == ReplRecordType::kObjectCreated) {
      in.skip(kWordSize);
      const auto oid = in.read<oid_t>();
      const auto class_id = in.read<oid_t>();
      bool found = false;
      ByteVector attributes = attribute_part(task_, oid, found);
      if (!found) {
        attributes = empty_section(kAttributeTag);
        attributes.insert(attributes.begin(), kWordSize, 0);
        store(attributes, 0, class_id);
      }
      ByteVector relationships = relationship_section(task_, oid, found);
      if (!found) relationships = empty_section(kRelationshipTag);

      out.field(oid);
      out.field(load<oid_t>(attributes));
      out.field(static_cast<uint32_t>(attributes.size() - kWordSize));
      out.bytes(Bytes(attributes).subspan(kWordSize));
      out.field(static_cast<uint32_t>(relationships.size()));
      out.bytes(relationships);
    }
    out.flush();
    end_stream(stream);
  }

  void updates(ByteReader& in) {
    const uint32_t stream = start_stream();
    ChunkSender out = sender(rvs_mob_update_many_ctx, stream);
    while (!in.at_end()) {
      const ReplRecordType type = peek_type(in);
      if (type == ReplRecordType::kAttributesWritten) {
        for (const oid_t oid : consecutive_ids(in, type)) {
          bool found = false;
          const ByteVector part = attribute_part(task_, oid, found);
          if (!found) continue;
          out.field(oid);
          out.field(WriteOp::kAttributePart);
          out.field(static_cast<uint32_t>(part.size() - kWordSize));
          out.bytes(Bytes(part).subspan(kWordSize));
        }
      } else if (type == ReplRecordType::kRelationshipsWritten) {
        for (const oid_t oid : consecutive_ids(in, type)) {
          bool found = false;
          const ByteVector section = relationship_section(task_, oid, found);
          if (!found) continue;
          out.field(oid);
          out.field(WriteOp::kRelationshipPart);
          out.field(static_cast<uint32_t>(section.size()));
          out.bytes(section);
        }
      } else if (type == ReplRecordType::kSuccessorOperation) {
        in.skip(kWordSize);
        const SuccessorChange change = read_successor_change(in);
        if (whole_parts_.contains(change.oid)) continue;
        out.field(change.oid);
        out.field(change.op);
        out.field(change.relationship);
        out.field(static_cast<uint32_t>(change.ids.size()));
        out.bytes(element_bytes(Ids(change.ids)));
        out.field(WriteOp::kEnd);
      } else {
        break;
      }
    }
    out.flush();
    end_stream(stream);
  }

  static std::vector<oid_t> consecutive_ids(ByteReader& in, ReplRecordType type) {
    std::vector<oid_t> ids;
    while (!in.at_end() && peek_type(in) == type) {
      in.skip(kWordSize);
      ids.push_back(in.read<oid_t>());
    }
    std::ranges::sort(ids);
    ids.erase(std::ranges::unique(ids).begin(), ids.end());
    return ids;
  }

  void stream_chunks(ByteReader& in) {
    in.skip(kWordSize);
    const auto code = in.peek<ReplOperation>();
    in.seek(in.position() - kWordSize);
    const uint32_t stream = start_stream();
    while (!in.at_end() && peek_type(in) == ReplRecordType::kStreamChunk) {
      in.skip(kWordSize);
      if (in.peek<ReplOperation>() != code) {
        in.seek(in.position() - kWordSize);
        break;
      }
      in.skip(kWordSize);
      const ByteVector chunk = read_padded(in);
      if (code == ReplOperation::kEntryPointChunk) {
        require_call(rvs_ep_write_many_ctx(replica_, stream, chunk, false));
      } else if (code == ReplOperation::kClassChunk) {
        require_call(rvs_mob_class_write_many_ctx(replica_, stream, chunk, false));
      } else {
        sts_raise(sts::rvs::INVFORMAT, static_cast<uint32_t>(code));
      }
    }
    end_stream(stream);
  }

  void operation(const Operation& op) {
    const tid_t r = replica_tid_;
    oid_t failing = 0;
    uint32_t done = 0;
    char text_room[kEndTextSize];
    OutBuffer<char> text(text_room);
    switch (op.code) {
      case ReplOperation::kOosInit: {
        oid_t roots[kOosReservedIds];
        OutBuffer<oid_t> ids(roots);
        return require_call(rvs_oos_init_ctx(replica_, r, ids));
      }
      case ReplOperation::kWriteSqlPlan:
        return require_call(rvs_mob_write_sqlplan_ctx(
            replica_, r, op.word(0), op.word(1), op.flag(2), op.bytes(3), op.word(4), kNoLimit));
      case ReplOperation::kSetDepends:
        return require_call(rvs_mob_set_depends_ctx(replica_, r, op.word(0), op.ids(1), kNoLimit));
      case ReplOperation::kClassMake:
        return require_call(rvs_mob_class_struct_make_ctx(replica_, r, op.word(0), kNoWait));
      case ReplOperation::kClassUnmake:
        return require_call(rvs_mob_class_struct_unmake_ctx(replica_, r, op.word(0), kNoWait));
      case ReplOperation::kEntryPointsMake:
        return require_call(rvs_att_eps_struct_make_ctx(
            replica_, r, op.word(0), op.word(1), op.ids(2), op.word(3),
            static_cast<EntryKind>(op.word(4)), op.flag(5), op.flag(6), kNoLimit, &failing));
      case ReplOperation::kEntryPointsUnmake:
        return require_call(rvs_att_eps_struct_unmake_ctx(replica_, r, op.word(0), kNoLimit));
      case ReplOperation::kIndexMake:
        return require_call(rvs_mob_index_struct_make_ctx(replica_, r, op.word(0), op.descriptor(1),
                                                          op.flag(2), op.ids(3), op.entries(4),
                                                          kNoLimit, &failing));
      case ReplOperation::kIndexUnmake:
        return require_call(rvs_mob_index_struct_unmake_ctx(replica_, r, op.word(0), kNoLimit));
      case ReplOperation::kIndexInsert:
        return require_call(rvs_mob_index_insert_many_ctx(replica_, r, op.word(0), op.descriptor(2),
                                                          op.bytes(3), op.ids(4), op.ids(5),
                                                          kNoLimit, op.word(1), &failing, &done));
      case ReplOperation::kIndexDelete:
        return require_call(rvs_mob_index_delete_many_ctx(replica_, r, op.word(0), op.descriptor(2),
                                                          op.bytes(3), op.ids(4), kNoLimit,
                                                          op.word(1), &done));
      case ReplOperation::kValueCreate:
      case ReplOperation::kValueChange:
        return value(op.word(0), op.code == ReplOperation::kValueCreate ? AttValueOp::kCreate
                                                                        : AttValueOp::kChange);
      case ReplOperation::kValueDelete:
        return value_deleted(op.word(0));
      case ReplOperation::kBuildOneToMany:
        return require_call(rvs_mob_build_o2m_rels_ctx(
            replica_, r, op.ids(0), op.ids(1), op.word(2), op.word(3), op.entries(4), op.word(5),
            op.flag(6), op.flag(7), op.word(8), static_cast<int32_t>(op.word(9)), &failing, text));
      case ReplOperation::kBuildOneToManyOrdered:
        return require_call(rvs_mob_build_o2m_ordered_rels_ctx(
            replica_, r, op.ids(0), op.ids(1), op.word(2), op.word(3), op.word(4), op.entries(5),
            op.word(6), op.word(7), op.word(8), op.word(9), op.flag(10), op.flag(11), op.word(12),
            static_cast<int32_t>(op.word(13)), &failing, text));
      case ReplOperation::kBuildManyToMany:
        return require_call(rvs_mob_build_m2m_rels_ctx(
            replica_, r, op.ids(0), op.ids(1), op.word(2), op.word(3), op.word(4), op.entries(5),
            op.word(6), op.word(7), op.word(8), op.word(9), op.flag(10), op.flag(11), op.word(12),
            op.flag(13), op.word(14), static_cast<int32_t>(op.word(15)), &failing));
      default:
        sts_raise(sts::rvs::INVFORMAT, static_cast<uint32_t>(op.code));
    }
  }

  // Sends the value as it is now, once for the transaction, and cuts off what a longer value on
  // the replica had beyond it.
  void value(oid_t oid, AttValueOp first_mode) {
    if (!sent_values_.insert(oid).second) return;
    ValueReader value(task_);
    const sts_status status = value.open(ObjectSpace::kAttributes, oid);
    if (status == sts::rvs::OBJNOTFOUND) return;
    require_call(status);
    ByteVector piece;
    uint32_t offset = 0;
    AttValueOp mode = first_mode;
    do {
      piece.resize(std::min<size_t>(value.length() - offset, kTransferSize));
      value.copy(offset, piece);
      const bool last = offset + piece.size() == value.length();
      oid_t id = oid;
      require_call(rvs_mob_write_attvalue_ctx(replica_, replica_tid_, &id, piece, offset, mode,
                                              last, kNoLimit));
      offset += static_cast<uint32_t>(piece.size());
      mode = AttValueOp::kChange;
    } while (offset < value.length());
  }

  // A value that the transaction both made and deleted never reached the replica.
  void value_deleted(oid_t oid) {
    oid_t id = oid;
    const sts_status status = rvs_mob_write_attvalue_ctx(replica_, replica_tid_, &id, {}, 0,
                                                         AttValueOp::kDelete, false, kNoLimit);
    if (status != sts::rvs::OBJNOTFOUND) require_call(status);
  }

  rur_task& task_;
  tm_tran& tran_;
  rvs_connection* const replica_;
  const std::function<bool()>& may_commit_;
  tid_t replica_tid_ = 0;
  std::set<oid_t> whole_parts_;
  std::set<oid_t> sent_values_;
};

// The replicator reads through the committing transaction for as long as the replay lasts.
class AdoptedTransaction {
 public:
  AdoptedTransaction(rur_task& task, tm_tran& tran) : task_(task) {
    rur_task_begin(task_);
    task_.tran = &tran;
  }
  ~AdoptedTransaction() {
    task_.tran = nullptr;
    rur_task_end(task_);
  }

 private:
  rur_task& task_;
};

bool is_base_operation(Bytes records) {
  return load<ReplRecordType>(records) == ReplRecordType::kBaseOperation;
}

}  // namespace

sts_status repl_replay(rur_task& task, tm_tran& tran, rvs_connection* replica, uint32_t& outcome,
                       const std::function<bool()>& may_commit) {
  try {
    const AdoptedTransaction adopted(task, tran);
    Replay replay(task, tran, replica, may_commit);
    outcome = is_base_operation(tran.repl_records) ? replay.base_operation() : replay.transaction();
    return sts::OK;
  } catch (const sts_error& error) {
    // The replicator logs the status; what it names is only here.
    if (error.what() != sts_msg(error.status())) msglog_putmsg(task.log, error.what());
    return error.status();
  }
}

bool repl_makes_schema_roots(Bytes records) {
  if (records.empty() || is_base_operation(records)) return false;
  ByteReader in(records);
  while (!in.at_end()) {
    if (peek_type(in) == ReplRecordType::kSurfaceOperation) {
      in.skip(kWordSize);
      if (read_operation(in).code == ReplOperation::kOosInit) return true;
    } else {
      skip_record(in);
    }
  }
  return false;
}

}  // namespace rv
