/*
 * Turns the signature of a method into its stored bytes and back. The writer builds the body
 * first, since its length goes in front, and adds the column names behind it. The reader takes
 * each item off the front of a shrinking view and gives up at the first one that does not fit, so
 * a caller gets a whole signature or none. Both directions follow the same order of fields and
 * must be changed together.
 */
#include "client/api/sql/signature.h"

#include <fmt/core.h>

#include <charconv>
#include <string_view>

#include "client/api/frame.h"
#include "client/api/sql/meta_object.h"
#include "runtime/text.h"

namespace rv {
namespace {

// The first byte of a type, which tells the reader which of the two forms follows.
enum Marker : uint8_t { kTyped = 1, kObjectRef = 2 };

// Asked by writer and reader alike; a type added here changes the stored form on both sides.
bool has_encoding(TypeCode type) {
  return type == TypeCode::kString || type == TypeCode::kStringList || type == TypeCode::kText;
}

// -- Writing

void encode_number(std::string& out, uint32_t number) { out += fmt::format("{:x}", number) + '\0'; }

template <class Byte>
void encode_byte(std::string& out, Byte value) {
  // Keeps the low eight bits only, which is why the counts of parameters and columns may not
  // exceed 255.
  out += static_cast<char>(value);
}

void RvSQLEncodeTypeDesc(std::string& out, const RvSQLTypeDesc& desc) {
  encode_byte(out, kTyped);
  encode_byte(out, desc.type);
  if (desc.type == TypeCode::kSelection) encode_number(out, desc.class_id);
  if (has_encoding(desc.type)) encode_byte(out, desc.encoding);
  if (desc.type == TypeCode::kTable && !desc.columns.empty()) {
    encode_byte(out, desc.columns.size());
    for (const RvSQLColumnDesc& column : desc.columns) RvSQLEncodeTypeDesc(out, column.type);
  }
}

void RvSQLEncodeObjectRef(std::string& out, oid_t class_id) {
  encode_byte(out, kObjectRef);
  encode_number(out, class_id);
}

// -- Reading. Each step takes what it has read off the front of `rest`, or returns false.

template <class Byte>
bool RvSQLDecodeSignatureByte(std::string_view& rest, Byte& value) {
  if (rest.empty()) return false;
  // The step through uint8_t matters where char is signed: the byte 0xFF must become a count of
  // 255, not a size_t made from -1.
  value = static_cast<Byte>(static_cast<uint8_t>(rest.front()));
  rest.remove_prefix(1);
  return true;
}

bool decode_number(std::string_view& rest, uint32_t& number) {
  constexpr int kHexadecimal = 16;
  const size_t end = rest.find('\0');
  if (end == rest.npos) return false;
  const auto [stop, error] = std::from_chars(rest.data(), rest.data() + end, number, kHexadecimal);
  // The digits must reach right up to the NUL. Empty text, a foreign character and a value beyond
  // 32 bits are all refused.
  if (error != std::errc() || stop != rest.data() + end) return false;
  rest.remove_prefix(end + 1);
  return true;
}

// Only a result has columns, which also bounds the recursion.
enum class Role { kResult, kOther };

// Declared ahead because the two functions call each other: a TABLE result reads its columns
// through decode_type.
bool decode_type(std::string_view& rest, RvSQLTypeDesc& desc, Role role);

bool RvSQLDecodeTypeDesc(std::string_view& rest, RvSQLTypeDesc& desc, Role role) {
  if (!RvSQLDecodeSignatureByte(rest, desc.type)) return false;
  if (desc.type == TypeCode::kSelection) return decode_number(rest, desc.class_id);
  if (has_encoding(desc.type)) return RvSQLDecodeSignatureByte(rest, desc.encoding);
  if (desc.type != TypeCode::kTable || role != Role::kResult) return true;

  // A TABLE without columns has no count; the 0 that follows every result then stands here.
  if (rest.starts_with('\0')) return true;
  size_t count = 0;
  if (!RvSQLDecodeSignatureByte(rest, count)) return false;
  // The count came from one byte, so a damaged value can ask for 255 columns at most.
  desc.columns.resize(count);
  for (RvSQLColumnDesc& column : desc.columns) {
    if (!decode_type(rest, column.type, Role::kOther)) return false;
  }
  return true;
}

bool decode_type(std::string_view& rest, RvSQLTypeDesc& desc, Role role) {
  uint8_t marker = 0;
  if (!RvSQLDecodeSignatureByte(rest, marker)) return false;
  // `desc.type` keeps its default here, so `desc` has to be a fresh one.
  if (marker == kObjectRef) return decode_number(rest, desc.class_id);
  return marker == kTyped && RvSQLDecodeTypeDesc(rest, desc, role);
}

bool decode_body(std::string_view body, RvSQLSignature& signature) {
  size_t count = 0;
  uint8_t unused = 0;
  // The last step skips the 0 after the result. For a TABLE without columns, that is the byte at
  // which the type stopped without taking it.
  if (!RvSQLDecodeSignatureByte(body, count) ||
      !decode_type(body, signature.result, Role::kResult) ||
      !RvSQLDecodeSignatureByte(body, unused)) {
    return false;
  }
  signature.parameters.resize(count);
  for (RvSQLParameter& parameter : signature.parameters) {
    if (!decode_type(body, parameter.type, Role::kOther) ||
        !RvSQLDecodeSignatureByte(body, parameter.mode)) {
      return false;
    }
  }
  // Bytes left over mean that the counts and the length disagree, so the body is malformed.
  return body.empty();
}

void RvSQLReadColumnNames(std::string_view rest, std::vector<RvSQLColumnDesc>& columns) {
  const std::vector<std::string_view> names = split(rest.substr(0, rest.find('\0')), ',');
  // Names are matched by position. Spare ones, such as an empty piece after the last ',', are
  // ignored, and a column without one keeps an empty name.
  for (size_t i = 0; i < columns.size() && i < names.size(); ++i) columns[i].name = names[i];
}

}  // namespace

ByteVector RvSQLEncodeSignature(const RvSQLSignature& signature) {
  const auto encode_type = [](std::string& out, const RvSQLTypeDesc& desc) {
    desc.is_object() ? RvSQLEncodeObjectRef(out, desc.class_id) : RvSQLEncodeTypeDesc(out, desc);
  };
  std::string body;
  encode_byte(body, signature.parameters.size());
  encode_type(body, signature.result);
  encode_byte(body, 0);
  for (const RvSQLParameter& parameter : signature.parameters) {
    // Its columns would not be read back.
    const bool is_table = parameter.type.type == TypeCode::kTable;
    encode_type(body, is_table ? RvSQLTypeDesc{.type = TypeCode::kTable} : parameter.type);
    encode_byte(body, parameter.mode);
  }

  std::string stored;
  // Counts the body alone, so the reader finds the column names right after it.
  encode_number(stored, static_cast<uint32_t>(body.size()));
  stored += body;
  if (signature.result.type == TypeCode::kTable) {
    for (const RvSQLColumnDesc& column : signature.result.columns) stored += column.name + ',';
  }
  stored += '\0';
  return {stored.begin(), stored.end()};
}

std::optional<RvSQLSignature> RvSQLDecodeSignature(Bytes stored) {
  std::string_view rest = as_text(stored);
  uint32_t length = 0;
  RvSQLSignature signature;
  // The length is compared with what remains after its own text was taken off, before substr
  // relies on it.
  if (!decode_number(rest, length) || length > rest.size() ||
      !decode_body(rest.substr(0, length), signature)) {
    return std::nullopt;
  }
  RvSQLReadColumnNames(rest.substr(length), signature.result.columns);
  return signature;
}

sts_status RvSQLReadSignature(RvContext context, oid_t method, RvSQLSignature& signature) {
  ByteVector stored;
  RV_TRY(MetaObject(context, method).GetBytes(Predefined::kSignature, stored));
  std::optional<RvSQLSignature> decoded = RvSQLDecodeSignature(stored);
  if (!decoded) {
    return appli_of(context)->Fail(sts::INTERNALERROR,
                                   "Malformed signature of method " + oid_text(method));
  }
  // Assigned only after a full decode; on failure the caller's signature is unchanged.
  signature = std::move(*decoded);
  return sts::SUCCESS;
}

}  // namespace rv
