/*
 * Gathers a task's attribute edits in memory and writes them to storage on a flush. The first
 * access locks the object and copies its attribute part into a buffer; setting and removing values
 * then change only buffers. Large values have buffers of their own in the same table, keyed by
 * object id and told apart by class id, and the part keeps just a reference to each. A flush
 * writes the pending values, deletes the dropped ones and writes the part last.
 */
#include "server/store/objects/object_buffer.h"

#include <algorithm>
#include <optional>

#include "server/objman/locks.h"
#include "server/store/objects/attributes.h"
#include "server/store/objects/support.h"
#include "server/store/values/object_value.h"

namespace rv {
namespace {

// A removed buffer with more capacity than this is freed instead of kept as the spare, so one
// large value does not hold on to its memory.
constexpr size_t kMaxSpareCapacity = 65536;

Bytes section_of(const ObjectBuffer& part) { return slice(Bytes(part.data), kPartSectionOffset); }

// An entry of a buffered part, or, with size 0, the end of the part.
struct EntryPlace {
  size_t offset = 0;
  size_t size = 0;
  oid_t value_object = 0;
};

// The offset is taken before `next` moves on, so it marks where the entry starts. An attribute
// that is not there gives the end of the part with size 0, which makes `replace_entry` append. The
// reader also stops early on a damaged section, hence the check of `complete`.
EntryPlace locate(const ObjectBuffer& part, oid_t attribute) {
  AttributeSectionReader reader(section_of(part));
  for (size_t offset = reader.offset(); const auto entry = reader.next();
       offset = reader.offset()) {
    if (entry->head.attribute == attribute) {
      return {kPartSectionOffset + offset, entry->head.entry_size(), entry->value_object};
    }
  }
  if (!reader.complete()) sts_raise(sts::rvs::INVMOB);
  return {part.data.size()};
}

// An empty `entry` removes the one at `place`.
void replace_entry(ObjectBuffer& part, const EntryPlace& place, Bytes entry) {
  // The place is first resized, then overwritten: 20 bytes for 12 insert 8 zeros at the offset and
  // store all 20 over them. Inserting may move the storage, so `at` is not used after that.
  ByteVector& data = part.data;
  const auto at = data.begin() + static_cast<ptrdiff_t>(place.offset);
  if (entry.size() > place.size) {
    data.insert(at, entry.size() - place.size, 0);
  } else {
    data.erase(at, at + static_cast<ptrdiff_t>(place.size - entry.size()));
  }
  store_bytes(data, place.offset, entry);
  const auto count = load<uint32_t>(data, kPartCountOffset);
  // Appending adds one to the count, removing takes one off, and replacing does neither.
  store<uint32_t>(data, kPartCountOffset, count + (place.size == 0) - entry.empty());
}

// An entry is the client's word, so the object that it names is checked before it is changed.
bool is_stored_value_object(rur_task& task, oid_t id) {
  const auto locks = read_for_update(task);
  const sts_status status =
      oos_check_instance(task, ObjectSpace::kAttributes, id, nullptr, kOosAttValueClass);
  // These two statuses are an answer, not a failure: the caller then draws a new id or has nothing
  // to delete.
  if (status == sts::rvs::OBJNOTFOUND || status == sts::rvs::INVMOB) return false;
  raise_on_failure(status);
  return true;
}

ObjectBuffer* pending_value(rur_task& task, oid_t id) {
  ObjectBuffer* buffer = objbuf_table_of(task).lookup(id);
  return buffer && buffer->class_id == kOosAttValueClass ? buffer : nullptr;
}

// A value that exists only in its buffer is gone once the buffer is. A stored one also loses its
// pending contents, but is deleted only when the part is flushed. `is_new` is copied first because
// removal invalidates the buffer.
void drop_value_object(rur_task& task, ObjectBuffer& part, oid_t id) {
  if (id == 0) return;
  if (const ObjectBuffer* pending = pending_value(task, id)) {
    const bool never_written = pending->is_new;
    objbuf_table_of(task).remove(id);
    if (never_written) return;
  }
  if (is_stored_value_object(task, id)) part.dropped_values.push_back(id);
}

// Puts the elements into the buffer of value object `id`, or of a new one, and returns its id.
oid_t buffer_value_object(rur_task& task, oid_t id, Bytes elements) {
  // An existing value object keeps its id, whether pending or stored, so the flush updates it in
  // place. A new id is drawn when the entry names none or names something that is no value object.
  ObjectBuffer* buffer = pending_value(task, id);
  if (!buffer) {
    const bool is_new = id == 0 || !is_stored_value_object(task, id);
    if (is_new) id = draw_object_id(task, ObjectSpace::kAttributes);
    buffer = &objbuf_table_of(task).alloc(id, kOosAttValueClass);
    buffer->is_new = is_new;
  }
  buffer->data.assign(elements.begin(), elements.end());
  return id;
}

// A client reads a separate value in fragments of fixed-width elements, which a string list lacks.
bool belongs_apart(const AttributeEntry& entry) {
  return is_counted_type(entry.head.type) && entry.head.type != TypeCode::kStringList &&
         entry.count != 0 && entry.head.length >= kSeparateValueThreshold;
}

sts_status load_for_edit(rur_task& task, oid_t oid, ObjectBuffer*& part) {
  return task.env.replication.established ? sts::rvs::INVREPLSTATE : objbuf_load(task, oid, part);
}

// An update starts at 0 and truncates, so the buffer replaces the whole stored value even when it
// is shorter.
sts_status write_back(rur_task& task, oid_t id, const ObjectBuffer& buffer) {
  const ObjectSpace space = rur_obj_space_of(buffer.class_id);
  return buffer.is_new ? objval_write(task, space, buffer.class_id, id, buffer.data)
                       : objval_update(task, space, id, buffer.data, 0, true);
}

sts_status flush_value_objects(rur_task& task, const ObjectBuffer& part) {
  AttributeSectionReader reader(section_of(part));
  while (const auto entry = reader.next()) {
    const ObjectBuffer* value = pending_value(task, entry->value_object);
    if (!value) continue;
    if (const sts_status status = write_back(task, entry->value_object, *value); failed(status)) {
      return status;
    }
    objbuf_table_of(task).remove(entry->value_object);
  }
  for (const oid_t id : part.dropped_values) {
    const sts_status status = objval_delete(task, ObjectSpace::kAttributes, id);
    if (failed(status)) return status;
  }
  return sts::OK;
}

}  // namespace

objbuf_table& objbuf_table_of(rur_task& task) { return task.state<objbuf_table>(); }

ObjectBuffer* objbuf_table::lookup(oid_t id) {
  const auto found = buffers_.find(id);
  return found == buffers_.end() ? nullptr : &found->second;
}

// Removing the id first keeps the spare node from colliding with an old entry, and may itself
// provide the spare. A reused node still has its former contents, so every field is reset;
// clearing `data` keeps its capacity.
ObjectBuffer& objbuf_table::alloc(oid_t id, oid_t class_id) {
  remove(id);
  if (spare_) {
    spare_.key() = id;
    buffers_.insert(std::move(spare_));
  }
  ObjectBuffer& buffer = buffers_[id];
  buffer.class_id = class_id;
  buffer.is_new = false;
  buffer.data.clear();
  buffer.dropped_values.clear();
  return buffer;
}

// At most one node is kept, the latest replacing the one before. Pointers to a removed buffer must
// not be used again, since its node can come back under another id; other buffers stay where they
// are.
bool objbuf_table::remove(oid_t id) {
  Map::node_type node = buffers_.extract(id);
  if (!node) return false;
  if (node.mapped().data.capacity() <= kMaxSpareCapacity) spare_ = std::move(node);
  return true;
}

sts_status objbuf_load(rur_task& task, oid_t oid, ObjectBuffer*& buffer) {
  buffer = objbuf_table_of(task).lookup(oid);
  if (buffer) return buffer->class_id == kOosMobClass ? sts::OK : sts::rvs::INVMOB;

  // The write lock comes before the read, so no other writer can change the part between the copy
  // and the lock.
  sts_status status = rur_status_map(rur_obj_lock_write(task, ObjectSpace::kAttributes, oid), true);
  ValueReader part(task);
  if (succeeded(status)) status = part.open(ObjectSpace::kAttributes, oid, kOosMobClass);
  if (failed(status)) return status;
  const Bytes stored = part.view(0, part.length());
  buffer = &objbuf_table_of(task).alloc(oid, kOosMobClass);
  buffer->data.assign(stored.begin(), stored.end());
  return sts::OK;
}

sts_status objbuf_set_attvalue(rur_task& task, oid_t oid, Bytes entry_bytes) {
  const auto entry = AttributeEntry::decode(entry_bytes);
  if (!entry) return sts::rvs::INVOOSPARTSIZE;
  ObjectBuffer* part = nullptr;
  if (const sts_status status = load_for_edit(task, oid, part); failed(status)) return status;

  const EntryPlace place = locate(*part, entry->head.attribute);
  if (belongs_apart(*entry)) {
    ByteVector reference;
    append_separate_entry(reference, entry->head.attribute, entry->head.type, entry->count,
                          buffer_value_object(task, place.value_object, entry->data));
    replace_entry(*part, place, reference);
  } else {
    // An entry that still names the same value object leaves it alone, pending contents included;
    // any other entry gives up the old one.
    if (place.value_object != entry->value_object) {
      drop_value_object(task, *part, place.value_object);
    }
    // The input may run on past the entry, so only the entry's own size is stored.
    replace_entry(*part, place, entry_bytes.first(entry->head.entry_size()));
  }
  return sts::OK;
}

sts_status objbuf_remove_attvalue(rur_task& task, oid_t oid, oid_t attribute) {
  ObjectBuffer* part = nullptr;
  if (const sts_status status = load_for_edit(task, oid, part); failed(status)) return status;
  if (const EntryPlace place = locate(*part, attribute); place.size != 0) {
    drop_value_object(task, *part, place.value_object);
    replace_entry(*part, place, {});
  }
  return sts::OK;
}

// Needs a part that is already buffered. If a value object fails, the part is not written, and its
// buffer is discarded whatever the outcome, so a later edit loads the stored part again.
sts_status objbuf_flush(rur_task& task, oid_t oid) {
  const ObjectBuffer* part = objbuf_table_of(task).lookup(oid);
  if (!part || part->class_id != kOosMobClass) return sts::rur::OBJNOTFOUND;
  sts_status status = flush_value_objects(task, *part);
  if (succeeded(status)) status = write_back(task, oid, *part);
  objbuf_table_of(task).remove(oid);
  return status;
}

}  // namespace rv
