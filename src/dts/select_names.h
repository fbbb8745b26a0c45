// The header names of an export's columns that the query itself does not give whole.
//
// A column computed from a path, "f.staff.name", is named by the query after its last attribute,
// "name"; an import that reads the file maps a header name to an attribute, and to a related
// object's attribute by a dotted path, so the header must hold the path: "staff.name", relative to
// the selected class. Other columns keep the query's names.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rv::dts {

// For each of the `columns` columns of the statement, the path that names it when it is a path
// of two attributes or more without an alias; nothing for the others, or for all when the select
// list cannot be read as one item a column.
std::vector<std::optional<std::string>> dts_select_path_names(std::string_view statement,
                                                              size_t columns);

// For each column, the path from the selected class that it reads: the names of the relationships
// it follows and of the attribute it ends on; nothing for an item that is not a path. Each column
// of "SELECT *" is an attribute of the class, named as `column_names` says.
std::vector<std::optional<std::vector<std::string>>> dts_select_column_paths(
    std::string_view statement, const std::vector<std::string>& column_names);

}  // namespace rv::dts
