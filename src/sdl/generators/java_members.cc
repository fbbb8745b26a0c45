// The members of a Java stub's generated region.

#include <vector>

#include "sdl/generators/java_generator.h"
#include "sdl/generators/sql_methods.h"
#include "sdl/generators/template.h"
#include "sdl/model/elements.h"

namespace rv {
namespace {

// One Java spelling of an attribute's value. The type text becomes the return and parameter type
// of the generated accessors, and the suffix completes the names of the methods they call: with
// the suffix Integers, the getter calls getIntegers and the setter setIntegers. A suffix must
// therefore match both a get and a set method that the generated class can call.
struct JavaType {
  const char* type;
  const char* suffix;
  bool elements;  // read and written in pieces
};

// The two spellings of one value kind. A collection is not always the single type with brackets
// added: Image is byte[] in both columns, and only the suffix and the elements flag tell the two
// apart.
struct JavaTypeRow {
  JavaType single;
  JavaType collection;
};

// The row position is the numeric value of the type kind, since java_type indexes the table with
// it directly. Rows can't be sorted, dropped or merged, even where two look the same, as the two
// Timestamp rows do: removing one would give later kinds their neighbour's spelling. With 20 rows,
// kinds 0 to 19 are looked up here, and 20 or more fall to kJavaNamedType.
constexpr JavaTypeRow kJavaTypes[] = {
    {{"float", "Float", false}, {"float[]", "Floats", true}},
    {{"double", "Double", false}, {"double[]", "Doubles", true}},
    {{"int", "Integer", false}, {"int[]", "Integers", true}},
    {{"short", "Short", false}, {"short[]", "Shorts", true}},
    {{"char", "Char", false}, {"char[]", "Chars", false}},
    {{"String", "String", false}, {"String[]", "Strings", false}},
    {{"boolean", "Boolean", false}, {"boolean[]", "Booleans", false}},
    {{"byte", "Byte", false}, {"byte[]", "Bytes", true}},
    {{"void", "Value", false}, {"Object", "Value", false}},
    {{"java.util.GregorianCalendar", "Timestamp", false},
     {"java.util.GregorianCalendar[]", "Timestamps", false}},
    {{"java.util.GregorianCalendar", "Timestamp", false},
     {"java.util.GregorianCalendar[]", "Timestamps", false}},
    {{"java.util.GregorianCalendar", "Date", false},
     {"java.util.GregorianCalendar[]", "Dates", false}},
    {{"long", "Interval", false}, {"long[]", "Intervals", false}},
    {{"java.math.BigDecimal", "Numeric", false}, {"java.math.BigDecimal[]", "Numerics", false}},
    {{"long", "Long", false}, {"long[]", "Longs", false}},
    {{"String", "Text", false}, {"String[]", "Texts", false}},
    {{"byte[]", "Audio", true}, {"byte[]", "Audios", false}},
    {{"byte[]", "Image", true}, {"byte[]", "Images", false}},
    {{"byte[]", "Video", true}, {"byte[]", "Videos", false}},
    {{"Object", "Value", false}, {"Object", "Object", false}},
};
// Used for kinds past the end of the table and for attributes with no kind. Both columns are
// equal, so a collection of such values is still declared as Object and goes through getValue and
// setValue.
constexpr JavaTypeRow kJavaNamedType = {{"Object", "Value", false}, {"Object", "Value", false}};

JavaType java_type(const ValueType& type) {
  // An attribute without a type descriptor holds any value.
  if (!type.kind) return kJavaNamedType.single;
  const JavaTypeRow& row =
      *type.kind < std::size(kJavaTypes) ? kJavaTypes[*type.kind] : kJavaNamedType;
  // Kind 2 with single set gives int and Integer; without it, int[] and Integers, and the flag
  // that adds the element accessors.
  return type.single ? row.single : row.collection;
}

}  // namespace

// Writes the members that the rest of the stub builds on, above all CID and the class descriptor
// getter named by G. The attribute and relationship members use CID in their own static
// initializers, and Java rejects the simple name of a static field in an initializer that stands
// before its declaration. This text therefore has to precede the output of WriteJavaAccessMethods
// in the class body.
void JavaGenerator::WriteJavaClassMethods(const ClassShape& shape, SourceText& out) {
  const Fields f{{"B", shape.name},
                 {"G", ClassDescriptorGetterName(*shape.element)},
                 {"D", JavaDescriptorType(*shape.element, "RvClass")},
                 {"L", LanguageClassName(shape.fullName, ".")},
                 {"I", std::string(kJavaIteratorType)}};
  out.raw("    /*\n     * Class variables and methods\n     */\n\n");
  out.put(
      "    /** Class <code>$(B)</code> cache ID */\n"
      "    private static int CID = com.ravonel.RvDatabase.allocCID(new "
      "com.ravonel.reflect.RvClass.Loader(\"$(L)\"));\n\n",
      f);
  out.doc({"Gets the <code>$(B)</code> class descriptor.", kTechniqueLine1, kTechniqueLine2,
           "@param db a database", "@return a class descriptor"},
          f);
  out.put(R"~(    public static $(D) $(G)(com.ravonel.RvDatabase db) {
        return ($(D))db.getCachedObject(CID);
    }

)~",
          f);
  out.doc({"Factory constructor. This constructor is called by <code>RvObjectFactory</code>.",
           "It is public for technical reasons but is not intended to be called",
           "directly by user methods.", "@param db a database",
           "@param rvOid an existing object ID in the database"},
          f);
  out.put(R"~(    public $(B)(com.ravonel.RvDatabase db, int rvOid)  {
        super(db, rvOid);
    }

)~",
          f);
  out.doc(
      {"Cascaded constructor, used by subclasses to create a new object in the database.",
       "It is protected for technical reasons but is not intended to be called",
       "directly by user methods.", "@param rvCls a class descriptor (the class to instantiate)"},
      f);
  out.put(R"~(    protected $(B)(com.ravonel.reflect.RvClass rvCls)  {
        super(rvCls);
    }

)~",
          f);
  // Two passes share one set of templates. The empty string selects instanceIterator and
  // getInstanceNumber, which take in subclasses; "own" selects ownInstanceIterator and
  // getOwnInstanceNumber. Only the first character is tested, so the word itself never reaches the
  // output.
  for (const char* own : {"", "own"}) {
    const bool all = *own == '\0';
    Fields g = f;
    g.set("what", all ? "instanceIterator" : "ownInstanceIterator")
        .set("count", all ? "getInstanceNumber" : "getOwnInstanceNumber");
    const std::string_view first =
        all ? "Opens an iterator on all instances of this class (and its subclasses)."
            : "Opens an iterator on all own instances of this class (excluding subclasses).";
    out.doc({first, "@param <E> a RvObject class", "@param db a database",
             "@return an object iterator"},
            g);
    out.put(R"~(    $(I) $(what)(com.ravonel.RvDatabase db) {
        return $(G)(db).<E>$(what)($(B).class);
    }

)~",
            g);
    out.doc({first, "@param <E> a RvObject class", "@param db a database",
             "@param numObjPerBuffer maximum number of objects to fetch from the server at a time",
             "@return an object iterator"},
            g);
    out.put(R"~(    $(I) $(what)(com.ravonel.RvDatabase db, int numObjPerBuffer) {
        return $(G)(db).<E>$(what)(numObjPerBuffer, $(B).class);
    }

)~",
            g);
    out.doc({all ? "Counts the number of instances of this class (and its subclasses)."
                 : "Counts the number of own instances of this class (excluding subclasses).",
             "@param db a database", "@return total number of instances"},
            g);
    out.put(R"~(    public static long $(count)(com.ravonel.RvDatabase db) {
        return $(G)(db).$(count)();
    }

)~",
            g);
  }
}

// Passes the Java writers to WriteAccessMembers and returns its result unchanged. The lambdas hold
// shape and out by reference, so they are valid only while this call runs and must not be stored.
bool JavaGenerator::WriteJavaAccessMethods(const ClassShape& shape, SourceText& out) {
  const auto group = [&](const char* title) {
    out.raw(sts_format("    /*\n     * %s\n     */\n\n", title));
  };
  return WriteAccessMembers(
      shape,
      {group,
       [&](const AttributeShape& attribute) { return WriteJavaAttribute(shape, attribute, out); },
       [&](const RelationshipShape& relationship) {
         return WriteJavaRelationship(shape, relationship, out);
       },
       [&](const IndexShape& index) { return WriteJavaIndex(shape, index, out); }},
      [&](const OdlRvMethod& method) { return WriteJavaSqlMethod(shape, method, out); });
}

// Writes a cache ID and a descriptor getter first, then value accessors that reach the attribute
// through that getter, with getRvDatabase() as its argument. The attribute name is checked before
// any text is written.
bool JavaGenerator::WriteJavaAttribute(const ClassShape& shape, const AttributeShape& attribute,
                                       SourceText& out) {
  if (!AcceptName(attribute.name)) return false;
  const JavaType type = java_type(attribute.type);
  // N keeps the schema's spelling for the loader and the docs, while a and A change the first
  // letter to form Java names. An attribute Title gives the field titleCID, the methods getTitle
  // and getTitleAttribute, and the loader argument "Title".
  const Fields f{{"N", attribute.name},
                 {"a", LowerFirst(attribute.name)},
                 {"A", UpperFirst(attribute.name)},
                 {"D", JavaDescriptorType(*attribute.element, "RvAttribute")},
                 {"T", type.type},
                 {"S", type.suffix}};
  out.put(R"~(    /* Attribute '$(N)' */

    /** Attribute <code>$(N)</code> cache ID */
    private static int $(a)CID = com.ravonel.RvDatabase.allocCID(new com.ravonel.reflect.RvAttribute.Loader("$(N)",CID));

)~",
          f);
  out.doc({"Gets the <code>$(N)</code> attribute descriptor.", kTechniqueLine1, kTechniqueLine2,
           "@param db the database containing the attribute",
           "@return the attribute descriptor object"},
          f);
  out.put(R"~(    public static $(D) get$(A)Attribute(com.ravonel.RvDatabase db) {
        return ($(D))db.getCachedObject($(a)CID);
    }

)~",
          f);
  out.raw("\n");
  out.doc({"Gets the <code>$(N)</code> attribute value.", "@return the value", "@see #set$(A)",
           "@see #remove$(A)"},
          f);
  // T and S come from the same JavaType, which keeps the declared type and the called method in
  // step. For an int collection named sizes, getSizes returns int[] and calls
  // getIntegers(getSizesAttribute(getRvDatabase())).
  out.put(R"~(    public final $(T) get$(A)() {
        return get$(S)(get$(A)Attribute(getRvDatabase()));
    }

)~",
          f);
  out.doc({"Sets the <code>$(N)</code> attribute value.", "@param val the new value",
           "@see #get$(A)", "@see #remove$(A)"},
          f);
  out.put(R"~(    public final void set$(A)($(T) val) {
        set$(S)(get$(A)Attribute(getRvDatabase()), val);
    }

)~",
          f);
  out.doc({"Removes the current <code>$(N)</code> attribute value.",
           "Falls back to the default value is there is one.  If the attribute",
           "has no default value, it must be set to a new value before commit.", "@see #get$(A)",
           "@see #set$(A)"},
          f);
  // removeValue, isNull and isDefaultValue take the descriptor alone, so their templates need no
  // suffix and are the same for each value type.
  out.put(R"~(    public final void remove$(A)() {
        removeValue(get$(A)Attribute(getRvDatabase()));
    }

)~",
          f);
  if (attribute.nullable) {
    out.doc({"Check if nullable attribute value is set to RV_NULL.", "@return true if null value",
             "@see #get$(A)", "@see #set$(A)"},
            f);
    out.put(R"~(    public final boolean is$(A)Null() {
        return isNull(get$(A)Attribute(getRvDatabase()));
    }

)~",
            f);
  }
  out.doc({"Check if attribute value is set to its default value.", "@return true if default value",
           "@see #get$(A)", "@see #set$(A)"},
          f);
  out.put(R"~(    public final boolean is$(A)DefaultValue() {
        return isDefaultValue(get$(A)Attribute(getRvDatabase()));
    }

)~",
          f);
  if (type.elements) WriteJavaElementAccessors(f, out);
  for (const OdlElt* dictionary : attribute.dictionaries) {
    // Dictionary names become method names too, so they pass the same check. It runs after the
    // attribute's own members are in out, so a false result does not mean that out is unchanged:
    // the text written so far stays there.
    if (!AcceptName(odl_simple_name(*dictionary))) return false;
    WriteJavaEntryPoint(shape, attribute, *dictionary, out);
  }
  out.raw("\n");
  return true;
}

// Relies on the fields N, A, T and S that WriteJavaAttribute filled in, with T an array type in
// each table entry that has the elements flag. The size and the offset are long while len is int,
// so a value too long for one Java array can still be handled in portions.
void JavaGenerator::WriteJavaElementAccessors(const Fields& f, SourceText& out) {
  out.doc({"Gets the <code>$(N)</code> attribute list size.",
           "@return the number of elements in the list", "@see #set$(A)Elements",
           "@see #get$(A)Elements"},
          f);
  out.put(R"~(    public final long get$(A)Size() {
        return getListSize(get$(A)Attribute(getRvDatabase()));
    }

)~",
          f);
  out.doc(
      {"Reads <code>$(N)</code> attribute value elements into a portion of an array.",
       "@param value destination buffer", "@param offset offset at which to start storing elements",
       "@param len the maximum number of elements to read", "@return the number of elements read",
       "@see #set$(A)Elements", "@see #get$(A)Size"},
      f);
  // The public method takes offset before len, but the call in its body passes len before offset.
  // The setter makes the same exchange, with discardAfter last, so keep both orders when editing
  // either template.
  out.put(R"~(    public final int get$(A)Elements($(T) value, long offset, int len) {
        return get$(S)Elements(get$(A)Attribute(getRvDatabase()), value, len, offset);
    }

)~",
          f);
  out.doc({"Writes a portion of an array of elements to the <code>$(N)</code> attribute value.",
           "@param value an array of elements",
           "@param offset offset from which to start writing characters",
           "@param len number of characters to write",
           "@param discardAfter truncate the remaining part of the attribute",
           "@see #get$(A)Elements", "@see #get$(A)Size"},
          f);
  out.put(
      R"~(    public final void set$(A)Elements($(T) value, long offset, int len, boolean discardAfter) {
        set$(S)Elements(get$(A)Attribute(getRvDatabase()), value, len, offset, discardAfter);
    }

)~",
      f);
}

// Member names come from the dictionary and not from the attribute, since one attribute may have
// several dictionaries. A dictionary ByTitle gives byTitleDictionaryCID, getByTitleDictionary,
// lookupByTitle and byTitleIterator. The search value is a String whatever the attribute's own
// type is.
void JavaGenerator::WriteJavaEntryPoint(const ClassShape& shape, const AttributeShape& attribute,
                                        const OdlElt& dictionary, SourceText& out) {
  const std::string e = odl_simple_name(dictionary);
  const Fields f{{"E", e},
                 {"e", LowerFirst(e)},
                 {"U", UpperFirst(e)},
                 {"P", JavaDescriptorType(dictionary, "RvEntryPointDictionary")},
                 {"K", LanguageClassName(odl_full_name(dictionary), ".")},
                 {"B", shape.name},
                 {"G", ClassDescriptorGetterName(*shape.element)},
                 {"N", attribute.name},
                 {"I", std::string(kJavaIteratorType)}};
  // The loader takes the dictionary's full name and not CID, so unlike the attribute's loader it
  // does not depend on the class cache ID.
  out.put(R"~(    /* EntryPoint '$(E)' of attribute '$(N)' */

    /** EntryPointDictionary <code>$(E)</code> cache ID */
    private static int $(e)DictionaryCID = com.ravonel.RvDatabase.allocCID(new com.ravonel.reflect.RvEntryPointDictionary.Loader("$(K)"));

)~",
          f);
  out.doc({"Gets the <code>$(E)</code> entry point dictionary descriptor.", kTechniqueLine1,
           kTechniqueLine2, "@param db the database containing the dictionary",
           "@return the entry point dictionary descriptor object"},
          f);
  out.put(R"~(    public static $(P) get$(U)Dictionary(com.ravonel.RvDatabase db) {
        return ($(P))db.getCachedObject($(e)DictionaryCID);
    }

)~",
          f);
  out.doc({"Finds the <code>$(B)</code> object where <code>$(N)</code> matches this value.",
           "@param db a database", "@param value the search string",
           "@return the matching <code>$(B)</code> or <code>null</code> if none was found",
           "@throws RvException if more than one match found"},
          f);
  out.put(R"~(    public static $(B) lookup$(U)(com.ravonel.RvDatabase db, String value) {
        return ($(B))get$(U)Dictionary(db).lookup(value, $(G)(db));
    }

)~",
          f);
  const std::string_view first =
      "Creates an iterator on all <code>$(B)</code> objects where <code>$(N)</code> matches this "
      "value.";
  out.doc({first, "@param <E> a RvObject class", "@param db a database",
           "@param value the search string", "@return an object iterator"},
          f);
  out.put(R"~(    $(I) $(e)Iterator(com.ravonel.RvDatabase db, String value) {
        return get$(U)Dictionary(db).<E>iterator(value, $(G)(db), $(B).class);
    }

)~",
          f);
  out.doc(
      {first, "Use this method to restrict the iterator to members of a subclass of this class,",
       "or to set a maximum number of objects.", "@param <E> a RvObject class",
       "@param db a database", "@param value the search string",
       "@param filterClass a subclass; use <code>null</code> not to restrict iterator to a "
       "subclass",
       "@param numObjPerBuffer maximum number of objects to include in the iterator",
       "@return an object iterator"},
      f);
  // filterClass goes through as given, null included, in the place where the shorter overload
  // passes this class's own descriptor. The Java class argument stays B in both, so a filter does
  // not change the class handed to the iterator call.
  out.put(
      R"~(    $(I) $(e)Iterator(com.ravonel.RvDatabase db, String value, com.ravonel.reflect.RvClass filterClass, int numObjPerBuffer) {
        return get$(U)Dictionary(db).<E>iterator(value, filterClass, numObjPerBuffer, $(B).class);
    }

)~",
      f);
}

}  // namespace rv
