// rv_xml: loads XML data documents into a database, writes objects out as documents, and checks a
// document or a DTD without storing anything.
//
// Exit status: 0 success or help; 2 a client failure; 3 any other XML failure, or a parse error;
// 4 a usage, option, argument or missing-file error.

#pragma once

#include <span>
#include <string>

#include "xml/runs/manager.h"

namespace rv {

inline constexpr int kXmlToolUsageStatus = 4;

int XmlTool_Main(int argc, char** argv);
// rv_xsr: publishes snapshot documents of a database, applies them to another, and describes and
// removes the bookkeeping of both sides. Exit statuses as for rv_xml.
int Xsr_Main(int argc, char** argv);

// The absolute directory of `data_file`, without a trailing '/'; the current directory when the
// name has no directory part.
std::string XmlTool_WorkingDirectory(const std::string& data_file);

// The parse-only pass over the manager's document: 0, or 2 and 3 as for a run.
int Xml_RunParseOnly(RvXmlManager* m, bool progress);

}  // namespace rv
