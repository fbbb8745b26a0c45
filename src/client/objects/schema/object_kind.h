#pragma once

#include <cstddef>
#include <cstdint>

namespace rv {

// The kind of a class and, through its class, of every cached object. The first ten are also the
// slots of the meta-schema classes, and the server takes them as the kinds of schema objects.
enum class RvObjectKind : uint32_t {
  kClass = 0,
  kObject = 1,
  kAttribute = 2,
  kRelationship = 3,
  kType = 4,
  kIndex = 5,
  kEntryPointDictionary = 6,
  kMethod = 7,
  kMetaClass = 8,
  kNamespace = 9,
  kUserClass = 10,
  kUnclassified = 11,
};

inline constexpr size_t kNumMetaClasses = 10;

}  // namespace rv
