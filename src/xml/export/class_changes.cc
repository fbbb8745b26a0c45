// Counting and listing the changes of a snapshot increment through change selections.

#include "xml/export/class_changes.h"

#include <algorithm>
#include <cctype>

namespace rv {
namespace {

// A version name goes into the statement as a name: it must be one.
RvXMLSTS check_version_name(const std::string& name) {
  // Letters, digits and underscores only, because change_statement inserts the version name
  // unquoted: "v_12" passes, "v 12" and an empty name do not.
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
  return plain ? RVXML_SUCCESS : Xml_Signal(RVXML_ERROR, ("not a version name: " + name).c_str());
}

}  // namespace

// Quotes each dotted part on its own and doubles quotes inside it: a.b"c becomes "a"."b""c". A
// name without a dot gives one quoted part.
std::string Xml_QuotedClassName(std::string_view full_name) {
  std::string quoted;
  size_t start = 0;
  for (;;) {
    const size_t dot = full_name.find('.', start);
    const std::string_view part = full_name.substr(start, dot - start);
    quoted += '"';
    for (const char c : part) {
      quoted += c;
      if (c == '"') quoted += '"';
    }
    quoted += '"';
    if (dot == std::string_view::npos) break;
    quoted += '.';
    start = dot + 1;
  }
  return quoted;
}

// `page` is read only when `count` is false, so a counting caller may pass null. `kind` indexes a
// table of two sources, so deleted objects must be handled elsewhere, as Xml_CountClassChanges
// does.
RvXMLSTS change_statement(RvXmlLibManager& run, uint32_t kind, RvOid class_id, bool count,
                          const XmlWorkEntry* page, std::string* text) {
  char* name = nullptr;
  XML_TRY(Xml_Client(run.context, RvCtxMGetObjectFullName(run.context, &name, class_id)));
  // Takes ownership at once, so the returns below release the name too.
  const ClientMemory<char> owned(name);
  const std::string& version = run.fromVersion;
  XML_TRY(check_version_name(version));
  static constexpr const char* kSources[] = {"INSERTED(ONLY %s c, AFTER %s)",
                                             "UPDATED(ONLY %s c, AFTER %s)"};
  const std::string source =
      sts_format(kSources[kind], Xml_QuotedClassName(name).c_str(), version.c_str());
  *text = count ? "SELECT count(*) FROM " + source + ";"
                : sts_format("SELECT REF(c) FROM %s LIMIT %d OFFSET %d;", source.c_str(),
                             page->count, page->offset);
  return RVXML_SUCCESS;
}

RvXMLSTS read_version(RvContext context, const std::string& version) {
  XML_TRY(Xml_Client(context, RvCtxEndVersionAccess(context)));
  return Xml_Client(context, RvCtxStartVersionAccess(context, version.c_str()));
}

// Lists the class in the from-version, then looks up each oid in the to-version: if 5, 7, 9
// existed and 7 is not found, the result is 7. The order of the stream is kept, and export tasks
// cut their shares from it by offset.
RvXMLSTS find_deleted(RvXmlLibManager& run, RvOid class_id, std::vector<RvOid>* deleted) {
  deleted->clear();
  RvContext context = run.context;
  XML_TRY(read_version(context, run.fromVersion));
  std::vector<RvOid> before;
  RvCtxHandle stream = 0;
  sts_status s = RvCtx_OpenOwnInstancesStream(context, &stream, class_id, 0);
  while (s == RAVONEL_SUCCESS) {
    RvOid oid = 0;
    s = RvCtxNextObject(context, stream, &oid);
    if (s == RAVONEL_SUCCESS) before.push_back(oid);
  }
  if (stream) RvCtxCloseStream(context, stream);
  // Switches back before the enumeration's status is checked, so that a failed listing also leaves
  // the context on the to-version.
  XML_TRY(read_version(context, run.toVersion));
  if (s != RAVONEL_ENDOFSTREAM) return Xml_ClientFailure(context, s);
  for (const RvOid oid : before) {
    RvOid found = 0;
    // Only the status matters here; the class that comes back is not used.
    const sts_status status = RvCtxGetObjectClass(context, &found, oid);
    if (status == RAVONEL_OBJECTNOTFOUND) {
      deleted->push_back(oid);
    } else if (status != RAVONEL_SUCCESS) {
      return Xml_ClientFailure(context, status);
    }
  }
  return RVXML_SUCCESS;
}

RvXMLSTS Xml_CountClassChanges(RvXmlLibManager& run, uint32_t kind, RvOid class_id,
                               uint32_t* count) {
  *count = 0;
  // Deletions have no change selection, so counting them costs the full comparison of both
  // versions.
  if (kind == kDeletedSet) {
    std::vector<RvOid> deleted;
    XML_TRY(find_deleted(run, class_id, &deleted));
    *count = static_cast<uint32_t>(deleted.size());
    return RVXML_SUCCESS;
  }
  std::string text;
  XML_TRY(change_statement(run, kind, class_id, true, nullptr, &text));
  return select_rows(run.context, text, [&](uint64_t value) {
    *count = static_cast<uint32_t>(value);
    return RVXML_SUCCESS;
  });
}

}  // namespace rv
