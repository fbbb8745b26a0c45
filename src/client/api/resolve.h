// Most exported calls have one form that takes names and one that takes ids. Both pass what they
// were given to one body as a SchemaRef, which these functions turn into a descriptor.

#pragma once

#include <string_view>

#include "runtime/ids.h"
#include "runtime/status.h"

namespace rv {

class RvAT;
class RvClass;
class RvIndex;
class RvNamespace;
class RvObjMan;
class RvRS;

class SchemaRef {
 public:
  SchemaRef(const char* name) : name_(name), by_name_(true) {}
  SchemaRef(oid_t oid) : oid_(oid) {}

  bool by_name() const { return by_name_; }
  const char* name() const { return name_; }
  oid_t oid() const { return oid_; }

  bool is_given() const { return by_name_ ? name_ != nullptr : oid_ != 0; }
  // For the frame's list of required pointers: null only for a null name.
  const void* required() const { return by_name_ ? static_cast<const void*>(name_) : this; }

 private:
  const char* name_ = nullptr;
  oid_t oid_ = 0;
  bool by_name_ = false;
};

sts_status Resolve(RvObjMan& man, SchemaRef ref, RvClass*& cls);
sts_status Resolve(RvObjMan& man, SchemaRef ref, RvIndex*& index);
sts_status Resolve(RvObjMan& man, SchemaRef ref, RvNamespace*& name_space);
// The name of a relationship is looked up in `cls`.
sts_status Resolve(RvObjMan& man, RvClass& cls, SchemaRef ref, RvRS*& relationship);
// Gives null when no class is given.
sts_status ResolveFilter(RvObjMan& man, SchemaRef ref, RvClass*& filter);

// What a call on an entry point works with.
struct EntryPointTarget {
  RvAT* attribute = nullptr;
  RvClass* filter = nullptr;
  std::string_view key;  // of a valid length
};

sts_status ResolveEntryPoint(RvObjMan& man, const char* key, SchemaRef dictionary, SchemaRef filter,
                             EntryPointTarget& target);
// The attribute that has the dictionary; with a class, it must be one of that class's.
sts_status ResolveDictionaryAttribute(RvObjMan& man, oid_t dictionary, const RvClass* cls,
                                      oid_t& attribute);

}  // namespace rv
