#include "client/objects/cache/object_image.h"

#include <fmt/core.h>

#include <algorithm>

namespace rv {
namespace {

// Takes the sections of one object from the front of a run of bytes.
class SectionCutter {
 public:
  // Unless `records`, a failure is only a status, for bytes that may yet be cut short.
  SectionCutter(Rvs& context, oid_t oid, Bytes& rest, bool records = true)
      : context_(context), oid_(oid), rest_(rest), records_(records) {}

  bool at(uint32_t tag) const { return rest_.size() >= kWordSize && load<uint32_t>(rest_) == tag; }

  template <class Reader>
  sts_status Cut(Bytes& section) {
    Reader reader(rest_);
    while (reader.next()) {
    }
    if (!reader.complete()) return Damaged();
    section = rest_.first(reader.offset());
    rest_ = rest_.subspan(reader.offset());
    return sts::SUCCESS;
  }

  // The same for an attribute section whose entries are only measured here: the object's table
  // decodes them, with every check, when the object is made.
  sts_status CutMeasuredAttributes(Bytes& section) {
    if (rest_.size() < kSectionHeadSize) return Damaged();
    size_t end = kSectionHeadSize;
    for (uint32_t left = load<uint32_t>(rest_, kSectionCountOffset); left > 0; --left) {
      if (rest_.size() - end < AttributeHead::kSize) return Damaged();
      const uint64_t size = AttributeHead::decode(rest_.subspan(end)).entry_size();
      if (size > rest_.size() - end) return Damaged();
      end += static_cast<size_t>(size);
    }
    section = rest_.first(end);
    rest_ = rest_.subspan(end);
    return sts::SUCCESS;
  }

  sts_status WrongTag() const {
    if (rest_.size() < kWordSize) return Damaged();
    if (!records_) return sts::INTERNALERROR;
    return context_.Fail(sts::INTERNALERROR,
                         fmt::format("Wrong data tag read ({:x}, {:x}): {:x} for {:#x}",
                                     kAttributeTag, kRelationshipTag, load<uint32_t>(rest_), oid_));
  }

  sts_status Damaged() const {
    if (!records_) return sts::INTERNALERROR;
    return context_.Fail(sts::INTERNALERROR, "Damaged image of object " + oid_text(oid_));
  }

 private:
  Rvs& context_;
  oid_t oid_;
  Bytes& rest_;
  bool records_;
};

}  // namespace

sts_status split_image(Rvs& context, oid_t oid, Bytes bytes, ObjectImage& image) {
  SectionCutter cutter(context, oid, bytes);
  if (cutter.at(kAttributeTag)) RV_TRY(cutter.Cut<AttributeSectionReader>(image.attributes));
  if (cutter.at(kRelationshipTag)) {
    RV_TRY(cutter.Cut<RelationshipSectionReader>(image.relationships));
  }
  return bytes.empty() ? sts::SUCCESS : cutter.WrongTag();
}

sts_status ImageBatch::Split(Rvs& context, ByteVector bytes) {
  bytes_ = std::move(bytes);
  return SplitBytes(context, bytes_, nullptr);
}

sts_status ImageBatch::SplitChunk(Rvs& context, Bytes chunk, ByteVector* unfinished) {
  return SplitBytes(context, chunk, unfinished);
}

sts_status ImageBatch::SplitBytes(Rvs& context, Bytes bytes, ByteVector* unfinished) {
  for (Bytes rest = bytes; !rest.empty();) {
    const Bytes object = rest;
    Image image;
    const sts_status status = Cut(context, rest, !unfinished, image);
    if (failed(status)) {
      if (!unfinished) return status;
      unfinished->assign(object.begin(), object.end());
      break;
    }
    images_.push_back(image);
  }
  return sts::SUCCESS;
}

sts_status ImageBatch::Cut(Rvs& context, Bytes& rest, bool records, Image& image) const {
  constexpr size_t kHeadSize = 2 * kWordSize;
  if (rest.size() < kHeadSize) return SectionCutter(context, 0, rest, records).Damaged();
  image.oid = load<oid_t>(rest);
  image.image.class_id = load<oid_t>(rest, kWordSize);
  rest = rest.subspan(kHeadSize);

  // Nothing marks the end of an object, so the mode decides which sections are its own.
  SectionCutter cutter(context, image.oid, rest, records);
  if (mode_ != MobReadMode::kRelationships && cutter.at(kAttributeTag)) {
    RV_TRY(cutter.CutMeasuredAttributes(image.image.attributes));
  }
  if (mode_ != MobReadMode::kAttributes || image.image.attributes.empty()) {
    if (!cutter.at(kRelationshipTag)) return cutter.WrongTag();
    RV_TRY(cutter.Cut<RelationshipSectionReader>(image.image.relationships));
  }
  return sts::SUCCESS;
}

const ObjectImage* ImageBatch::Find(oid_t oid, MobReadMode wanted) const {
  if (mode_ == wanted || mode_ == MobReadMode::kWhole) {
    if (const ObjectImage* found = Search(oid)) return found;
  }
  return outer_ ? outer_->Find(oid, wanted) : nullptr;
}

const ObjectImage* ImageBatch::Search(oid_t oid) const {
  // An id that the batch holds twice has the same image twice.
  if (next_ < images_.size() && images_[next_].oid == oid) return &images_[next_++].image;
  if (by_id_.empty()) {
    by_id_.reserve(images_.size());
    for (size_t at = 0; at < images_.size(); ++at) {
      by_id_.emplace_back(images_[at].oid, static_cast<uint32_t>(at));
    }
    std::ranges::sort(by_id_);
  }
  const auto found = std::ranges::lower_bound(by_id_, std::pair<oid_t, uint32_t>(oid, 0));
  if (found == by_id_.end() || found->first != oid) return nullptr;
  next_ = found->second + 1;
  return &images_[found->second].image;
}

}  // namespace rv
