// The prototype of an SQL method, as the client library reads it from the method's source without
// a database: what the Java, PHP and Python generators need for a typed call.

#pragma once

#include <ravonel/sql.h>

#include <optional>
#include <string>
#include <vector>

namespace rv {

class OdlRvMethod;
class SDLManager;

struct MethodParameter {
  std::string name;
  RvTypeCode type = RV_NULL;
  std::string className;  // of an object or a selection
  uint32_t encoding = 0;
};

struct MethodPrototype {
  std::string name;
  std::string className;
  bool isStatic = false;
  MethodParameter result;
  std::vector<MethodParameter> parameters;
};

// Compiles the head of the method's RvSource in a client context of the session's own; a failure
// is logged at the method's line and gives nothing.
std::optional<MethodPrototype> odl_method_prototype(SDLManager& session, const OdlRvMethod& method);

// The Java type of an SQL value (object and selection types name their class).
std::string JavaSqlTypeName(const MethodParameter& value);

}  // namespace rv
