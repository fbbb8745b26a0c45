// The signature of an SQL method, and its stored form: the RvSignature value of the RvMethod.
//
//   length    of the body, in hexadecimal text ended by a NUL like every number in text here
//   body      u8 number of parameters; the result's type; u8 0; each parameter's type and u8 mode
//   end       a NUL; for a TABLE result, each column name and a ',' come before it
//
// A type is either u8 2 and the text of a class id, or u8 1, the u8 type code, and then for
//   SELECTION                   the text of the class id
//   STRING, STRING_LIST, TEXT   u8 character encoding
//   TABLE                       u8 number of columns, and the type of each in the second form

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ravonel/sql.h"
#include "runtime/bytes.h"
#include "sql/common/type_desc.h"

namespace rv {

struct RvSQLParameter {
  std::string name{};  // not stored
  RvSQLTypeDesc type{};
  RvSQLParamMode mode = RVSQL_IN;
};

// An object has the type kClassType.
struct RvSQLSignature {
  static constexpr size_t kMaxParameters = 255;
  static constexpr size_t kMaxColumns = 255;

  RvSQLTypeDesc result{};
  std::vector<RvSQLParameter> parameters{};
};

// The signature keeps to both limits.
ByteVector RvSQLEncodeSignature(const RvSQLSignature& signature);
// Nothing when the bytes are malformed.
std::optional<RvSQLSignature> RvSQLDecodeSignature(Bytes stored);

// That of a stored method; INTERNALERROR when it is malformed. Failures are recorded.
sts_status RvSQLReadSignature(RvContext context, oid_t method, RvSQLSignature& signature);

}  // namespace rv
