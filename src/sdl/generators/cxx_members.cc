// The members that the C++ generator writes into a class's generated region: each declared in
// Stem.h, defined in Stem.hpp and, for the static cache IDs, initialised in Stem.cpp.

#include "sdl/generators/cxx_generator.h"
#include "sdl/generators/cxx_types.h"
#include "sdl/generators/template.h"
#include "sdl/model/elements.h"

namespace rv {
namespace {

// The C++ texts of a value kind: value type, parameter type, element type and accessor suffix.
struct CxxType {
  const char* value;
  const char* values;
  // In the table below, built-in types are passed by value, while strings, timestamps and arrays
  // go by const reference.
  const char* parameter;
  const char* parameters;
  // The type of the caller's buffer when a value is read or written in pieces; it is the same for
  // a single value and for a list.
  const char* element;
  // Completes the name of the binding's accessor that the stub calls: `Integer` gives getInteger
  // and setInteger, and the plural `Integers` gives getIntegers and setIntegers.
  const char* suffix;
  const char* suffixes;
};

// Indexed directly by the number of the value kind, so the order of the rows has to follow the
// kind constants. Rows with equal texts, such as the two for Timestamp, must both stay, or the
// rows after them would shift to the wrong kind. The last row also serves an attribute without a
// kind, so a new kind goes before it.
constexpr CxxType kCxxTypes[] = {
    {"float", "RvArray<float>", "float", "const RvArray<float> &", "::RvFloat", "Float", "Floats"},
    {"double", "RvArray<double>", "double", "const RvArray<double> &", "::RvDouble", "Double",
     "Doubles"},
    {"int", "RvArray<int>", "int", "const RvArray<int> &", "::RvInteger", "Integer", "Integers"},
    {"short", "RvArray<short>", "short", "const RvArray<short> &", "::RvShort", "Short", "Shorts"},
    {"char", "RvArray<char>", "char", "const RvArray<char> &", "::RvChar", "Char", "Chars"},
    {"std::string", "RvArray<std::string>", "const std::string &", "const RvArray<std::string> &",
     "::RvString", "String", "Strings"},
    {"bool", "RvArray<bool>", "bool", "const RvArray<bool> &", "::RvBoolean", "Boolean",
     "Booleans"},
    {"unsigned char", "RvArray<unsigned char>", "unsigned char", "const RvArray<unsigned char> &",
     "::RvByte", "Byte", "Bytes"},
    {"void", "RvArray<void>", "void", "const RvArray<void> &", "void", "Null", "Nulls"},
    {"ravonel::RvTimestamp", "RvArray<ravonel::RvTimestamp>", "const ravonel::RvTimestamp &",
     "const RvArray<ravonel::RvTimestamp> &", "::RvTimestamp", "Timestamp", "Timestamps"},
    {"ravonel::RvTimestamp", "RvArray<ravonel::RvTimestamp>", "const ravonel::RvTimestamp &",
     "const RvArray<ravonel::RvTimestamp> &", "::RvTimestamp", "Timestamp", "Timestamps"},
    {"ravonel::RvTimestamp", "RvArray<ravonel::RvTimestamp>", "const ravonel::RvTimestamp &",
     "const RvArray<ravonel::RvTimestamp> &", "::RvTimestamp", "Date", "Dates"},
    {"ravonel::RvInterval", "RvArray<ravonel::RvInterval>", "const ravonel::RvInterval &",
     "const RvArray<ravonel::RvInterval> &", "::RvInterval", "Interval", "Intervals"},
    {"ravonel::RvNumeric", "RvArray<ravonel::RvNumeric>", "const ravonel::RvNumeric &",
     "const RvArray<ravonel::RvNumeric> &", "::RvNumeric", "Numeric", "Numerics"},
    {"RvLong", "RvArray<RvLong>", "RvLong", "const RvArray<RvLong> &", "::RvLong", "Long", "Longs"},
    {"std::string", "RvArray<std::string>", "const std::string &", "const RvArray<std::string> &",
     "::RvString", "Text", "Texts"},
    {"RvArray<unsigned char>", "RvArray<RvArray<unsigned char> >", "const RvArray<unsigned char> &",
     "const RvArray<RvArray<unsigned char> > &", "::RvByte", "Audio", "Audios"},
    {"RvArray<unsigned char>", "RvArray<RvArray<unsigned char> >", "const RvArray<unsigned char> &",
     "const RvArray<RvArray<unsigned char> > &", "::RvByte", "Image", "Images"},
    {"RvArray<unsigned char>", "RvArray<RvArray<unsigned char> >", "const RvArray<unsigned char> &",
     "const RvArray<RvArray<unsigned char> > &", "::RvByte", "Video", "Videos"},
    {"RvValue", "RvValue", "const RvValue &", "const RvValue &", "void", "Value", "Value"},
};
// Serves kinds numbered beyond the table. It differs from the table's last row in passing RvValue
// by value instead of by const reference.
constexpr CxxType kCxxNamedType = {"RvValue", "RvValue", "RvValue", "RvValue",
                                   "void",    "Value",   "Value"};

}  // namespace

// The table has 20 rows, so `any` is 19 and a kind of 20 or more takes the row for named types.
// Kind 2 gives `int` and the suffix Integer when single, and `RvArray<int>` and Integers as a
// list. The missing kind is tested first, because the other two cases dereference it.
CxxValueType cxx_type(ValueType type) {
  const uint32_t any = std::size(kCxxTypes) - 1;
  const CxxType& row = !type.kind                          ? kCxxTypes[any]
                       : *type.kind < std::size(kCxxTypes) ? kCxxTypes[*type.kind]
                                                           : kCxxNamedType;
  if (type.single) return {row.value, row.parameter, row.element, row.suffix};
  return {row.values, row.parameters, row.element, row.suffixes};
}

// A single text or media value, or a list of numbers or bytes, is read and written in pieces.
bool cxx_has_element_accessors(ValueType type) {
  // Without a kind there is no element type to offer; the test also guards the dereference below.
  if (!type.kind) return false;
  const uint32_t kind = *type.kind;
  // The range relies on the text and media kinds being numbered without a gap, and a kind inserted
  // between them would gain element accessors too. The list rule below likewise takes in whatever
  // is numbered up to kOdlShort; a list of strings gets none.
  if (type.single) return kind >= kOdlText && kind <= kOdlVideo;
  return kind <= kOdlShort || kind == kOdlByte;
}

namespace {

// An element of the schema may name a class of its own for its descriptor; otherwise the fallback
// from the binding is used. The generated getters cast the loaded schema object to this type by
// reference, so an object of another type makes them throw std::bad_cast.
std::string meta_or(const OdlElt& element, const char* fallback) {
  return element.rvClass.value_or(fallback);
}

// ---- Class members

constexpr std::string_view kClassMembersH = R"~(/*
 * Class variables and methods
 */

  public:
    /**
     * This function calls the factory constructor.
     * It is public for technical reasons but is not intended to be called
     * directly by user methods.
     * @param db a database
     * @param oid an existing object ID in the database
     */
    static $(RvObject) *facCtor(const RvDatabase &db, ::RvOid oid);

  private:
    static const RvFactory fac;

  protected:
    /**
     * Factory constructor. This constructor is called indirectly by the object factory.
     * @param db a database
     * @param oid an existing object ID in the database
     */
    $(N)(const RvDatabase &db, ::RvOid oid);

    /**
     * Destructor, never call this destructor.
     */
    virtual ~$(N)();

  private:
    /** Class <code>$(N)</code> cache ID */
    static const unsigned int CID;

  public:
    /**
     * Gets the <code>$(N)</code> class descriptor.
     * This method supports advanced RAVONEL programming techniques such as
     * dynamically modifying the schema.
     * @param db a database
     * @return a class descriptor
     */
    static $(M) &getClass(const RvDatabase &db);

    /**
     * Opens an iterator on all instances of this class (and its subclasses).
     * @param db a database
     * @return a object iterator
     */
    static RvObjectIterator<$(N)> instanceIterator(const RvDatabase &db);

    /**
     * Counts the number of instances of this class (and its subclasses).
     * @param db a database
     * @return total number of instances
     */
    static unsigned int getInstanceNumber(const RvDatabase &db);

)~";

// Return types and qualifiers stand outside the class scope and use $(CN), while the names of the
// constructor and destructor use the simple $(N). The cast to $(RvClass) makes the calls resolve
// in that class even where $(M) is a more specific descriptor type with members of the same name.
constexpr std::string_view kClassMembersHpp =
    R"~(RV_INLINE /*static*/ $(RvObject) *$(CN)::facCtor(const RvDatabase &db, ::RvOid oid)
{
    return new $(N)(db, oid);
}

RV_INLINE $(CN)::$(N)(const RvDatabase &db, ::RvOid oid) : $(initializers) 
{
}

RV_INLINE $(CN)::~$(N)()
{
}

RV_INLINE /*static*/ $(M) &$(CN)::getClass(const RvDatabase &db) 
{
    return dynamic_cast<$(M)&>(db.getSchemaObject(CID));
}

RV_INLINE /*static*/ RvObjectIterator<$(CN)> $(CN)::instanceIterator(const RvDatabase &db)
{
    return (($(RvClass)&)getClass(db)).instanceIterator().typeless();
}

RV_INLINE /*static*/ unsigned int $(CN)::getInstanceNumber(const RvDatabase &db)
{
    return (($(RvClass)&)getClass(db)).getInstanceNumber();
}

)~";

// The attribute definitions pass this CID to their loaders. Statics of one source file are
// initialised in the order of their definitions, so this text has to come before theirs in
// Stem.cpp; otherwise the loaders would be given a CID that is still zero.
constexpr std::string_view kClassMembersCpp = R"~(
/*static*/ const RvFactory $(CN)::fac("$(ns)", "$(N)", $(CN)::facCtor);
/*static*/ const unsigned int $(CN)::CID = RvDatabase::allocCID(new $(RvClass)::Loader("$(L)"));
)~";

// ---- Attributes

constexpr std::string_view kAttributeH = R"~(/* Attribute '$(A)' */

  private:
    /** Attribute <code>$(A)</code> cache ID */
    static const unsigned int $(a)CID;

  public:
)~";

// The simple $(C) is enough inside the initialiser, because names after the qualified member name
// are looked up in the scope of the class. That scope also gives access to the private CID.
constexpr std::string_view kAttributeCpp =
    "/*static*/ const unsigned int $(CN)::$(a)CID = RvDatabase::allocCID(new "
    "$(RvAttribute)::Loader(\"$(A)\", $(C)::CID));\n";

// The value accessors fetch the descriptor first and hand it to the binding's accessor chosen by
// $(S). The call to removeValue is qualified because an attribute named `value` produces a
// removeValue() of its own, which would hide the inherited one.
constexpr std::string_view kAttributeHpp =
    R"~(RV_INLINE /*static*/ $(MA) &$(CN)::get$(U)Attribute(const RvDatabase &db)
{
    return dynamic_cast<$(MA)&>(db.getSchemaObject($(a)CID));
}

RV_INLINE $(T) $(CN)::get$(U)() const
{
    return get$(S)(get$(U)Attribute(getRvDatabase()));
}

RV_INLINE void $(CN)::set$(U)($(P) val) const
{
    set$(S)(get$(U)Attribute(getRvDatabase()), val);
}

RV_INLINE void $(CN)::remove$(U)() const
{
    RvObject::removeValue(get$(U)Attribute(getRvDatabase()));
}

)~";

// Kept apart from kAttributeHpp because it is expanded just for nullable attributes, together with
// the matching declaration.
constexpr std::string_view kNullTestHpp = R"~(RV_INLINE bool $(CN)::is$(U)Null() const
{
    return isNull(get$(U)Attribute(getRvDatabase()));
}

)~";

// The binding is given the type constant $(K) along with the buffer, since the element type $(E)
// is not the same for every kind. Both come from the same attribute type and must agree.
constexpr std::string_view kElementsHpp = R"~(RV_INLINE unsigned int $(CN)::get$(U)Size() const
{
    return getListSize(get$(U)Attribute(getRvDatabase()));
}

RV_INLINE unsigned int $(CN)::get$(U)Elements($(E) *value, unsigned int len, unsigned int offset) const
{
    return getListElements(get$(U)Attribute(getRvDatabase()), $(K), value, len, offset);
}

RV_INLINE void $(CN)::set$(U)Elements($(E) *value, unsigned int len, unsigned int offset, bool discardAfter) const
{
    setListElements(get$(U)Attribute(getRvDatabase()), $(K), value, len, offset, discardAfter);
}

)~";

// Switches to private for the cache ID and back to public at its end, so the declarations put
// after it can be called by users. The template for an attribute's header ends in the same way.
constexpr std::string_view kDictionaryH = R"~(/* EntryPoint '$(Q)' of attribute '$(A)' */

  private:
    /** EntryPointDictionary <code>$(Q)</code> cache ID */
    static const unsigned int $(q)DictionaryCID;

  public:
)~";

// The loader gets the full name of the dictionary in $(LD), while the static is named after the
// simple name in $(q).
constexpr std::string_view kDictionaryCpp =
    "/*static*/ const unsigned int $(CN)::$(q)DictionaryCID = RvDatabase::allocCID(new "
    "$(RvEntryPointDictionary)::Loader(\"$(LD)\"));\n";

// The lookup passes the class's own descriptor to the dictionary and casts the result by pointer,
// so a null result stays null. The iterator instead passes on the filter that its caller chose,
// which may be null.
constexpr std::string_view kDictionaryHpp =
    R"~(RV_INLINE /*static*/ $(MD) &$(CN)::get$(Qu)Dictionary(const RvDatabase &db)
{
    return dynamic_cast<$(MD)&>(db.getSchemaObject($(q)DictionaryCID));
}

RV_INLINE /*static*/ $(CN) *$(CN)::lookup$(Qu)(const RvDatabase &db, const std::string &value)
{
    return dynamic_cast<$(C)*>(get$(Qu)Dictionary(db).lookup(value, &getClass(db)));
}

RV_INLINE /*static*/ RvObjectIterator<$(CN)> $(CN)::$(q)Iterator(const RvDatabase &db, const std::string &value, const $(RvClass) *filterClass, int numObjPerBuffer)
{
    return get$(Qu)Dictionary(db).iterator(value, filterClass, numObjPerBuffer).typeless();
}

)~";

}  // namespace

// Appends to the three texts, so the order in which the member functions are called is the order
// in the generated files.
void CXXGenerator::ClassMembers(const ClassShape& shape, Texts& out) {
  // The bound-object base takes the database alone, the ancestors take the object ID as well. With
  // one ancestor Person in the same namespace and no name shadowed, the list reads
  // `RvBoundObject(db), Person(db, oid)`. The first entry is present even without ancestors, so
  // the colon in the constructor template is followed by an initialiser in either case.
  std::string initializers = Meta("RvBoundObject") + "(db)";
  OdlClassList ancestors;
  shape.element->CollectAncestors(ancestors);
  for (OdlClass* ancestor : ancestors) {
    initializers += ", " + ClassReference(shape, *ancestor) + "(db, oid)";
  }
  Fields fields{{"N", shape.name},
                {"M", Meta(meta_or(*shape.element, "RvClass"))},
                {"L", LanguageClassName(shape.fullName, "::")},
                {"ns", Namespace(shape)},
                {"initializers", initializers}};
  // Supplies $(CN) and the names of the meta-schema, such as $(RvClass) and $(RvObject), that the
  // templates use; it has to run before the first expansion.
  AddScopedNames(shape, fields);
  out.h += expand(kClassMembersH, fields);
  out.hpp += expand(kClassMembersHpp, fields);
  out.cpp += expand(kClassMembersCpp, fields);
}

bool CXXGenerator::AttributeMembers(const ClassShape& shape, const AttributeShape& attribute,
                                    Texts& out) {
  // The check comes before anything is appended, so a refused name leaves `out` as it was.
  if (!CheckIdentifier(attribute.name)) return false;
  const CxxValueType type = cxx_type(attribute.type);
  // An attribute `age` gives the static ageCID and the methods getAgeAttribute, getAge, setAge and
  // removeAge. The name in $(A) goes unchanged to the loader and the documentation, while $(a) and
  // $(U) serve to build identifiers.
  Fields fields{{"C", shape.name},
                {"A", attribute.name},
                {"a", LowerFirst(attribute.name)},
                {"U", UpperFirst(attribute.name)},
                {"MA", Meta(meta_or(*attribute.element, "RvAttribute"))},
                {"T", type.value},
                {"P", type.parameter},
                {"E", type.element},
                {"S", type.suffix},
                {"K", odl_type_constant(attribute.type.kind, attribute.type.single)}};
  AddScopedNames(shape, fields);
  out.cpp += expand(kAttributeCpp, fields);
  out.hpp += expand(kAttributeHpp, fields);

  // The header text is gathered here and joins `out.h` at the end, whereas the definitions go
  // straight to `out.hpp` and `out.cpp`. A declaration below and its definition in the templates
  // above are separate texts, so a change to one signature has to be made in both.
  SourceText h;
  h.put(kAttributeH, fields);
  h.doc({"Gets the <code>$(A)</code> attribute descriptor.", kTechniqueLine1, kTechniqueLine2,
         "@param db the database containing the attribute",
         "@return the attribute descriptor object"},
        fields);
  h.put("    static $(MA) &get$(U)Attribute(const RvDatabase &db);\n\n", fields);
  h.doc({"Gets the <code>$(A)</code> attribute value.", "@return the value", "@see #set$(U)",
         "@see #remove$(U)"},
        fields);
  h.put("    $(T) get$(U)() const;\n\n", fields);
  h.doc({"Sets the <code>$(A)</code> attribute value.", "@param val the new value", "@see #get$(U)",
         "@see #remove$(U)"},
        fields);
  h.put("    void set$(U)($(P) val) const;\n\n", fields);
  h.doc({"Removes the current <code>$(A)</code> attribute value. ",
         "Falls back to the default value is there is one.  If the attribute",
         "has no default value, it must be set to a new value before commit.", "@see #get$(U)",
         "@see #set$(U)"},
        fields);
  h.put("     void remove$(U)() const;\n\n", fields);
  // Declaration and definition are added under the same condition; one without the other would
  // break the stubs.
  if (attribute.nullable) {
    h.doc({"Check if value is NULL (!= <code>isDefaultValue</code>).", "@see #get$(U)",
           "@see #set$(U)"},
          fields);
    h.put("     bool is$(U)Null() const;\n\n", fields);
    out.hpp += expand(kNullTestHpp, fields);
  }
  if (cxx_has_element_accessors(attribute.type)) {
    h.doc({"Gets the <code>$(A)</code> attribute list size.",
           "@return the number of elements in the list"},
          fields);
    h.put("    unsigned int get$(U)Size() const;\n\n", fields);
    h.doc({"Reads <code>$(A)</code> attribute value elements into a portion of an array.",
           "@param value destination buffer", "@param len the maximum number of elements to read",
           "@param offset offset at which to start storing elements",
           "@return the number of elements read"},
          fields);
    // The default argument appears in the declaration alone, since C++ does not allow it to be
    // repeated in the definition in Stem.hpp.
    h.put(
        "    unsigned int get$(U)Elements($(E) *value, unsigned int len, unsigned int "
        "offset=RV_CURRENT_OFFSET) const;\n\n",
        fields);
    h.doc({"Writes a portion of an array of elements to the <code>$(A)</code> attribute value.",
           "@param value an array of elements", "@param len number of characters to write",
           "@param offset offset from which to start writing characters",
           "@param discardAfter truncate the remaining part of the attribute"},
          fields);
    h.put(
        "    void set$(U)Elements($(E) *value, unsigned int len, unsigned int "
        "offset=RV_CURRENT_OFFSET, bool discardAfter=RV_FALSE) const;\n\n",
        fields);
    out.hpp += expand(kElementsHpp, fields);
  }
  // The same field set is reused: a round overwrites the names of the dictionary and leaves those
  // of the attribute and class, which the texts below need too. A dictionary with the simple name
  // PersonName gives personNameDictionaryCID, getPersonNameDictionary, lookupPersonName and
  // personNameIterator.
  for (OdlElt* dictionary : attribute.dictionaries) {
    const std::string q = odl_simple_name(*dictionary);
    fields.set("Q", q)
        .set("q", LowerFirst(q))
        .set("Qu", UpperFirst(q))
        .set("MD", Meta(meta_or(*dictionary, "RvEntryPointDictionary")))
        .set("LD", LanguageClassName(odl_full_name(*dictionary), "::"));
    h.put(kDictionaryH, fields);
    h.doc({"Gets the <code>$(Q)</code> entry point dictionary descriptor.", kTechniqueLine1,
           kTechniqueLine2, "@param db the database containing the dictionary",
           "@return the entry point dictionary descriptor object"},
          fields);
    h.put("    static $(MD) &get$(Qu)Dictionary(const RvDatabase &db);\n\n", fields);
    h.doc({"Finds the <code>$(C)</code> object where <code>$(A)</code> matches this value.",
           "@param db a database", "@param value the search string",
           "@return the matching <code>$(C)</code> or null if none was found",
           "@throws RvException if more than one match found"},
          fields);
    h.put("    static $(C) *lookup$(Qu)(const RvDatabase &db, const std::string &value);\n\n",
          fields);
    h.doc({"Creates an iterator on all <code>$(C)</code> objects where <code>$(A)</code> matches "
           "this value.",
           "Use this method to restrict the iterator to members of a subclass of this class,",
           "or to set a maximum number of objects.", "@param db a database",
           "@param value the search string",
           "@param filterClass a subclass; use null if you do not wish to restrict iterator to a "
           "subclass",
           "@param numObjPerBuffer maximum number of objects to include in the iterator",
           "@return an object iterator"},
          fields);
    // With the default null filter the caller gets objects without restriction to a subclass. As
    // above, the defaults stand here and not in kDictionaryHpp.
    h.put(
        "    static RvObjectIterator<$(C)> $(q)Iterator(const RvDatabase &db, const std::string "
        "&value, const $(RvClass) *filterClass=NULL, int numObjPerBuffer=RV_MAX_PREFETCHING);\n\n",
        fields);
    out.cpp += expand(kDictionaryCpp, fields);
    out.hpp += expand(kDictionaryHpp, fields);
  }
  // Added once the dictionaries are done, so the declarations of an attribute and of its
  // dictionaries stay together, with a blank line before the next member.
  out.h += h.take() + "\n";
  return true;
}

}  // namespace rv
