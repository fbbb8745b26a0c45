/*
 * Builds the RVODL message table from rvodl.def, puts a status's message line in the session's
 * buffer, and maps failed statuses to process exit codes.
 */
#include "sdl/session/statuses.h"

#include <initializer_list>

#include "sdl/session/session.h"

namespace rv {
namespace {

// The header expands the same list into the status constants, so each number and its text come
// from one row.
#define RV_STATUS(number, severity, name, text) {number, #name, text},
#define RV_FACILITY(number)
constexpr std::initializer_list<sts_message> kMessages = {
#include "sdl/session/rvodl.def"
};
#undef RV_FACILITY
#undef RV_STATUS

}  // namespace

const sts_msgtable kRvodlMessages = {sts::rvodl::kFacility, "RVODL", kMessages};

sts_status sdl_signal(sts_status status) {
  sdl_set_message("%s", sts_msgl_from_tab(kRvodlMessages, status));
  return status;
}

int sdl_exit_code(sts_status status) {
  namespace odl = sts::rvodl;
  switch (status) {
    case odl::INVALARGS:
      return 2;
    case odl::ODLPARSEFAIL:
    case odl::DDLPARSEFAIL:
      return 3;
    case odl::ODLLOADFAIL:
    case odl::DDLLOADFAIL:
      return 4;
    case odl::CODEGENFAIL:
    case odl::ODLGENFAIL:
    case odl::DDLGENFAIL:
      return 5;
    default:
      return 0;
  }
}

}  // namespace rv
