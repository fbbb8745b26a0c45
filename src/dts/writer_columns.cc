// The columns of an export: the statement made from a class name, and the checks that refuse a
// column whose values a CSV row cannot hold.

#include <fmt/format.h>

#include "dts/messages.h"
#include "dts/schema_values.h"
#include "dts/select_names.h"
#include "dts/value_text.h"
#include "dts/writer.h"
#include "runtime/text.h"

namespace rv::dts {
namespace {

// The statement made from a class name reads the attributes through this range variable.
constexpr const char* kRangeVariable = "o";
constexpr const char* kPseudoColumns[] = {"OID",         "CLASS_NAME", "CLASS_ID",       "RvOid",
                                          "RvClassName", "RvClassOid", "RvFullClassName"};

}  // namespace

// A statement made from a class name selects OID and the attributes, which an import takes back.
int DTSdumper::PrepareStatement(std::string& statement) {
  if (!parameters_.statementFromClass) return kSuccess;
  RvOid class_oid = 0;
  const std::string& name = *parameters_.className;
  if (const int status =
          dts_api_error(RvCtxGetClass(context_, &class_oid, name.c_str()), context_)) {
    return status;
  }
  uint32_t count = 0;
  RvOid* attributes = nullptr;
  if (const int status = dts_api_error(
          RvCtx_MGetAllAttributes(context_, &count, &attributes, class_oid), context_)) {
    return status;
  }
  std::string list = "OID";
  class_paths_.assign(2, {});
  int status = kSuccess;
  for (uint32_t i = 0; i < count && status == kSuccess; ++i) {
    char attribute[256];
    uint32_t size = sizeof attribute;
    RvTypeCode type = 0;
    status = dts_api_error(
        RvCtxGetValue(context_, attributes[i], "RvName", &type, attribute, nullptr, &size, nullptr),
        context_);
    if (status == kSuccess) status = RefuseListAttribute(attributes[i], i + 2, attribute);
    if (status == kSuccess) status = RefusePseudoColumnName(i + 2, attribute);
    // Qualified by the range variable, a name is the attribute even where it is also that of the
    // class, which alone would select the object itself.
    list += fmt::format(", {}.{}", kRangeVariable, dts_quote_identifier(attribute));
    class_paths_.push_back({attribute});
  }
  if (attributes != nullptr) RvMFree(attributes);
  if (status != kSuccess) return status;
  statement = fmt::format("SELECT {} FROM {} {}", list, dts_quote_identifier(name), kRangeVariable);
  return kSuccess;
}

// A query resolves a name of a pseudo column to the pseudo column before any attribute, qualified
// or not, so such an attribute cannot be read by the statement: the export is refused rather than
// write the object's id or class in its place.
int DTSdumper::RefusePseudoColumnName(uint32_t column, const char* name) {
  for (const char* pseudo : kPseudoColumns) {
    if (equal_ignoring_case(name, pseudo)) {
      return dts_set_message(
          kApiError,
          "Column %d (%s): An attribute named like the pseudo column %s cannot be exported", column,
          name, pseudo);
    }
  }
  return kSuccess;
}

// A query gives a list attribute one row per element, and an import would take those rows for as
// many objects; so a class with a list attribute is refused before anything is written.
int DTSdumper::RefuseListAttribute(RvOid attribute, uint32_t column, const char* name) {
  RvOid type_object = 0;
  uint32_t type = 0;
  if (const int status =
          dts_api_error(RvCtx_GetAttributeType(context_, &type_object, attribute), context_)) {
    return status;
  }
  if (const int status =
          dts_api_error(get_u32(context_, type_object, "RvBasicType", type), context_)) {
    return status;
  }
  if (const char* list = list_type_name(static_cast<RvTypeCode>(type))) {
    return dts_set_message(kApiError, "Column %d (%s): Type %s is not supported for export", column,
                           name, list);
  }
  return kSuccess;
}

// A column that selects a list attribute, of the class itself or at the end of a path, would give
// one row per element.
int DTSdumper::RefuseListColumns(const std::string& text, uint32_t count) {
  if (class_name_ == "_") return kSuccess;
  RvOid class_oid = 0;
  if (!RV_SUCCEEDED(RvCtxGetClass(context_, &class_oid, class_name_.c_str()))) return kSuccess;
  std::vector<std::string> names;
  for (uint32_t column = 1; column <= count; ++column) names.push_back(columns_[column].name);
  const auto paths = dts_select_column_paths(text, names);
  for (uint32_t column = 1; column <= count; ++column) {
    const auto& path = paths[column - 1];
    if (!path) continue;
    // Follows the path's relationships; what the query reads otherwise is not an attribute.
    RvOid current = class_oid;
    bool reached = true;
    for (size_t i = 0; i + 1 < path->size() && reached; ++i) {
      RvOid relationship = 0, successor_class = 0;
      uint32_t successors = 1;
      reached = RV_SUCCEEDED(RvCtx_GetClassRelationship(context_, &relationship, current,
                                                        (*path)[i].c_str())) &&
                RV_SUCCEEDED(RvCtxGetSuccessors(context_, &successors, &successor_class,
                                                relationship, "RvSuccessors")) &&
                successors == 1;
      current = successor_class;
    }
    RvOid attribute = 0;
    if (!reached || !RV_SUCCEEDED(RvCtx_GetClassAttribute(context_, &attribute, current,
                                                          path->back().c_str()))) {
      continue;
    }
    if (const int status = RefuseListAttribute(attribute, column, columns_[column].name.c_str())) {
      return status;
    }
  }
  return kSuccess;
}

// An RV_ANY column may hold a list in some objects, which the query gives one row per element:
// the path that such a column reads is kept to look at the stored value of each row.
void DTSdumper::NoteAnyPaths(const std::string& text) {
  std::vector<std::string> names;
  for (uint32_t column = 1; column < columns_.size(); ++column) {
    names.push_back(columns_[column].name);
  }
  const auto paths = dts_select_column_paths(text, names);
  for (uint32_t column = 1; column < columns_.size(); ++column) {
    if (columns_[column].type != RV_ANY) continue;
    if (parameters_.statementFromClass) {
      if (column < class_paths_.size()) columns_[column].any_path = class_paths_[column];
    } else if (paths[column - 1]) {
      columns_[column].any_path = *paths[column - 1];
    }
  }
}

// Refuses the row's value of an RV_ANY column when the attribute that it reads holds a list.
int DTSdumper::RefuseAnyList(uint32_t column) {
  const std::vector<std::string>& path = columns_[column].any_path;
  if (path.empty()) return kSuccess;
  RvOid object = 0;
  uint32_t size = sizeof object;
  RvTypeCode type = 0;
  if (!RV_SUCCEEDED(RvCtxSQLGetRowValue(context_, stream_, 0, &type, &object, &size))) {
    return kSuccess;
  }
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    uint32_t successors = 1;
    RvOid next = 0;
    if (!RV_SUCCEEDED(RvCtxGetSuccessors(context_, &successors, &next, object, path[i].c_str())) ||
        successors != 1) {
      return kSuccess;
    }
    object = next;
  }
  uint32_t rank = 0;
  size = 0;
  if (!RV_SUCCEEDED(RvCtxGetValue(context_, object, path.back().c_str(), &type, nullptr, &rank,
                                  &size, nullptr))) {
    return kSuccess;
  }
  if (const char* list = list_type_name(type)) {
    return dts_set_message(kApiError, "Column %d (%s): Type %s is not supported for export", column,
                           columns_[column].name.c_str(), list);
  }
  return kSuccess;
}

}  // namespace rv::dts
