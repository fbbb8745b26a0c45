/*
 * Answers a request, a packed row of descriptors, in one pass: a read offset moves through the
 * request while blocks of values are appended to the result. monitor_collect() checks the buffers
 * and runs a Collection, whose helpers raise a status at the first thing wrong. The position kept
 * along the way then tells which descriptor and field it was, and replaces whatever had been
 * collected.
 */
#include "server/services/monitor/collect.h"

#include <algorithm>
#include <array>
#include <utility>

#include "rpc/name_field.h"
#include "runtime/text.h"

namespace rv {
namespace {

using namespace sts::rvsmon;
using Members = MonitoredStructure::Members;
using StructureName = TextField<20>;

constexpr size_t kSmallestBuffer = 12;
constexpr size_t kAlignment = 8;
constexpr int32_t kReadFields = 1;

struct FieldDescriptor {
  StructureName structure;
  uint32_t offset;
  uint32_t length;
  uint32_t hops;
};
// Fields are loaded straight from the request, so the layout here is that of the protocol: 20 + 3
// * 4 bytes.
static_assert(sizeof(FieldDescriptor) == 32);

struct Position {
  uint32_t descriptor = 0;
  uint32_t field = 0;
};

// One request. Raises what is wrong with it.
class Collection {
 public:
  Collection(const StructureTable& structures, Bytes request, OutBuffer<uint8_t>& result)
      : structures_(structures), request_(request), result_(result) {}

  void run() {
    const auto descriptors = read<uint32_t>();
    for (; position.descriptor < descriptors; ++position.descriptor) {
      position.field = 0;
      const auto method = read<int32_t>();
      if (method == kReadFields) {
        collect_records();
      } else {
        collect_elements(read_elements(static_cast<Members>(method)));
      }
    }
  }

  // Public because monitor_collect() reads it after run() has raised. Both numbers count from 0
  // here.
  Position position;

 private:
  void collect_records() {
    const std::vector<FieldDescriptor> fields = read_fields();
    begin_block(fields.size());
    for (position.field = 0; const FieldDescriptor& field : fields) {
      append_field(find(field.structure).record, field);
    }
  }

  void collect_elements(std::span<const ByteVector> elements) {
    const std::vector<FieldDescriptor> fields = read_fields();
    // Three fields of four elements announce 12 values, ordered by element and then by field.
    begin_block(fields.size() * elements.size());
    for (const ByteVector& element : elements) {
      for (position.field = 0; const FieldDescriptor& field : fields) append_field(element, field);
    }
  }

  std::span<const ByteVector> read_elements(Members method) {
    if (method != Members::kArray && method != Members::kList) sts_raise(INVMETHOD);
    const MonitoredStructure& structure = find(read<StructureName>());
    const std::span<const ByteVector> elements = structure.elements;
    // The read stands first so that the offset is consumed in its turn; the reads follow the order
    // of the protocol.
    if (read<uint32_t>() != 0 || structure.members != method) sts_raise(INVSTRUCTPOS);
    if (method == Members::kList) {
      if (read<uint32_t>() != 0) sts_raise(INVSTRUCTPOS);
      return elements;
    }
    const auto stride = read<uint32_t>();
    const auto count = read<uint32_t>();
    // Must precede the use of elements[0]. An empty list, by contrast, is returned above and gives
    // a block of 0 values.
    if (elements.empty()) sts_raise(NULLPTRARRAY);
    if (stride != elements[0].size()) sts_raise(INVSTRUCTPOS);
    // Asking for 10 elements of an array of 4 yields 4; the client learns the number from the
    // block's count.
    return elements.first(std::min<size_t>(count, elements.size()));
  }

  std::vector<FieldDescriptor> read_fields() {
    const auto count = read<uint32_t>();
    // Aligned from the start of the request: a first descriptor of method 1 has its count end at
    // byte 12, so its fields begin at 16.
    read_offset_ = align_up(read_offset_, kAlignment);
    std::vector<FieldDescriptor> fields;
    // Nothing is reserved for the client's count. One that is too large ends in INSUFDESCRIPTSZ
    // when the request runs out.
    for (; position.field < count; ++position.field) {
      if (fields.emplace_back(read<FieldDescriptor>()).hops != 0) sts_raise(INVSTRUCTPOS);
    }
    // Reading is over, so an error in writing the block's head is reported for the first field,
    // not for one past the last.
    position.field = 0;
    return fields;
  }

  template <class T>
  T read() {
    if (read_offset_ + sizeof(T) > request_.size()) sts_raise(INSUFDESCRIPTSZ);
    return load<T>(request_, std::exchange(read_offset_, read_offset_ + sizeof(T)));
  }

  const MonitoredStructure& find(const StructureName& name) const {
    // The keys are upper case, so a client may write the name in either case.
    const auto found = structures_.find(aoctoupper(name.view()));
    if (found == structures_.end()) sts_raise(INVSTRUCTNAM);
    return found->second;
  }

  void begin_block(size_t values) {
    append(bytes_of(std::array{position.descriptor, static_cast<uint32_t>(values)}));
  }

  void append_field(Bytes record, const FieldDescriptor& field) {
    // Added in 64 bits: an offset of 4294967295 and a length of 2 would wrap to 1 in 32 and pass.
    if (uint64_t{field.offset} + field.length > record.size()) sts_raise(INVSTRUCTPOS);
    append(record.subspan(field.offset, field.length));
    ++position.field;
  }

  void append(Bytes value) {
    const size_t padded = align_up(value.size(), kAlignment);
    const MutableBytes room = result_.unfilled();
    if (padded > room.size()) sts_raise(INSUFCOLLECTSZ);
    // Zeros go in first, so the padding never shows what the buffer held before: 20 bytes of value
    // take 24.
    std::ranges::fill(room.first(padded), 0);
    std::ranges::copy(value, room.begin());
    result_.resize(result_.size() + padded);
  }

  const StructureTable& structures_;
  const Bytes request_;
  size_t read_offset_ = 0;
  OutBuffer<uint8_t>& result_;
};

}  // namespace

sts_status monitor_collect(const StructureTable& structures, Bytes request,
                           OutBuffer<uint8_t>& result) {
  if (request.data() == nullptr || result.is_null()) return NULLPTR;
  if (request.size() < kSmallestBuffer) return INVDESCRIPTSZ;
  if (result.capacity() < kSmallestBuffer) return INVCOLLECTSZ;

  Collection collection(structures, request, result);
  try {
    collection.run();
    return sts::OK;
  } catch (const sts_error& error) {
    // Written over the start of the result, counting from 1: an error in the third field of the
    // second descriptor gives 2, 3. The capacity check above leaves room for these 8 bytes.
    store(result.room(), 0,
          Position{collection.position.descriptor + 1, collection.position.field + 1});
    result.resize(sizeof(Position));
    return error.status();
  }
}

}  // namespace rv
