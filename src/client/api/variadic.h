#pragma once

#include <cstdarg>

// The body of a variadic exported call: returns the status of `call`, which does not throw and may
// read the va_list `arguments`. `last` is the last named parameter.
#define RV_WITH_ARGUMENTS(last, call) \
  va_list arguments;                  \
  va_start(arguments, last);          \
  const sts_status status = (call);   \
  va_end(arguments);                  \
  return status
