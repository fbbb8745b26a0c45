// The pieces of a configuration file, shared by its reader and its editor.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/config.h"

namespace rv {

inline constexpr std::string_view kDatafileKey = "PATH";

// Views into one line, without surrounding blanks.
struct ConfigLine {
  std::string_view key;    // empty on a blank line or a comment
  std::string_view value;  // up to a comment
};

// Nothing when the line has text but no "KEY:". A comment begins at a '#' that starts a word.
std::optional<ConfigLine> split_config_line(std::string_view line);

// The value of a datafile line, as written.
struct DatafileLine {
  std::string_view path;
  std::string_view mirror_path;
  std::string_view size;
  cfg_silo_step step = cfg_silo_step::kNone;
};

// The word that marks a line's step, empty for none.
std::string_view datafile_step_word(cfg_silo_step step);

std::optional<DatafileLine> split_datafile_line(std::string_view value);

// The text of a database's configuration file.
sts_status read_config_text(std::string_view database, std::string& text,
                            const cfg_error_handler& on_error = {});

}  // namespace rv
