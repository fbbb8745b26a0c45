// PSM_OUTPUT: lines in the server's log. All the methods of a run write into the same line.

#include <fmt/core.h>

#include <string>
#include <string_view>
#include <utility>

#include "runtime/msglog.h"
#include "server/objman/task.h"
#include "server/sqlplan/context.h"
#include "server/sqlplan/frame.h"
#include "server/sqlplan/handlers.h"
#include "sql/common/convert.h"
#include "sql/common/nodes/psm.h"

namespace rv {
namespace {

using enum TypeCode;

constexpr std::string_view kPrefix = "PSM Output: ";

// A piece that might take the line past this length begins a new one.
constexpr size_t kLineLimit = 960;
constexpr size_t kRoomForValue = 49;
constexpr size_t kRoomForPunctuation = 5;
constexpr size_t kMaxText = 960;
constexpr size_t kMaxElementText = 958;

// Of the types that values have, without the "RV_".
std::string_view type_name(TypeCode type) {
  static constexpr std::pair<TypeCode, std::string_view> kNames[] = {
      {kOid, "OID"},         {kSelection, "SELECTION"}, {kAny, "ANY"},           {kNull, "NULL"},
      {kAudio, "AUDIO"},     {kImage, "IMAGE"},         {kVideo, "VIDEO"},       {kText, "TEXT"},
      {kBoolean, "BOOLEAN"}, {kString, "STRING"},       {kDouble, "DOUBLE"},     {kDate, "DATE"},
      {kBytes, "BYTES"},     {kTimestamp, "TIMESTAMP"}, {kInterval, "INTERVAL"}, {kLong, "LONG"},
      {kNumeric, "NUMERIC"}, {kTable, "TABLE"}};
  for (const auto& [code, name] : kNames) {
    if (code == type) return name;
  }
  return "MIN_TYPE";
}

std::string sqlp_type_name(TypeCode type) {
  return fmt::format("RV_{}{}", type_name(RvSQLListElementType(type)),
                     RvSQLIsListType(type) ? "_LIST" : "");
}

std::string scalar_text(const SqlValue& value) {
  const TypeCode type = value.type();
  if (type == kNull) return "NULL";
  if (type == kOid) return fmt::format("{:#x}", value.oid());
  if (type == kDouble) return fmt::format("{:f}", value.real());
  if (RvSQLIsBinaryType(type)) return fmt::format("{}({})", type_name(type), value.bytes().size());

  if (value.is_string()) return std::string(value.text());
  SqlValue text;
  sql_cast(value, {.type = kString}, text);
  if (text.is_null()) return fmt::format("<type {} not supported>", sqlp_type_name(type));
  if (value.is_time() || type == kInterval) {
    return fmt::format("{} '{}'", type_name(type), text.text());
  }
  return std::string(text.text());
}

// The log holds bytes, so a UTF-16 character beyond ASCII is written as its number.
std::string log_text(const SqlValue& string) {
  if (string.encoding() != SqlEncoding::kUtf16) return std::string(string.text());
  constexpr char16_t kLastAscii = 0x7F;
  std::string text;
  for (ByteReader units(string.bytes()); units.remaining() >= sizeof(char16_t);) {
    const auto unit = units.read<uint16_t>();
    text += unit <= kLastAscii ? std::string(1, static_cast<char>(unit))
                               : fmt::format("\\u{:04x}", unit);
  }
  return text;
}

class Output {
 public:
  explicit Output(SqlpRun& run) : run_(run), line_(run.output_line) {}

  void put(std::string_view piece, size_t room = kRoomForValue) {
    if (line_.size() > kPrefix.size() && line_.size() + room > kLineLimit) write_line();
    if (line_.empty()) line_ = kPrefix;
    line_ += piece;
  }

  void put(const SqlValue& value) {
    if (value.is_string()) return put_string(value);
    if (value.is_list() || value.is(kSelection)) return put_elements(value);
    put(scalar_text(value));
  }

  void write_line() {
    msglog_putmsg(run_.task.log, line_.empty() ? kPrefix : line_);
    line_.clear();
  }

 private:
  void put_string(const SqlValue& value) {
    const std::string text = log_text(value);
    if (text.size() <= kMaxText) return put(text, 1 + text.size());
    put(fmt::format("{}({})('{}' [...])", type_name(value.type()), value.bytes().size(),
                    text.substr(0, kMaxText)),
        1 + kMaxText);
  }

  void put_elements(const SqlValue& list) {
    put(list.is(kSelection)
            ? fmt::format("SELECTION(Object,{})(", list.count())
            : fmt::format("LIST({},{})(", type_name(RvSQLListElementType(list.type())),
                          list.count()));
    SqlValue element;
    for (size_t i = 0; i < list.count(); ++i) {
      if (i != 0) put(", ", kRoomForPunctuation);
      list.element(i, element);
      if (list.is(kStringList)) {
        const std::string text = fmt::format("'{}'", log_text(element).substr(0, kMaxElementText));
        put(text, 1 + text.size());
      } else {
        put(scalar_text(element));
      }
    }
    put(")", kRoomForPunctuation);
  }

  SqlpRun& run_;
  std::string& line_;
};

class Print final : public SqlpNode {
 public:
  Print(const SharedNode& node, NodeDecoder& in)
      : SqlpNode(in), variable_(in.optional_variable(node.b)) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    if (!frame.run.context.output_disabled) print(frame);
    pass_on(frame, then);
  }

 private:
  void print(SQLP_FRAME& frame) const {
    Output output(frame.run);
    if (variable_) {
      const SqlValue& value = frame[*variable_];
      if (opcode == RvSQLOpcode::kPrintVariable) {
        output.put(
            fmt::format("V{} ({}) = ", static_cast<int>(*variable_), sqlp_type_name(value.type())));
      }
      output.put(value);
    }
    if (opcode != RvSQLOpcode::kPrint) output.write_line();
  }

  const std::optional<Var> variable_;
};

// For every connection.
class Switch final : public SqlpNode {
 public:
  Switch(const NodeHead&, NodeDecoder& in) : SqlpNode(in) {}

  void run(SQLP_FRAME& frame, const Continuation* then) const override {
    const bool disables = opcode == RvSQLOpcode::kPrintDisable;
    frame.run.context.output_disabled = disables;
    if (disables && !frame.run.output_line.empty()) Output(frame.run).write_line();
    pass_on(frame, then);
  }
};

}  // namespace

void sqlp_add_output_handlers(SqlpHandlerTable& table) {
  table.add_range<Print, SharedNode>(RvSQLOpcode::kPrint, RvSQLOpcode::kPrintVariable);
  table.add<Switch>({RvSQLOpcode::kPrintEnable, RvSQLOpcode::kPrintDisable});
}

}  // namespace rv
