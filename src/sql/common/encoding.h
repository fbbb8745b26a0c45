#pragma once

#include "sql/common/value.h"

namespace rv {

// Gives a string another encoding. To and from UTF-16, 8-bit text is taken to be UTF-8; a byte that
// begins no UTF-8 sequence, like half a surrogate pair, stands for the character of its own code.
void sql_recode(SqlValue& string, SqlEncoding encoding);

}  // namespace rv
