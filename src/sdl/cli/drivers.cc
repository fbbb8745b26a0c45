/*
 * Each driver runs one schema operation, takes a result of 1 as success and turns anything else
 * into a status of its own. The operation leaves its reason in the shared message buffer, and the
 * driver wraps that text with the file's name and the outcome, so nothing may write to the buffer
 * in between.
 */
#include "sdl/cli/drivers.h"

#include <string>

#include "runtime/files.h"
#include "sdl/database/ddl_loader.h"
#include "sdl/database/odl_loader.h"
#include "sdl/export/ddl_writer.h"
#include "sdl/export/odl_writer.h"
#include "sdl/odl/parse_context.h"
#include "sdl/odl/parse_file.h"
#include "sdl/session/session.h"
#include "sdl/session/statuses.h"

namespace rv {
namespace {

namespace odl = sts::rvodl;

std::string file_part(const SDLManager& session) {
  return std::string(ft_getfilename(session.schemaFile));
}

}  // namespace

sts_status sdl_load_odl(SDLManager& session) {
  OdlParseContext context(session);
  if (odl_parse_file(context) != 1) {
    sdl_set_message("%s\nODL class definition parsing failed.\n\"%s\" has not been loaded.",
                    sdl_message_buffer(), session.schemaFile);
    return odl::ODLPARSEFAIL;
  }
  // A parse, and the check of a written export, read the file and load nothing.
  if (session.parseOdl || session.exportOdl) return odl::NORMAL;
  // The load takes the context that the parse has just been through, so the two must share it and
  // keep this order.
  if (odl_load_schema(context) != 1) {
    sdl_set_message(
        "\"%s\" : %s\nODL class definition loading failed.\n\"%s\" has not been loaded.",
        file_part(session), sdl_message_buffer(), session.schemaFile);
    return odl::ODLLOADFAIL;
  }
  return odl::NORMAL;
}

sts_status sdl_load_ddl(SDLManager& session) {
  // The check allocates a context but never connects it, while the execution connects and commits.
  const bool checked =
      session.parseDdl ? sdl_ddl_check_script(session) == 1 : sdl_ddl_execute_script(session) == 1;
  if (checked) return odl::NORMAL;
  // A statement's report names the script already.
  const std::string reason = sdl_message_buffer();
  // A statement's failure in a.sql begins with "a.sql" in quotes, a colon and "Execution failed",
  // and gets no second prefix; a file that cannot be opened leaves only the system's error text,
  // which needs one.
  const bool named = reason.starts_with("\"" + session.schemaFile + "\" : ");
  sdl_set_message("%s%s\nSQL DDL script loading failed.\n\"%s\" has not been loaded.",
                  named ? "" : "\"" + file_part(session) + "\" : ", reason, session.schemaFile);
  return session.parseDdl ? odl::DDLPARSEFAIL : odl::DDLLOADFAIL;
}

sts_status sdl_export_odl(SDLManager& session) {
  if (ExportOdl(session) != 1) {
    sdl_set_message(
        "\"%s\" : Ravonel Error\n%s\nODL class definition generation failed.\n\"%s\" has not been "
        "created.",
        file_part(session), sdl_message_buffer(), session.schemaFile);
    return odl::ODLGENFAIL;
  }
  // The written file is read back as a check, with counters of its own.
  SDLManager reader;
  // A separate session keeps the check's parse out of the exporting session; its log is a copy, so
  // zeroing the counters leaves the caller's totals alone.
  reader.schemaFile = session.schemaFile;
  reader.log = session.log;
  reader.log.inputFile = session.schemaFile;
  reader.log.errors = reader.log.warnings = 0;
  OdlParseContext context(reader);
  if (odl_parse_file(context) != 1) {
    // The export has already succeeded here, so the text says that the file was created although
    // the status is a failure.
    sdl_set_message("%s\nODL class definition parsing failed.\n\"%s\" has been created.",
                    sdl_message_buffer(), session.schemaFile);
    return odl::ODLPARSEFAIL;
  }
  return odl::NORMAL;
}

sts_status sdl_export_ddl(SDLManager& session) {
  if (ddl_export_database(session) == 1) return odl::NORMAL;
  sdl_set_message(
      "\"%s\" : Ravonel Error\n%s\nSQL DDL script generation failed.\n\"%s\" has not been created.",
      file_part(session), sdl_message_buffer(), session.schemaFile);
  return odl::DDLGENFAIL;
}

}  // namespace rv
