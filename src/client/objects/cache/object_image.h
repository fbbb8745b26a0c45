// Finds the sections in what the server returns for one object or for several.

#pragma once

#include <unordered_map>

#include "client/objects/session/rvs.h"
#include "rpc/records/mob_image.h"

namespace rv {

// Points into the bytes that it was split from. A section that the image lacks is empty.
struct ObjectImage {
  oid_t class_id = 0;
  Bytes attributes;
  Bytes relationships;
};

// These two give INTERNALERROR for bytes that are cut short or out of place.

// The answer to a read of the one object `oid`.
sts_status split_image(Rvs& context, oid_t oid, Bytes bytes, ObjectImage& image);

// The images of objects that were read together.
class ImageBatch {
 public:
  // `outer`, unless null, is a batch that outlives this one and is searched after it.
  ImageBatch(MobReadMode mode, const ImageBatch* outer) : mode_(mode), outer_(outer) {}

  sts_status Split(Rvs& context, ByteVector bytes);

  // Null unless an image of the object has the sections that `wanted` asks for.
  const ObjectImage* Find(oid_t oid, MobReadMode wanted) const;

 private:
  MobReadMode mode_;
  const ImageBatch* outer_;
  ByteVector bytes_;
  std::unordered_map<oid_t, ObjectImage> images_;
};

}  // namespace rv
