/*
 * Turns the bytes of a plan into nodes that point at each other. PlanDecoder checks the header,
 * then reads variables, registers and flags before the node lists, because nodes check their
 * numbers against them while they are made. Each node is made from a NodeDecoder, which reads its
 * record and asks PlanDecoder for the lists it leads to, so decoding recurses through node_at().
 * The plan owns the result, and unsound input ends in SQLRUNTIMEERR.
 */
#include "server/sqlplan/plan.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "server/sqlplan/decoder.h"
#include "server/sqlplan/handlers.h"
#include "server/sqlplan/run.h"
#include "sql/common/nodes/paths.h"

namespace rv {
namespace {

constexpr size_t kMaxRegisters = 512;
constexpr size_t kMaxInstructionFlags = 520;
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kShortNone = 0xFFFF;

constexpr auto require = NodeDecoder::require;

// The range relies on the order of the opcodes: one put between kUpdateAtt and kFlushObj counts as
// a change.
bool changes_objects(RvSQLOpcode opcode) {
  using enum RvSQLOpcode;
  return opcode == kInsert || opcode == kDelete || (opcode >= kUpdateAtt && opcode <= kFlushObj);
}

bool has_valid_numerics(const SqlValue& value) {
  const TypeCode type = value.unmarked_type();
  if (type != TypeCode::kNumeric && type != TypeCode::kNumericList) return true;
  for (ByteReader numerics(value.bytes()); !numerics.at_end();) {
    if (!numerics.read<rvs_numeric>().is_valid()) return false;
  }
  return true;
}

}  // namespace

class PlanDecoder {
 public:
  PlanDecoder(Bytes bytes, SqlpPlan& plan) : plan_(plan) {
    plan.header = load<PlanHeader>(bytes);
    require(plan.header.magic == PlanHeader::kMagic && plan.header.total_length == bytes.size());
    // The offsets in the header count from its end, not from the start of the plan.
    body_ = bytes.subspan(sizeof(PlanHeader));
    instructions_ = section(0, plan.header.instructions_end);
    unread_ = instructions_.size();
  }

  void decode() {
    decode_variables();
    decode_registers();
    decode_lists();
    if (plan_.projection_list) decode_columns();
  }

 private:
  friend class NodeDecoder;

  Bytes section(uint32_t start, uint32_t end) const {
    // Without this the unsigned difference below would wrap to a huge length.
    require(start <= end);
    return slice(body_, start, end - start);
  }

  void decode_variables() {
    const PlanHeader& header = plan_.header;
    ByteReader records(section(header.instructions_end, header.values_end));
    ByteReader flags(section(header.registers_end, header.variable_flags_end));
    // Bounds the number of values before the first of them is built.
    require(records.remaining() <= kMaxPlanValues * sizeof(ValueRecord));
    while (!records.at_end()) {
      SqlpVariable& variable = plan_.variables.emplace_back();
      sql_read_value(records.read<ValueRecord>(), body_, variable.value);
      require(has_valid_numerics(variable.value));
      variable.computed = flags.read<uint8_t>() == 0;
    }
    // Number 0 thus passes variable() even in a plan without variables.
    if (plan_.variables.empty()) plan_.variables.emplace_back();
  }

  void decode_registers() {
    const PlanHeader& header = plan_.header;
    ByteReader objects(section(header.values_end, header.registers_end));
    ByteReader flags(section(header.variable_flags_end, header.register_flags_end));
    require(objects.remaining() <= kMaxRegisters * sizeof(oid_t));
    while (!objects.at_end()) {
      plan_.registers.push_back({objects.read<oid_t>(), flags.read<uint8_t>() == 0});
    }
    // Taken before the vector is padded here or grown by row_flag(), so that reg() accepts the
    // plan's own registers only. With 3 of them, row_flag(7) makes the vector 8 long, yet reg(5)
    // still fails.
    register_count_ = plan_.registers.size();
    if (plan_.registers.empty()) plan_.registers.emplace_back();

    const Bytes levels = section(header.register_flags_end, header.instruction_flags_end);
    require(levels.size() <= kMaxInstructionFlags);
    plan_.instruction_flags.assign(levels.begin(), levels.end());
  }

  void decode_lists() {
    // Offset 0 is where the main list starts, so it can stand for an absent list here.
    const auto optional = [&](uint32_t offset) { return offset == 0 ? nullptr : &node_at(offset); };
    plan_.main_list = &node_at(0);
    plan_.distinct_list = optional(plan_.header.distinct_list);
    plan_.projection_list = optional(plan_.header.projection_list);
    plan_.post_list = optional(plan_.header.post_list);
    // Runs after the lists are complete, so the nodes found are whole. An offset that no list has
    // reached is passed over without a call.
    for (const auto& [offset, use] : deferred_) {
      if (const auto found = nodes_.find(offset); found != nodes_.end()) use(*found->second);
    }
  }

  void decode_columns() {
    // Widened first, so that a large count cannot wrap in 32 bits. The numbers of the value
    // variables come before those of the row flags: with 3 columns, 12 bytes of each.
    const size_t size = size_t{plan_.header.column_count} * sizeof(uint32_t);
    ByteReader values(slice(body_, plan_.header.instruction_flags_end, size));
    ByteReader flags(slice(body_, plan_.header.instruction_flags_end + size, size));
    require(plan_.header.column_count <= kMaxPlanValues);
    while (!values.at_end()) {
      plan_.columns.push_back(
          {variable(values.read<uint32_t>()), variable(flags.read<uint32_t>())});
    }
  }

  // Decodes the node at an offset once; lists that lead to the same offset share the node.
  const SqlpNode& node_at(uint32_t offset) {
    const auto [entry, is_new] = nodes_.try_emplace(offset, nullptr);
    // This reference outlives the insertions made by the recursion below, since an unordered_map
    // does not move its elements when it grows.
    const SqlpNode*& node = entry->second;
    if (!is_new) {
      require(node != nullptr);  // else it is still being decoded, and this is a cycle
      return *node;
    }
    // A node decodes its successor while it is being made, so a list of 1000 nodes nests 1000
    // calls deep. The check raises an error before the stack runs out.
    sqlp_check_stack(stack_limit_);
    NodeDecoder in(*this, offset);
    std::unique_ptr<SqlpNode> made = sqlp_exec_table().make(in);
    node = plan_.nodes.emplace_back(std::move(made)).get();
    plan_.changes_objects |= changes_objects(node->opcode);
    return *node;
  }

  Var variable(uint32_t number) const {
    require(number < plan_.variables.size());
    return static_cast<Var>(number);
  }

  SqlpPlan& plan_;
  Bytes body_;
  Bytes instructions_;
  // Sound nodes do not overlap. Holding all of them to that keeps a decoded plan in proportion.
  size_t unread_ = 0;
  size_t register_count_ = 0;
  const uintptr_t stack_limit_ = sqlp_stack_limit();
  // By offset; null while the node is being decoded.
  std::unordered_map<uint32_t, const SqlpNode*> nodes_;
  std::vector<std::pair<uint32_t, std::function<void(const SqlpNode&)>>> deferred_;
};

std::shared_ptr<const SqlpPlan> sqlp_plan_decode(Bytes bytes) {
  auto plan = std::make_shared<SqlpPlan>();
  try {
    PlanDecoder(bytes, *plan).decode();
  } catch (const sts_error& error) {
    // Turns BADFORMAT into SQLRUNTIMEERR, which the failed require() raises. Other errors, such as
    // that of the stack check, go on unchanged.
    require(error.status() != sts::ss::BADFORMAT);
    throw;
  }
  return plan;
}

// Decodes the rest of the list before the derived class reads its own fields. The initializer of
// next reads opcode, so opcode has to be declared before it.
SqlpNode::SqlpNode(NodeDecoder& in)
    : opcode(in.head().opcode),
      is_projection(in.head().is_projection != 0),
      next(opcode == RvSQLOpcode::kEndList ? nullptr : &in.list(in.head().next)) {}

// Loading the head leaves position_ where it is, so the first take() starts at the head again.
NodeDecoder::NodeDecoder(PlanDecoder& plan, uint32_t offset)
    : plan_(plan),
      offset_(offset),
      position_(offset),
      head_(load<NodeHead>(plan.instructions_, offset)) {
  require(offset % sizeof(uint32_t) == 0);
}

void NodeDecoder::require(bool condition) {
  if (!condition) sts_raise(sts::rvs::SQLRUNTIMEERR);
}

// Each byte taken comes off a budget that all nodes share. With 100 bytes of instructions, a node
// of 60 and one of 48 cannot both be read, even if each lies within bounds.
Bytes NodeDecoder::take(uint64_t size) {
  const Bytes bytes = slice(plan_.instructions_, position_, size);
  require(size <= plan_.unread_);
  plan_.unread_ -= size;
  position_ += static_cast<uint32_t>(size);
  return bytes;
}

// Looks past the current position without moving it or using up the budget.
Bytes NodeDecoder::ahead(uint64_t distance) const {
  return slice(plan_.instructions_, position_ + distance);
}

const SqlpNode& NodeDecoder::list(uint32_t offset) { return plan_.node_at(offset); }

// For an offset that may lead back to a node still being decoded, which list() would refuse as a
// cycle.
void NodeDecoder::when_decoded(uint32_t offset, std::function<void(const SqlpNode&)> use) {
  plan_.deferred_.emplace_back(offset, std::move(use));
}

Var NodeDecoder::variable(uint32_t number) const { return plan_.variable(number); }

std::optional<Var> NodeDecoder::optional_variable(uint32_t number) const {
  if (number == kNone || number == kShortNone || number == kNoDefaultVariable) return std::nullopt;
  return variable(number);
}

// For fields in which 0 too means none; elsewhere 0 is an ordinary variable number.
std::optional<Var> NodeDecoder::nonzero_variable(uint32_t number) const {
  return number == 0 ? std::nullopt : optional_variable(number);
}

const SqlValue& NodeDecoder::initial_value(Var variable) const {
  return plan_.plan_.variables[static_cast<size_t>(variable)].value;
}

Reg NodeDecoder::reg(uint32_t number) const {
  require(number < plan_.register_count_);
  return static_cast<Reg>(number);
}

std::optional<Reg> NodeDecoder::optional_reg(uint32_t number) const {
  return number == kNone ? std::nullopt : std::optional(reg(number));
}

// Unlike reg(), makes room for a number beyond the plan's registers, up to 511. The vector only
// grows, so earlier numbers stay valid.
Reg NodeDecoder::row_flag(uint32_t number) {
  require(number < kMaxRegisters);
  std::vector<SqlpRegister>& registers = plan_.plan_.registers;
  registers.resize(std::max<size_t>(registers.size(), number + 1));
  return static_cast<Reg>(number);
}

std::optional<InstructionFlag> NodeDecoder::optional_flag(uint32_t number) const {
  if (number == kNone) return std::nullopt;
  require(number < plan_.plan_.instruction_flags.size());
  return static_cast<InstructionFlag>(number);
}

// Numbers the states 0, 1, 2 and so on across the whole plan, so no two calls share one.
uint32_t NodeDecoder::add_state() { return plan_.plan_.state_count++; }

}  // namespace rv
