// The commands of rv_ois, and what they know of the server's internal objects.

#pragma once

#include <functional>
#include <map>
#include <string>

#include "rpc/calls/base.h"
#include "runtime/bytes.h"
#include "tools/common/front_end.h"

namespace rv {

void ois_cmd_schema(const CommandLine& command);
void ois_cmd_class(const CommandLine& command);
void ois_cmd_index(const CommandLine& command);
void ois_cmd_dictionary(const CommandLine& command);
void ois_cmd_object(const CommandLine& command);
void ois_cmd_enum(const CommandLine& command);

inline constexpr oid_t kUserDictionary = 98;
inline constexpr oid_t kInternalRootDictionary = 100;  // binds the names of the internal classes

inline constexpr int32_t kWaitForLocks = -1;

struct InternalObject {
  oid_t oid = 0;
  rvs_obj_header_info header{};
  std::string class_name;
};

// Reads the current version, outside any transaction. Failures are raised.
class Inspector {
 public:
  explicit Inspector(tool_options& options) : server(options), traces(options.verbosity > 4) {}

  InternalObject describe(oid_t oid);

  struct DictionarySize {
    uint32_t entries = 0;
    uint32_t max_key_length = 0;
  };
  DictionarySize measure(oid_t dictionary) const;

  // Until `visit` returns false.
  void for_each_entry(oid_t dictionary, const std::function<bool(Bytes key, oid_t)>& visit) const;

  const ToolConnection server;
  const bool traces;  // tells of every step

 private:
  std::map<oid_t, std::string> internal_class_names_;
};

}  // namespace rv
