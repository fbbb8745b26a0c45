/*
 * Classifies sections received from a peer and supplies the parts of the section readers that are
 * not inline. A check runs a reader until it stops, then judges the bytes at that point: they may
 * be nothing, the start of a good entry, or damage.
 */
#include "rpc/records/mob_image.h"

#include <algorithm>

namespace rv {
namespace {

bool has_section_head(Bytes bytes, uint32_t tag) {
  return bytes.size() >= kSectionHeadSize && load<uint32_t>(bytes, 0) == tag;
}

// `is_cut_entry` tells whether the bytes at which the reader stopped are the start of a good entry.
template <typename Reader, typename IsCutEntry>
SectionState check_section(Bytes section, uint32_t tag, IsCutEntry is_cut_entry) {
  // Must come first: a reader's offset starts behind the head, so subspan() below would pass the
  // end of a shorter section.
  if (!has_section_head(section, tag)) return SectionState::kInvalid;
  Reader reader(section);
  while (reader.next()) continue;
  const Bytes rest = section.subspan(reader.offset());
  // Bytes left over after the last announced entry make the section invalid.
  if (reader.complete()) return rest.empty() ? SectionState::kComplete : SectionState::kInvalid;
  return is_cut_entry(rest) ? SectionState::kCutShort : SectionState::kInvalid;
}

}  // namespace

SectionState check_attribute_section(Bytes section) {
  return check_section<AttributeSectionReader>(section, kAttributeTag, [](Bytes rest) {
    // An entry that is wholly present and still stopped the reader has a bad form, so it is not a
    // cut.
    return rest.size() < AttributeHead::kSize ||
           AttributeHead::decode(rest).entry_size() > rest.size();
  });
}

SectionState check_relationship_section(Bytes section) {
  return check_section<RelationshipSectionReader>(section, kRelationshipTag, [](Bytes rest) {
    // A whole inline entry would have been read, so an inline head here means that its ids are cut
    // off.
    return rest.size() < SuccessorHead::kSize ||
           SuccessorHead::decode(rest).form() == SuccessorForm::kInline;
  });
}

SectionWalk::SectionWalk(Bytes bytes, uint32_t tag)
    : bytes_(bytes), has_head_(has_section_head(bytes, tag)) {
  // Without a head left_ stays 0, so next() ends at once while complete() is false.
  if (has_head_) left_ = load<uint32_t>(bytes, kSectionCountOffset);
}

std::vector<oid_t> RelationshipSectionReader::Entry::ids() const {
  std::vector<oid_t> result(packed_ids.size() / kWordSize);
  // Copied as bytes because the packed ids may be unaligned.
  std::ranges::copy(packed_ids, mutable_element_bytes(result).begin());
  return result;
}

}  // namespace rv
