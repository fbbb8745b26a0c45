#pragma once

// How managed objects and entry points are stored. The entries are those of rpc/records/.
//
//   stored object        space  class  value
//   attribute part       1      163    u32 class id, attribute section
//   relationship part    2      167    u32 class id, relationship section; the same id as above
//   value object         1      179    the contents of one large attribute value
//   value list           0      165    a relationship section whose tags are class ids
//   overflow list        0      165    a relationship section of one inline entry

#include <cstdint>

#include "rpc/records/mob_image.h"
#include "server/storage/object_space.h"

namespace rv {

// The internal classes of the object-storage surface; every database has these ids.
inline constexpr oid_t kOosInternalClass = 161;
inline constexpr oid_t kOosMobClass = slot_class::kManagedObject;
inline constexpr oid_t kOosEpClass = 165;
inline constexpr oid_t kOosRelPartClass = slot_class::kRelationshipPart;
inline constexpr oid_t kOosSqlPlanClass = 169;
inline constexpr oid_t kOosReadStreamClass = 171;
inline constexpr oid_t kOosWriteStreamClass = 173;
inline constexpr oid_t kOosIndexStreamClass = 175;
inline constexpr oid_t kOosEpStreamClass = 177;
inline constexpr oid_t kOosAttValueClass = slot_class::kAttributeValue;
inline constexpr oid_t kOosEventClass = 181;

// Offsets in either part of a managed object.
inline constexpr uint32_t kPartSectionOffset = kWordSize;
inline constexpr uint32_t kPartCountOffset = kPartSectionOffset + kSectionCountOffset;
inline constexpr uint32_t kPartHeadSize = kPartSectionOffset + kSectionHeadSize;

}  // namespace rv
