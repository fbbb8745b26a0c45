// A database's files on this host, as its configuration file names them: the datafiles and their
// mirrors in the configured directories, and the backup journals and server logs in the log
// directory. The procedures refuse while a server has the datafiles open, and keep servers away
// from them until they are done.

#pragma once

#include <string>
#include <string_view>

#include "runtime/status.h"

namespace rv::console {

// SS-F-INSFARG for no name, ADM-F-DBNAMETOOLONG beyond 31 characters, and ADM-F-INVDATABASENAME
// for a name that is empty, does not begin with a letter, or holds '/', '\', "..", ':', '@', a
// blank or a control character: names from the console go into paths.
sts_status dba_check_database_name(const char* name);

// How many of the configured datafile and mirror files exist. ADM-F-NODATABASEDEL when the
// configuration cannot be read.
sts_status dba_count_config_datafiles(std::string_view database, int& count);

// Copies the datafiles and backup journals of `source` beside it under the name `target` and
// writes the target's configuration file, with its NAME changed, last. ADM-F-NODATABASECOPY when
// the source is not there or in use, when the target exists, or when a file cannot be copied
// (ADM-F-OPNOSPACE when there is no room for it); what was copied by then stays.
sts_status dba_copy_database(std::string_view source, std::string_view target);

// Deletes the datafiles, backup journals, server logs and then the configuration file of the
// database; datafiles on raw partitions stay. ADM-F-NODATABASEDEL when the database is in use or a
// file cannot be deleted; its configuration file then stays.
sts_status dba_remove_database_files(std::string_view database);

// The copy, then the removal of the source, with no server let in between.
sts_status dba_rename_database(std::string_view source, std::string_view target);

}  // namespace rv::console
