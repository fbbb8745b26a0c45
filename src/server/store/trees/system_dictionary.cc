/*
 * Keeps names and their values in an ordinary tree dictionary, passing the text as key bytes.
 */
#include "server/store/trees/system_dictionary.h"

#include "server/store/trees/tree.h"

namespace rv {
namespace {

constexpr uint16_t kNameSize = 32;

}  // namespace

oid_t sm_system_dict_make(rur_task& task) {
  return mir_btree_create(task, DictionaryKind::kSystem, mir_dict_key_dsc(kNameSize, kNameSize));
}

uint32_t sm_system_dict_lookup(rur_task& task, oid_t dictionary, std::string_view name) {
  return mir_dict_lookup(task, dictionary, text_bytes(name), KeyOperator::EQ);
}

void sm_system_dict_bind(rur_task& task, oid_t dictionary, std::string_view name, uint32_t value) {
  // The insert is refused while the name has a binding, so the old one is removed and the insert
  // tried again.
  while (mir_dict_insert(task, dictionary, text_bytes(name), value) != TreeInsert::kInserted) {
    sm_system_dict_unbind(task, dictionary, name);
  }
}

uint32_t sm_system_dict_unbind(rur_task& task, oid_t dictionary, std::string_view name) {
  const uint32_t value = sm_system_dict_lookup(task, dictionary, name);
  // A delete names its entry by key and value, hence the look-up first.
  return mir_dict_delete(task, dictionary, text_bytes(name), value);
}

std::optional<std::string> sm_system_dict_enum(rur_task& task, oid_t dictionary,
                                               MIR_CURSOR& cursor) {
  // A tree of 0 marks a fresh cursor; later calls go on from where it stands.
  if (cursor.tree == 0) cursor = mir_tree_cursor_init(task, dictionary);
  if (mir_cursor_next(task, cursor) == 0) return std::nullopt;
  return std::string(as_text(cursor.key()));
}

}  // namespace rv
