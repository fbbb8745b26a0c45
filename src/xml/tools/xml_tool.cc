/*
 * Turns the words of an rv_xml command line into one run of import, export, parse or dtd. ToolMain
 * receives the program table, which ties each command word to a function and each usage screen to
 * its texts. A command function first fills the RvXmlManager of its Run from the options, then
 * checks that the options fit together, and only then starts the run, so a usage error ends before
 * any work begins. Import, export and dtd ask for a database, while parse reads its document
 * without one. What the command function returns is the status of the run.
 */
#include "xml/tools/xml_tool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "ravonel/xml_status.h"
#include "runtime/status.h"
#include "xml/runs/runs.h"
#include "xml/status/status.h"
#include "xml/tools/front_end.h"
#include "xml/tools/usage_texts.h"
#include "xml/values/parsed_values.h"

namespace rv {
namespace {

using namespace xml_tool;
using namespace xml_tool_texts;

// The usage screens of rv_xml, after the global one.
enum Screen { kImport = 2, kExport, kParse, kDtd };

int ExportCommand(Run& run, std::span<char*> words) {
  RvXmlManager& m = *run.m;
  m.operation = RvXmlManager::kExport;
  // Must be cleared before the options are read: the cases of -a, -q and -i look at it to notice a
  // second selector, and the check after the loop looks at it to notice that none was given. With
  // "-a -q ...", -a sets kExportDatabase and -q then finds a kind already set.
  m.operationKind = RvXmlManager::kNoOperationKind;
  const int screen = kExport;
  for (const Option& o : CommandOptions(run, screen, words,
                                        {{'f', "file", Arg::kRequired},
                                         {'o', "out"},
                                         {'s', "size", Arg::kRequired},
                                         {'n', "ns", Arg::kRequired},
                                         {'t', "task", Arg::kRequired},
                                         {'p', "parallel", Arg::kRequired},
                                         {'x', "prefetch", Arg::kRequired},
                                         {'l', "split", Arg::kRequired},
                                         {'d', "iobuffer"},
                                         {'m', "iostream"},
                                         {'a', "full"},
                                         {'q', "sql", Arg::kRequired},
                                         {'i', "oid", Arg::kRequired},
                                         {'e', "emedia", Arg::kOptional},
                                         {'k', "pkoid"},
                                         {'r', "xtr", Arg::kRequired},
                                         {'b', "buffer", Arg::kRequired},
                                         {'z', "force", Arg::kRequired}})) {
    switch (o.letter) {
      case 'f':
        m.dataFile = o.argument;
        break;
      case 'o':
        m.useStdout = 1;
        break;
      case 'n':
        m.namespace_ = o.argument;
        break;
      case 't':
        SetTasks(run, screen, o.argument, false);
        break;
      case 'p':
        SetTasks(run, screen, o.argument, true);
        break;
      case 'a':
        if (m.operationKind != RvXmlManager::kNoOperationKind) Usage(run, screen);
        m.operationKind = RvXmlManager::kExportDatabase;
        m.SetOidMode(XmlOidMode::kOid);
        break;
      case 'q':
        if (m.operationKind != RvXmlManager::kNoOperationKind) Usage(run, screen);
        m.operationKind = RvXmlManager::kExportSelection;
        m.sqlStatement = o.argument;
        break;
      case 'i': {
        // Unlike -a and -q, this option may be repeated: "-i A -i B" collects both ids in m.oids.
        // Only a kind set by one of the other two selectors is a conflict.
        if (m.operationKind != RvXmlManager::kNoOperationKind &&
            m.operationKind != RvXmlManager::kExportOidList) {
          Usage(run, screen);
        }
        m.operationKind = RvXmlManager::kExportOidList;
        uint32_t oid = 0;
        if (failed(Xml_TextToOid(&oid, o.argument))) {
          ToolError(run, sts_format("You need to specify a valid oid %s",
                                    Xml_GetThreadErrorContext().message));
          throw CommandEnd{kXmlToolUsageStatus};
        }
        // An id that reads as zero is dropped without an error, though the kind has already been
        // set.
        if (oid != 0) m.oids.push_back(oid);
        break;
      }
      case 'e': {
        m.mediaInline = 1;
        // The argument is optional. Without a number above zero the media still go inline and the
        // threshold keeps the value it had.
        const auto n = Number(o.argument);
        if (n && *n > 0) m.mediaThreshold = static_cast<uint32_t>(*n);
        break;
      }
      case 'k':
        m.SetOidMode(XmlOidMode::kOid);
        break;
      case 'r':
        m.rulesFile = o.argument;
        break;
      case 'b':
        SetBuffer(run, screen, o.argument);
        break;
      case 'z': {
        const auto n = Number(o.argument);
        // Text that is no number, and numbers below 1, clear the flags here; the import command
        // leaves its flags alone in that case.
        m.forceFlags = n && *n >= 1 ? static_cast<int32_t>(*n) : 0;
        break;
      }
      default:
        // The letters s, x, l, d and m arrive here. A new option of the export table needs its own
        // case above, or it ends up here as well.
        SetExtractOption(run, screen, o);
        break;
    }
  }
  RequireDatabase(run, "Import XML data");
  if (m.operationKind == RvXmlManager::kNoOperationKind) {
    ToolError(
        run,
        "You need to use either a SQL statement or OID to specify objects to be exported, or use "
        "full export.");
    Usage(run, screen);
  }
  // True when both outputs or neither are given. With no file and no -o both sides are true; with
  // a file and -o both are false. Just one output makes them differ and passes.
  if (m.dataFile.empty() == !m.useStdout) {
    ToolError(run,
              "You need to specify either a file to write XML data or the standard output option.");
    Usage(run, screen);
  }
  if (!m.rulesFile.empty()) RequireReadable(m.rulesFile);
  // With standard output there is no file name to derive a directory from, so the field stays as
  // it was.
  if (!m.dataFile.empty()) m.workingDirectory = XmlTool_WorkingDirectory(m.dataFile);
  return RunOnDatabase(run, Xml_RunExport, "Error in Exporting Objects: ");
}

// Calls Xml_RunImport itself instead of going through RunOnDatabase, because a failed import gets
// its own report: the place in the document, the error text and what the commits kept.
int ImportCommand(Run& run, std::span<char*> words) {
  RvXmlManager& m = *run.m;
  m.operation = RvXmlManager::kImport;
  const int screen = kImport;
  for (const Option& o : CommandOptions(run, screen, words,
                                        {{'f', "file", Arg::kRequired},
                                         {'i', "in"},
                                         {'n', "fn", Arg::kRequired},
                                         {'d', "dn", Arg::kRequired},
                                         {'p', "parallel", Arg::kRequired},
                                         {'x', "parse", Arg::kRequired},
                                         {'u', "update"},
                                         {'c', "commit", Arg::kRequired},
                                         {'o', "onecommit"},
                                         {'b', "buffer", Arg::kRequired},
                                         {'z', "force", Arg::kRequired}})) {
    switch (o.letter) {
      case 'f':
        m.dataFile = o.argument;
        break;
      case 'i':
        m.useStdin = 1;
        break;
      case 'n':
        m.originNamespace = o.argument;
        break;
      case 'd':
        m.namespace_ = o.argument;
        break;
      case 'p':
        SetTasks(run, screen, o.argument, true);
        break;
      case 'x':
        m.parseCount =
            static_cast<uint32_t>(RangedNumber(run, screen, o.argument, 1, kMaxParseCount));
        break;
      case 'u':
        m.updateMode = 1;
        break;
      case 'c':
        // -c and -o write the same two fields, so the later one on the command line wins: "-c 200
        // -o" ends with mode 0 and no object count, "-o -c 200" with mode 1 and 200.
        m.commitMode = 1;
        m.objectsPerTransaction =
            static_cast<uint32_t>(RangedNumber(run, screen, o.argument, 1, UINT32_MAX));
        break;
      case 'o':
        m.commitMode = 0;
        m.objectsPerTransaction = 0;
        break;
      case 'b':
        SetBuffer(run, screen, o.argument);
        break;
      case 'z': {
        const auto n = Number(o.argument);
        if (n && *n > 0) {
          m.forceFlags = static_cast<int32_t>(*n);
          // The whole number is kept as flags, and its kForceBulk bit is also copied into a field
          // of its own.
          if (*n & RvXmlManager::kForceBulk) m.forceBulk = 1;
        }
        break;
      }
      default:
        break;
    }
  }
  RequireDatabase(run, "Import XML data");
  RequireDocumentInput(run, screen);
  Authenticate(run);
  const int status = Xml_RunImport(&m, OrNull(m.user), Password(run));
  if (status != 0) {
    std::string where;
    if ((m.lineReached != 0 || m.errorLine != 0) && !m.currentFile.empty()) {
      where = "Processing error around line ";
      // The line of the object at fault, when one was; else the lines read since the last commit.
      if (m.faultLine != 0) {
        where += sts_format("%u ", m.faultLine);
      } else {
        if (m.lineReached != 0) where += sts_format("(%u,%u) ", m.previousLine, m.lineReached);
        if (m.errorLine != 0) where += sts_format("%u ", m.errorLine);
      }
      where += "in file " + m.currentFile + "\n";
    }
    Err(sts_format("\nError in Importing a XML Document: \n%s%s\n\n%s", where,
                   Xml_GetThreadErrorContext().message, Xml_CommittedReport(m, false)));
  }
  return status;
}

int ParseCommand(Run& run, std::span<char*> words) {
  RvXmlManager& m = *run.m;
  m.operation = RvXmlManager::kParse;
  const int screen = kParse;
  bool progress = false;
  for (const Option& o : CommandOptions(run, screen, words,
                                        {{'f', "file", Arg::kRequired},
                                         {'i', "in"},
                                         {'x', "parse", Arg::kRequired},
                                         {'t', "info"}})) {
    switch (o.letter) {
      case 'f':
        m.dataFile = o.argument;
        break;
      case 'i':
        m.useStdin = 1;
        break;
      case 'x':
        m.parseCount =
            static_cast<uint32_t>(RangedNumber(run, screen, o.argument, 1, kMaxParseCount));
        break;
      case 't':
        progress = true;
        break;
      default:
        break;
    }
  }
  RequireDocumentInput(run, screen);
  const int status = Xml_RunParseOnly(&m, progress);
  if (status != 0) PrintRunFailure("Error in Parsing a XML Document: ");
  return status;
}

// The DTD is checked within a transaction that stores nothing: the library keeps no declaration.
int Xml_RunDtdImport(RvXmlManager* m, const char* user, const char* password) {
  m->UpdatePortmonAddr();
  RvContext context = nullptr;
  // Clamped before the cast, since a verbosity of -1 would otherwise become 4294967295.
  const uint32_t verbosity = static_cast<uint32_t>(std::max(m->verbosity, 0));
  // Captures `context` by reference: it is still null when the lambda is made, and the calls after
  // the allocation must report against the context that was allocated.
  auto client_ok = [&](sts_status s) {
    return Xml_CheckStatus(s, context, __FILE__, __LINE__, verbosity) != 0;
  };
  if (!client_ok(RvCtxAllocateContext(&context))) return 2;
  // Stays 2, the status of a client failure, unless the transaction starts and the DTD result
  // replaces it. A failed option, connect or start therefore needs no assignment.
  int status = 2;
  if (client_ok(RvCtxSetConnectionOption(context, RV_TOOL_FLAG, 0)) &&
      client_ok(
          RvCtxConnectDatabase(context, OrNull(m->host), m->database.c_str(), user, password))) {
    if (client_ok(RvCtxStartTransaction(context, 9))) {
      m->currentFile = m->dataFile;
      FILE* file = fopen(m->dataFile.c_str(), "r");
      RvXMLSTS xml = file ? RvXMLImportDTDFile(file)
                          : Xml_Signal(RVXML_XMLFILEERROR, m->dataFile.c_str(), strerror(errno));
      if (file) fclose(file);
      status = Xml_RunResult(xml);
      // The preset state is not RV_STATE_TRANSACTION, so if the query does not fill it in, neither
      // the commit nor the abort below is tried. Both need a transaction that is still open: a
      // result of 0 commits it, any other aborts it, and a commit that fails turns the result into
      // 2.
      RvConnectionState state = RV_STATE_INITED;
      RvCtxGetConnectionState(context, &state);
      if (status == 0 && state == RV_STATE_TRANSACTION) {
        if (!client_ok(RvCtxCommitTransaction(context, nullptr, nullptr))) status = 2;
      } else if (state == RV_STATE_TRANSACTION) {
        RvCtxAbortTransaction(context);
      }
    }
    RvCtxDisconnectDatabase(context);
  }
  RvCtxFreeContext(context);
  return status;
}

int DtdCommand(Run& run, std::span<char*> words) {
  RvXmlManager& m = *run.m;
  m.operation = RvXmlManager::kDtdLoad;
  for (const Option& o : CommandOptions(run, kDtd, words, {{'f', "file", Arg::kRequired}})) {
    if (o.letter == 'f') m.dataFile = o.argument;
  }
  RequireDatabase(run, "Import DTD");
  if (m.dataFile.empty()) {
    ToolError(run, "You need to specify a DTD file to read data from.");
    Usage(run, kDtd);
  }
  RequireReadable(m.dataFile);
  const int status =
      RunOnDatabase(run, Xml_RunDtdImport, "Error in Generating the Ravonel Schema: ");
  if (status == 0) Err("The DTD was only checked: no schema was built from it.\n");
  return status;
}

// The order must follow Screen: the global page is number 1, so kImport = 2 is the second entry
// and kDtd = 5 the last. A new command needs its enumerator and its page at matching places,
// besides its entry in kXmlCommands.
constexpr Page kXmlPages[] = {{"[OPTIONS] <command> [<command options>]", kGlobalHelp},
                              {kImportSynopsis, kImportHelp},
                              {kExportSynopsis, kExportHelp},
                              {kParseSynopsis, kParseHelp},
                              {kDtdSynopsis, kDtdHelp}};
constexpr Command kXmlCommands[] = {{"import", ImportCommand},
                                    {"export", ExportCommand},
                                    {"parse", ParseCommand},
                                    {"dtd", DtdCommand}};
constexpr Program kXmlProgram = {"rv_xml", "XML Manager", kXmlPages, kXmlCommands, false};

}  // namespace

// With the current directory /home/u, "out/a.xml" gives /home/u/out and "a.xml" gives /home/u. For
// "/a.xml" the parent is the root, which the length test keeps from being cut to an empty string.
std::string XmlTool_WorkingDirectory(const std::string& data_file) {
  const std::filesystem::path current = std::filesystem::current_path();
  const std::filesystem::path part = std::filesystem::path(data_file).parent_path();
  if (part.empty()) return current.string();
  std::string directory = part.is_absolute() ? part.string() : (current / part).string();
  if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

// Reads the document batch by batch and frees each batch before the next, so memory follows the
// batch size and not the document. The loop ends with the first status that is no success; the end
// of the stream is the normal one.
int Xml_RunParseOnly(RvXmlManager* m, bool progress) {
  m->InitStats();
  RvTimestampGetCurrent(&m->startTime);
  // Gives both times a value at once, so a return before the end leaves an interval of zero and
  // not a stale end time.
  m->endTime = m->startTime;
  FILE* file = m->useStdin ? stdin : fopen(m->dataFile.c_str(), "r");
  if (!file) {
    Xml_Signal(RVXML_XMLFILEERROR, m->dataFile.c_str(), strerror(errno));
    return 3;
  }
  m->currentFile = m->dataFile;
  if (const int empty = Xml_RefuseEmptyFile(file)) {
    // Each way out closes a file that was opened here and leaves stdin alone.
    if (!m->useStdin) fclose(file);
    return empty;
  }
  XmlInputStream* stream = nullptr;
  RvXMLSTS status = RvXMLOpenInputFileStream(&stream, file);
  const uint32_t batch = m->GetNumParsedObjects();
  while (succeeded(status)) {
    status = RvXMLParseNObjects(stream, nullptr, batch, &m->lineReached, &m->errorLine);
    if (!succeeded(status)) break;
    uint32_t parsed = 0, created = 0, followed = 0, looked_up = 0, in_batch = 0;
    RvXMLGetParsedObjectsCount(stream, &parsed, &created, &followed, &looked_up, &in_batch);
    m->xmlObjectsParsed += in_batch;
    if (progress) {
      printf("Parsing Info: current line=%d, parsed object count=%d in the File '%s'\n",
             m->lineReached, m->xmlObjectsParsed, m->dataFile.c_str());
    }
    RvXMLFreeParsedNObjects(stream);
  }
  if (stream) RvXMLCloseInputStream(stream);
  if (!m->useStdin) fclose(file);
  // Reaching the end of the stream is not treated as a failure here. Other failures print the
  // error line, when there is one, and are turned into an exit status.
  if (status != RVXML_ENDOFSTREAM && failed(status)) {
    if (m->errorLine != 0) {
      printf("Parsing error at line %d in the file '%s'\n", m->errorLine, m->dataFile.c_str());
    }
    return Xml_RunResult(status);
  }
  // A stream can also end with an error line recorded. The document then counts as damaged and
  // gives 3, the status of a parse error.
  if (m->errorLine != 0) {
    printf("Parsing error at line %d in the file '%s'\n", m->errorLine, m->dataFile.c_str());
    return 3;
  }
  RvTimestampGetCurrent(&m->endTime);
  return 0;
}

int XmlTool_Main(int argc, char** argv) { return ToolMain(kXmlProgram, argc, argv); }

}  // namespace rv
