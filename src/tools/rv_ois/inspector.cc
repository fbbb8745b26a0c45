/*
 * Reads objects, dictionary sizes and dictionary entries from the server for the rv_ois commands.
 * Every lookup goes through the one server connection, and a failed status is raised by
 * tool_require. describe itself uses for_each_entry, once, to learn the names of the internal
 * classes.
 */
#include "tools/rv_ois/inspector.h"

namespace rv {

InternalObject Inspector::describe(oid_t oid) {
  InternalObject object = {oid};
  tool_require(rvs_obj_info_ctx(server, 0, oid, 0, &object.header, kWaitForLocks));
  // Filled on the first call and kept for the Inspector's lifetime. A class id that has no binding
  // gets an empty name below.
  if (internal_class_names_.empty()) {
    for_each_entry(kInternalRootDictionary, [&](Bytes key, oid_t named) {
      internal_class_names_.emplace(named, terminated_text(key));
      return true;
    });
  }
  const oid_t class_id = object.header.class_id;
  object.class_name = internal_class_names_[class_id];
  if (traces) {
    tool_print(
        "oid        : 0x%x (%u)\nclass      : 0x%x (%u) - %s\nsize       : %d\nversion    : %u\n",
        oid, oid, class_id, class_id, object.class_name, object.header.length,
        object.header.version);
  }
  return object;
}

Inspector::DictionarySize Inspector::measure(oid_t dictionary) const {
  DictionarySize size;
  tool_require(rvs_dict_entries_ctx(server, 0, dictionary, 0, &size.entries, kWaitForLocks));
  tool_require(
      rvs_dict_max_keylen_ctx(server, 0, dictionary, 0, &size.max_key_length, kWaitForLocks));
  return size;
}

void Inspector::for_each_entry(oid_t dictionary,
                               const std::function<bool(Bytes, oid_t)>& visit) const {
  uint32_t stream = 0;
  const sts_status opened =
      rvs_dict_enum_start_ctx(server, 0, dictionary, 0, &stream, kWaitForLocks);
  if (opened == sts::rvs::KEYNOTFOUND) return;  // it is empty
  tool_require(opened);

  uint8_t room[kMaxKeyLength];
  OutBuffer<uint8_t> key(room);
  for (bool more = true; more;) {
    uint32_t size = 0;
    oid_t value = 0;
    const sts_status status = rvs_dict_enum_ctx(server, stream, key, &size, &value);
    if (status == sts::rvs::ENDOFSTREAM) break;
    tool_require(status);
    // The reported size is capped at the buffer's, so the view never reaches past `room`.
    more = visit(key.filled().first(std::min<size_t>(size, key.size())), value);
  }
  // Reached at the end of the stream and also when `visit` stopped early.
  rvs_dict_enum_end_ctx(server, stream);
}

}  // namespace rv
