/*
 * Looks up sources and properties by name, ignoring case; among equal matches the earliest in the
 * list wins.
 */
#include "sql/compiler/core/query_block.h"

#include "runtime/text.h"

namespace rv {

RvSQLFromSource* RvSQLFindSourceByName(const RvSQLSourceList& sources, std::string_view name) {
  // A source without an alias holds an empty one, which an empty name would match.
  if (name.empty()) return nullptr;
  // All aliases are tried before any name: given A alias B, then B alias A, the name A finds the
  // second.
  for (const auto field : {&RvSQLFromSource::alias, &RvSQLFromSource::name}) {
    for (RvSQLFromSource* source : sources) {
      if (equal_ignoring_case(source->*field, name)) return source;
    }
  }
  return nullptr;
}

const RvSQLPropertyEntry* RvSQLFindProperty(const RvSQLPropertyList& properties,
                                            std::string_view name) {
  for (const RvSQLPropertyEntry& entry : properties) {
    if (equal_ignoring_case(entry.name, name)) return &entry;
  }
  return nullptr;
}

}  // namespace rv
