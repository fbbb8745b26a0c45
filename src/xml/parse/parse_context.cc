/*
 * Looks up the database ids behind a document's primary-key declarations, keeping them in the
 * context, and makes, shares, measures and drops the two oid tables. The table size comes first,
 * from the document's object count; the tables then follow either at once, with one lock, or
 * through Xml_CreateOidTables for an import run. Contexts hold the tables by shared_ptr, so
 * contexts that share them can be freed in any order.
 */
#include "xml/parse/parse_context.h"

#include "xml/status/status.h"

namespace rv {
namespace {

constexpr uint32_t kDictionaryTableSize = 512;
constexpr uint32_t kSharedLocks = 128;

// Resolves the ids of one declaration.
RvXMLSTS resolve(RvContext client, PrimaryKeyDecl& key) {
  RvOid attribute = 0;
  sts_status status =
      RvCtxGetClassAttribute(client, &attribute, key.className.c_str(), key.attributeName.c_str());
  if (status != RAVONEL_SUCCESS) return Xml_ClientFailure(client, status);
  if (key.dictionaryName) {
    status = RvCtxGetEntryPointDictionary(client, &key.dictionaryId, key.dictionaryName->c_str());
  } else if (key.indexName) {
    status = RvCtxGetIndex(client, &key.indexId, key.indexName->c_str());
  } else {
    return Xml_Signal(
        RVXML_SYSTEMERROR,
        "An Index or Entry Point Dictionary must be associated with the Primary Key " +
            key.className + "::" + key.attributeName);
  }
  if (status != RAVONEL_SUCCESS) return Xml_ClientFailure(client, status);
  // Set last, because a non-zero attributeId marks the declaration as resolved: one whose
  // dictionary or index lookup failed is tried again at the next call.
  key.attributeId = attribute;
  return RVXML_SUCCESS;
}

}  // namespace

RvXMLSTS Xml_ResolvePrimaryKeys(uint32_t* index, RvContext client, XmlParseContext& context,
                                RvOid attribute) {
  *index = 0;
  for (PrimaryKeyDecl& key : context.primaryKeys) {
    if (key.attributeId != 0 || key.attributeName.empty()) continue;
    if (const RvXMLSTS status = resolve(client, key); failed(status)) return status;
  }
  for (size_t i = 0; i < context.primaryKeys.size(); ++i) {
    if (context.primaryKeys[i].attributeId == attribute) {
      *index = static_cast<uint32_t>(i + 1);
      break;
    }
  }
  return RVXML_SUCCESS;
}

void Xml_SetOidTableSize(XmlParseContext& context, uint32_t count) {
  context.tablesShared = 0;
  context.oidTableSize = count;
  // Where tables are not allowed yet, the size recorded above is still what Xml_CreateOidTables
  // works from later.
  if (!context.oidTableAllowed || count == 0) return;
  context.oidTable = std::make_shared<XMLOidTable>(count, 1);
  if (context.oidMode == XmlOidMode::kXsrOid) {
    context.dictionaryTable = std::make_shared<XMLOidTable>(kDictionaryTableSize, 1);
  }
}

void Xml_CreateOidTables(XmlParseContext& context, uint32_t task_count, bool xsr_oids) {
  if (context.oidTableSize == 0) return;
  // Task counts 0 and 1 give a single lock; 2 and more give 128.
  const uint32_t locks = task_count < 2 ? 1 : kSharedLocks;
  context.oidTable = std::make_shared<XMLOidTable>(context.oidTableSize, locks);
  if (xsr_oids)
    context.dictionaryTable = std::make_shared<XMLOidTable>(kDictionaryTableSize, locks);
  context.tablesShared = 0;
}

void Xml_ShareOidTables(XmlParseContext& context, const XmlParseContext& owner) {
  context.oidTable = owner.oidTable;
  context.dictionaryTable = owner.dictionaryTable;
  context.tablesShared = 1;
}

uint64_t Xml_OidTablesKB(const XmlParseContext& context) {
  uint64_t kb = 0;
  if (context.oidTable) kb += context.oidTable->SizeKB();
  if (context.dictionaryTable) kb += context.dictionaryTable->SizeKB();
  return kb;
}

void Xml_FreeParseContext(XmlParseContext& context) {
  // Only this context's references go; a table lives on until its last holder lets go of it.
  context.oidTable.reset();
  context.dictionaryTable.reset();
  context.primaryKeys.clear();
}

}  // namespace rv
