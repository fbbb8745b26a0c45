// Random schemas, with classes in the default namespace and in modules, and objects through every
// tool that moves them: ODL and SQL DDL exports loaded into empty databases, XML documents (also in
// parallel), snapshot replication with an increment, and CSV files; after each trip every value and
// every successor list is compared with the source. The stubs of each schema are compiled against
// stand-ins of the bindings; the classes of a round carry its seed in their names, so that the
// stubs of many rounds compile in one call of each compiler.
//
// The seed is printed; RAVONEL_TEST_SEED repeats a run, RAVONEL_TEST_ROUNDS asks for more rounds.
// Each run has a home and ports of its own, so several runs with different seeds can go side by
// side.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/client.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/server.h"

namespace rv::test {
namespace {

namespace fs = std::filesystem;

const std::string kStubs = RAVONEL_SOURCE_DIR "/tests/system/sdl/stubs";

uint32_t environment_number(const char* name, uint32_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : otherwise;
}

// ---- The schema

enum class Kind {
  kBoolean,
  kChar,
  kByte,
  kShort,
  kInteger,
  kLong,
  kFloat,
  kDouble,
  kDate,
  kTimestamp,
  kInterval,
  kNumeric,
  kString,
  kText,
  kBytes,
  kAny,
  kIntegerList,
  kDoubleList,
  kStringList,
  kTimestampList,
};

struct Attribute {
  std::string name;
  Kind kind;
  bool nullable = false;
  uint32_t size = 0;  // of a bounded string, 0 for none
  uint32_t precision = 0, scale = 0;
  std::string default_value;  // the ODL literal, empty for none
};

struct Relationship {
  std::string name, inverse;
  size_t target = 0;
  bool to_one = false;
};

struct Class {
  std::string name;        // in full: its module's name, a point and its short name
  std::string short_name;  // its name in its module
  std::optional<size_t> module;
  std::optional<size_t> superclass;
  std::vector<Attribute> attributes;  // its own
  std::vector<Relationship> relationships;
  bool method = false;                      // an SQL method of its own
  std::optional<size_t> indexed;            // the own attribute that an index of the class orders
  std::optional<size_t> dictionary;         // the own attribute of an entry-point dictionary
  std::string index_name, dictionary_name;  // in their modules
  // An index defined apart from the class, at the end of the file in the default namespace or in
  // the last module, which names the class.
  bool index_apart = false;
  std::optional<size_t> index_module;
};

bool is_list(Kind kind) { return kind >= Kind::kIntegerList; }

// An attribute's numeric holds at most 19 digits, 16 of them after the point.
constexpr size_t kMostStoredDigits = 19;
constexpr uint32_t kMostAnyWholeDigits = 16;
constexpr size_t kAnyDecimals = 2;

// The ODL names of the kinds, in the order of Kind.
constexpr std::string_view kOdlNames[] = {
    "Boolean", "Char", "Byte",          "Short",        "Integer",      "Long",           "Float",
    "Double",  "Date", "Timestamp",     "Interval",     "Numeric",      "String",         "Text",
    "Bytes",   "Any",  "List<Integer>", "List<Double>", "List<String>", "List<Timestamp>"};
static_assert(std::size(kOdlNames) == static_cast<size_t>(Kind::kTimestampList) + 1);

std::string odl_type(const Attribute& a) {
  std::string type(kOdlNames[static_cast<size_t>(a.kind)]);
  // Any and the lists take no NULL beside them.
  if (a.kind >= Kind::kAny) return type;
  if (a.kind == Kind::kNumeric) {
    type += "(" + std::to_string(a.precision) + "," + std::to_string(a.scale) + ")";
  } else if (a.kind == Kind::kString && a.size) {
    type += "<" + std::to_string(a.size) + ">";
  }
  return a.nullable ? "{" + type + ", NULL}" : type;
}

// The classes of a schema lie in the default namespace and in up to two modules, the second
// sometimes inside the first, and refer to each other across them. With `repeats_names`, each
// namespace counts its classes, indexes and dictionaries from 0, so that the modules hold elements
// of one short name; the stubs of languages that keep every module's classes side by side are then
// refused.
class Schema {
 public:
  Schema(std::mt19937& random, uint32_t seed) : random_(random) {
    const std::string prefix = "S" + std::to_string(seed);
    for (size_t m = pick(3); module_names.size() < m;) {
      module_names.push_back(prefix + "M" + std::to_string(module_names.size()));
      modules.push_back(module_names.back());
    }
    nests = modules.size() == 2 && pick(2) == 0;
    if (nests) modules[1] = modules[0] + "." + module_names[1];
    repeats_names = modules.size() == 2 && pick(3) == 0;
    const size_t count = 2 + pick(3);
    // The ODL file writes the default namespace's classes first and then each module's, and a
    // superclass comes before its subclasses.
    std::vector<std::optional<size_t>> placed(count);
    for (auto& module : placed) {
      const size_t at = pick(modules.size() + 1);
      if (at > 0) module = at - 1;
    }
    std::sort(placed.begin(), placed.end());
    std::map<std::optional<size_t>, size_t> counted_classes, counted_indexes, counted_dictionaries;
    for (size_t c = 0; c < count; ++c) {
      Class cls;
      cls.module = placed[c];
      const size_t number = repeats_names ? counted_classes[cls.module]++ : c;
      cls.short_name = prefix + "C" + std::to_string(number);
      cls.name = cls.module ? modules[*cls.module] + "." + cls.short_name : cls.short_name;
      if (c > 0 && pick(3) == 0) cls.superclass = pick(c);
      cls.method = pick(2) == 0;
      const size_t attributes = 1 + pick(8);
      for (size_t i = 0; i < attributes; ++i) cls.attributes.push_back(RandomAttribute(c, i));
      ChooseKeys(cls);
      std::vector<std::optional<size_t>> apart;
      if (cls.module) apart.push_back(std::nullopt);
      if (!modules.empty() && (!cls.module || *cls.module + 1 < modules.size())) {
        apart.push_back(modules.size() - 1);
      }
      if (cls.indexed && !apart.empty() && pick(3) == 0) {
        cls.index_apart = true;
        cls.index_module = apart[pick(apart.size())];
      }
      // An index is named in the namespace that it is defined in: its class's, unless apart.
      const auto index_namespace = cls.index_apart ? cls.index_module : cls.module;
      const size_t index = repeats_names ? counted_indexes[index_namespace]++ : c;
      const size_t dictionary = repeats_names ? counted_dictionaries[cls.module]++ : c;
      cls.index_name = prefix + "K" + std::to_string(index);
      cls.dictionary_name = prefix + "D" + std::to_string(dictionary);
      classes.push_back(std::move(cls));
    }
    // Inverse pairs between random classes, to one or to many.
    const size_t pairs = pick(4);
    for (size_t p = 0; p < pairs; ++p) {
      const size_t a = pick(count), b = pick(count);
      const std::string there = "r" + std::to_string(p) + "a", back = "r" + std::to_string(p) + "b";
      classes[a].relationships.push_back({there, back, b, pick(2) == 0});
      classes[b].relationships.push_back({back, there, a, pick(3) == 0});
    }
  }

  // How a class is named from inside a module, or from the default namespace: a name with a point
  // stands as written, a bare one is taken in the module, and a leading point names the default
  // namespace.
  std::string Reference(size_t c, std::optional<size_t> from) const {
    const Class& cls = classes[c];
    if (!cls.module) return from ? "." + cls.name : cls.name;
    return cls.module == from ? cls.short_name : cls.name;
  }

  std::string Odl() const {
    std::ostringstream out;
    // The modules open around the next class: those of a nested module's path.
    std::vector<size_t> open;
    const auto open_for = [&](std::optional<size_t> module) {
      std::vector<size_t> path;
      if (module && nests && *module == 1) path = {0, 1};
      if (module && path.empty()) path = {*module};
      size_t kept = 0;
      while (kept < open.size() && kept < path.size() && open[kept] == path[kept]) ++kept;
      for (; open.size() > kept; open.pop_back()) out << "};\n";
      for (; open.size() < path.size(); open.push_back(path[open.size()])) {
        out << "module " << module_names[path[open.size()]] << " {\n";
      }
    };
    for (size_t c = 0; c < classes.size(); ++c) {
      const Class& cls = classes[c];
      open_for(cls.module);
      out << "interface " << cls.short_name << " : "
          << (cls.superclass ? Reference(*cls.superclass, cls.module) + " : " : "")
          << "persistent {\n";
      if (!cls.superclass) out << "  attribute Integer rtKey;\n";
      for (size_t i = 0; i < cls.attributes.size(); ++i) {
        const Attribute& a = cls.attributes[i];
        out << "  attribute " << odl_type(a) << " " << a.name
            << (a.default_value.empty() ? "" : " = " + a.default_value) << ";\n";
        if (cls.dictionary == i) {
          out << "  rv_entry_point_dictionary " << cls.dictionary_name << " entry_point_of "
              << a.name << ";\n";
        }
      }
      if (cls.indexed && !cls.index_apart) {
        out << "  rv_index " << cls.index_name << "\n    criteria {"
            << cls.attributes[*cls.indexed].name << " RV_ASCEND};\n";
      }
      if (cls.method) {
        // A body over several lines, as SQL DDL must cut it.
        out << "  rv_method \"CREATE METHOD m" << cls.short_name
            << "(step INTEGER) RETURNS INTEGER FOR " << cls.name
            << " BEGIN\n  RETURN rtKey + step;\nEND\";\n";
      }
      for (const Relationship& r : cls.relationships) {
        const std::string target = Reference(r.target, cls.module);
        out << "  relationship " << (r.to_one ? target : "Set<" + target + ">") << " " << r.name
            << (r.to_one ? " [0, 1]" : "") << " inverse " << target << "::" << r.inverse << ";\n";
      }
      out << "};\n";
    }
    const auto indexes_apart = [&](std::optional<size_t> module) {
      for (size_t c = 0; c < classes.size(); ++c) {
        const Class& cls = classes[c];
        if (!cls.index_apart || cls.index_module != module) continue;
        if (module) open_for(module);
        const std::string name = Reference(c, module);
        out << "rv_index " << cls.index_name << " rv_classes {" << name << "}\n  criteria {" << name
            << "::" << cls.attributes[*cls.indexed].name << " RV_ASCEND};\n";
      }
    };
    if (!modules.empty()) indexes_apart(modules.size() - 1);
    open_for(std::nullopt);
    indexes_apart(std::nullopt);
    return out.str();
  }

  // Its own attributes and those of its superclasses.
  std::vector<Attribute> AllAttributes(size_t c) const {
    std::vector<Attribute> all;
    for (std::optional<size_t> at = c; at; at = classes[*at].superclass) {
      all.insert(all.end(), classes[*at].attributes.begin(), classes[*at].attributes.end());
    }
    return all;
  }
  std::vector<Relationship> AllRelationships(size_t c) const {
    std::vector<Relationship> all;
    for (std::optional<size_t> at = c; at; at = classes[*at].superclass) {
      all.insert(all.end(), classes[*at].relationships.begin(), classes[*at].relationships.end());
    }
    return all;
  }
  // A class of a module whose superclass or a relationship's class lies in the default namespace,
  // which Java code in a package cannot name.
  bool NamesOutOfAModule() const {
    for (size_t c = 0; c < classes.size(); ++c) {
      if (!classes[c].module) continue;
      if (classes[c].superclass && !classes[*classes[c].superclass].module) return true;
      for (const Relationship& r : AllRelationships(c)) {
        if (!classes[r.target].module) return true;
      }
    }
    return false;
  }
  // Two classes of one short name in two namespaces.
  bool HasNamesakes() const {
    std::set<std::string> names;
    for (const Class& cls : classes) {
      if (!names.insert(cls.short_name).second) return true;
    }
    return false;
  }
  bool HasSubclass(size_t c) const {
    for (const Class& cls : classes) {
      if (cls.superclass == c) return true;
    }
    return false;
  }
  std::vector<Class> classes;
  std::vector<std::string> modules;       // in full
  std::vector<std::string> module_names;  // in their enclosing module
  bool nests = false;                     // the second module lies inside the first
  bool repeats_names = false;

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

  // An index over an own attribute that an index key holds, and a dictionary over a short string.
  void ChooseKeys(Class& cls) {
    for (size_t i = 0; i < cls.attributes.size(); ++i) {
      const Attribute& a = cls.attributes[i];
      if (a.nullable) continue;
      const bool orderable = a.kind == Kind::kInteger || a.kind == Kind::kLong ||
                             a.kind == Kind::kShort || a.kind == Kind::kTimestamp;
      if (orderable && !cls.indexed && pick(2) == 0) cls.indexed = i;
      if (a.kind == Kind::kString && a.size != 0 && !cls.dictionary && pick(2) == 0) {
        cls.dictionary = i;
      }
    }
  }

  // A default of the kind, often one whose text is hard to write back: a real that no plain
  // decimal of SQL holds, the extremes, a negative zero, quotes.
  std::string RandomDefault(const Attribute& a) {
    static constexpr std::string_view kDoubles[] = {"Double(0.30000000000000004)",
                                                    "Double(-0.0)",
                                                    "Double(1.7e308)",
                                                    "Double(5e-324)",
                                                    "Double(1.2345678901234567e-5)",
                                                    "Double(1e32)",
                                                    "0.1",
                                                    "-2"};
    static constexpr std::string_view kFloats[] = {"Float(1.17549435e-38)", "Float(-0.0)",
                                                   "Float(3.4e38)", "Float(0.1)", "2"};
    static constexpr std::string_view kIntegers[] = {"0", "-7", "2147483647"};
    switch (a.kind) {
      case Kind::kBoolean:
        return pick(2) == 0 ? "TRUE" : "FALSE";
      case Kind::kShort:
        return "Short(-7)";
      case Kind::kInteger:
        return std::string(kIntegers[pick(std::size(kIntegers))]);
      case Kind::kLong:
        return "Long(9223372036854775807)";
      case Kind::kFloat:
        return std::string(kFloats[pick(std::size(kFloats))]);
      case Kind::kDouble:
        return std::string(kDoubles[pick(std::size(kDoubles))]);
      case Kind::kTimestamp:
        return "Timestamp(\"2024-03-01 10:20:30\")";
      case Kind::kNumeric:
        return "0";
      case Kind::kString:
        // A backslash before a "u" that begins no escape of SQL, and one at the end.
        if (a.size == 0 && pick(2) == 0) return "\"\\\\uzz\\\\\"";
        return a.size == 0 || a.size >= 8 ? "\"it's \\\"q\\\"\"" : "\"x\"";
      case Kind::kText:
        return "\"text\"";
      default:
        return "";
    }
  }

  Attribute RandomAttribute(size_t c, size_t i) {
    Attribute a;
    a.name = "a" + std::to_string(c) + "_" + std::to_string(i);
    a.kind = static_cast<Kind>(pick(static_cast<size_t>(Kind::kTimestampList) + 1));
    a.nullable = !is_list(a.kind) && a.kind != Kind::kAny && pick(3) == 0;
    if (a.kind == Kind::kString && pick(2) == 0) a.size = 1 + static_cast<uint32_t>(pick(40));
    if (a.kind == Kind::kNumeric) {
      a.precision = 1 + static_cast<uint32_t>(pick(kMostStoredDigits));
      a.scale = static_cast<uint32_t>(pick(std::min<uint32_t>(a.precision, 16) + 1));
    }
    if (!a.nullable && pick(3) == 0) a.default_value = RandomDefault(a);
    return a;
  }

  std::mt19937& random_;
};

// ---- The objects

class Values {
 public:
  explicit Values(std::mt19937& random) : random_(random) {}

  // Sets a random value of the attribute, or its null value.
  void Set(Client& client, RvOid oid, const Attribute& a) {
    if (a.nullable && pick(4) == 0) {
      client.Check(RvCtxSetValue(client, oid, a.name.c_str(), RV_NULL, nullptr, 0));
      return;
    }
    Kind kind = a.kind;
    if (kind == Kind::kAny) {
      static constexpr Kind kHeld[] = {
          Kind::kBoolean, Kind::kInteger, Kind::kLong,      Kind::kDouble,   Kind::kString,
          Kind::kNumeric, Kind::kShort,   Kind::kTimestamp, Kind::kInterval, Kind::kDate,
          Kind::kChar,    Kind::kByte,    Kind::kFloat,     Kind::kBytes};
      kind = kHeld[pick(std::size(kHeld))];
    }
    SetKind(client, oid, a, kind);
  }

 private:
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  int64_t between(int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(random_);
  }

  // An RV_ANY value goes through CSV as its text, in which a double is a number: `special` adds
  // the infinities and NaN only where a path carries the value's type.
  double RandomDouble(bool special) {
    static const double kSpecial[] = {std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN()};
    if (special && pick(4) == 0) return kSpecial[pick(std::size(kSpecial))];
    static const double kEdges[] = {0.0,
                                    -0.0,
                                    1.0 / 3,
                                    0.1 + 0.2,
                                    1e-310,
                                    -5e-324,
                                    std::numeric_limits<double>::min(),
                                    std::numeric_limits<double>::max(),
                                    std::numeric_limits<double>::lowest(),
                                    1e32,
                                    -1.7e308,
                                    123456789.125};
    if (pick(2) == 0) return kEdges[pick(std::size(kEdges))];
    return std::ldexp(static_cast<double>(between(-(1LL << 52), 1LL << 52)),
                      static_cast<int>(between(-1070, 970)));
  }
  float RandomFloat(bool special) {
    static const float kSpecial[] = {std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::quiet_NaN()};
    if (special && pick(4) == 0) return kSpecial[pick(std::size(kSpecial))];
    static const float kEdges[] = {
        0.0f, 1e-45f, std::numeric_limits<float>::max(), -2.5f, std::numeric_limits<float>::min(),
        0.1f};
    if (pick(2) == 0) return kEdges[pick(std::size(kEdges))];
    return std::ldexp(static_cast<float>(between(-(1 << 23), 1 << 23)),
                      static_cast<int>(between(-140, 100)));
  }
  std::string RandomText(uint32_t limit) {
    static const std::string kPieces[] = {
        "a",  "Z",   " ",   "\"",      "'",        "\\",   ",",    ";",    "\n",
        "\t", "<",   "&",   ">",       "\xc3\xa9", "0x",   "NULL", "null", "12",
        "\r", "]]>", "\\n", "\\u0041", "\x01",     "\x1f", "\x7f", "\xff"};
    const size_t length = limit ? pick(limit + 1) : pick(8) == 0 ? 70000 + pick(1000) : pick(30);
    std::string text;
    while (text.size() < length) {
      const std::string& piece = kPieces[pick(std::size(kPieces))];
      if (limit && text.size() + piece.size() > limit) break;
      text += piece;
    }
    return text;
  }
  RvTimestamp RandomTimestamp(bool date) {
    RvTimestamp t{};
    t.year = static_cast<uint16_t>(between(1, 8000));
    t.month = static_cast<uint16_t>(between(1, 12));
    t.day = static_cast<uint16_t>(between(1, 28));
    if (!date) {
      t.hour = static_cast<uint16_t>(between(0, 23));
      t.minute = static_cast<uint16_t>(between(0, 59));
      t.second = static_cast<uint16_t>(between(0, 59));
      t.microsecond = static_cast<uint32_t>(between(0, 999999));
    }
    return t;
  }
  RvInterval RandomInterval() {
    RvInterval i{};
    i.sign = pick(2) ? RV_INTERVAL_POSITIVE : RV_INTERVAL_NEGATIVE;
    i.days = static_cast<uint32_t>(between(0, 100000));
    i.hours = static_cast<uint16_t>(between(0, 23));
    i.minutes = static_cast<uint16_t>(between(0, 59));
    i.seconds = static_cast<uint16_t>(between(0, 59));
    i.microseconds = static_cast<uint32_t>(between(0, 999999));
    if (i.days == 0 && i.hours == 0 && i.minutes == 0 && i.seconds == 0 && i.microseconds == 0) {
      i.sign = RV_INTERVAL_POSITIVE;
    }
    return i;
  }
  RvNumeric RandomNumeric(uint32_t precision, uint32_t scale) {
    // Those of the decimals that may be other than 0.
    size_t decimals = scale;
    if (precision == 0) {
      // An Any attribute stores a numeric with two digits after the point, so of its 19 digits
      // at most 16 come before the point, whatever the scale of the value set; it refuses one that
      // it would round, so the decimals after the second are 0.
      precision = 1 + static_cast<uint32_t>(pick(kMostStoredDigits));
      scale = static_cast<uint32_t>(pick(std::min<uint32_t>(precision, 16) + 1));
      if (precision - scale > kMostAnyWholeDigits) precision = scale + kMostAnyWholeDigits;
      decimals = std::min<size_t>(scale, kAnyDecimals);
    }
    std::string digits = pick(2) ? "-" : "";
    const size_t whole = precision - scale;
    const size_t used = pick(whole + 1);
    // A value is stored as a 64-bit count of its last digit: of 19 digits, the first is below 9.
    const auto digit = [&](size_t i) {
      return static_cast<char>('0' + pick(i == 0 && used + scale == kMostStoredDigits ? 9 : 10));
    };
    for (size_t i = 0; i < used; ++i) digits += digit(i);
    if (used == 0) digits += "0";
    if (scale > 0) {
      digits += ".";
      for (size_t i = 0; i < scale; ++i) digits += i < decimals ? digit(used + i) : '0';
    }
    RvNumeric value{};
    EXPECT_EQ(RvNumericBuild(&value, digits.c_str(), precision, scale), RAVONEL_SUCCESS) << digits;
    return value;
  }

  template <class T>
  void Scalar(Client& client, RvOid oid, const Attribute& a, RvTypeCode type, T value) {
    client.Check(RvCtxSetValue(client, oid, a.name.c_str(), type, &value, 0));
  }
  template <class T>
  void List(Client& client, RvOid oid, const Attribute& a, RvTypeCode type,
            const std::vector<T>& values) {
    client.Check(RvCtxSetValue(client, oid, a.name.c_str(), type,
                               values.empty() ? nullptr : values.data(), values.empty() ? 0 : 1,
                               static_cast<uint32_t>(values.size())));
  }

  void SetKind(Client& client, RvOid oid, const Attribute& a, Kind kind) {
    const size_t elements = pick(5);
    switch (kind) {
      case Kind::kBoolean:
        return Scalar<RvBoolean>(client, oid, a, RV_BOOLEAN, pick(2));
      case Kind::kChar: {
        // Control bytes and bytes beyond ASCII too, but not byte 0, which no XML document holds.
        static constexpr char kChars[] =
            "aZ\"'\\,;\t\n <&0\r"
            "\x01"
            "\x1f"
            "\x7f"
            "\x80"
            "\xff";
        return Scalar<char>(client, oid, a, RV_CHAR, kChars[pick(sizeof kChars - 1)]);
      }
      case Kind::kByte:
        return Scalar<uint8_t>(client, oid, a, RV_BYTE, pick(256));
      case Kind::kShort:
        return Scalar<int16_t>(client, oid, a, RV_SHORT,
                               static_cast<int16_t>(between(-32768, 32767)));
      case Kind::kInteger:
        return Scalar<int32_t>(client, oid, a, RV_INTEGER,
                               static_cast<int32_t>(between(INT32_MIN, INT32_MAX)));
      case Kind::kLong:
        return Scalar<int64_t>(client, oid, a, RV_LONG, between(INT64_MIN, INT64_MAX));
      case Kind::kFloat:
        return Scalar<float>(client, oid, a, RV_FLOAT, RandomFloat(a.kind != Kind::kAny));
      case Kind::kDouble:
        return Scalar<double>(client, oid, a, RV_DOUBLE, RandomDouble(a.kind != Kind::kAny));
      case Kind::kDate:
        return Scalar(client, oid, a, RV_DATE, RandomTimestamp(true));
      case Kind::kTimestamp:
        return Scalar(client, oid, a, RV_TIMESTAMP, RandomTimestamp(false));
      case Kind::kInterval:
        return Scalar(client, oid, a, RV_INTERVAL, RandomInterval());
      case Kind::kNumeric:
        return Scalar(client, oid, a, RV_NUMERIC, RandomNumeric(a.precision, a.scale));
      case Kind::kString:
      case Kind::kText: {
        const std::string text = RandomText(a.kind == Kind::kString ? a.size : 0);
        client.Check(RvCtxSetValue(client, oid, a.name.c_str(),
                                   kind == Kind::kText ? RV_TEXT : RV_STRING, text.c_str(), 0));
        return;
      }
      case Kind::kBytes: {
        std::vector<uint8_t> bytes(pick(3) == 0 ? 0 : pick(600));
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(pick(256));  // NUL bytes among them
        return List(client, oid, a, RV_BYTES, bytes);
      }
      case Kind::kIntegerList: {
        std::vector<int32_t> values(elements);
        for (int32_t& v : values) v = static_cast<int32_t>(between(INT32_MIN, INT32_MAX));
        return List(client, oid, a, RV_INTEGER_LIST, values);
      }
      case Kind::kDoubleList: {
        std::vector<double> values(elements);
        for (double& v : values) v = RandomDouble(true);
        return List(client, oid, a, RV_DOUBLE_LIST, values);
      }
      case Kind::kTimestampList: {
        std::vector<RvTimestamp> values(elements);
        for (RvTimestamp& v : values) v = RandomTimestamp(false);
        return List(client, oid, a, RV_TIMESTAMP_LIST, values);
      }
      case Kind::kStringList: {
        std::vector<std::string> texts(elements);
        std::vector<const char*> pointers(elements);
        for (size_t i = 0; i < elements; ++i) {
          texts[i] = RandomText(12);
          pointers[i] = pick(5) == 0 ? nullptr : texts[i].c_str();
        }
        return List(client, oid, a, RV_STRING_LIST, pointers);
      }
      case Kind::kAny:
        return;
    }
  }

  std::mt19937& random_;
};

// ---- What a database holds

std::string hex(const void* data, size_t size) {
  std::string text;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    text += "0123456789abcdef"[bytes[i] >> 4];
    text += "0123456789abcdef"[bytes[i] & 15];
  }
  return text;
}

// One attribute's value as the API gives it: its type and its bytes (the strings of a list each).
std::string describe(Client& client, RvOid oid, const std::string& name) {
  RvTypeCode type = 0;
  uint32_t size = 0, rank = 0;
  client.Check(RvCtxGetValue(client, oid, name.c_str(), &type, nullptr, &rank, &size, nullptr));
  std::string text = name + " type " + std::to_string(type) + ": ";
  if (type == RV_STRING_LIST) {
    uint32_t count = 0;
    if (rank) client.Check(RvCtxGetDimension(client, oid, name.c_str(), 0, &count));
    void* value = nullptr;
    client.Check(RvCtxMGetValue(client, oid, name.c_str(), nullptr, &value, nullptr, nullptr));
    const auto* strings = static_cast<const char* const*>(value);
    for (uint32_t i = 0; i < count; ++i) {
      text += strings[i] ? "[" + std::string(strings[i]) + "]" : "[null]";
    }
    RvMFree(value);
    return text;
  }
  std::vector<uint8_t> bytes(size + 1);
  uint32_t room = size + 1;
  client.Check(
      RvCtxGetValue(client, oid, name.c_str(), &type, bytes.data(), &rank, &room, nullptr));
  return text + hex(bytes.data(), room);
}

// Class name, then key, then each value and successor list (by the successors' keys).
using Contents = std::map<std::string, std::map<int32_t, std::vector<std::string>>>;

// With `only`, what CSV files carry: the values of the classes that it lists, and no successors.
// Their RV_ANY values are marked, as a CSV file keeps a value's text and not its type.
constexpr std::string_view kAnyMark = "any ";

Contents contents(const std::string& database, const Schema& schema,
                  const std::optional<std::vector<size_t>>& only = std::nullopt) {
  const bool values_only = only.has_value();
  Client client(database);
  client.BeginVersion();
  Contents all;
  for (size_t c = 0; c < schema.classes.size(); ++c) {
    if (only && std::find(only->begin(), only->end(), c) == only->end()) continue;
    const Class& cls = schema.classes[c];
    auto& objects = all[cls.name];
    RvCtxHandle stream = 0;
    client.Check(RvCtxOpenInstancesStream(client, &stream, cls.name.c_str(), 0));
    for (RvOid oid = 0; RV_SUCCEEDED(RvCtxNextObject(client, stream, &oid));) {
      RvOid object_class = 0;
      client.Check(RvCtxGetObjectClass(client, &object_class, oid));
      if (object_class != client.Class(cls.name.c_str())) continue;  // a subclass's, counted there
      std::vector<std::string>& values = objects[client.Integer(oid, "rtKey")];
      for (const Attribute& a : schema.AllAttributes(c)) {
        const std::string value = describe(client, oid, a.name);
        values.push_back(values_only && a.kind == Kind::kAny ? std::string(kAnyMark) + value
                                                             : value);
      }
      if (values_only) continue;
      for (const Relationship& r : schema.AllRelationships(c)) {
        std::vector<int32_t> keys;
        for (const RvOid successor : client.Successors(oid, r.name.c_str())) {
          keys.push_back(client.Integer(successor, "rtKey"));
        }
        std::sort(keys.begin(), keys.end());
        std::string text = r.name + ":";
        for (const int32_t key : keys) text += " " + std::to_string(key);
        values.push_back(text);
      }
    }
    client.Check(RvCtxCloseStream(client, stream));
  }
  client.EndVersion();
  return all;
}

// The first difference, or nothing. An RV_ANY value that a CSV file carried is compared when it
// held one of the types `carried`.
std::string difference(const Contents& expected, const Contents& got,
                       const std::set<RvTypeCode>& carried = {}) {
  for (const auto& [name, objects] : expected) {
    if (!got.contains(name)) return "class " + name + " missing";
    const auto& other = got.at(name);
    if (objects.size() != other.size()) {
      return name + ": " + std::to_string(other.size()) + " objects, not " +
             std::to_string(objects.size());
    }
    for (const auto& [key, values] : objects) {
      if (!other.contains(key)) return name + " " + std::to_string(key) + " missing";
      const auto& those = other.at(key);
      for (size_t i = 0; i < values.size() && i < those.size(); ++i) {
        if (values[i].starts_with(kAnyMark)) {
          const size_t at = values[i].find(" type ");
          const auto type = static_cast<RvTypeCode>(std::strtoul(&values[i][at + 6], nullptr, 10));
          if (!carried.contains(type)) continue;
        }
        if (values[i] != those[i]) {
          return name + " " + std::to_string(key) + "\n  expected " + values[i].substr(0, 300) +
                 "\n  got      " + those[i].substr(0, 300);
        }
      }
      if (values.size() != those.size()) return name + " " + std::to_string(key) + ": sizes";
    }
  }
  return "";
}

// ---- The trips

// The types of an RV_ANY value whose text in a CSV file reads back as the same type. A NUMERIC is
// written as its digits, which read back as a DOUBLE; a SHORT or a LONG as a number, which reads
// back as an INTEGER.
const std::set<RvTypeCode> kCsvCarriedInAny = {RV_BOOLEAN, RV_INTEGER,   RV_DOUBLE,  RV_STRING,
                                               RV_DATE,    RV_TIMESTAMP, RV_INTERVAL};

class RoundTrip : public testing::Test {
 protected:
  // A round has a home of its own, whose servers' datafiles go with it: a long run would fill the
  // disk with them otherwise.
  void FreshHome() {
    files_.reset();
    installation_.reset();
    installation_ = std::make_unique<Installation>();
    installation_->set_variable("TZ", "UTC");
    files_ = std::make_unique<ScratchDirectory>();
  }
  Installation& installation() { return *installation_; }
  const ScratchDirectory& files() const { return *files_; }

  ProgramResult run(std::vector<std::string> words) { return installation().run(words); }
  void expect_ok(const ProgramResult& result, const std::string& what) {
    EXPECT_EQ(result.status, 0) << what << "\n" << result.output.substr(0, 3000);
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = files() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // An empty database that has the schema of the ODL file.
  std::unique_ptr<TestServer> target(const std::string& odl) {
    auto server = std::make_unique<TestServer>(
        installation(), ServerOptions{.name = "rt" + std::to_string(++servers_)});
    expect_ok(run({"rv_sdl", "-d", server->name(), "import", "-o", "-f", odl}), "schema");
    return server;
  }
  static std::string body(const std::string& path) {
    return std::regex_replace(file_text(path), std::regex("(//|--) Generat[^\n]*\n"), "");
  }

  void Populate(const std::string& database, const Schema& schema, Values& values,
                std::mt19937& random) {
    Client client(database);
    client.Begin();
    std::vector<std::vector<RvOid>> objects(schema.classes.size());
    for (size_t c = 0; c < schema.classes.size(); ++c) {
      const size_t count = std::uniform_int_distribution<size_t>(0, 4)(random);
      for (size_t i = 0; i < count; ++i) {
        const RvOid oid = client.Create(schema.classes[c].name.c_str());
        client.Set(oid, "rtKey", ++keys_);
        for (const Attribute& a : schema.AllAttributes(c)) values.Set(client, oid, a);
        objects[c].push_back(oid);
      }
    }
    // Links that respect each pair's cardinality: a single-valued end takes one successor.
    for (size_t c = 0; c < schema.classes.size(); ++c) {
      for (const Relationship& r : schema.classes[c].relationships) {
        if (r.name.back() != 'a') continue;  // each pair once, from its first end
        const Relationship* back = nullptr;
        for (const Relationship& other : schema.classes[r.target].relationships) {
          if (other.name == r.inverse) back = &other;
        }
        std::vector<RvOid> sources, targets;
        for (size_t d = 0; d < schema.classes.size(); ++d) {
          std::optional<size_t> at = d;
          bool is_c = false, is_t = false;
          for (; at; at = schema.classes[*at].superclass) {
            is_c = is_c || *at == c;
            is_t = is_t || *at == r.target;
          }
          if (is_c) sources.insert(sources.end(), objects[d].begin(), objects[d].end());
          if (is_t) targets.insert(targets.end(), objects[d].begin(), objects[d].end());
        }
        std::map<RvOid, int> given, taken;
        for (const RvOid source : sources) {
          for (const RvOid successor : targets) {
            if (std::uniform_int_distribution<int>(0, 2)(random) != 0) continue;
            if (r.to_one && given[source] > 0) continue;
            if (back && back->to_one && taken[successor] > 0) continue;
            client.Link(source, r.name.c_str(), successor);
            ++given[source];
            ++taken[successor];
          }
        }
      }
    }
    client.Commit();
  }

  // Changes some values, removes one object and adds one: the next increment's content.
  void Change(const std::string& database, const Schema& schema, Values& values,
              std::mt19937& random) {
    Client client(database);
    client.Begin();
    for (size_t c = 0; c < schema.classes.size(); ++c) {
      const Oids oids = client.Instances(schema.classes[c].name.c_str());
      for (const RvOid oid : oids) {
        RvOid object_class = 0;
        client.Check(RvCtxGetObjectClass(client, &object_class, oid));
        if (object_class != client.Class(schema.classes[c].name.c_str())) continue;
        const int what = std::uniform_int_distribution<int>(0, 5)(random);
        if (what == 0) {
          client.Remove(oid);
        } else if (what < 3) {
          for (const Attribute& a : schema.AllAttributes(c)) values.Set(client, oid, a);
        }
      }
      const RvOid added = client.Create(schema.classes[c].name.c_str());
      client.Set(added, "rtKey", ++keys_);
      for (const Attribute& a : schema.AllAttributes(c)) values.Set(client, added, a);
    }
    client.Commit();
  }

  void OneRound(uint32_t seed);

  // Generates the stubs of a round; CompileStubs checks those of every round since the last.
  void GenerateStubs(const std::string& odl, const std::string& label, const Schema& schema);
  void CompileStubs();

  std::unique_ptr<Installation> installation_;
  ScratchDirectory stubs_;
  std::map<std::string, std::vector<std::string>> stub_sources_;  // by language
  std::vector<std::string> stub_rounds_;
  std::unique_ptr<ScratchDirectory> files_;
  int servers_ = 0;
  int32_t keys_ = 0;
};

// Java puts each module's classes in a package of their own; the other languages keep them side by
// side, so a schema with namesakes is refused there before any file is written. A Java class in a
// package cannot extend one in none: such a schema is refused, and its stubs are made in a package.
void RoundTrip::GenerateStubs(const std::string& odl, const std::string& label,
                              const Schema& schema) {
  const bool namesakes = schema.HasNamesakes();
  for (const char* language : {"cxx", "java", "python", "php"}) {
    const std::string directory = stubs_ / (label + "_" + language);
    fs::create_directories(directory);
    const auto stubgen = [&](std::vector<std::string> options) {
      std::vector<std::string> command = {"/bin/sh",
                                          "-c",
                                          "cd \"$0\" && exec \"$@\" 2>&1",
                                          directory,
                                          program_path("rv_sdl"),
                                          "stubgen",
                                          "-l",
                                          language,
                                          "-f",
                                          odl};
      command.insert(command.end(), options.begin(), options.end());
      return installation().run(command);
    };
    ProgramResult made = stubgen({});
    if (std::string_view(language) == "java" && schema.NamesOutOfAModule()) {
      EXPECT_EQ(made.status, 5) << made.output;
      EXPECT_THAT(made.output, testing::HasSubstr("give every class a package with -n"));
      EXPECT_TRUE(fs::is_empty(directory));
      made = stubgen({"-n", label + "p"});
    }
    if (namesakes && std::string_view(language) != "java") {
      EXPECT_EQ(made.status, 5) << language << "\n" << made.output;
      EXPECT_THAT(made.output, testing::HasSubstr("give one of the two classes another name"));
      EXPECT_TRUE(fs::is_empty(directory)) << language;
      continue;
    }
    // A class's stubs inherit the index and dictionary members of its superclass: one of another
    // namespace whose index or dictionary has the same short name is refused, in every language.
    if (schema.repeats_names && made.status == 5 &&
        made.output.find(" stubs the member ") != std::string::npos &&
        made.output.find("would both give its ") != std::string::npos) {
      EXPECT_TRUE(fs::is_empty(directory)) << made.output;
      continue;
    }
    ASSERT_EQ(made.status, 0) << language << "\n" << made.output;
    std::vector<std::string> sources;
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
      sources.push_back(entry.path().string());
    }
    std::sort(sources.begin(), sources.end());
    auto& batch = stub_sources_[language];
    for (const std::string& source : sources) {
      if (std::string(language) == "cxx") {
        // The schema's file includes those of its classes.
        if (fs::path(source).filename() == fs::path(odl).stem().string() + ".cpp") {
          batch.push_back(source);
        }
      } else if (source.ends_with(std::string(language) == "java"     ? ".java"
                                  : std::string(language) == "python" ? ".py"
                                                                      : ".php")) {
        batch.push_back(source);
      }
    }
  }
  stub_rounds_.push_back(label);
}

void RoundTrip::CompileStubs() {
  if (stub_rounds_.empty()) return;
  SCOPED_TRACE("the stubs of " + testing::PrintToString(stub_rounds_));
  // A language whose stubs were all refused has none to check.
  const auto check = [&](const std::string& language, std::vector<std::string> command) {
    if (stub_sources_[language].empty()) return;
    command.insert(command.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
    const ProgramResult result = installation().run(command);
    EXPECT_EQ(result.status, 0) << language << "\n" << result.output.substr(0, 3000);
  };
  {
    // One translation unit: the names of each round are its own.
    std::string unit;
    for (const std::string& source : stub_sources_["cxx"]) unit += "#include \"" + source + "\"\n";
    const std::string path = stubs_ / "all.cpp";
    std::ofstream(path) << unit;
    check("cxx", {"g++", "-std=c++17", "-fsyntax-only", "-Wall", "-Werror", "-DRV_USE_INLINE", "-I",
                  kStubs + "/cxx", path});
  }
  {
    std::vector<std::string> command{"javac",       "-nowarn",       "-d", stubs_ / "classes",
                                     "-sourcepath", kStubs + "/java"};
    for (const std::string& source : stub_sources_["java"]) command.push_back(source);
    check("java", command);
  }
  {
    std::vector<std::string> command{"python3", "-m", "py_compile"};
    for (const std::string& source : stub_sources_["python"]) command.push_back(source);
    check("python", command);
  }
  {
    // What `php -l` checks, for many files in one process: each is compiled, none is run.
    std::vector<std::string> command{"php",
                                     "-d",
                                     "opcache.enable_cli=1",
                                     "-r",
                                     "foreach (array_slice($argv, 1) as $f) {"
                                     "  if (function_exists('opcache_compile_file')) {"
                                     "    if (!opcache_compile_file($f)) exit(1);"
                                     "  } else {"
                                     "    passthru('php -l ' . escapeshellarg($f), $status);"
                                     "    if ($status != 0) exit($status);"
                                     "  }"
                                     "}",
                                     "--"};
    for (const std::string& source : stub_sources_["php"]) command.push_back(source);
    check("php", command);
  }
  stub_sources_.clear();
  stub_rounds_.clear();
  for (const auto& entry : fs::directory_iterator(stubs_.path())) fs::remove_all(entry.path());
}

void RoundTrip::OneRound(uint32_t seed) {
  std::mt19937 random(seed);
  const Schema schema(random, seed);
  Values values(random);
  const std::string label = "s" + std::to_string(seed);
  const std::string odl = write(label + ".odl", schema.Odl());
  SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + schema.Odl());

  const std::unique_ptr<TestServer> source = target(odl);
  Populate(source->name(), schema, values, random);
  const Contents expected = contents(source->name(), schema);

  // ODL, and ODL through SQL DDL: the exports read back as the same schema, file for file.
  const std::string odl1 = files() / (label + "_1.odl"), ddl1 = files() / (label + "_1.sql");
  expect_ok(run({"rv_sdl", "-d", source->name(), "export", "-o", "-f", odl1}), "export odl");
  expect_ok(run({"rv_sdl", "-d", source->name(), "export", "-d", "-f", ddl1}), "export ddl");
  {
    const std::unique_ptr<TestServer> from_odl = target(odl1);
    const std::string odl2 = files() / (label + "_2.odl");
    expect_ok(run({"rv_sdl", "-d", from_odl->name(), "export", "-o", "-f", odl2}), "odl again");
    EXPECT_EQ(body(odl2), body(odl1)) << "ODL round trip";
    TestServer from_ddl(installation(), ServerOptions{.name = "rt" + std::to_string(++servers_)});
    expect_ok(run({"rv_sdl", "-d", from_ddl.name(), "import", "-d", "-f", ddl1}), "import ddl");
    const std::string odl3 = files() / (label + "_3.odl");
    expect_ok(run({"rv_sdl", "-d", from_ddl.name(), "export", "-o", "-f", odl3}), "ddl to odl");
    EXPECT_EQ(body(odl3), body(odl1)) << "ODL through SQL DDL";
  }

  // XML, by one task with media inline and by two.
  for (const bool parallel : {false, true}) {
    SCOPED_TRACE(parallel ? "XML -p 2" : "XML");
    const std::string xml = files() / (label + (parallel ? "_p.xml" : ".xml"));
    std::vector<std::string> out = {"rv_xml", "-d", source->name(), "export", "-f", xml, "-a"};
    std::vector<std::string> in = {"import", "-f", xml};
    if (parallel) {
      out.insert(out.end(), {"-p", "2"});
      in.insert(in.end(), {"-p", "2"});
    } else {
      out.push_back("-e");
    }
    const ProgramResult exported = run(out);
    if (exported.status == 3 && expected.empty()) continue;
    expect_ok(exported, "xml export");
    const std::unique_ptr<TestServer> copy = target(odl);
    in.insert(in.begin(), {"rv_xml", "-d", copy->name()});
    expect_ok(run(in), "xml import");
    EXPECT_EQ(difference(expected, contents(copy->name(), schema)), "");
  }

  // Snapshot replication: a full snapshot, then an increment of changes.
  {
    SCOPED_TRACE("XSR");
    const std::unique_ptr<TestServer> subscriber = target(odl);
    const std::string s1 = files() / (label + "_s1.xml"), s2 = files() / (label + "_s2.xml");
    const ProgramResult full = run({"rv_xsr", "-d", source->name(), "publish", "-f", s1, "-a"});
    if (full.status != 3) {
      expect_ok(full, "publish");
      expect_ok(run({"rv_xsr", "-d", subscriber->name(), "subscribe", "-f", s1, "-p", "2"}),
                "subscribe");
      EXPECT_EQ(difference(expected, contents(subscriber->name(), schema)), "");
      Change(source->name(), schema, values, random);
      expect_ok(run({"rv_xsr", "-d", source->name(), "publish", "-f", s2, "-i"}), "increment");
      expect_ok(run({"rv_xsr", "-d", subscriber->name(), "subscribe", "-f", s2, "-p", "4"}),
                "subscribe increment");
      EXPECT_EQ(difference(contents(source->name(), schema), contents(subscriber->name(), schema)),
                "");
    }
  }

  // CSV, class by class, each file of the class's own objects. A file carries no successors and no
  // list (an export refuses them, and an import cannot leave out a list, which takes no NULL), so
  // the classes with lists are left out; RV_ANY values take the type that their text reads as.
  {
    SCOPED_TRACE("CSV");
    const std::unique_ptr<TestServer> copy = target(odl);
    std::vector<size_t> carried;
    for (size_t c = 0; c < schema.classes.size(); ++c) {
      const std::vector<Attribute> attributes = schema.AllAttributes(c);
      if (std::any_of(attributes.begin(), attributes.end(),
                      [](const Attribute& a) { return is_list(a.kind); })) {
        continue;
      }
      carried.push_back(c);
      const std::string& name = schema.classes[c].name;
      std::string select = "SELECT OID, rtKey";
      for (const Attribute& a : attributes) select += ", " + a.name;
      select += " FROM ONLY " + name;
      const std::string csv = files() / (label + "_" + name + ".csv");
      expect_ok(run({"rv_dts", "-d", source->name(), "export", "-f", csv, "-q", select}), "export");
      const ProgramResult loaded =
          run({"rv_dts", "-d", copy->name(), "import", "-f", csv, "-c", name});
      expect_ok(loaded, "import");
      EXPECT_THAT(loaded.output, testing::HasSubstr("Discarded Rows:         0")) << loaded.output;
    }
    EXPECT_EQ(difference(contents(source->name(), schema, carried),
                         contents(copy->name(), schema, carried), kCsvCarriedInAny),
              "");
  }

  GenerateStubs(odl, label, schema);
}

TEST_F(RoundTrip, RandomSchemasAndObjectsKeepEveryValue) {
  const uint32_t first = environment_number("RAVONEL_TEST_SEED", std::random_device{}());
  const uint32_t rounds = environment_number("RAVONEL_TEST_ROUNDS", 1);
  std::printf("round trips: seed %u, %u round(s)\n", first, rounds);
  // The stubs of this many rounds go to each compiler together.
  constexpr uint32_t kStubBatch = 40;
  for (uint32_t round = 0; round < rounds && !HasFailure(); ++round) {
    FreshHome();
    try {
      OneRound(first + round);
    } catch (const std::exception& error) {
      ADD_FAILURE() << "seed " << first + round << ": " << error.what();
    }
    if ((round + 1) % kStubBatch == 0 || round + 1 == rounds) {
      CompileStubs();
      if (!HasFailure()) std::printf("round trips: seeds %u to %u passed\n", first, first + round);
      std::fflush(stdout);
    }
  }
}

}  // namespace
}  // namespace rv::test
