// Bringing the database's schema objects into line with the text: attribute types, plain values,
// relationships, what the text no longer says, and the owners that a change may not touch.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "runtime/files.h"
#include "runtime/status.h"
#include "sdl/database/odl_loader_internal.h"
#include "sdl/model/numbers.h"

namespace rv {

// ---- Attribute types

bool OdlLoader::odl_set_basic_type(OdlAttribute& attribute) {
  // The value lists the type codes that the attribute may hold, and RV_NULL among them stands for
  // nullability rather than for a type. A list of RV_INTEGER and RV_NULL sets RvNullable to 1 and
  // makes a type object with the code RV_INTEGER.
  OdlAttValue* value = attribute.values.FindByName("RvBasicType");
  if (!value) return true;
  // Marked before the codes are looked at, so a value with no data counts as handled too. The
  // codes go to a type object of their own and not to the attribute.
  value->written = true;
  const OdlLiteralValue* codes = value->literal();
  if (!codes || !codes->has_data()) return true;
  const auto* code = static_cast<const int32_t*>(codes->data());
  const uint32_t count = codes->ElementCount();
  const bool nullable = std::find(code, code + count, RV_NULL) != code + count;
  const RvBoolean flag = nullable ? 1 : 0;
  if (!Guard(RvCtxSetValue(client(), attribute.rvOid, "RvNullable", RV_BOOLEAN, &flag, 0),
             attribute.lineNo))
    return false;
  // The first code that is not RV_NULL gives the type; any further ones are not read.
  const int32_t* basic = std::find_if(code, code + count, [](int32_t c) { return c != RV_NULL; });
  // A list with nothing but RV_NULL leaves the attribute nullable and without a type object, a
  // state that TypeSettings and ChangeBasicType both accept.
  if (basic == code + count) return true;
  RvOid type = 0;
  // The steps are chained so that the first failure stops the rest: the type object must exist
  // before it can be linked, and its code is set last.
  return Guard(RvCtxCreateObject(client(), &type, "RvType"), attribute.lineNo) &&
         Guard(RvCtxAddSuccessors(client(), attribute.rvOid, "RvAttributeType", 1, type),
               attribute.lineNo) &&
         Guard(RvCtxSetValue(client(), type, "RvBasicType", RV_INTEGER, basic, 0),
               attribute.lineNo);
}

// A stored attribute whose basic type the text changes: the type object takes the new code, which
// the client refuses while the class has instances.
bool OdlLoader::ChangeBasicType(OdlAttribute& attribute) {
  // With no value, no codes or only RV_NULL, the text names no type to change to, and the stored
  // one stays as it is. RvNullable is not touched on this path.
  const OdlAttValue* value = attribute.values.FindByName("RvBasicType");
  const OdlLiteralValue* codes = value ? value->literal() : nullptr;
  if (!codes || !codes->has_data()) return true;
  const auto* code = static_cast<const int32_t*>(codes->data());
  const int32_t* end = code + codes->ElementCount();
  const int32_t* basic = std::find_if(code, end, [](int32_t c) { return c != RV_NULL; });
  if (basic == end) return true;
  std::vector<RvOid> types;
  if (!Successors(attribute.rvOid, "RvAttributeType", types)) return false;
  // A stored attribute without a type object held no typed code before, so it is given a new
  // object as in odl_set_basic_type, and the instances of its class are not counted.
  if (types.empty()) {
    RvOid type = 0;
    attribute.modified = true;
    return Guard(RvCtxCreateObject(client(), &type, "RvType"), attribute.lineNo) &&
           Guard(RvCtxAddSuccessors(client(), attribute.rvOid, "RvAttributeType", 1, type),
                 attribute.lineNo) &&
           Guard(RvCtxSetValue(client(), type, "RvBasicType", RV_INTEGER, basic, 0),
                 attribute.lineNo);
  }
  int32_t stored = 0;
  RvTypeCode type_code = 0;
  uint32_t rank = 0, size = sizeof stored;
  if (!Guard(RvCtxGetValue(client(), types.front(), "RvBasicType", &type_code, &stored, &rank,
                           &size, nullptr)))
    return false;
  // An equal code leaves `modified` unset, so loading the same text again does not make the
  // attribute look changed to odl_check_property_owners.
  if (stored == *basic) return true;
  // The values of the instances keep their type: the text is refused in the schema's words.
  std::vector<RvOid> owners;
  // The attribute may belong to several classes, and one of them with instances is enough to
  // refuse the change. Nothing has been written on this path by then.
  if (!Successors(attribute.rvOid, "RvAttributeOf", owners)) return false;
  for (RvOid owner : owners) {
    uint32_t instances = 0;
    if (!Guard(RvCtx_GetInstancesNumber(client(), &instances, owner), attribute.lineNo)) {
      return false;
    }
    if (instances == 0) continue;
    const std::string class_name = FullNameOf(owner);
    sdl_log_error_atl(log_, attribute.filename.value_or(log_.location_file()), attribute.lineNo,
                      sts_format("Attribute \"%s\" of class \"%s\" cannot change its type, "
                                 "because class \"%s\" has instances",
                                 attribute.name.value_or(""), class_name, class_name));
    return false;
  }
  // Set before the write, because odl_check_property_owners looks only at elements marked as
  // modified.
  attribute.modified = true;
  return Guard(RvCtxSetValue(client(), types.front(), "RvBasicType", RV_INTEGER, basic, 0),
               attribute.lineNo);
}

// Precision, size, encoding and element count are kept on the attribute's type object, not on the
// attribute. This must therefore run after the type object exists and before the default value is
// written.
bool OdlLoader::TypeSettings(OdlElt& element) {
  if (element.what != OdlElt::kAttribute) return true;
  RvOid type = 0;
  const sts_status found = RvCtx_GetAttributeType(client(), &type, element.rvOid);
  if (!RV_SUCCEEDED(found) || type == 0) return true;  // an attribute of NULL values only
  int32_t basic = 0;
  RvTypeCode read_type = 0;
  uint32_t rank = 0, size = sizeof basic;
  if (!Guard(
          RvCtxGetValue(client(), type, "RvBasicType", &read_type, &basic, &rank, &size, nullptr)))
    return false;
  const auto code = static_cast<RvTypeCode>(basic);
  // Writes `wanted` unless the type holds it; `removes` means the default, which takes the
  // type's own value away.
  const auto setting = [&](const char* name, std::span<const int32_t> wanted, bool removes) {
    RvTypeCode held_type = 0;
    void* held = nullptr;
    uint32_t held_rank = 0;
    RvBoolean is_default = 1;
    if (!Guard(RvCtxMGetValue(client(), type, name, &held_type, &held, &held_rank, &is_default)))
      return false;
    Released release{held};
    if (removes) {
      // The type already goes by the default, so there is nothing to take away.
      if (is_default) return true;
      const sts_status removed = RvCtxRemoveValue(client(), type, name);
      // NOVALUE means that the value was gone already, which is the state wanted here, so it
      // counts as success.
      return removed == sts::NOVALUE || Guard(removed, element.lineNo);
    }
    // RvMaxSize and RvCharacterEncoding are written as plain integers, any other setting as a
    // list, even with one element. A size of 80 goes as the integer 80, while an RvMaxElements of
    // 10 goes as a list that holds 10.
    const bool list = wanted.size() > 1 || (std::string_view(name) != "RvMaxSize" &&
                                            std::string_view(name) != "RvCharacterEncoding");
    // The number of integers in `held`: 1 for a plain value, 0 for none. For a list it starts at
    // 0, so if its dimension cannot be read the counts differ and the setting is written again.
    uint32_t held_count = held_rank == 1 ? 0 : (held ? 1 : 0);
    if (held_rank == 1) (void)RvCtxGetDimension(client(), type, name, 0, &held_count);
    // The counts are compared before the contents, so std::equal does not read past the end of the
    // held value.
    if (!is_default && held_type != RV_NULL && held && held_count == wanted.size() &&
        std::equal(wanted.begin(), wanted.end(), static_cast<const int32_t*>(held))) {
      return true;
    }
    const sts_status set = list
                               ? RvCtxSetValue(client(), type, name, RV_INTEGER_LIST, wanted.data(),
                                               1, static_cast<uint32_t>(wanted.size()))
                               : RvCtxSetValue(client(), type, name, RV_INTEGER, wanted.data(), 0);
    return Guard(set, element.lineNo);
  };
  // Both numbers are written together: a stored pair of 10 and 2 against a wanted 10 and 4
  // rewrites the whole pair. Zeros are written like other numbers here, as this setting has no
  // removing case.
  if (element.precScaleDefined && RvTypeWithPrecisionScale(code)) {
    const int32_t pair[] = {static_cast<int32_t>(element.precision),
                            static_cast<int32_t>(element.scale)};
    if (!setting("RvPrecisionScale", pair, false)) return false;
  }
  // For RV_BYTES the element count is a size in bytes, so 16 elements are stored below as an
  // RvMaxSize of 16.
  const bool bytes = code == RV_BYTES;
  if (element.maxSizeDefined && RvTypeWithMaxSize(code)) {
    const int32_t size_value = static_cast<int32_t>(element.maxSize);
    // A size of 0 stands for no limit and removes the stored value instead of writing a 0.
    if (!setting("RvMaxSize", std::span(&size_value, 1), size_value == 0)) return false;
  }
  // An encoding of 0 means that the element carries none, and the stored one is left alone.
  // RV_ASCII is the default, so asking for it removes the type's own value.
  if (element.encoding != 0 && RvTypeWithCharacterEncoding(code)) {
    const int32_t encoding = static_cast<int32_t>(element.encoding);
    if (!setting("RvCharacterEncoding", std::span(&encoding, 1), encoding == RV_ASCII))
      return false;
  }
  // A count of 0 removes the limit, as a size of 0 does above.
  if (element.maxElementsDefined && (RvTypeWithMaxElements(code) || bytes)) {
    const int32_t count = static_cast<int32_t>(element.maxElements);
    const char* name = bytes ? "RvMaxSize" : "RvMaxElements";
    if (!setting(name, std::span(&count, 1), count == 0)) return false;
  }
  return true;
}

// ---- Values

namespace {

// A null text counts as having no such byte, so callers may pass null entries of a list. The
// letter A, 0x41, gives 0 against the mask; the byte 0xE9 gives 0x80 and ends the search.
bool has_eighth_bit(const char* text) {
  constexpr unsigned char kEighthBit = 0x80;
  for (; text && *text; ++text) {
    if (static_cast<unsigned char>(*text) & kEighthBit) return true;
  }
  return false;
}

// Whether a plain literal default, or the value of an rv_property setting, holds bytes beyond
// ASCII. SQL gives such a text as its bytes, and both writers write them as they are, so the
// loader takes them as SQL does rather than as ASCII, which the client holds to seven bits. The
// parse gives a default without an encoding that of its attribute: one of UTF-16 is UTF-16 here.
bool holds_eight_bit_text(const OdlElt& element, const OdlAttValue& value,
                          const OdlLiteralValue& literal) {
  // A value other than a default qualifies only with a line of its own, which marks it as a
  // setting written in the text.
  const bool is_default = value.name == "RvDefaultValue" && element.encoding != RV_UTF16;
  if (!is_default && value.line == 0) return false;
  // Only literals marked as ASCII are examined, since in other encodings bytes above 0x7F are
  // expected and the encoding must be kept.
  if (literal.encoding != RV_ASCII || !literal.has_data()) return false;
  if (literal.type == RV_STRING || literal.type == RV_TEXT) return has_eighth_bit(literal.text());
  if (literal.type != RV_STRING_LIST) return false;
  const auto* strings = static_cast<const char* const*>(literal.data());
  // One string beyond ASCII is enough for the whole list, because the list is written under a
  // single type word.
  return std::any_of(strings, strings + literal.ElementCount(), has_eighth_bit);
}

}  // namespace

bool OdlLoader::odl_set_value(OdlElt& element, const OdlAttValue& value,
                              const OdlLiteralValue& literal) {
  // Only `dims[0]` is handed to the client below, so a value of two or more dimensions would lose
  // its shape and is refused.
  if (literal.rank > 1) {
    sdl_log_error(log_, "unsupported number of dimensions (%d) for attribute \"%s\" %s",
                  literal.rank, element.name.value_or(""), Where(element));
    return false;
  }
  // The type word carries the encoding unless the text has bytes that ASCII cannot hold. An ASCII
  // string of plain letters goes as an encoded RV_STRING; the same string with a byte 0xE9 goes as
  // RV_STRING alone.
  const bool encoded = literal.encoding > 0 && !holds_eight_bit_text(element, value, literal);
  const RvTypeCode word = encoded ? RV_ENCODED_TYPE(literal.type, literal.encoding) : literal.type;
  // An error is reported at the value's own line when it has one, otherwise at the line of its
  // element.
  return Guard(RvCtxSetValue(client(), element.rvOid, value.name.c_str(), word, literal.data(),
                             literal.rank, literal.dims[0]),
               value.line ? value.line : element.lineNo);
}

namespace {

// The element's kind as a message names it.
std::string kind_word(const OdlElt& element) {
  switch (element.what) {
    case OdlElt::kEntryPointDictionary:
      return "entry-point dictionary";
    case OdlElt::kOperation:
    case OdlElt::kRvMethod:
      return "method";
    default: {
      std::string word = element.KindName();
      // The lambda takes an unsigned char because tolower is undefined for negative values other
      // than EOF, which a plain char may give.
      std::ranges::transform(word, word.begin(), [](unsigned char c) { return std::tolower(c); });
      return word;
    }
  }
}

}  // namespace

// A number written for a default of another numeric type, as 0.0 for a Double or 2 for a Float,
// is given the attribute's type, which the client requires; nothing when it cannot be.
std::unique_ptr<OdlLiteralValue> OdlLoader::DefaultOfAttributeType(const OdlElt& element,
                                                                   const OdlLiteralValue& literal,
                                                                   bool& refused) {
  // A null result has two meanings that the caller tells apart by `refused`: false says to write
  // the literal as it stands, true says that the number does not fit the type.
  refused = false;
  const OdlAttValue* types = element.values.FindByName("RvBasicType");
  const OdlLiteralValue* codes = types ? types->literal() : nullptr;
  // Without codes there is no type to convert to, and a default that is a list is passed over
  // unchanged.
  if (!codes || !codes->has_data() || literal.rank != 0) return nullptr;
  const auto* code = static_cast<const int32_t*>(codes->data());
  const int32_t* end = code + codes->ElementCount();
  const int32_t* basic = std::find_if(code, end, [](int32_t c) { return c != RV_NULL; });
  // A quoted text is a Text's default as it is a String's, in its own encoding.
  if (literal.type == RV_STRING && basic != end && *basic == RV_TEXT) {
    return OdlLiteralValue::FromDatabase(RV_TEXT, literal.data(), 0, nullptr, "RvDefaultValue",
                                         log_, literal.encoding);
  }
  if (basic == end) return nullptr;
  // The precision and scale count only when the text gives them; otherwise the unsized limits
  // apply, so a number is not refused for a size that was never stated.
  return odl_number_of_type(literal, *basic,
                            element.precScaleDefined ? element.precision : kOdlUnsizedPrecision,
                            element.precScaleDefined ? element.scale : kOdlUnsizedScale, refused);
}

// A number written for a property, as 3 for a Long, is given the type of the meta attribute that
// the property names, as a default is given its attribute's.
std::unique_ptr<OdlLiteralValue> OdlLoader::PropertyOfAttributeType(const OdlElt& element,
                                                                    const OdlAttValue& value,
                                                                    const OdlLiteralValue& literal,
                                                                    bool& refused) {
  refused = false;
  // Texts and lists are left as written; only single numbers are converted.
  if (!odl_is_number_type(literal.type) || literal.rank != 0) return nullptr;
  // The property's type is found through the schema: the class of the object, then that class's
  // attribute with the property's name, then the type of that attribute.
  RvOid meta_class = 0, attribute = 0, type = 0;
  if (!RV_SUCCEEDED(RvCtxGetObjectClass(client(), &meta_class, element.rvOid)) ||
      !RV_SUCCEEDED(
          RvCtx_GetClassAttribute(client(), &attribute, meta_class, value.name.c_str())) ||
      !RV_SUCCEEDED(RvCtx_GetAttributeType(client(), &type, attribute)) || type == 0) {
    return nullptr;  // the client names what is missing when the value is set
  }
  // A setting that reads as RV_NULL counts as not given, just like a failed read.
  const auto read = [&](const char* name, std::span<int32_t> into) {
    RvTypeCode read_type = 0;
    uint32_t rank = 0, size = static_cast<uint32_t>(into.size_bytes());
    return RV_SUCCEEDED(RvCtxGetValue(client(), type, name, &read_type, into.data(), &rank, &size,
                                      nullptr)) &&
           read_type != RV_NULL;
  };
  int32_t basic = 0;
  if (!read("RvBasicType", std::span(&basic, 1))) return nullptr;
  int32_t sizes[2] = {static_cast<int32_t>(kOdlUnsizedPrecision),
                      static_cast<int32_t>(kOdlUnsizedScale)};
  // Only RV_NUMERIC has a precision to look up. When none is stored, both entries are put back to
  // the unsized limits, whatever the read left in them.
  if (basic == RV_NUMERIC && !read("RvPrecisionScale", sizes)) {
    sizes[0] = kOdlUnsizedPrecision;
    sizes[1] = kOdlUnsizedScale;
  }
  return odl_number_of_type(literal, basic, static_cast<uint32_t>(sizes[0]),
                            static_cast<uint32_t>(sizes[1]), refused);
}

bool OdlLoader::odl_write_value(OdlElt& element, OdlAttValue& value) {
  // RvBasicType is skipped by name because its codes belong on the type object, through
  // odl_set_basic_type or ChangeBasicType.
  if (value.written || value.name == "RvBasicType") return true;
  const OdlLiteralValue* wanted = value.literal();
  if (!wanted) return true;
  std::unique_ptr<OdlLiteralValue> converted;
  // The literal is converted before it is compared with the stored value, so a 2 written for a
  // Float is both compared and stored as a Float. `converted` owns the new literal and must
  // outlive `wanted`, which points into it.
  if (value.name == "RvDefaultValue" && element.what == OdlElt::kAttribute) {
    bool refused = false;
    converted = DefaultOfAttributeType(element, *wanted, refused);
    if (converted) {
      wanted = converted.get();
    } else if (refused) {
      // `wanted` is still the literal from the text here, so the message shows the number as the
      // user wrote it.
      sdl_log_error_atl(
          log_, element.filename.value_or(log_.location_file()), element.lineNo,
          sts_format("The default value %s of attribute \"%s\" does not fit its "
                     "type %s",
                     odl_number_text(*wanted), element.name.value_or(""), Where(element)));
      return false;
    }
  } else if (value.line != 0) {
    // Only values with a line of their own are converted to the property's type; the rest are
    // written with the type that they already have.
    bool refused = false;
    converted = PropertyOfAttributeType(element, value, *wanted, refused);
    if (converted) {
      wanted = converted.get();
    } else if (refused) {
      sdl_log_error_atl(log_, element.filename.value_or(log_.location_file()), value.line,
                        sts_format("The value %s of property \"%s\" of %s \"%s\" does not fit "
                                   "its type",
                                   odl_number_text(*wanted), value.name, kind_word(element),
                                   element.name.value_or("")));
      return false;
    }
  }
  RvTypeCode type = 0;
  void* data = nullptr;
  uint32_t rank = 0;
  RvBoolean is_default = 1;
  if (!Guard(RvCtxMGetValue(client(), element.rvOid, value.name.c_str(), &type, &data, &rank,
                            &is_default),
             element.lineNo))
    return false;
  Released release{data};
  // A value that is only the default is not compared: the text states it, so it is stored
  // explicitly even if the two are equal.
  if (!is_default) {
    uint32_t dims[kOdlMaxRank] = {};
    if (rank >= 1) (void)RvCtxGetDimension(client(), element.rvOid, value.name.c_str(), 0, dims);
    RvCharacterEncoding encoding = 0;
    (void)RvCtxGetCharacterEncoding(client(), element.rvOid, value.name.c_str(), &encoding);
    // The stored data is wrapped as a literal so that type, rank, dimensions and encoding are
    // compared along with the contents. An encoding that cannot be read stays 0.
    const auto held =
        OdlLiteralValue::FromDatabase(type, data, rank, dims, value.name.c_str(), log_, encoding);
    // An equal value is marked as written but not as modified. The distinction matters later:
    // odl_check_property_owners refuses some modified elements and lets unmodified ones pass.
    if (held && held->Equals(wanted, true, log_)) {
      value.written = true;
      return true;
    }
  }
  if (!odl_set_value(element, value, *wanted)) return false;
  element.modified = true;
  value.written = true;
  return true;
}

bool OdlLoader::odl_write_name(OdlElt& element, OdlAttValue& value) {
  if (value.written) return true;
  const OdlLiteralValue* literal = value.literal();
  if (!literal || !literal->text()) return true;
  // The text may give a qualified name, but RvName holds only the last part: for `app.Person` the
  // name compared and stored is `Person`.
  const std::string name = after_last_dot(literal->text());
  RvTypeCode type = 0;
  void* held = nullptr;
  uint32_t rank = 0;
  RvBoolean is_default = 1;
  if (!Guard(RvCtxMGetValue(client(), element.rvOid, "RvName", &type, &held, &rank, &is_default),
             element.lineNo))
    return false;
  Released release{held};
  // The type is checked before `held` is read as characters; a name stored under another type than
  // the literal's counts as different and is written again.
  const bool same =
      !is_default && held && type == literal->type && name == static_cast<const char*>(held);
  if (!same) {
    if (!Guard(RvCtxSetValue(client(), element.rvOid, "RvName", RV_STRING, name.c_str(), 0),
               element.lineNo))
      return false;
    element.modified = true;
  }
  value.written = true;
  return true;
}

// ---- Relationships

bool OdlLoader::odl_is_shared_successor(RvOid owner, const OdlRelValue* value, RvOid relationship,
                                        RvOid successor, bool& shared) {
  // There are two ways in. With a `value`, the relationship is found by its name from the owner's
  // class and the argument is overwritten; with a null `value`, as RemoveUnsaid calls it,
  // `relationship` must be given. The answer stays false where a lookup finds nothing, and a false
  // return comes only from a failed IsInstance.
  shared = false;
  if (value) {
    RvOid owner_class = 0;
    if (!RV_SUCCEEDED(RvCtxGetObjectClass(client(), &owner_class, owner))) return true;
    // The name may be that of a relationship defined on the owner's class or of the inverse of
    // one, so both are tried.
    if (!RV_SUCCEEDED(RvCtx_GetClassRelationship(client(), &relationship, owner_class,
                                                 value->name.c_str())) &&
        !RV_SUCCEEDED(RvCtx_GetClassInverseRelationship(client(), &relationship, owner_class,
                                                        value->name.c_str()))) {
      return true;
    }
  }
  // On the way in this is the room in `inverse`, on the way out the number found. An inverse of 0
  // entries leaves nothing to count holders by.
  uint32_t one = 1;
  RvOid inverse = 0;
  if (!RV_SUCCEEDED(
          RvCtxGetSuccessors(client(), &one, &inverse, relationship, "RvInverseRelationship")) ||
      one == 0) {
    return true;
  }
  // A count of 0 and no array ask only for the number of objects that hold the successor through
  // this relationship.
  uint32_t count = 0;
  if (!RV_SUCCEEDED(RvCtx_GetSuccessors(client(), &count, nullptr, successor, inverse)))
    return true;
  if (count > 1) {
    shared = true;
    return true;
  }
  // An attribute or relationship may also belong to a class while something else holds it, and its
  // classes count as users. One holder through the inverse and one class through RvAttributeOf
  // make 2, so it is shared.
  for (const char* owners : {"RvAttributeOf", "RvRelationshipOf"}) {
    RvOid owner_relationship = 0;
    bool of_kind = false;
    const char* kind =
        owners == std::string_view("RvAttributeOf") ? "RvAttribute" : "RvRelationship";
    if (!IsInstance(successor, kind, of_kind)) return false;
    if (!of_kind) continue;
    // When the inverse is the owner relationship itself, its holders are counted already. Adding
    // them again would turn 1 into 2 and make a member of a single class look shared.
    if (!RV_SUCCEEDED(RvCtxGetRelationship(client(), &owner_relationship, owners)) ||
        owner_relationship == inverse) {
      continue;
    }
    uint32_t more = 0;
    if (RV_SUCCEEDED(RvCtxGetSuccessors(client(), &more, nullptr, successor, owners)))
      count += more;
  }
  shared = count >= 2;
  return true;
}

bool OdlLoader::odl_remove_schema_object(RvOid object) {
  bool relationship = false, attribute = false;
  if (!IsInstance(object, "RvRelationship", relationship) ||
      !IsInstance(object, "RvAttribute", attribute))
    return false;
  // The other side of the pair goes first, unless the relationship is its own inverse or the text
  // still has that other side among its properties.
  if (relationship) {
    std::vector<RvOid> inverse;
    if (!Successors(object, "RvInverseRelationship", inverse)) return false;
    if (!inverse.empty() && inverse.front() != object &&
        !context_.properties.FindByOid(inverse.front())) {
      // The warning reads the name and the owners from the object, so it must come before the
      // removal.
      WarnOfRemovedInverse(inverse.front());
      if (!Guard(RvCtxRemoveObject(client(), inverse.front()))) return false;
    }
  }
  if (attribute) {
    // What depends on the attribute is removed while the attribute still exists, since it is found
    // through the attribute's own relationships.
    for (const char* dependent : {"RvCriterionOf", "RvEntryPoint"}) {
      std::vector<RvOid> users;
      if (!Successors(object, dependent, users)) return false;
      for (RvOid user : users) {
        if (!Guard(RvCtxRemoveObject(client(), user))) return false;
      }
    }
  }
  return Guard(RvCtxRemoveObject(client(), object));
}

bool OdlLoader::RemovedAlready(RvOid object, int line, bool& removed) {
  RvOid object_class = 0;
  // Reading the class serves as a probe: a deleted or unknown object sets `removed` and is no
  // error. Other failures are reported at `line` and return false, with `removed` left false.
  const sts_status read = RvCtxGetObjectClass(client(), &object_class, object);
  removed = read == sts::OBJECTDELETED || read == sts::OBJECTNOTFOUND;
  return removed || Guard(read, line);
}

// Unlinks the successors that the value no longer lists, deleting those that it owned and that
// nothing else uses; classes and namespaces are only unlinked. `held` is read again.
bool OdlLoader::RemoveUnlisted(OdlElt& element, OdlRelValue& value, std::vector<RvOid>& held) {
  const bool member_list = value.name == "RvRelationships" || value.name == "RvAttributes";
  const RvOid object = element.rvOid;
  const char* name = value.name.c_str();
  if (!Successors(object, name, held)) return false;
  for (RvOid successor : held) {
    OdlElt* listed = value.successors.FindByOid(successor);
    if (!listed) {
      // Deleting a relationship can take its inverse along, and both may be in `held`, so a later
      // entry may be gone by the time it is reached.
      bool removed = false;
      if (!RemovedAlready(successor, element.lineNo, removed)) return false;
      if (removed) continue;
      // `shared` starts as true so that a value that does not own its successors falls through to
      // plain unlinking without a count.
      bool shared = true, kept = false;
      if (value.owned && !odl_is_shared_successor(object, &value, 0, successor, shared))
        return false;
      if (value.owned && !shared && !odl_is_class_object(successor, kept)) return false;
      if (value.owned && !shared && !kept) {
        if (member_list) WarnOfRemovedMember(element, value.name == "RvAttributes", successor);
        // The object is deleted outright, with no separate call to unlink it from this element.
        if (!odl_remove_schema_object(successor)) return false;
      } else if (successor != object_class_) {
        // RvObject is the one unlisted successor that is left in place.
        if (!Guard(RvCtxRemoveSuccessors(client(), object, name, 1, successor), element.lineNo))
          return false;
      }
      element.modified = true;
    } else if (member_list && listed->IsReadOnly() && successor != object_class_) {
      // A read-only member is listed by the text, yet odl_sync_relationship leaves it out of what
      // it wants, so a stored link to it is taken off here and the member itself is kept.
      if (!Guard(RvCtxRemoveSuccessors(client(), object, name, 1, successor), element.lineNo))
        return false;
      element.modified = true;
    }
  }
  // Deleting and unlinking have changed the stored list, and the ordering pass of the caller
  // compares positions against it.
  if (!Successors(object, name, held)) return false;
  return true;
}

// The database keeps the inverse of a relationship while its class has instances: a text that gives
// it another is refused here, at the relationship's line and in the schema's words.
bool OdlLoader::CanChangeInverse(const OdlElt& relationship) {
  // A relationship made by this load has no earlier inverse to protect.
  if (Created(relationship.rvOid)) return true;
  std::vector<RvOid> owners;
  if (!Successors(relationship.rvOid, "RvRelationshipOf", owners)) return false;
  for (RvOid owner : owners) {
    uint32_t count = 0;
    if (!Guard(RvCtx_GetInstancesNumber(client(), &count, owner), relationship.lineNo)) {
      return false;
    }
    // Classes without instances do not stand in the way; the first one that has some refuses the
    // change.
    if (count == 0) continue;
    const std::string class_name = FullNameOf(owner);
    sdl_log_error_atl(log_, relationship.filename.value_or(log_.location_file()),
                      relationship.lineNo,
                      sts_format("Relationship \"%s\" of class \"%s\" cannot change its inverse, "
                                 "because class \"%s\" has instances",
                                 relationship.name.value_or(""), class_name, class_name));
    return false;
  }
  return true;
}

bool OdlLoader::odl_sync_relationship(OdlElt& element, OdlRelValue& value) {
  if (value.written) return true;
  const bool member_list = value.name == "RvRelationships" || value.name == "RvAttributes";
  std::vector<RvOid> wanted;
  // Each successor must exist in the database before it can be linked, since only then does it
  // have an object id to compare and pass on.
  for (OdlElt* successor : value.successors.elements) {
    if (!successor || !odl_ensure_element(*successor)) return false;
    if (member_list && successor->IsReadOnly()) continue;
    wanted.push_back(successor->rvOid);
  }
  const RvOid object = element.rvOid;
  const char* name = value.name.c_str();
  std::vector<RvOid> held;
  if (!Successors(object, name, held)) return false;
  // Looked up once and kept for the loader: RemoveUnlisted compares successors with it and needs
  // the real id by then.
  if (object_class_ == 0 && !ClassOid("RvObject", object_class_)) return false;
  const auto holds = [](const std::vector<RvOid>& list, RvOid oid) {
    return std::ranges::find(list, oid) != list.end();
  };
  if (value.name == "RvInverseRelationship" && held != wanted) {
    if (!CanChangeInverse(element)) return false;
    // The database links the pair both ways: a partner that held another inverse changes too.
    for (OdlElt* partner : value.successors.elements) {
      // A relationship that is its own inverse was checked just above as the element.
      if (partner->rvOid == object) continue;
      std::vector<RvOid> partner_held;
      if (!Successors(partner->rvOid, name, partner_held)) return false;
      // A partner that holds exactly this relationship does not change. One that holds nothing or
      // another inverse does, and its class must be free of instances as well.
      if (partner_held != std::vector<RvOid>{object} && !CanChangeInverse(*partner)) return false;
    }
  }
  // With nothing stored there is nothing to remove or reorder, so the whole list is added in one
  // call, in the order of the text.
  if (held.empty()) {
    if (!wanted.empty()) {
      if (!Guard(RvCtxAddNumSuccessors(client(), object, name, static_cast<uint32_t>(wanted.size()),
                                       wanted.data()),
                 element.lineNo))
        return false;
      element.modified = true;
    }
    value.written = true;
    return true;
  }
  // Ends up true only when both the object and the relationship named by the value are predefined.
  // A relationship that is not predefined can still lose successors, even on a predefined object.
  bool untouchable = false;
  if (!IsPredefined(object, untouchable)) return false;
  if (untouchable) {
    RvOid relationship = 0, object_class = 0;
    untouchable =
        RV_SUCCEEDED(RvCtxGetObjectClass(client(), &object_class, object)) &&
        (RV_SUCCEEDED(RvCtx_GetClassRelationship(client(), &relationship, object_class, name)) ||
         RV_SUCCEEDED(
             RvCtx_GetClassInverseRelationship(client(), &relationship, object_class, name)));
    if (untouchable && !IsPredefined(relationship, untouchable)) return false;
  }
  if (!value.ordered) {
    // Added before the old ones go: a relationship left without successor classes for a moment
    // would take any class, and then refuse to be given one.
    for (RvOid successor : wanted) {
      // Linked already; only missing successors are added, and their order is of no account here.
      if (holds(held, successor)) continue;
      if (!Guard(RvCtxAddSuccessor(client(), object, name, successor, RVAPPEND), element.lineNo))
        return false;
      element.modified = true;
    }
  }
  // A predefined pair may gain successors but loses none.
  if (!untouchable && !RemoveUnlisted(element, value, held)) return false;
  // Positions are settled from the front. With B, A stored and A, B wanted, the first turn puts A
  // first, the list is read again as A, B, and the second turn finds B in place.
  for (size_t i = 0; value.ordered && i < wanted.size(); ++i) {
    if (i < held.size() && held[i] == wanted[i]) continue;
    // Each later successor is placed after its predecessor in the text, which the turn before has
    // already put where it belongs.
    const sts_status placed =
        i == 0 ? RvCtxSetSuccessor(client(), object, name, wanted[0], RVFIRST)
               : RvCtxSetSuccessor(client(), object, name, wanted[i], RVAFTER, wanted[i - 1]);
    if (!Guard(placed, element.lineNo)) return false;
    element.modified = true;
    // Placing one successor shifts the others, so the next comparison needs the new order.
    if (!Successors(object, name, held)) return false;
  }
  value.written = true;
  return true;
}

// ---- Updating

bool OdlLoader::odl_update_element(OdlElt& element) {
  // Elements that the text only mentions are not updated, and `written` keeps a defined one from
  // being processed twice when it is reached both directly and as a meta class.
  if (!element.defined || element.written) return true;
  // The set holds the elements whose update is under way. If A is an instance of B and B an
  // instance of A, updating A leads to B and back to A, which would recurse without end.
  if (updating_.contains(&element)) {
    sdl_log_error(log_, "%s \"%s\" is its own meta class through rv_instance_of %s",
                  element.KindName(), element.name.value_or(""), Where(element));
    return false;
  }
  updating_.insert(&element);
  // The steps run in a lambda so that each early return still reaches the erase below; an element
  // left in the set would later be reported as its own meta class.
  const bool updated = [&] {
    // The meta class is brought up to date first, because the element's properties are values of
    // attributes that the meta class defines.
    if (element.rvClass) {
      if (OdlClass* meta = context_.classes.FindByName(*element.rvClass, true);
          meta && !odl_update_element(*meta))
        return false;
    }
    // Gives the element its object id, which the steps below rely on.
    if (!odl_ensure_element(element)) return false;
    bool predefined = false;
    if (!IsPredefined(element.rvOid, predefined)) return false;
    // Removal comes before writing, so what the text dropped is gone when the new values go in.
    // Predefined objects keep what the text leaves unsaid.
    if (!predefined && !RemoveUnsaid(element)) return false;
    // Only an attribute that was in the database before this load can have a stored type to
    // change.
    if (element.what == OdlElt::kAttribute && !Created(element.rvOid) &&
        !ChangeBasicType(static_cast<OdlAttribute&>(element)))
      return false;
    // An attribute's default is written once its type holds the new settings: the client checks
    // a text's encoding against its type's as the value is set.
    const auto is_default = [&](const OdlAttValue& value) {
      return element.what == OdlElt::kAttribute && value.name == "RvDefaultValue";
    };
    for (const auto& value : element.values) {
      if (is_default(*value)) continue;
      // RvName has its own writer because a qualified name must be cut to its last part.
      const bool ok = value->name == "RvName" ? odl_write_name(element, *value)
                                              : odl_write_value(element, *value);
      if (!ok) return false;
    }
    if (!TypeSettings(element)) return false;
    for (const auto& value : element.values) {
      if (is_default(*value) && !odl_write_value(element, *value)) return false;
    }
    for (size_t i = 0; i < element.relValues.size(); ++i) {
      if (!odl_sync_relationship(element, *element.relValues[i])) return false;
    }
    // The check depends on `modified`, which the steps above set, so it has to come last. It
    // refuses by failing the update after the writes, not by preventing them.
    if (!odl_check_property_owners(element)) return false;
    element.written = true;
    return true;
  }();
  updating_.erase(&element);
  return updated;
}

bool OdlLoader::odl_check_property_owners(OdlElt& element) {
  if (element.what != OdlElt::kAttribute && element.what != OdlElt::kRelationship) return true;
  // An unchanged element harms no other class, and one made by this load has no owners from
  // before.
  if (!element.modified || Created(element.rvOid)) return true;
  bool predefined = false;
  if (!IsPredefined(element.rvOid, predefined)) return false;
  if (predefined) return true;
  const bool relationship = element.what == OdlElt::kRelationship;
  const char* kind = relationship ? "relationship" : "attribute";
  if (object_class_ == 0 && !ClassOid("RvObject", object_class_)) return false;
  std::vector<RvOid> owners;
  if (!Successors(element.rvOid, relationship ? "RvRelationshipOf" : "RvAttributeOf", owners))
    return false;
  for (RvOid owner : owners) {
    // RvObject and classes known to the text are accepted. An attribute shared by a class in the
    // text and one outside it is refused, as the change would reach the second class too.
    if (owner == object_class_ || context_.classes.FindByOid(owner)) continue;
    sdl_log_error(log_,
                  "attempt to modify the %s \"%s\" in database \"%s\" belonging to a class which "
                  "is not defined in the ODL file %s",
                  kind, element.name.value_or(""), session_.database, Where(element));
    return false;
  }
  // An attribute has only its owners to check; a relationship also affects the classes at its
  // other end.
  if (!relationship) return true;
  std::vector<RvOid> inverse, targets;
  if (!Successors(element.rvOid, "RvInverseRelationship", inverse)) return false;
  // An inverse made by this load is one of the text's, whose successors it sets in its turn.
  if (inverse.empty() || Created(inverse.front())) return true;
  if (!Successors(inverse.front(), "RvSuccessors", targets)) return false;
  // An inverse without successor classes accepts any class, so the change could concern classes
  // that the text does not name.
  if (targets.empty()) {
    sdl_log_error(log_,
                  "attempt to modify the relationship \"%s\" in database \"%s\" which inverse is "
                  "universal %s",
                  element.name.value_or(""), session_.database, Where(element));
    return false;
  }
  // The classes that the inverse leads to must pass the same test as the owners above.
  for (RvOid target : targets) {
    if (target == object_class_ || context_.classes.FindByOid(target)) continue;
    sdl_log_error(log_,
                  "attempt to modify the relationship \"%s\" in database \"%s\" which inverse has "
                  "a successor that is not defined in the ODL file %s",
                  element.name.value_or(""), session_.database, Where(element));
    return false;
  }
  return true;
}

}  // namespace rv
