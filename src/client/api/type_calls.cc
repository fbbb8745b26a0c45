// Questions about types and encodings, UTF-16 conversion, and the caller's memory.
#include <array>
#include <cstring>

#include "client/api/utility_frame.h"
#include "client/objects/schema/predefined.h"
#include "client/objects/values/caller_memory.h"
#include "client/objects/values/escapes.h"
#include "client/objects/values/value_type.h"
#include "ravonel/utilities.h"
#include "runtime/text.h"

using namespace rv;

namespace {

struct NamedCode {
  uint32_t code;
  const char* name;
};

// The types that no value has.
constexpr NamedCode kAbstractTypes[] = {
    {RV_OID, "RV_OID"}, {RV_SELECTION, "RV_SELECTION"}, {RV_ANY, "RV_ANY"}, {RV_TABLE, "RV_TABLE"}};

constexpr NamedCode kEncodings[] = {{RV_MIN_ENCODING, "MIN"},
                                    {RV_ASCII, "ASCII"},
                                    {RV_UTF8, "UTF8"},
                                    {RV_UTF16, "UTF16"},
                                    {RV_MAX_ENCODING, "MAX"}};

// Finds the first row with this code, or gives null. RvTypeToBaseType relies on the null to ask
// whether a code is in the table at all.
const char* name_of(std::span<const NamedCode> table, uint32_t code) {
  const auto row = std::ranges::find(table, code, &NamedCode::code);
  return row == table.end() ? nullptr : row->name;
}

bool is_byte_list(RvTypeCode type) {
  return RvTypeIsList(type) && RvTypeToBaseType(type) == RV_BYTE;
}

// With its terminator.
template <class Char>
void* copy_for_caller(const std::basic_string<Char>& text) {
  // Counted in bytes with room for the terminator: three UTF-16 units take (3 + 1) * 2 = 8.
  // c_str() guarantees that the extra element is there to copy.
  const size_t size = (text.size() + 1) * sizeof(Char);
  return std::memcpy(allocate_for_caller(size).release(), text.c_str(), size);
}

}  // namespace

sts_status RvMFree(void* memory) {
  FreeCallerMemory()(memory);
  return sts::SUCCESS;
}

const char* RvTypeToString(RvTypeCode type) {
  const RvValueType* value_type = RvValueType::Find(type);
  return value_type ? value_type->name : name_of(kAbstractTypes, type);
}

// The match is exact, including case. 0 stands for both a null and an unknown name.
RvTypeCode RvStringToType(const char* name) {
  if (!name) return 0;
  for (const NamedCode& row : kAbstractTypes) {
    if (std::string_view(name) == row.name) return row.code;
  }
  const RvValueType* type = RvValueType::Find(std::string_view(name));
  return type ? static_cast<RvTypeCode>(type->code) : 0;
}

RvTypeCode RvTypeToBaseType(RvTypeCode type) {
  if (type == RV_SELECTION) return RV_OID;
  const RvValueType* value_type = RvValueType::Find(type);
  // Abstract types and RV_MAX_TYPE are their own base, while a code in neither table gives 0.
  if (!value_type) return type == RV_MAX_TYPE || name_of(kAbstractTypes, type) ? type : 0;
  // Must come before the list test: media types count as lists too, and subtracting 1 from their
  // code would give an unrelated type.
  if (value_type->shape == ValueShape::kMedia) return RV_BYTE;
  // A list's code is one above that of its element, so 15 gives 14. A new list type has to keep to
  // this numbering.
  return value_type->is_list() ? type - 1 : type;
}

RvBoolean RvTypeIsList(RvTypeCode type) {
  const RvValueType* value_type = RvValueType::Find(type);
  return value_type && value_type->is_list();
}

RvBoolean RvTypeWithCharacterEncoding(RvTypeCode type) {
  return type == RV_TEXT || type == RV_STRING || type == RV_STRING_LIST;
}

// Byte lists are limited by size and not by elements, so they count here and are left out of
// RvTypeWithMaxElements.
RvBoolean RvTypeWithMaxSize(RvTypeCode type) {
  return RvTypeWithCharacterEncoding(type) || is_byte_list(type);
}

RvBoolean RvTypeWithMaxElements(RvTypeCode type) {
  return RvTypeIsList(type) && !is_byte_list(type);
}

RvBoolean RvTypeWithPrecisionScale(RvTypeCode type) { return RvTypeToBaseType(type) == RV_NUMERIC; }

RvBoolean RvTypeWithEnumeration(RvTypeCode) { return false; }

RvBoolean RvTypeIsArray(RvTypeCode) { return false; }

const char* RvCharacterEncodingToString(RvCharacterEncoding encoding) {
  return name_of(kEncodings, encoding);
}

const char* const* RvGetPredefinedMetaSchemaNames(void) {
  // Built once, on the first call, and kept for the life of the process; the caller must not free
  // it.
  static const auto kNames = [] {
    // One slot more than there are objects, all null at first, so a null always ends the list.
    // Unnamed objects are skipped without leaving a gap, which would end the caller's loop early.
    std::array<const char*, kNumPredefined + 1> names{};
    auto next = names.begin();
    for (const PredefinedObject& object : RvPredefinedObjectTable) {
      if (!object.name.empty()) *next++ = object.name.data();
    }
    return names;
  }();
  return kNames.data();
}

sts_status RvStringAsciiToUtf16(uint16_t** result, uint32_t* byte_length, const char* text) {
  return utility_call({result, text}, [&] {
    const std::u16string units = unescape_utf16(text);
    *result = static_cast<uint16_t*>(copy_for_caller(units));
    // The length is in bytes and leaves out the terminator: two units report 4, though 6 bytes
    // were copied. A caller that doesn't need it passes null.
    if (byte_length) *byte_length = static_cast<uint32_t>(element_bytes(units).size());
    return sts::SUCCESS;
  });
}

sts_status RvStringUtf16ToAscii(char** result, const uint16_t* text) {
  return utility_call({result, text}, [&] {
    // utf16strlen counts bytes, hence the division. With SIZE_MAX as the limit, only a terminator
    // ends the text.
    const std::span units(text, utf16strlen(text, SIZE_MAX) / sizeof(*text));
    *result = static_cast<char*>(copy_for_caller(escape_utf16(element_bytes(units))));
    return sts::SUCCESS;
  });
}
