// Finds the sections in what the server returns for one object or for several.

#pragma once

#include <utility>
#include <vector>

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
  // The same for bytes that stay in place while the batch is in use. With `unfinished`, they may
  // end within an image, which is copied there, for the next chunk to complete; without, such
  // bytes are damaged.
  sts_status SplitChunk(Rvs& context, Bytes chunk, ByteVector* unfinished);

  // The ids of the images, in their order.
  size_t size() const { return images_.size(); }
  oid_t oid(size_t at) const { return images_[at].oid; }

  // Null unless an image of the object has the sections that `wanted` asks for. Asked for mostly
  // in the order of the images.
  const ObjectImage* Find(oid_t oid, MobReadMode wanted) const;

 private:
  struct Image {
    oid_t oid = 0;
    ObjectImage image;
  };
  sts_status SplitBytes(Rvs& context, Bytes bytes, ByteVector* unfinished);
  // Takes one image from the front of `rest`.
  sts_status Cut(Rvs& context, Bytes& rest, bool records, Image& image) const;
  const ObjectImage* Search(oid_t oid) const;

  MobReadMode mode_;
  const ImageBatch* outer_;
  ByteVector bytes_;
  std::vector<Image> images_;  // in the order of the answer
  mutable size_t next_ = 0;    // where Find looks first
  // The places of the images by id; made by the first search out of turn.
  mutable std::vector<std::pair<oid_t, uint32_t>> by_id_;
};

}  // namespace rv
