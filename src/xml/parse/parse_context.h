// The parse context: what one reading of a data document shares between the parser, the value
// builders, the object loader and the parsed batch. The current object's parse-node chain, the
// primary-key declarations of the document's processing instruction, the document oid tables and
// the oid mode.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ravonel/ravonel.h"
#include "ravonel/xml.h"
#include "xml/oids/oid_table.h"
#include "xml/run/oid_mode.h"
#include "xml/values/parse_node.h"

namespace rv {

// A primary key that the processing instruction declares: class::attribute, found through an
// entry-point dictionary or an index. The ids are resolved on first use.
struct PrimaryKeyDecl {
  std::string attributeName;
  std::string className;
  std::optional<std::string> dictionaryName;
  std::optional<std::string> indexName;
  RvOid attributeId = 0;
  RvOid dictionaryId = 0;
  RvOid indexId = 0;
};

// The size of the oid tables when the document announces no count.
inline constexpr uint32_t kDefaultObjectCount = 10240;

struct XmlParseContext {
  ParseChain chain;                              // the current object's nodes
  std::vector<PrimaryKeyDecl> primaryKeys;       // in the order declared; every one is kept
  uint32_t oidTableSize = 0;                     // the object count of the processing instruction
  std::shared_ptr<XMLOidTable> oidTable;         // document oid to database oid
  std::shared_ptr<XMLOidTable> dictionaryTable;  // class id to dictionary id, kXsrOid
  uint32_t tablesShared = 0;                     // 1 when the tables are another context's
  XmlOidMode oidMode = XmlOidMode::kPrimaryKey;
  uint32_t oidTableAllowed = 0;  // whole-document imports make their tables at once
  uint32_t documentMode = 0;     // the XmlDocumentMode that its processing instruction gives
};

// Resolves the declarations not yet resolved, then sets `index` to the number (from 1) of the first
// whose attribute is `attribute`, or 0. RAVONEL_ERROR when a lookup fails; SYSTEMERROR for a
// declaration that names neither a dictionary nor an index.
RvXMLSTS Xml_ResolvePrimaryKeys(uint32_t* index, RvContext client, XmlParseContext& context,
                                RvOid attribute);

// The document's processing instruction gave the object count of an oid-mode document (or none:
// kDefaultObjectCount). Where the context allows, makes the tables that its oid mode needs.
void Xml_SetOidTableSize(XmlParseContext& context, uint32_t count);

// Makes the tables of an import run's input stream: partitioned and locked for two tasks or more.
void Xml_CreateOidTables(XmlParseContext& context, uint32_t task_count, bool xsr_oids);

// `context` uses the tables of `owner`.
void Xml_ShareOidTables(XmlParseContext& context, const XmlParseContext& owner);

// The size of the two tables in KB.
uint64_t Xml_OidTablesKB(const XmlParseContext& context);

// Gives up the tables (those of another context stay with it) and the declarations.
void Xml_FreeParseContext(XmlParseContext& context);

}  // namespace rv
