/*
 * Turns configuration text into a table and answers questions about that table. A line is first
 * split into key and value, then checked against its row in the key table, and sizes are converted
 * to the key's own unit. Complaints go to the caller's handler as they are found, and the caller's
 * table is filled only if there were none. The getters read the stored text again and fall back to
 * the key's default, so they also work on an empty table.
 */
#include <algorithm>
#include <charconv>
#include <limits>

#include "runtime/config.h"
#include "runtime/config/syntax.h"
#include "runtime/environment.h"
#include "runtime/files.h"
#include "runtime/names.h"
#include "runtime/text.h"

namespace rv {
namespace {

constexpr int64_t kKilobytesPerMegabyte = 1024;

// No setting needs more, and the server keeps them in 32 bits.
constexpr int64_t kLargestInteger = std::numeric_limits<int32_t>::max();

std::optional<int64_t> parse_integer(std::string_view text) {
  int64_t value;
  if (aocatoint64(text, value) != ParseResult::kOk) return std::nullopt;
  return value;
}

std::optional<double> parse_real(std::string_view text) {
  double value;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so "0.5x" is refused. nan gets through here and fails later,
  // at the limits.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "a-b", or one number that is both ends.
std::optional<cfg_range> parse_range(std::string_view text) {
  // The dash is the separator, so an end cannot be negative: "-5" splits into nothing and 5. With
  // a single number, front and back are the same element.
  const auto ends = split(text, '-');
  if (ends.empty() || ends.size() > 2) return std::nullopt;
  const auto first = parse_integer(aoctrim(ends.front()));
  const auto last = parse_integer(aoctrim(ends.back()));
  if (!first || !last || *first > *last) return std::nullopt;
  return cfg_range{*first, *last};
}

bool has_unit(std::string_view size) { return !size.empty() && is_ascii_letter(size.back()); }

// "<n>[K|M|G|T|P]"; a bare number is in KB.
std::optional<int64_t> parse_kilobytes(std::string_view size, int64_t page_kb) {
  constexpr std::string_view kUnits = "KMGT";
  int64_t unit_kb = 1;
  if (has_unit(size)) {
    const char unit = ascii_upper(size.back());
    // The position in the list is the power of 1024: K is 0, M is 1, and so 5M is 5 * 1024 = 5120
    // KB. P depends on the page size: 100P is 800 KB with pages of 8 KB.
    const size_t power = kUnits.find(unit);
    if (unit != 'P' && power == std::string_view::npos) return std::nullopt;
    unit_kb = unit == 'P' ? page_kb : int64_t{1} << (10 * power);
    size.remove_suffix(1);
  }
  const auto count = parse_integer(size);
  int64_t kilobytes;
  // Negative counts and products beyond 64 bits are refused, which lets add_datafile cast the
  // result to an unsigned size.
  if (!count || *count < 0 || __builtin_mul_overflow(*count, unit_kb, &kilobytes)) {
    return std::nullopt;
  }
  return kilobytes;
}

// In the key's own unit.
std::optional<int64_t> parse_quantity(const cfg_key& key, std::string_view text, int64_t page_kb) {
  // A bare number is already in the key's unit, so CACHESIZ: 8192 means pages. A key without a
  // unit does not take a letter, and parse_integer then decides.
  if (key.unit == cfg_key::Unit::kNone || !has_unit(text)) return parse_integer(text);
  const auto kilobytes = parse_kilobytes(text, page_kb);
  if (!kilobytes) return std::nullopt;
  switch (key.unit) {
    case cfg_key::Unit::kMegabytes:
      // The division rounds down, so 1500K becomes 1 MB.
      return *kilobytes / kKilobytesPerMegabyte;
    // 64M with pages of 60 KB is 1092 pages and becomes 1250 for CACHESIZ. Only sizes with a unit
    // are raised; a bare 1092 is refused by the limits.
    case cfg_key::Unit::kPages:
      // An amount of memory that suits small pages must not become invalid with large ones.
      return std::max(*kilobytes / page_kb, key.minimum.value_or(0));
    default:
      return kilobytes;
  }
}

// Serves for one parse, because the table is moved out at the end and the entries are not cleared.
// It keeps a reference to the handler and views into the text, so both must outlive it.
class ConfigParser {
 public:
  explicit ConfigParser(const cfg_error_handler& on_error) : on_error_(on_error) {}

  sts_status parse(std::string_view text, cfg_table& table) {
    collect_entries(text);
    // Other sizes are converted with the page size, wherever its line stands.
    std::ranges::stable_partition(entries_,
                                  [](const Entry& e) { return e.key->name == "PAGESIZ"; });
    // The partition is stable, so apart from PAGESIZ the entries keep the order of the file.
    // Datafiles are therefore listed as written, and of two equal keys the later line is the one
    // reported.
    for (const Entry& entry : entries_) add(entry);
    // Checked only after all entries, so that one run reports every bad line and not just the
    // first.
    if (!valid_) return sts::cfg::INVCONFIGFILE;
    table = std::move(table_);
    return sts::OK;
  }

 private:
  struct Entry {
    int line;
    const cfg_key* key;
    std::string_view value;
  };

  void collect_entries(std::string_view text) {
    int number = 0;
    for (const std::string_view text_line : split(text, '\n')) {
      // Empty lines and comments count too, so the number matches what an editor shows.
      ++number;
      const auto line = split_config_line(text_line);
      if (!line) {
        report(sts_msg(sts::cfg::SYNTAXERR, number));
      } else if (const cfg_key* key = cfg_find_key(line->key);
                 key && key->source == cfg_key::Source::kFile) {
        entries_.push_back({number, key, line->value});
      } else if (!line->key.empty()) {
        // Reached by keys missing from the table and by those that are read only from the
        // environment. An empty key is a blank or comment line and is skipped.
        report(sts_msg(sts::cfg::UNKNOWNKEY, number, line->key));
      }
    }
  }

  void add(const Entry& entry) {
    // PATH may appear many times and goes into its own list; the other keys may be given once.
    if (entry.key->name == kDatafileKey) return add_datafile(entry);
    const auto value = checked_value(entry);
    if (!value) return refuse(entry, expectation(*entry.key));
    // emplace keeps the first value and reports false for a second.
    if (!table_.values.emplace(entry.key->name, *value).second) {
      report(sts_msg(sts::cfg::DUPLICATEKEY, entry.line, entry.key->name));
    }
  }

  void add_datafile(const Entry& entry) {
    const auto line = split_datafile_line(entry.value);
    const auto size = line ? parse_kilobytes(line->size, page_kb()) : std::nullopt;
    if (!size) {
      return refuse(entry,
                    "expected <directory>[ | <mirror directory>] <n>[K|M|G|T|P] [adding|removing]");
    }
    const auto path = cfg_expand_siloname(line->path);
    const auto mirror_path = cfg_expand_siloname(line->mirror_path);
    // An unset variable refuses the line, since the path would otherwise lead somewhere else. An
    // absent mirror is empty and expands to an empty path.
    if (!path || !mirror_path) return refuse(entry, "a variable in it is not set");
    table_.silos.push_back({*path, *mirror_path, static_cast<uint64_t>(*size), line->step});
  }

  // Gives the text to store. Integers are stored converted, so 64M becomes "8192" and the getters
  // need no unit; reals and ranges are kept as written and parsed again when asked for.
  std::optional<std::string> checked_value(const Entry& entry) const {
    const cfg_key& key = *entry.key;
    // Written as two comparisons that must both hold, which is what keeps nan out.
    const auto allowed = [&](auto value) {
      return value >= key.minimum.value_or(-kLargestInteger) &&
             value <= key.maximum.value_or(kLargestInteger);
    };
    switch (key.type) {
      case cfg_key::Type::kString:
        return std::string(entry.value);
      case cfg_key::Type::kReal: {
        const auto real = parse_real(entry.value);
        if (!real || !allowed(*real)) return std::nullopt;
        return std::string(entry.value);
      }
      case cfg_key::Type::kRange: {
        const auto range = parse_range(entry.value);
        if (!range || !allowed(range->first) || !allowed(range->last)) return std::nullopt;
        return std::string(entry.value);
      }
      default: {
        const auto count = parse_quantity(key, entry.value, page_kb());
        // The default is accepted even outside the limits, so MAXWQLEN may be 0 although its
        // minimum is 50; 49 is refused.
        if (!count || !(allowed(*count) || count == cfg_get_default_ivalue(key.name))) {
          return std::nullopt;
        }
        return std::to_string(*count);
      }
    }
  }

  static std::string expectation(const cfg_key& key) {
    std::string text = key.type == cfg_key::Type::kRange  ? "expected <first>-<last>"
                       : key.type == cfg_key::Type::kReal ? "expected a number"
                                                          : "expected an integer";
    // A limit that the row does not set is left out: PAGESIZ gives "expected an integer from 2 to
    // 60".
    if (key.minimum) text += sts_format(" from %d", *key.minimum);
    if (key.maximum) text += sts_format(" to %d", *key.maximum);
    return text;
  }

  // Reads the table being built, which is why PAGESIZ has to be added first. Without that line, or
  // after a refused one, this is the default of 8, so the divisor is never zero.
  int64_t page_kb() const { return cfg_get_config_ivalue(table_, "PAGESIZ"); }

  void refuse(const Entry& entry, std::string_view why) {
    report(sts_msg(sts::cfg::INVVALUE, entry.line, entry.value, entry.key->name, why));
  }

  void report(const std::string& message) {
    // The text counts as invalid whether or not there is a handler to tell.
    valid_ = false;
    if (on_error_) on_error_(message);
  }

  const cfg_error_handler& on_error_;
  std::vector<Entry> entries_;
  cfg_table table_;
  bool valid_ = true;
};

}  // namespace

std::optional<ConfigLine> split_config_line(std::string_view line) {
  size_t comment = line.find('#');
  // A # opens a comment only at the start of the line or after white space, so /data#1 remains a
  // path.
  while (comment != std::string_view::npos && comment > 0 && !is_ascii_space(line[comment - 1])) {
    comment = line.find('#', comment + 1);
  }
  line = aoctrim(line.substr(0, comment));
  // A line with nothing to read gives an empty key, while no result at all means a syntax error.
  if (line.empty()) return ConfigLine{};
  const size_t colon = line.find(':');
  // Only the first colon separates, so a value may contain more of them, as a drive name does.
  // Both parts are views into the line, which the editor needs to replace a value in place.
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  return ConfigLine{aoctrim(line.substr(0, colon)), aoctrim(line.substr(colon + 1))};
}

// The editor writes these words and split_datafile_line looks for them, so both follow a change
// made here.
std::string_view datafile_step_word(cfg_silo_step step) {
  switch (step) {
    case cfg_silo_step::kAdding:
      return "adding";
    case cfg_silo_step::kRemoving:
      return "removing";
    default:
      return "";
  }
}

std::optional<DatafileLine> split_datafile_line(std::string_view value) {
  // Works from the end, because a path may contain blanks but a capacity may not. In "/two words |
  // /m 5M adding" the step comes off first, then 5M, and the bar divides the rest.
  size_t last_blank = value.find_last_of(kWhiteSpace);
  if (last_blank == std::string_view::npos) return std::nullopt;
  // A capacity never reads as a step's word, so a line without one reads as it always did.
  cfg_silo_step step = cfg_silo_step::kNone;
  for (const cfg_silo_step marked : {cfg_silo_step::kAdding, cfg_silo_step::kRemoving}) {
    if (!equal_ignoring_case(value.substr(last_blank + 1), datafile_step_word(marked))) continue;
    step = marked;
    value = aoctrimright(value.substr(0, last_blank), kWhiteSpace);
    last_blank = value.find_last_of(kWhiteSpace);
    // Only a path and a step are left, with no capacity between them, as in "/data adding".
    if (last_blank == std::string_view::npos) return std::nullopt;
    break;
  }
  std::vector<std::string_view> paths = split(value.substr(0, last_blank), '|');
  for (std::string_view& path : paths) path = aoctrim(path);
  // With at most two parts, testing the first and the last covers both, so "/data | 1G" is refused
  // for its empty mirror.
  if (paths.empty() || paths.size() > 2 || paths.front().empty() || paths.back().empty()) {
    return std::nullopt;
  }
  return DatafileLine{paths[0], paths.size() == 2 ? paths[1] : "", value.substr(last_blank + 1),
                      step};
}

sts_status read_config_text(std::string_view database, std::string& text,
                            const cfg_error_handler& on_error) {
  // The name becomes part of a file path, so it is checked before the path is built.
  if (const sts_status status = check_database_name(database); failed(status)) {
    if (on_error) on_error(sts_msg(status));
    return status;
  }
  const std::string path = cfg_get_config_filename(database);
  if (const sts_status status = ft_readfile(path, ReadMode::kText, text); failed(status)) {
    // The handler hears the cause, while the caller gets the same status for every failure to
    // read.
    if (on_error) on_error(sts_msg(sts::cfg::FILEOPENERR, path, sts_msg(status)));
    return sts::cfg::FILEOPENERR;
  }
  return sts::OK;
}

sts_status cfg_parse_config(cfg_table& table, std::string_view text,
                            const cfg_error_handler& on_error) {
  return ConfigParser(on_error).parse(text, table);
}

sts_status cfg_read_config_file(cfg_table& table, std::string_view database,
                                const cfg_error_handler& on_error) {
  std::string text;
  const sts_status status = read_config_text(database, text, on_error);
  return failed(status) ? status : cfg_parse_config(table, text, on_error);
}

std::string cfg_get_config_svalue(const cfg_table& table, std::string_view key) {
  const cfg_key* row = cfg_find_key(key);
  if (!row) return {};
  if (row->source == cfg_key::Source::kEnvironment) {
    // The environment is asked at each call and its value is not checked against the limits. If
    // the variable is not set, the default applies, since the parser never stores such a key.
    if (auto value = rvs_getenv_registry(std::string(row->name))) return *value;
  }
  const auto found = table.values.find(row->name);
  return found == table.values.end() ? std::string(row->default_value) : found->second;
}

int64_t cfg_get_config_ivalue(const cfg_table& table, std::string_view key) {
  // Gives 0 for an unknown key or a value that is no integer, so a caller cannot tell these from a
  // real 0.
  return parse_integer(cfg_get_config_svalue(table, key)).value_or(0);
}

double cfg_get_config_rvalue(const cfg_table& table, std::string_view key) {
  return parse_real(cfg_get_config_svalue(table, key)).value_or(0);
}

cfg_range cfg_get_config_rgvalue(const cfg_table& table, std::string_view key) {
  // Text that is no range gives a default-constructed one.
  return parse_range(cfg_get_config_svalue(table, key)).value_or(cfg_range());
}

}  // namespace rv
