// The working state of one import or export as the library's code sees it: the client context,
// the options of the run and the counters kept while objects are read and stored.
//
// A state belongs to one thread. Each input stream has one; streams that share a parse context
// share it too.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ravonel/ravonel.h"
#include "xml/values/parse_node.h"

namespace rv {

// How the loader stores the string values of a document.
enum class XmlStringMode : uint32_t {
  kEightBit = 1,  // as 8-bit text; documents of version 1
  kUtf16 = 2,     // as UTF-16 converted from the text
};

class RvXmlLibManager {
 public:
  RvXmlLibManager() = default;
  RvXmlLibManager(const RvXmlLibManager&) = delete;
  RvXmlLibManager& operator=(const RvXmlLibManager&) = delete;
  virtual ~RvXmlLibManager() = default;

  // The document's processing instruction gives its version; version 1 stores 8-bit strings.
  void SetDocumentStringMode(uint32_t version);

  // The class name under which an imported object is stored: without a leading origin namespace
  // and its ".", and with the destination namespace in front.
  std::string MapClassName(std::string_view class_name) const;

  uint32_t verbosity = 0;
  uint32_t documentStringMode = 2;
  XmlStringMode stringMode = XmlStringMode::kUtf16;
  RvContext context = nullptr;  // not owned
  uint32_t runKind = 0;

  uint32_t parsedCount = 0;   // top-level objects parsed
  uint32_t createdCount = 0;  // of those, the new ones
  uint32_t relationshipsFollowed = 0;

  std::optional<std::string> namespace_;       // import: destination namespace
  std::optional<std::string> originNamespace;  // import: namespace removed from class names

  // The parsed batch: the chain of each top-level object parsed by the last Xml_ParseNObjects.
  std::vector<ParseChain> parsedBatch;
  uint32_t batchParsed = 0;

  // The database oids that the parsed batch refers to, loaded before it is stored.
  void AddPrefetchOid(RvOid oid) { prefetchSet.insert(oid); }
  const std::vector<RvOid>& GetPrefetchOids();
  uint32_t GetPrefetchCount() { return static_cast<uint32_t>(GetPrefetchOids().size()); }
  void ClearPrefetchOids();

  std::unordered_set<RvOid> prefetchSet;
  std::vector<RvOid> prefetchOids;  // the set's oids, made when asked for
  uint32_t objectsReadFromDb = 0;
  uint32_t loadCalls = 0;  // prefetch passes that loaded objects
  uint32_t taskIndex = 0;
  std::optional<std::string> logFile;  // where INFO lines go; standard output when absent

  uint32_t expectedObjects = 0;  // object count announced by the document
  uint32_t errorLine = 0;        // line of the syntax error met by the last Xml_ParseNObjects
  uint32_t currentLine = 0;      // line reached by the last Xml_ParseNObjects
};

}  // namespace rv
