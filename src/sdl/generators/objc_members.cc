// The members of an Objective-C stub's generated region: each declared in the header and defined
// in the implementation.

#include <vector>

#include "sdl/generators/cxx_types.h"
#include "sdl/generators/objc_generator.h"
#include "sdl/generators/template.h"
#include "sdl/model/elements.h"

namespace rv {
namespace {

// One row of Objective-C type names for a value kind: single for one value, list for an attribute
// that holds several, and key for an index search parameter. The key comes with its parentheses,
// ready to paste into a selector. Numeric kinds have NSNumber* as their key because the generated
// index methods gather the keys in an NSArray, which holds only objects.
struct ObjcType {
  const char* single;
  const char* list;
  const char* key;
};

// The position of a row is the number of its kind, so the rows must stay in the order of the
// kinds. Rows that look alike, such as the three for NSDate*, can't be merged, since that would
// shift every row after them. Kind 2, for example, gives int, NSData* and (NSNumber*).
constexpr ObjcType kObjcTypes[] = {
    {"float", "NSData*", "(NSNumber*)"},
    {"double", "NSData*", "(NSNumber*)"},
    {"int", "NSData*", "(NSNumber*)"},
    {"short", "NSData*", "(NSNumber*)"},
    {"char", "NSData*", "(NSNumber*)"},
    {"NSString*", "NSArray*", "(NSString*)"},
    {"BOOL", "NSData*", "(NSNumber*)"},
    {"unsigned char", "NSData*", "(NSNumber*)"},
    {"void", "NSArray*", "(void)"},
    {"NSDate*", "NSArray*", "(NSDate*)"},
    {"NSDate*", "NSArray*", "(NSDate*)"},
    {"NSDate*", "NSArray*", "(NSDate*)"},
    {"NSTimeInterval", "NSData*", "(NSNumber*)"},
    {"NSDecimalNumber*", "NSArray*", "(NSDecimalNumber*)"},
    {"RvLong", "NSData*", "(NSNumber*)"},
    {"NSString*", "NSArray*", "(NSString*)"},
    {"NSData*", "NSData*", "(NSData*)"},
    {"NSData*", "NSData*", "(NSData*)"},
    {"NSData*", "NSData*", "(NSData*)"},
    {"NSObject*", "NSObject*", "(NSObject*)"},
};
constexpr ObjcType kObjcOtherType = {"void*", "void*", "(void*)"};

const ObjcType& objc_row(const ValueType& type) {
  // Presence is tested first because reading an empty optional is undefined. The table has 20
  // rows, so kinds 0 to 19 select one, while 20 and above share the void* row with a type that has
  // no kind.
  if (!type.kind || *type.kind >= std::size(kObjcTypes)) return kObjcOtherType;
  return kObjcTypes[*type.kind];
}

// The result is the type of both the getter's return value and the setter's parameter. For kind 5
// it is NSString* when the type is single and NSArray* when it is not.
const char* objc_value_type(const ValueType& type) {
  const ObjcType& row = objc_row(type);
  return type.single ? row.single : row.list;
}

// Single and list types share one key type, so type.single plays no part here. A kind beyond the
// table still goes through objc_row and gives "(void*)"; only a missing kind gives the spelling
// with a blank.
const char* objc_key_type(const ValueType& type) {
  return type.kind ? objc_row(type).key : "(void *)";
}

// Chooses the indent of the header comment, four blanks for kMember and none for kClass; the
// declaration below the comment is not indented in either case. It does not separate class methods
// from instance methods: the descriptor getters of attributes begin with "+" and still use
// kMember.
enum class Frame { kMember, kClass };

// A comment of the header: one line for each text, a bare one for an empty text.
std::string comment(const std::vector<std::string>& texts, const Fields& f, Frame frame) {
  const std::string indent = frame == Frame::kMember ? "    " : "";
  std::string text = indent + "/**\n";
  for (const std::string& line : texts) {
    // Each text goes through expand, so it may use the same $(...) fields as the declaration it
    // describes. An empty text gets no trailing blank after its star.
    text += line.empty() ? indent + " *\n" : indent + " * " + expand(line, f) + "\n";
  }
  return text + indent + " */\n";
}

// A member: its comment and declaration into the header, and into the implementation the
// declaration without its ";", the opening brace, the body and the closing one.
void member(ObjectiveCGenerator::Texts& out, const std::vector<std::string>& texts,
            std::string_view declaration, std::string_view body, const Fields& f,
            Frame frame = Frame::kMember, std::string_view close = "}\n\n",
            std::string_view open = "{\n") {
  // The declaration is expanded once and serves both files, which keeps their selectors identical.
  // The implementation takes the part before the first ";", so a declaration must end in one and
  // hold none earlier. "- (void)clear$(Q);\n\n" with Q as Owner goes whole into the header and
  // becomes "- (void)clearOwner{" in the implementation, followed by the body and the closing
  // text.
  const std::string declared = expand(declaration, f);
  out.h += comment(texts, f, frame) + declared;
  out.m += declared.substr(0, declared.find(';')) + std::string(open) + expand(body, f) +
           std::string(close);
}

// Puts the separator between items only, so a list grown from an empty string has none in front.
// IndexMembers builds its parameter and argument lists this way, one criterion at a time.
std::string listed(const std::string& list, const char* separator, const std::string& item) {
  return list + (list.empty() ? "" : separator) + item;
}

}  // namespace

void ObjectiveCGenerator::ClassMembers(const ClassShape& shape, Texts& out) {
  // F is the name the generated code hands to the class loader at run time, built from the full
  // schema name with "." between its parts. N is the name of the Objective-C class itself and
  // stands in the receivers and variable names.
  const Fields f{{"N", shape.name}, {"F", LanguageClassName(shape.fullName, ".")}};
  // The ID method is written out directly because its header comment fits on one line, while
  // comment() always puts the opening on a line of its own.
  out.h += expand(
      "/*\n * Class variables and methods\n */\n\n"
      "/** Class <code>$(N)</code> cache ID */\n+ (unsigned int)clsCID;\n\n",
      f);
  // The generated method allocates the ID on its first call and returns the stored one afterwards;
  // 0 means not allocated yet. This text only uses the variable _$(N)_clsCID, so its declaration
  // has to reach the implementation file separately and under exactly this name.
  out.m += expand(R"~(+ (unsigned int)clsCID {
  if (_$(N)_clsCID == 0) {
    _$(N)_clsCID = [RvDatabase allocCID:[[RvClassLoader alloc] initWithName:@"$(F)"]];
  }
  return _$(N)_clsCID;
}
)~",
                  f);
  // The class methods below and the lookups of dictionaries and indexes all obtain the descriptor
  // through this generated getClass:, so its selector can't change without theirs. It passes the
  // ID from clsCID to the database given by the caller, and thus one ID serves whichever database
  // is passed in.
  member(out,
         {"Gets the <code>$(N)</code> class descriptor.", std::string(kTechniqueLine1),
          std::string(kTechniqueLine2), "@param db a database", "@return a class descriptor"},
         "+ (RvClass *)getClass:(RvDatabase *)db;\n\n",
         "  return (RvClass *)[db getSchemaObject:[$(N) clsCID]];\n", f, Frame::kClass, "}\n\n",
         " {\n");
  member(out,
         {"Opens an enumerator on all instances of this class (and its subclasses).",
          "@param db a database", "@return a object enumerator"},
         "+ (RvObjectEnumerator*)instanceEnumerator:(RvDatabase *)db;\n\n",
         "  return [(RvClass *)[$(N) getClass:db] instanceEnumerator];\n", f, Frame::kClass);
  member(out,
         {"Counts the number of instances of this class (and its subclasses).",
          "@param db a database", "@return total number of instances"},
         "+ (unsigned int)instanceNumber:(RvDatabase *)db;\n\n",
         "  return [(RvClass *)[$(N) getClass:db] getInstanceNumber];\n", f, Frame::kClass);
  // The own variants differ from the two methods before them only in the message sent to the
  // descriptor, and that message is what leaves the subclasses out.
  member(out,
         {"Opens an enumerator on all instances of this class (excluding subclasses).",
          "@param db a database", "@return a object enumerator"},
         "+ (RvObjectEnumerator*)ownInstanceEnumerator:(RvDatabase *)db;\n\n",
         "  return [(RvClass *)[$(N) getClass:db] ownInstanceEnumerator];\n", f, Frame::kClass);
  member(out,
         {"Counts the number of own instances of this class (excluding subclasses).",
          "@param db a database", "@return total number of own instances"},
         "+ (unsigned int)ownInstanceNumber:(RvDatabase *)db;\n\n",
         "  return [(RvClass *)[$(N) getClass:db] getOwnInstanceNumber];\n", f, Frame::kClass);
}

bool ObjectiveCGenerator::AttributeMembers(const ClassShape& shape, const AttributeShape& attribute,
                                           Texts& out) {
  // The name is checked before the first append, so a refused attribute leaves both texts as they
  // were. The false result tells the caller that the region can't be completed.
  if (!CheckIdentifier(attribute.name)) return false;
  // The fields give one name in three forms: A as the schema spells it, for comments and the
  // loader; a for getters and IDs; U after a prefix such as set or remove. X completes the
  // inherited accessor, so a type without a kind calls getValue: and setValue:. K is List for
  // everything but kOdlText, including a missing kind, since an empty optional equals no value. D
  // falls back to RvAttribute when the schema names no descriptor class.
  const Fields f{{"N", shape.name},
                 {"A", attribute.name},
                 {"a", LowerFirst(attribute.name)},
                 {"U", UpperFirst(attribute.name)},
                 {"T", objc_value_type(attribute.type)},
                 {"X", attribute.type.kind ? cxx_type(attribute.type).suffix : "Value"},
                 {"D", attribute.element->rvClass.value_or("RvAttribute")},
                 {"K", attribute.type.kind == kOdlText ? "Text" : "List"},
                 {"R", odl_type_constant(attribute.type.kind, attribute.type.single)}};
  out.h += expand(
      "/* Attribute '$(A)' */\n\n"
      "    /** Attribute <code>$(A)</code> cache ID */\n+ (unsigned int)$(a)CID;\n\n",
      f);
  // Unlike a class, an attribute is loaded by its plain name together with the ID of its class.
  // The argument [$(N) clsCID] is evaluated first, so asking for an attribute ID also allocates
  // the class ID if that has not happened yet.
  out.m += expand(R"~(+ (unsigned int)$(a)CID {
  if (_$(N)_$(a)CID == 0) {
    _$(N)_$(a)CID = [RvDatabase allocCID:[[RvAttributeLoader alloc] initWithName:@"$(A)" :[$(N) clsCID]]];
  }
  return _$(N)_$(a)CID;
}

)~",
                  f);
  // The instance methods that follow reach their attribute through this class method, each passing
  // the database of the object it is called on. Its name must therefore stay in step with all
  // their bodies.
  member(out,
         {"Gets the <code>$(A)</code> attribute descriptor.", std::string(kTechniqueLine1),
          std::string(kTechniqueLine2), "@param db the database containing the attribute",
          "@return the attribute descriptor object"},
         "+ ($(D) *)get$(U)Attribute: (RvDatabase *)db;\n\n",
         "    return ($(D)*)[db getSchemaObject:[$(N) $(a)CID]];\n", f);
  member(out,
         {"Gets the <code>$(A)</code> attribute value.", "@return the value", "",
          "@see #set$(U):", "@see #remove$(U)"},
         "- ($(T))$(a);\n\n",
         "    return [self get$(X):[$(N) get$(U)Attribute:[self getRvDatabase]]];\n", f);
  member(out,
         {"Sets the <code>$(A)</code> attribute value.", "@param val the new value", "",
          "@see #$(a)", "@see #remove$(U)"},
         "- (void)set$(U):($(T))val;\n\n",
         "    [self set$(X):[$(N) get$(U)Attribute:[self getRvDatabase]] :val];\n", f);
  member(out,
         {"Removes the current <code>$(A)</code> attribute value. ",
          "Falls back to the default value is there is one.  If the attribute",
          "has no default value, it must be set to a new value before commit.", "", "@see #$(a)",
          "@see #set$(U):"},
         "- (void)remove$(U);\n\n",
         "    [self removeValue:[$(N) get$(U)Attribute:[self getRvDatabase]]];\n", f);
  // The null test is generated for nullable attributes only, whereas the default value test after
  // it is generated for each attribute.
  if (attribute.nullable) {
    member(out,
           {"Check if nullable attribute value is set to RV_NULL.", "", "@see #$(a)",
            "@see #set$(U):"},
           "- (BOOL)is$(U)Null;\n\n",
           "    return [self isNull:[$(N) get$(U)Attribute:[self getRvDatabase]]];\n", f);
  }
  member(
      out,
      {"Check if attribute value is set to its default value.", "", "@see #$(a)", "@see #set$(U):"},
      "- (BOOL)is$(U)DefaultValue;\n\n",
      "    return [self isDefaultValue:[$(N) get$(U)Attribute:[self getRvDatabase]]];\n", f);
  // The C++ predicate decides here too, so both languages offer element access for the same types.
  // The three methods go together: their comments refer to one another.
  if (cxx_has_element_accessors(attribute.type)) {
    member(out,
           {"Gets the <code>$(A)</code> attribute list size.",
            "@return the number of elements in the list", "",
            "@see #set$(U)Elements::::", "@see #$(a)Elements:::"},
           "- (unsigned int)$(a)Size;\n\n",
           "    return [self getListSize:[$(N) get$(U)Attribute:[self getRvDatabase]]];\n", f);
    // K picks getTextElements or getListElements, and R passes the constant of the element type
    // along. The buffer parameter has the getter's type T, so its form follows objc_value_type as
    // well.
    member(
        out,
        {"Reads <code>$(A)</code> attribute value elements into a portion of an array.",
         "@param value destination buffer", "@param len the maximum number of elements to read",
         "@param offset offset at which to start storing elements",
         "@return the number of elements read", "", "@see #set$(U)Elements::::", "@see #$(a)Size"},
        "- (unsigned int)$(a)Elements:($(T))value :(unsigned int)len :(unsigned int)offset;\n\n",
        "    return [self get$(K)Elements:[$(N) get$(U)Attribute:[self getRvDatabase]] :$(R) "
        ":value :len :offset];\n",
        f);
    member(out,
           {"Writes a portion of an array of elements to the <code>$(A)</code> attribute value.",
            "@param value an array of elements", "@param len number of characters to write",
            "@param offset offset from which to start writing characters",
            "@param discardAfter truncate the remaining part of the attribute", "",
            "@see #$(a)Elements::::", "@see #$(a)Size"},
           "- (void)set$(U)Elements:($(T))value :(unsigned int)len :(unsigned int)offset "
           ":(BOOL)discardAfter;\n\n",
           "    [self set$(K)Elements:[$(N) get$(U)Attribute:[self getRvDatabase]] :$(R) :value "
           ":len :offset :discardAfter];\n",
           f);
  }
  // An attribute may have several entry point dictionaries, and each adds its own ID, descriptor
  // getter, lookup and enumerator. They are appended before the blank line that closes the
  // attribute's block in the header.
  for (const OdlElt* dictionary : attribute.dictionaries) {
    EntryPointMembers(shape, attribute, *dictionary, out);
  }
  out.h += "\n";
  return true;
}

void ObjectiveCGenerator::EntryPointMembers(const ClassShape& shape,
                                            const AttributeShape& attribute,
                                            const OdlElt& dictionary, Texts& out) {
  const std::string e = odl_simple_name(dictionary);
  // The simple name e forms the method names, while F, the full name joined with ".", is what the
  // loader receives. No class ID goes with it, in contrast to an attribute, so the name has to
  // identify the dictionary by itself.
  const Fields f{{"N", shape.name},
                 {"A", attribute.name},
                 {"E", e},
                 {"e", LowerFirst(e)},
                 {"V", UpperFirst(e)},
                 {"G", dictionary.rvClass.value_or("RvEntryPointDictionary")},
                 {"F", LanguageClassName(odl_full_name(dictionary), ".")}};
  out.h += expand(
      "/* EntryPoint '$(E)' of attribute '$(A)' */\n\n"
      "    /** EntryPointDictionary <code>$(E)</code> cache ID */\n"
      "+ (unsigned int)$(e)DictionaryCID;\n\n",
      f);
  // The word Dictionary in the method and variable names keeps them apart from the attribute's
  // own. An attribute and a dictionary both called name give nameCID and nameDictionaryCID.
  out.m += expand(R"~(+ (unsigned int)$(e)DictionaryCID {
  if (_$(N)_$(e)DictionaryCID == 0) {
    _$(N)_$(e)DictionaryCID = [RvDatabase allocCID:[[RvEntryPointDictionaryLoader alloc] initWithName:@"$(F)"]];
  }
  return _$(N)_$(e)DictionaryCID;
}

)~",
                  f);
  member(out,
         {"Gets the <code>$(E)</code> entry point dictionary descriptor.",
          std::string(kTechniqueLine1), std::string(kTechniqueLine2),
          "@param db the database containing the dictionary",
          "@return the entry point dictionary descriptor object"},
         "+ ($(G) *)get$(V)Dictionary:(RvDatabase *)db;\n\n",
         "    return ($(G) *)[db getSchemaObject:[$(N) $(e)DictionaryCID]];\n", f);
  // The search is made with the descriptor of the stub's own class, which is why the result can be
  // cast to $(N).
  member(out,
         {"Finds the <code>$(N)</code> object where <code>$(A)</code> matches this value.",
          "@param db a database", "@param value the search string",
          "@return the matching <code>$(N)</code> or null if none was found",
          "@throws RvException if more than one match found"},
         "+ ($(N) *)lookup$(V):(RvDatabase *)db :(NSString *)value;\n\n",
         "    return ($(N) *)[[$(N) get$(V)Dictionary:db] lookup:value :[$(N) getClass:db]];\n", f);
  // Here the caller supplies the class filter and the buffer size, and both are passed on as
  // given; the stub's own class is not put in, as it is for the lookup.
  member(out,
         {"Creates an iterator on all <code>$(N)</code> objects where <code>$(A)</code> matches "
          "this value.",
          "Use this method to restrict the iterator to members of a subclass of this class,",
          "or to set a maximum number of objects.", "@param db a database",
          "@param value the search string",
          "@param filterClass a subclass; use null if you do not wish to restrict iterator to a "
          "subclass",
          "@param numObjPerBuffer maximum number of objects to include in the iterator",
          "@return an object iterator"},
         "+ (RvObjectEnumerator *)$(e)Enumerator:(RvDatabase *)db :(NSString *)value :(RvClass "
         "*)filterClass :(int)numObjPerBuffer;\n\n",
         "    return [[$(N) get$(V)Dictionary:db] enumerator:value :filterClass "
         ":numObjPerBuffer];\n",
         f);
}

bool ObjectiveCGenerator::RelationshipMembers(const ClassShape& shape,
                                              const RelationshipShape& relationship, Texts& out) {
  // As with attributes, a refused name returns before anything is appended to either text.
  if (!CheckIdentifier(relationship.name)) return false;
  // S types the methods that handle one successor and becomes RvObject when the schema gives no
  // successor class. Methods for several successors use RvObjectArray and do not depend on it.
  const Fields f{{"N", shape.name},
                 {"R", relationship.name},
                 {"r", LowerFirst(relationship.name)},
                 {"Q", UpperFirst(relationship.name)},
                 {"D", relationship.element->rvClass.value_or("RvRelationship")},
                 {"S", relationship.successor ? odl_simple_name(*relationship.successor)
                                              : std::string("RvObject")}};
  out.h += expand(
      "/* Relationship '$(R)' */\n\n"
      "    /** Relationship <code>$(R)</code> cache ID */\n+ (unsigned int)$(r)CID;\n\n",
      f);
  out.m += expand(R"~(+ (unsigned int)$(r)CID {
  if (_$(N)_$(r)CID == 0) {
    _$(N)_$(r)CID = [RvDatabase allocCID:[[RvRelationshipLoader alloc] initWithName:@"$(R)" :[$(N) clsCID]]];
  }
  return _$(N)_$(r)CID;
}

)~",
                  f);
  member(out,
         {"Gets the <code>$(R)</code> relationship descriptor.", std::string(kTechniqueLine1),
          std::string(kTechniqueLine2), "@param db a database",
          "@return a relationship descriptor object"},
         "+ ($(D) *)get$(Q)Relationship:(RvDatabase *)db;\n\n",
         "    return ($(D) *)[db getSchemaObject:[$(N) $(r)CID]];\n", f);
  // Both branches share these fields and rely on the get$(Q)Relationship: method just written,
  // which every body they generate calls.
  if (relationship.toOne) {
    ToOneMembers(relationship, f, out);
  } else {
    ToManyMembers(relationship, f, out);
  }
  // The clear method serves both cardinalities, so it is generated here once. Its condition must
  // match the one in ToOneMembers, whose getter comment refers to clear$(Q) under the same test.
  if (!relationship.readOnly) {
    member(out,
           {"Removes all <code>$(R)</code> successors.  When the minimum cardinality",
            "is 1, a new successor must be set before commit."},
           "- (void)clear$(Q);\n\n",
           "    [self clearSuccessors:[$(N) get$(Q)Relationship:[self getRvDatabase]]];\n", f);
  }
  out.h += "\n";
  return true;
}

void ObjectiveCGenerator::ToOneMembers(const RelationshipShape& relationship, const Fields& f,
                                       Texts& out) {
  std::vector<std::string> getter{"Gets the <code>$(R)</code> sucessor object.",
                                  "@return an object "};
  // The references are added only when the setter and the clear method are generated too, so that
  // the comment of a read-only getter names no method that does not exist.
  if (!relationship.readOnly)
    getter.insert(getter.end(), {"", "@see #set$(Q):", "@see #clear$(Q)"});
  member(
      out, getter, "- ($(S) *)$(r);\n\n",
      "    return ($(S) *)[self getSuccessor:[$(N) get$(Q)Relationship:[self getRvDatabase]]];\n",
      f);
  if (relationship.readOnly) return;
  member(out,
         {"Sets the <code>$(R)</code> successor object. It is not necessary to clear the",
          "relationship before setting a new successor.", "@param succ the new successor object",
          "", "@see #$(r)", "@see #clear$(Q)"},
         "- (void)set$(Q):($(S) *)succ;\n\n",
         "    [self setSuccessor:[$(N) get$(Q)Relationship:[self getRvDatabase]] :succ];\n", f);
}

void ObjectiveCGenerator::ToManyMembers(const RelationshipShape& relationship, const Fields& f,
                                        Texts& out) {
  const bool writable = !relationship.readOnly;
  // Takes the texts by value and returns them with the references to the writing methods appended,
  // or unchanged for a read-only relationship. The three readers below share it, so their comments
  // stay alike.
  const auto with_writers = [&](std::vector<std::string> texts) {
    if (writable) texts.insert(texts.end(), {"@see #set$(Q):", "@see #remove$(Q):"});
    return texts;
  };
  member(
      out,
      with_writers({"Gets the <code>$(R)</code> relationship's successors.",
                    "@return an array of objects", "", "@see #$(r)Size", "@see #$(r)Enumerator"}),
      "- (RvObjectArray *)$(r);\n\n",
      "    return [self getSuccessors: [$(N) get$(Q)Relationship: [self getRvDatabase]]];\n", f);
  member(
      out,
      with_writers({"Counts the <code>$(R)</code> relationship's successors.",
                    "@return the number of successors", "", "@see #$(r)", "@see #$(r)Enumerator"}),
      "- (unsigned int)$(r)Size;\n\n",
      "    return [self getSuccessorSize:[$(N) get$(Q)Relationship:[self getRvDatabase]]];\n", f);
  member(out,
         with_writers({"Opens an iterator on the <code>$(R)</code> relationship's successors.",
                       "@return an object iterator", "", "@see #$(r)", "@see #$(r)Size"}),
         "- (RvObjectEnumerator *)$(r)Enumerator;\n\n",
         "    return [self successorEnumerator:[$(N) get$(Q)Relationship:[self getRvDatabase]]];\n",
         f);
  // A read-only relationship ends with its three readers; everything below changes the successors.
  if (!writable) return;
  member(
      out,
      {"Sets the <code>$(R)</code> relationship's successors.", "@param succs an array of objects",
       "", "@see #$(r)", "@see #$(r)Size", "@see #$(r)Enumerator", "@see #remove$(Q):"},
      "- (void)set$(Q):(RvObjectArray*)succs;\n\n",
      "    [self setSuccessors:[$(N) get$(Q)Relationship:[self getRvDatabase]]:succs];\n", f);
  member(out,
         {"Inserts one object at the beginning of the existing <code>$(R)</code> successors "
          "list.",
          "@param succ the object to add", "", "@see #$(r)", "@see #$(r)Size",
          "@see #$(r)Enumerator", "@see #set$(Q):", "@see #remove$(Q):"},
         "- (void)prepend$(Q):($(S) *)succ;\n\n",
         "    [self prependSuccessor:[$(N) get$(Q)Relationship:[self getRvDatabase]] :succ];\n", f);
  // The closing text has one line feed instead of the default two, so the next method follows in
  // the implementation without a blank line between them.
  member(out,
         {"Adds one object to the end of the existing <code>$(R)</code> successors list.",
          "@param succ the object to add", "", "@see #$(r)",
          "@see #set$(Q):", "@see #remove$(Q):", "@see #$(r)Size", "@see #$(r)Enumerator"},
         "- (void)append$(Q):($(S)*)succ;\n\n",
         "    [self appendSuccessor:[$(N) get$(Q)Relationship:[self getRvDatabase]] :succ];\n", f,
         Frame::kMember, "}\n");
  // This comment opens on its first line.
  std::string several =
      comment({"@param succs an array of objects to add", "", "@see #$(r)",
               "@see #set$(Q):", "@see #remove$(Q):", "@see #$(r)Size", "@see #$(r)Enumerator"},
              f, Frame::kMember);
  several.replace(
      0, several.find('\n') + 1,
      expand("    /** Adds multiple objects to the end of the existing <code>$(R)</code> "
             "successors list.\n",
             f));
  // member() would build the usual comment, so this method is put together by hand. The signature
  // therefore appears twice, here and in the implementation text, and a change to one must be made
  // to the other.
  out.h += several + expand("- (void)appendNum$(Q):(RvObjectArray *)succs;\n\n", f);
  out.m += expand(
      "- (void)appendNum$(Q):(RvObjectArray *)succs{\n"
      "    [self addSuccessors:[$(N) get$(Q)Relationship:[self getRvDatabase]] :succs];\n}\n\n",
      f);
  // The Num suffix marks the method that takes an array; the one after it takes a single object.
  // Both names are needed, since Objective-C does not tell methods apart by parameter type.
  member(out,
         {"Removes objects from the <code>$(R)</code> successors list.",
          "@param succs an array of objects to remove", "", "@see #$(r)",
          "@see #set$(Q):", "@see #$(r)Size", "@see #$(r)Enumerator"},
         "- (void)removeNum$(Q):(RvObjectArray *)succs;\n\n",
         "   [self removeSuccessors:[$(N) get$(Q)Relationship:[self getRvDatabase]] :succs];\n", f);
  member(out,
         {"Removes one object from the <code>$(R)</code> successors list.",
          "@param succ the object to remove", "", "@see #$(r)", "@see #set$(Q):", "@see #$(r)Size",
          "@see #$(r)Enumerator"},
         "- (void)remove$(Q):($(S) *)succ;\n\n",
         "    [self removeSuccessor:[$(N) get$(Q)Relationship:[self getRvDatabase]] :succ];\n", f);
}

bool ObjectiveCGenerator::IndexMembers(const ClassShape& shape, const IndexShape& index,
                                       Texts& out) {
  if (!CheckIdentifier(index.name)) return false;
  std::string keys, vals, froms, tos, from_vals, to_vals, key_lines, from_lines, to_lines;
  // The order of the criteria fixes the order of the parameters and that of the values in the key
  // arrays, so all lists must grow in the same pass.
  for (const AttributeShape& criterion : index.criteria) {
    const std::string k = LowerFirst(criterion.name);
    const std::string kc = UpperFirst(criterion.name);
    const char* b = objc_key_type(criterion.type);
    // Take criteria name of kind 5 and age of kind 2. The keys become "(NSString*) name :
    // (NSNumber*) age", which follows the ":" that the template puts before $(KEYS). The separator
    // brings the colon of each further parameter, so the first item must not have one of its own.
    keys = listed(keys, " : ", sts_format("%s %s", b, k));
    vals = listed(vals, ", ", " " + k);
    froms = listed(froms, " :", sts_format("%s from%s", b, kc));
    tos = listed(tos, " :", sts_format("%s to%s", b, kc));
    from_vals = listed(from_vals, ", ", " from" + kc);
    to_vals = listed(to_vals, ", ", " to" + kc);
    // These are complete comment lines with indent and line feed. The templates therefore place
    // $(keyLines) and $(rangeLines) at the very start of a line, directly before the indent of the
    // next one.
    key_lines += sts_format("     * @param %s search parameter\n", k);
    from_lines += sts_format("     * @param from%s search parameter\n", kc);
    to_lines += sts_format("     * @param to%s search parameter\n", kc);
  }
  // The range lines list all "from" parameters and then all "to" parameters, the same order in
  // which the enumerator's selector takes $(FROMS) and $(TOS). F is the full name of the index,
  // which the loader gets without a class ID.
  const Fields f{{"N", shape.name},
                 {"I", index.name},
                 {"i", LowerFirst(index.name)},
                 {"J", UpperFirst(index.name)},
                 {"D", index.element->rvClass.value_or("RvIndex")},
                 {"F", LanguageClassName(odl_full_name(*index.element), ".")},
                 {"KEYS", keys},
                 {"VALS", vals},
                 {"FROMS", froms},
                 {"TOS", tos},
                 {"FROMVALS", from_vals},
                 {"TOVALS", to_vals},
                 {"keyLines", key_lines},
                 {"rangeLines", from_lines + to_lines}};
  out.h += expand(
      "/* Index '$(I)' */\n\n"
      "    /** Index <code>$(I)</code> cache ID */\n+ (unsigned int)$(i)IndexCID;\n",
      f);
  // The Index part of the name plays the same role as Dictionary does for entry points: an index
  // and an attribute of one name keep separate IDs.
  out.m += expand(R"~(+ (unsigned int)$(i)IndexCID {
  if (_$(N)_$(i)IndexCID == 0) {
    _$(N)_$(i)IndexCID = [RvDatabase allocCID:[[RvIndexLoader alloc] initWithName:@"$(F)"]];
  }
  return _$(N)_$(i)IndexCID;
}

)~",
                  f);
  member(
      out,
      {"Gets the <code>$(I)</code> index descriptor.", std::string(kTechniqueLine1),
       std::string(kTechniqueLine2), "@param db a database", "@return an index descriptor object"},
      "+ ($(D) *)get$(J)Index:(RvDatabase *)db;\n\n",
      "    return ($(D) *)[db getSchemaObject:[$(N) $(i)IndexCID]];\n", f);
  // The number of @param lines depends on the criteria, so these three declarations come from one
  // template and not from member(). Their selectors are repeated in the implementation template
  // below, and the two must agree word for word, or the class would declare methods that it does
  // not implement.
  out.h += expand(R"~(    /**
     * Finds one <code>$(N)</code> object in index <code>$(I)</code>.
     * @param db a database
$(keyLines)     * @return the matching <code>$(N)</code> object or null if none was found
     */
+ ($(N) *)lookup$(J):(RvDatabase *)db :$(KEYS);

    /**
     * Finds <code>$(N)</code> objects in index <code>$(I)</code>.
     * @param db a database
$(keyLines)     * @return the matching <code>$(N)</code> objects or  an empty array if none was found
     */
+ (RvObjectArray *)lookupObjects$(J):(RvDatabase *)db :$(KEYS);

    /**
     * Opens an iterator on index <code>$(I)</code> for class <code>$(N)</code>.
     * Each indexed attribute has a pair of "from" and "to" parameters which
     * define the search range for that attribute.  With strings, you may use
     * <code>null</code> to start "from" at the beginning or extend "to" to the end.
     * @param db a database
$(rangeLines)     * @param filterClass a subclass; use null not to restrict iterator to a subclass
     * @param direction RvIndex.DIRECT or RvIndex.REVERSE
     * @param numObjPerBuffer maximum number of objects to be retrieved in each request to server
     * @return an object iterator
     */
+ (RvObjectEnumerator *)$(i)Enumerator:(RvDatabase *)db :$(FROMS) :$(TOS) :(RvClass *)filterClass :(RvDirection)direction : (int)numObjPerBuffer;

)~",
                  f);
  // arrayWithObjects: takes a list that ends with nil, hence the nil written after the values.
  // Both lookups pass the stub's own class, and differ in asking for one object or an array of
  // them. The enumerator builds one array for each end of the range and hands on the caller's
  // filter class, direction and buffer size.
  out.m += expand(R"~(+ ($(N) *)lookup$(J):(RvDatabase *)db :$(KEYS){
    NSArray* vals = [NSArray arrayWithObjects: $(VALS), nil];
    return ($(N) *)[[$(N) get$(J)Index:db] lookupWithKeys:vals :[$(N) getClass:db]];
}

+ (RvObjectArray *)lookupObjects$(J):(RvDatabase *)db :$(KEYS){
    NSArray* vals = [NSArray arrayWithObjects: $(VALS), nil];
    return (RvObjectArray *)[[$(N) get$(J)Index:db] lookupObjectsWithKeys:vals :[$(N) getClass:db]];
}

+ (RvObjectEnumerator *)$(i)Enumerator:(RvDatabase *)db :$(FROMS) :$(TOS) :(RvClass *)filterClass :(RvDirection)direction : (int)numObjPerBuffer{
    NSArray* startVals = [NSArray arrayWithObjects: $(FROMVALS), nil];
    NSArray* endVals= [NSArray arrayWithObjects: $(TOVALS), nil];
    return [[$(N) get$(J)Index:db] enumeratorWithRangeKeys:startVals :endVals :filterClass :direction :numObjPerBuffer];
}

)~",
                  f);
  return true;
}

}  // namespace rv
