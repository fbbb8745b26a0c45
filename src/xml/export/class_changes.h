// The change selections of a snapshot increment: the objects of a class that were inserted or
// updated after the from-version, and those that it had and the to-version lacks.
#pragma once

#include <string>
#include <vector>

#include "xml/export/database_export.h"
#include "xml/run/client_calls.h"

namespace rv {

// The statement of a change selection (`kind` kWholeOrInsertedSet or kUpdatedSet): the count, or
// the page `page` of the objects' references.
RvXMLSTS change_statement(RvXmlLibManager& run, uint32_t kind, RvOid class_id, bool count,
                          const XmlWorkEntry* page, std::string* text);

// Ends the context's version access and starts it again on `version`.
RvXMLSTS read_version(RvContext context, const std::string& version);

// The objects of the class in the from-version that the to-version lacks. The run's context reads
// the to-version before and after.
RvXMLSTS find_deleted(RvXmlLibManager& run, RvOid class_id, std::vector<RvOid>* deleted);

// Runs `text` and hands each row's first column, as a 32- or 64-bit number, to `row`.
template <class Row>
RvXMLSTS select_rows(RvContext context, const std::string& text, Row row) {
  RvCtxHandle statement = 0;
  XML_TRY(Xml_Client(context, RvCtxSQLAllocStmt(context, &statement)));
  RvCtxHandle rows = 0;
  sts_status s = RvCtxSQLExecDirect(context, statement, text.c_str());
  if (s == RAVONEL_SUCCESS) s = RvCtxSQLOpenStream(context, &rows, statement);
  RvXMLSTS result = RVXML_SUCCESS;
  while (s == RAVONEL_SUCCESS && succeeded(result)) {
    s = RvCtxSQLNext(context, rows);
    if (s != RAVONEL_SUCCESS) break;
    uint64_t value = 0;
    uint32_t size = sizeof value;
    RvTypeCode type = 0;
    s = RvCtxSQLGetRowValue(context, rows, 1, &type, &value, &size);
    if (s != RAVONEL_SUCCESS) break;
    if (size == 4) value &= 0xFFFFFFFFu;
    result = row(value);
  }
  if (s == RAVONEL_ENDOFSTREAM) s = RAVONEL_SUCCESS;
  if (s != RAVONEL_SUCCESS && succeeded(result)) result = Xml_ClientFailure(context, s);
  if (rows) RvCtxCloseStream(context, rows);
  RvCtxSQLFreeStmt(context, statement);
  return result;
}

}  // namespace rv
