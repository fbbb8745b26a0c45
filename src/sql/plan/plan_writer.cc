#include "sql/plan/plan_writer.h"

#include <algorithm>
#include <iterator>

#include "client/objects/session/user_appli.h"
#include "client/objects/values/caller_memory.h"
#include "ravonel/schema.h"
#include "sql/common/nodes/sort.h"
#include "sql/plan/exec_context.h"

namespace rv {
namespace {

// Everything is unset and unbound when a plan starts.
constexpr uint8_t kInitialFlag = 1;

uint32_t size_of(const ByteVector& body) { return static_cast<uint32_t>(body.size()); }

void fail_too_complex(RvSQLExecContext& context, const char* reason) {
  if (!context.stopped()) context.Abort(context.app().Fail(sts::STMT_TOO_COMPLEX, reason));
}

ByteVector write_instructions(RvSQLExecContext& context, const RvSQLPlanSource& source,
                              PlanHeader& header) {
  RvSQLPlanWriter writer(context);
  const auto write_if_any = [&](const RvSQLList& list) {
    return list.empty() ? 0 : writer.WriteList(list);
  };
  return writer.WriteArea([&] {
    writer.WriteList(source.main);
    header.distinct_list = write_if_any(source.distinct);
    header.projection_list = write_if_any(source.projection);
    header.post_list = write_if_any(source.post);
  });
}

// For the numbers 0 to `highest`, with at least one byte to spare.
uint32_t append_flags(ByteVector& body, uint32_t highest) {
  body.resize(body.size() + align_up(highest + 2, kPlanAlignment), kInitialFlag);
  return size_of(body);
}

void append_run_state(ByteVector& body, const RvSQLPlanSource& source, uint32_t highest_value,
                      PlanHeader& header) {
  ByteWriter out(body);
  out.write_zeros(align_up((source.object_registers + 1) * sizeof(oid_t), kPlanAlignment));
  header.registers_end = size_of(body);
  header.variable_flags_end = append_flags(body, highest_value);
  header.register_flags_end = append_flags(body, source.object_registers);
  header.instruction_flags_end = append_flags(body, source.instruction_flags);
  out.write_bytes(element_bytes(source.column_values));
  out.write_bytes(element_bytes(source.column_flags));
}

// Fills in the value table, which begins with empty records.
void append_values(ByteVector& body, const RvSQLValueChain& values, uint32_t table) {
  ByteWriter out(body);
  for (const RvSQLVariable& variable : values) {
    if (variable.is_parameter) continue;
    const ValueRecord record = sql_value_record(variable.value(), body.size());
    out.patch(table + variable.number * sizeof(ValueRecord), record);
    if (record.data_size == 0) continue;
    out.write_bytes(variable.value().bytes());
    out.align(kPlanAlignment);
  }
}

uint8_t result_type_of(const RvSQLExecContext& context) {
  if (context.result_variable == 0) return 0;
  const TypeCode declared = context.variable(context.result_variable).declared_type();
  const TypeCode promoted = RvSQLPromotedType(declared);
  return promoted == TypeCode::kUnknown ? 0 : static_cast<uint8_t>(promoted);
}

}  // namespace

void RvSQLPlanWriter::FailTooComplex(const char* reason) { fail_too_complex(context_, reason); }

uint32_t RvSQLPlanWriter::Reserve(size_t bytes) {
  const uint32_t at = offset();
  ByteWriter(area_).write_zeros(bytes);
  return at;
}

void RvSQLPlanWriter::WriteHead(uint32_t node, const RvSQLInstruction& instruction) {
  Patch(node, NodeHead{instruction.opcode, offset(), instruction.is_projection});
  nodes_[&instruction] = node;
}

uint32_t RvSQLPlanWriter::WriteList(const RvSQLList& list) { return WriteFrom(list, list.begin()); }

uint32_t RvSQLPlanWriter::WriteFrom(const RvSQLList& list, RvSQLList::const_iterator first) {
  const uint32_t start = offset();
  const ScopedValue<Cursor> nested(cursor_, {&list, first});
  for (; cursor_.at != list.end() && !cursor_.closed; ++cursor_.at) (*cursor_.at)->Serialize(*this);
  if (!cursor_.closed) {
    Write(NodeHead{RvSQLOpcode::kEndList, offset() + uint32_t{sizeof(NodeHead)}});
  }
  return start;
}

const RvSQLInstruction* RvSQLPlanWriter::previous() const {
  return cursor_.at == cursor_.list->begin() ? nullptr : std::prev(cursor_.at)->get();
}

const RvSQLInstruction* RvSQLPlanWriter::next() const {
  const auto next = std::next(cursor_.at);
  return next == cursor_.list->end() ? nullptr : next->get();
}

uint32_t RvSQLPlanWriter::WriteRest() {
  SkipRest();
  return WriteFrom(*cursor_.list, std::next(cursor_.at));
}

void RvSQLPlanWriter::SkipRest() { cursor_.closed = true; }

std::vector<const RvSQLInstruction*> RvSQLPlanWriter::WrittenDependents(
    const RvSQLInstruction& instruction) const {
  std::vector<const RvSQLInstruction*> written;
  for (const RvSQLInstructionPtr& dependent : instruction.dependents()) {
    if (!missing_.contains(dependent.get())) written.push_back(dependent.get());
  }
  return written;
}

uint32_t RvSQLPlanWriter::DependentCount(const RvSQLInstruction& instruction) const {
  return static_cast<uint32_t>(WrittenDependents(instruction).size());
}

void RvSQLPlanWriter::ReserveDependents(const RvSQLInstruction& instruction) {
  for (const RvSQLInstruction* dependent : WrittenDependents(instruction)) {
    dependent_slots_.push_back({Reserve(sizeof(uint32_t)), dependent});
  }
}

void RvSQLPlanWriter::Restart() {
  area_.clear();
  nodes_.clear();
  dependent_slots_.clear();
}

bool RvSQLPlanWriter::WriteDependentOffsets() {
  const size_t known_missing = missing_.size();
  for (const auto& [slot, dependent] : dependent_slots_) {
    if (const auto node = nodes_.find(dependent); node != nodes_.end()) {
      Patch(slot, node->second);
    } else {
      missing_.insert(dependent);
    }
  }
  return missing_.size() == known_missing;
}

uint16_t RvSQLPlanWriter::DefaultVariable(oid_t attribute) {
  const auto [known, is_new] = default_variables_.try_emplace(attribute, kNoDefaultVariable);
  if (!is_new || attribute == 0 || is_pseudo_key(attribute)) return known->second;

  RvUserAppli& app = context_.app();
  RvSQLVariable value;
  const sts_status status =
      value.LoadAttribute(app, attribute, app.predefined(Predefined::kDefaultValue));
  // Any other failure says that this is no attribute.
  if (is_abort_status(status)) context_.Abort(status);
  if (failed(status) || value.value().is_null()) return known->second;
  return known->second = static_cast<uint16_t>(context_.values().AppendConstant(std::move(value)));
}

std::vector<oid_t> RvSQLPlanWriter::Subclasses(oid_t class_id) {
  uint32_t count = 0;
  oid_t* ids = nullptr;
  if (!context_.Check(RvCtx_MGetAllSubclasses(context_.api(), &count, &ids, class_id))) return {};
  const CallerMemory owner(ids);
  return {ids, ids + count};
}

ByteVector RvSQLWritePlan(RvSQLExecContext& context, const RvSQLPlanSource& source) {
  PlanHeader header = {.kind = source.kind,
                       .column_count = static_cast<uint32_t>(source.column_values.size()),
                       .result_type = result_type_of(context),
                       .is_procedure = source.is_procedure,
                       .source_flag = source.source_flag};
  ByteVector body = write_instructions(context, source, header);

  // Only now, as writing the instructions adds the attributes' default values.
  const RvSQLValueChain& values = context.values();
  const uint32_t highest_flag = std::max(source.object_registers, source.instruction_flags);
  if (values.size() >= kMaxPlanValues || highest_flag >= kMaxPlanVariables) {
    fail_too_complex(context, "exceed maximum values allowed in one statement");
  }
  if (context.stopped()) return {};

  header.instructions_end = size_of(body);
  for (uint32_t slot = 0; slot <= values.size(); ++slot) ByteWriter(body).write(ValueRecord{});
  header.values_end = size_of(body);
  append_run_state(body, source, values.size(), header);
  append_values(body, values, header.instructions_end);

  if (!std::in_range<int32_t>(sizeof header + body.size())) {
    fail_too_complex(context, "exceed maximum execution plan size");
    return {};
  }
  header.total_length = sizeof header + size_of(body);
  const Bytes header_bytes = bytes_of(header);
  body.insert(body.begin(), header_bytes.begin(), header_bytes.end());
  return body;
}

}  // namespace rv
