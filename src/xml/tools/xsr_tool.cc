// The commands of rv_xsr: publish, subscribe, describe, unpublish and unsubscribe.

#include <cstdio>
#include <string_view>
#include <vector>

#include "xml/tools/front_end.h"
#include "xml/tools/publish.h"
#include "xml/tools/subscribe.h"
#include "xml/tools/usage_texts.h"
#include "xml/tools/xml_tool.h"

namespace rv {
namespace {

using namespace xml_tool;
using namespace xml_tool_texts;

// The usage screens of rv_xsr, after the global one.
enum Screen { kSubscribe = 2, kPublish, kDescribe, kUnsubscribe, kUnpublish };

// Publishes a full snapshot (-a) or the increment since the last one (-i).
int PublishCommand(Run& run, std::span<char*> words) {
  RvXmlManager& m = *run.m;
  m.operation = RvXmlManager::kPublish;
  // Keeps this value until -a or -i is read, which is how the check after the loop tells that
  // neither was given.
  m.operationKind = RvXmlManager::kNoOperationKind;
  const int screen = kPublish;
  for (const Option& o : CommandOptions(run, screen, words,
                                        {{'f', "file", Arg::kRequired},
                                         {'s', "size", Arg::kRequired},
                                         {'p', "parallel", Arg::kRequired},
                                         {'x', "prefetch", Arg::kRequired},
                                         {'l', "split", Arg::kRequired},
                                         {'d', "iobuffer"},
                                         {'m', "iostream"},
                                         {'a', "full"},
                                         {'i', "increment"},
                                         {'n', "ns", Arg::kRequired}})) {
    switch (o.letter) {
      case 'f':
        m.dataFile = o.argument;
        break;
      case 'p':
        SetParallelTasks(run, screen, o.argument);
        break;
      case 'a':
        // Both -a and -i set the kind and the same OID mode, so when the two are given together
        // the later one decides.
        m.operationKind = RvXmlManager::kPublishFull;
        m.SetOidMode(XmlOidMode::kXsrOid);
        break;
      case 'i':
        m.operationKind = RvXmlManager::kPublishIncrement;
        m.SetOidMode(XmlOidMode::kXsrOid);
        break;
      case 'n':
        m.namespace_ = o.argument;
        break;
      default:
        // The letters s, x, l, d and m have no case of their own and land here, and so would a
        // letter added to the option table without a case.
        SetExtractOption(run, screen, o);
        break;
    }
  }
  RequireDatabase(run, "Publish operation");
  // Can only be checked after the loop, since options come in any order: publishing needs -a or
  // -i, and there is no default between them.
  if (m.operationKind == RvXmlManager::kNoOperationKind) InvalidOption(run, screen);
  if (m.dataFile.empty()) {
    ToolError(run, "You need to specify a file to write XML data.");
    Usage(run, screen);
  }
  // Derived from the path of the data file, so it has to follow the check for an empty path and
  // precede the run.
  m.workingDirectory = XmlTool_WorkingDirectory(m.dataFile);
  return RunOnDatabase(run, Xsr_RunPublish, "Error in Publishing a XML Snapshot Document: ");
}

// Applies a snapshot document to the database.
int SubscribeCommand(Run& run, std::span<char*> words) {
  RvXmlManager& m = *run.m;
  m.operation = RvXmlManager::kSubscribe;
  const int screen = kSubscribe;
  for (const Option& o : CommandOptions(run, screen, words,
                                        {{'f', "file", Arg::kRequired},
                                         {'p', "parallel", Arg::kRequired},
                                         {'x', "parse", Arg::kRequired},
                                         {'n', "ns", Arg::kRequired}})) {
    switch (o.letter) {
      case 'f':
        m.dataFile = o.argument;
        break;
      case 'p':
        SetParallelTasks(run, screen, o.argument);
        break;
      case 'x': {
        const auto n = Number(o.argument);
        // Accepts 1 to kMaxParseCount, so "-x 0" is refused just like text that is no number.
        // InvalidOption must not return: the next line reads *n without testing it again, and the
        // upper bound is checked before the value is narrowed to 32 bits.
        if (!n || *n < 1 || *n > kMaxParseCount) InvalidOption(run, screen);
        m.parseCount = static_cast<uint32_t>(*n);
        break;
      }
      case 'n':
        m.namespace_ = o.argument;
        break;
      default:
        break;
    }
  }
  RequireDatabase(run, "Subscribe operation");
  if (m.dataFile.empty()) {
    ToolError(run, "You need to specify a file to read XML data from.");
    Usage(run, screen);
  }
  // Done before RunOnDatabase, so that an unreadable document ends the command before the import
  // is started.
  RequireReadable(m.dataFile);
  m.workingDirectory = XmlTool_WorkingDirectory(m.dataFile);
  const int status =
      RunOnDatabase(run, Xsr_RunSubscribe, "Error in Importing a XML Snapshot Document: ");
  // The report on committed work is printed only after a failed run; it does not alter the status,
  // which is returned as the run gave it.
  if (status != 0) Err(Xml_CommittedReport(m, true));
  return status;
}

// Describes the publisher (-p), the subscriber (-s) or both (-a), and a snapshot document (-f).
int DescribeCommand(Run& run, std::span<char*> words) {
  RvXmlManager& m = *run.m;
  // Doubles as the mark that none of -a, -p and -s has been read yet. If it is still set after the
  // loop, only the document given with -f is described.
  m.operation = RvXmlManager::kDescribeDocumentOnly;
  for (const Option& o : CommandOptions(run, kDescribe, words,
                                        {{'a', "all"},
                                         {'f', "file", Arg::kRequired},
                                         {'p', "publisher"},
                                         {'s', "subscriber"}})) {
    if (o.letter == 'f') {
      m.dataFile = o.argument;
      // Skips the test below, so -f can be combined with one of the other letters and stand before
      // or after it.
      continue;
    }
    // At most one of -a, -p and -s is accepted. With "-p -s", -p sets kDescribePublishers and -s
    // then finds the operation changed and ends in the usage screen; both sides are asked for with
    // -a.
    if (m.operation != RvXmlManager::kDescribeDocumentOnly) Usage(run, kDescribe);
    m.operation = o.letter == 'a'   ? RvXmlManager::kDescribeAll
                  : o.letter == 'p' ? RvXmlManager::kDescribePublishers
                                    : RvXmlManager::kDescribeSubscribers;
  }
  // A database is needed only for the settings. With -f alone the command neither asks for one nor
  // authenticates.
  const bool settings = m.operation != RvXmlManager::kDescribeDocumentOnly;
  if (settings && m.database.empty()) {
    ToolError(run, "You need to specify a database.");
    Usage(run, kDescribe);
  }
  // With neither a settings option nor a file there is nothing to describe.
  if (!settings && m.dataFile.empty()) InvalidOption(run, kDescribe);
  if (!m.dataFile.empty()) RequireReadable(m.dataFile);
  int status = 0;
  if (settings) {
    Authenticate(run);
    const char* user = OrNull(m.user);
    const char* password = Password(run);
    const bool all = m.operation == RvXmlManager::kDescribeAll;
    if (all || m.operation == RvXmlManager::kDescribePublishers) {
      // For -a the publisher comes first, and its report is printed before the subscriber is
      // looked at. A failure here skips the subscriber and the document.
      status = Xsr_RunDescribePublishers(&m, user, password);
      // Set before Report() is called, as the manager is the only thing that call has to go by.
      m.operationKind = RvXmlManager::kReportPublishers;
      if (status == 0) m.Report();
    }
    if (status == 0 && (all || m.operation == RvXmlManager::kDescribeSubscribers)) {
      status = Xsr_RunDescribeSubscribers(&m, user, password);
    }
  }
  // The document comes last and only when the settings, if asked for, were described without
  // failure. The kind is filled in by the call but not used here.
  if (status == 0 && !m.dataFile.empty()) {
    uint32_t kind = 0;
    status = Xsr_DescribeDocument(&m, &kind);
  }
  // One message serves all three steps, since the first failing step keeps the later ones from
  // running and status still holds its result.
  if (status != 0) PrintRunFailure("Error in Describing the settings: ");
  return status;
}

// What unpublish and unsubscribe differ in: both remove the settings of every scope (-a) or of one
// namespace (-n).
struct SettingsRemoval {
  RvXmlManager::Operation operation;
  RvXmlManager::OperationKind all_kind;        // of -a
  RvXmlManager::OperationKind namespace_kind;  // of -n
  // The screen shown for wrong options, so that the shared code answers with the help of the
  // command that was typed.
  Screen usage;
  const char* label;  // for a missing database
  // Handed to RunOnDatabase by RemoveSettings, so it needs the signature that call takes.
  int (*remove)(RvXmlManager*, const char* user, const char* password);
  const char* failure;
};

// Requires exactly one of -a and -n. The operation kind records which was read: a second option
// finds it set and ends in the usage screen, even for "-n a -n b", and none at all leaves it at
// kNoOperationKind, which is refused after the loop.
int RemoveSettings(Run& run, std::span<char*> words, const SettingsRemoval& removal) {
  RvXmlManager& m = *run.m;
  m.operation = removal.operation;
  m.operationKind = RvXmlManager::kNoOperationKind;
  for (const Option& o :
       CommandOptions(run, removal.usage, words, {{'a', "all"}, {'n', "ns", Arg::kRequired}})) {
    if (m.operationKind != RvXmlManager::kNoOperationKind) Usage(run, removal.usage);
    if (o.letter == 'a') m.operationKind = removal.all_kind;
    if (o.letter == 'n') {
      m.operationKind = removal.namespace_kind;
      m.namespace_ = o.argument;
    }
  }
  RequireDatabase(run, removal.label);
  if (m.operationKind == RvXmlManager::kNoOperationKind) InvalidOption(run, removal.usage);
  return RunOnDatabase(run, removal.remove, removal.failure);
}

// Removes the subscriber's settings.
int UnsubscribeCommand(Run& run, std::span<char*> words) {
  // The values are matched to the fields of SettingsRemoval by position. The kinds for -a and -n
  // have the same type, so swapping them would compile and make each option do the other's work.
  return RemoveSettings(run, words,
                        {RvXmlManager::kUnsubscribe, RvXmlManager::kUnsubscribeAll,
                         RvXmlManager::kUnsubscribeNamespace, kUnsubscribe, "Unsubscribe operation",
                         Xsr_RunUnsubscribe, "Error in Removing the subscriber settings: "});
}

// Removes the snapshot versions.
int UnpublishCommand(Run& run, std::span<char*> words) {
  return RemoveSettings(run, words,
                        {RvXmlManager::kUnpublish, RvXmlManager::kUnpublishAll,
                         RvXmlManager::kUnpublishNamespace, kUnpublish, "Unpublish operation",
                         Xsr_RunUnpublish, "Error in Removing the publisher settings: "});
}

// The order has to follow Screen, which counts from 1 with the global page first: kSubscribe is 2
// and names the second entry, kUnpublish is 6 and names the last. A page inserted here needs its
// enumerator at the same place.
constexpr Page kXsrPages[] = {{"-d <dbname> [-pvh] <command> [-h] ...", kXsrGlobalHelp},
                              {kSubscribeSynopsis, kSubscribeHelp},
                              {kPublishSynopsis, kPublishHelp},
                              {kDescribeSynopsis, kDescribeHelp},
                              {kUnsubscribeSynopsis, kUnsubscribeHelp},
                              {kUnpublishSynopsis, kUnpublishHelp}};
// The order differs from that of the pages, and no screen number is kept here: each command passes
// its own to the option checks.
constexpr Command kXsrCommands[] = {{"publish", PublishCommand},
                                    {"subscribe", SubscribeCommand},
                                    {"describe", DescribeCommand},
                                    {"unpublish", UnpublishCommand},
                                    {"unsubscribe", UnsubscribeCommand}};
constexpr Program kXsrProgram = {"rv_xsr", "XML-based Snapshot Replication Manager", kXsrPages,
                                 kXsrCommands, true};

}  // namespace

// The one function here with a name visible to other sources; the commands are reached through the
// table in kXsrProgram.
int Xsr_Main(int argc, char** argv) { return xml_tool::ToolMain(kXsrProgram, argc, argv); }

}  // namespace rv
