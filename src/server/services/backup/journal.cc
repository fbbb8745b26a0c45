#include "server/services/backup/journal.h"

#include "runtime/config.h"
#include "runtime/files.h"

namespace rv {

sts_status bjl_recycle(std::string_view database, uint32_t copies) {
  return ft_newversions(sts_format("%s/%s.bjl", cfg_log_directory(), database),
                        static_cast<int>(copies));
}

}  // namespace rv
