// Streams over one cached object. Each works on a copy taken when it is opened.
#pragma once

#include <vector>

#include "client/objects/streams/basic_stream.h"

namespace rv {

class RvRS;
class RvUserObject;

// Related objects. The object's relationships are loaded.
class RvRSStream : public RvBasicStream {
 public:
  sts_status NextObject(oid_t& oid) override;

 protected:
  using RvBasicStream::RvBasicStream;
  sts_status OpenOn(std::span<const oid_t> objects);

 private:
  std::vector<oid_t> objects_;
  size_t position_ = 0;
};

class RvUserRSStream final : public RvRSStream {
 public:
  explicit RvUserRSStream(RvObjMan& man) : RvRSStream(man, "Relationship") {}
  // The successors. NOSUCHCLASSREL when the object cannot have the relationship.
  sts_status Open(RvUserObject& object, RvRS& relationship);
};

class RvUserIRStream final : public RvRSStream {
 public:
  explicit RvUserIRStream(RvObjMan& man) : RvRSStream(man, "Inverse Relationship") {}
  // The predecessors. INVALIREL when the object cannot be a successor of the relationship,
  // INVALREL when that has no inverse.
  sts_status Open(RvUserObject& object, RvRS& relationship);
};

// The properties of an object, each with whether the object has a value of its own for it.
class RvObjectStream : public RvBasicStream {
 public:
  sts_status NextProperty(oid_t& property, bool& is_set) override;

 protected:
  struct Property {
    oid_t id;
    bool is_set;
  };

  using RvBasicStream::RvBasicStream;
  sts_status OpenOn(std::vector<Property> properties);

 private:
  std::vector<Property> properties_;
  size_t position_ = 0;
};

// The attributes of the object's class. The object's attributes are loaded.
class RvObjectATStream final : public RvObjectStream {
 public:
  explicit RvObjectATStream(RvObjMan& man) : RvObjectStream(man, "Object Attribute") {}
  sts_status Open(RvUserObject& object);
};

// The relationships of the object's class. The object's relationships are loaded.
class RvObjectRSStream final : public RvObjectStream {
 public:
  explicit RvObjectRSStream(RvObjMan& man) : RvObjectStream(man, "Object Relationship") {}
  sts_status Open(RvUserObject& object);
};

// The other relationships by which the object has successors. Its relationships are loaded.
class RvObjectIRStream final : public RvObjectStream {
 public:
  explicit RvObjectIRStream(RvObjMan& man) : RvObjectStream(man, "Object Inverse Relationship") {}
  sts_status Open(RvUserObject& object);
};

}  // namespace rv
