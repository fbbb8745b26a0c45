/*
 * Turns typed reads and writes of schema objects into the exported calls. Attributes and
 * relationships are named by predefined slots, which id_of turns into the ids that the application
 * has for them. Strings are read through GetBytes, and the typed setters end in SetValue, which
 * works out the rank. Memory that a call allocates is copied into the caller's container and
 * released before the method returns.
 */
#include "client/api/sql/meta_object.h"

#include "client/api/frame.h"
#include "client/objects/values/caller_memory.h"
#include "ravonel/ravonel.h"

namespace rv {

oid_t MetaObject::id_of(Predefined slot) const { return appli_of(context_)->predefined(slot); }

sts_status MetaObject::Create(Predefined meta_class) {
  return RvCtx_CreateObject(context_, &oid_, id_of(meta_class));
}

sts_status MetaObject::Remove() const { return RvCtxRemoveObject(context_, oid_); }

// -- Values

sts_status MetaObject::GetBytes(Predefined attribute, ByteVector& value, RvTypeCode* type) const {
  uint32_t size = 0;
  const auto read = [&](void* buffer) {
    return RvCtx_GetValue(context_, oid_, id_of(attribute), type, buffer, nullptr, &size, nullptr);
  };
  // The first read has no buffer and only learns the size; the second fills the bytes. An
  // attribute of 12 bytes is thus read twice, and an empty one once.
  RV_TRY(read(nullptr));
  value.resize(size);
  return size == 0 ? sts::SUCCESS : read(value.data());
}

sts_status MetaObject::GetString(Predefined attribute, std::string& value) const {
  ByteVector bytes;
  RV_TRY(GetBytes(attribute, bytes));
  const std::string_view text = as_text(bytes);
  // The text ends at its first zero byte: "abc" stored as four bytes with its terminator gives
  // "abc". Without a zero byte, find returns npos and the whole text is kept.
  value = text.substr(0, text.find('\0'));
  return sts::SUCCESS;
}

sts_status MetaObject::GetInteger(Predefined attribute, uint32_t& value) const {
  uint32_t size = sizeof value;
  return RvCtx_GetValue(context_, oid_, id_of(attribute), nullptr, &value, nullptr, &size, nullptr);
}

sts_status MetaObject::GetBoolean(Predefined attribute, bool& value) const {
  // Starting from the present value keeps it when the attribute has none, since GetInteger then
  // writes nothing.
  RvBoolean word = value;
  RV_TRY(GetInteger(attribute, word));
  value = word != 0;
  return sts::SUCCESS;
}

sts_status MetaObject::GetFullName(std::string& name) const {
  char* text = nullptr;
  RV_TRY(RvCtxMGetObjectFullName(context_, &text, oid_));
  // Frees the text on return, so the name has to be copied out before then.
  const CallerMemory owned(text);
  name = text ? text : "";
  return sts::SUCCESS;
}

sts_status MetaObject::SetValue(Predefined attribute, RvTypeCode type, const void* value,
                                uint32_t count) const {
  // Three list elements go as rank 1 and count 3; a single value or an empty list goes as rank 0
  // and count 0.
  const uint32_t rank = count != 0 ? 1 : 0;
  return RvCtx_SetValue(context_, oid_, id_of(attribute), type, value, rank, count);
}

sts_status MetaObject::SetString(Predefined attribute, const std::string& value) const {
  return SetValue(attribute, RV_STRING, value.c_str());
}

sts_status MetaObject::SetInteger(Predefined attribute, int32_t value) const {
  return SetValue(attribute, RV_INTEGER, &value);
}

sts_status MetaObject::SetIntegers(Predefined attribute, const std::vector<int32_t>& values) const {
  return SetValue(attribute, RV_INTEGER_LIST, values.data(), static_cast<uint32_t>(values.size()));
}

sts_status MetaObject::SetBoolean(Predefined attribute, bool value) const {
  // The call reads a whole RvBoolean through the pointer, which a bool is too small for.
  const RvBoolean word = value;
  return SetValue(attribute, RV_BOOLEAN, &word);
}

sts_status MetaObject::SetBytes(Predefined attribute, Bytes value) const {
  return SetValue(attribute, RV_BYTES, value.data(), static_cast<uint32_t>(value.size()));
}

sts_status MetaObject::RemoveValue(Predefined attribute) const {
  const sts_status status = RvCtx_RemoveValue(context_, oid_, id_of(attribute));
  // Only a missing value is forgiven; other failures reach the caller.
  return status == sts::NOVALUE ? sts::SUCCESS : status;
}

// -- Successors

sts_status MetaObject::GetSuccessors(Predefined relationship,
                                     std::vector<oid_t>& successors) const {
  uint32_t count = 0;
  oid_t* oids = nullptr;
  RV_TRY(RvCtx_MGetSuccessors(context_, &count, &oids, oid_, id_of(relationship)));
  const CallerMemory owned(oids);
  successors.assign(oids, oids + count);
  return sts::SUCCESS;
}

sts_status MetaObject::GetFirstSuccessor(Predefined relationship, oid_t& successor) const {
  std::vector<oid_t> all;
  RV_TRY(GetSuccessors(relationship, all));
  successor = all.empty() ? 0 : all.front();
  return sts::SUCCESS;
}

sts_status MetaObject::Link(Predefined relationship, oid_t successor) const {
  return RvCtx_AddSuccessor(context_, oid_, id_of(relationship), successor, RVAPPEND);
}

sts_status MetaObject::Unlink(Predefined relationship, oid_t successor) const {
  return RvCtx_RemoveNumSuccessors(context_, oid_, id_of(relationship), 1, &successor);
}

sts_status MetaObject::UnlinkAll(Predefined relationship) const {
  const sts_status status = RvCtx_RemoveAllSuccessors(context_, oid_, id_of(relationship));
  return status == sts::NOSUCCESSORS ? sts::SUCCESS : status;
}

}  // namespace rv
