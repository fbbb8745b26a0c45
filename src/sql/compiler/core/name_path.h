#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rv {

struct RvSQLValueNode;

using RvSQLNodeList = std::vector<RvSQLValueNode*>;

inline constexpr std::string_view kStarName = "*";
inline constexpr std::string_view kSelfName = "SELF";
inline constexpr std::string_view kOidName = "OID";

struct RvSQLPathStep {
  std::string name;
  bool is_class_filter = false;  // (CLASS name) or (ONLY name), behind a relationship
  bool only = false;
  bool is_call = false;  // name(arguments)
  RvSQLNodeList arguments = {};
  bool is_implied = false;  // the SELF before a call that names no receiver
};

// A dotted operand as it was written: p.friends.(ONLY Employee).name, Person::find(1).name, p.*
struct RvSQLNamePath {
  static constexpr size_t kMaxSteps = 34;

  std::vector<RvSQLPathStep> steps;
  // The arguments of a call are read before its name is stored.
  RvSQLNodeList pending_arguments = {};

  size_t size() const { return steps.size(); }
  bool empty() const { return steps.empty(); }
  // Empty beyond the end.
  std::string_view name(size_t index) const {
    return index < size() ? std::string_view(steps[index].name) : std::string_view();
  }
  std::string_view last_name() const { return name(size() - 1); }
  bool ends_in_star() const { return last_name() == kStarName; }

  // The index of the first call; size() when there is none.
  size_t first_call() const {
    size_t index = 0;
    while (index < size() && !steps[index].is_call) ++index;
    return index;
  }
};

}  // namespace rv
