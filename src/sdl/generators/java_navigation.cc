// The relationship, index and SQL method members of the Java stubs.

#include "sdl/generators/java_generator.h"
#include "sdl/generators/sql_methods.h"
#include "sdl/generators/template.h"
#include "sdl/model/elements.h"

namespace rv {
namespace {

// The indent of the argument arrays on their lines of a generated SQL method call.
constexpr size_t kArgumentColumn = 40;

// How one index criterion is written in Java. The parameter text is the type in the method
// signature; before and after enclose the argument's name where it is placed in an Object array.
// For a float named weight they give new Float(weight).
struct JavaKey {
  const char* parameter;
  const char* before;
  const char* after;
};

// Picks the spelling by kind alone. A missing kind is read as kOdlAny, which is named in no case
// and so ends in the default, with Object and no wrapping, as does any other kind not listed.
JavaKey java_key(const ValueType& type) {
  switch (type.kind.value_or(kOdlAny)) {
    case kOdlFloat:
      return {"float", "new Float(", ")"};
    case kOdlDouble:
      return {"double", "new Double(", ")"};
    case kOdlInteger:
      return {"int", "new Integer(", ")"};
    case kOdlShort:
      return {"short", "new Short(", ")"};
    case kOdlChar:
      return {"char", "new Character(", ")"};
    // A String is already an object and goes through bare, so a null argument reaches the index
    // call as null. The generated iterator docs rely on this when they offer null for an open end
    // of a string range.
    case kOdlString:
      return {"String", "", ""};
    case kOdlBoolean:
      return {"boolean", "new Boolean(", ")"};
    case kOdlByte:
      return {"byte", "new Byte(", ")"};
    case kOdlTimestamp:
    case kOdlTime:
    case kOdlDate:
      return {"java.util.GregorianCalendar", "calendarToShortList(", ")"};
    case kOdlInterval:
    case kOdlLong:
      return {"long", "new Long(", ")"};
    // A numeric goes to the index as text. Because toString is called on the argument, it can't be
    // null, unlike a String.
    case kOdlNumeric:
      return {"java.math.BigDecimal", " ", ".toString()"};
    default:
      return {"Object", "", ""};
  }
}

}  // namespace

bool JavaGenerator::WriteJavaRelationship(const ClassShape&, const RelationshipShape& relationship,
                                          SourceText& out) {
  if (!AcceptName(relationship.name)) return false;
  // C is the successor type in the signatures and casts of the accessors. A relationship with no
  // successor class falls back to com.ravonel.reflect.RvObject, written in full so that it
  // resolves without an import.
  const Fields f{{"R", relationship.name},
                 {"r", LowerFirst(relationship.name)},
                 {"U", UpperFirst(relationship.name)},
                 {"P", JavaDescriptorType(*relationship.element, "RvRelationship")},
                 {"C", relationship.successor ? JavaClassName(*relationship.successor)
                                              : std::string("com.ravonel.reflect.RvObject")}};
  // The field follows the same name pattern as an attribute's cache ID, so an attribute and a
  // relationship of one class can't share a name. Indexes and dictionaries add a word of their
  // own, as in nameIndexCID.
  out.put(R"~(    /* Relationship '$(R)' */

    /** Relationship <code>$(R)</code> cache ID */
    private static int $(r)CID = com.ravonel.RvDatabase.allocCID(new com.ravonel.reflect.RvRelationship.Loader("$(R)",CID));

)~",
          f);
  out.doc({"Gets the <code>$(R)</code> relationship descriptor.", kTechniqueLine1, kTechniqueLine2,
           "@param db a database", "@return a relationship descriptor object"},
          f);
  out.put(R"~(    public static $(P) get$(U)Relationship(com.ravonel.RvDatabase db) {
        return ($(P))db.getCachedObject($(r)CID);
    }

)~",
          f);
  if (relationship.toOne) {
    WriteJavaToOneRelationship(relationship, f, out);
  } else {
    WriteJavaToManyRelationship(relationship, f, out);
  }
  // The clear method is shared by both cardinalities but exists only for writable relationships.
  // The to-one getter links to it in its docs under the same condition, so the two tests must stay
  // in step.
  if (!relationship.readOnly) {
    out.doc({"Removes all <code>$(R)</code> successors.  When the minimum cardinality",
             "is 1, a new successor must be set before commit."},
            f);
    out.put(R"~(    public final void clear$(U)() {
        clearSuccessors(get$(U)Relationship(getRvDatabase()));
    }

)~",
            f);
  }
  out.raw("\n");
  return true;
}

void JavaGenerator::WriteJavaToOneRelationship(const RelationshipShape& relationship,
                                               const Fields& f, SourceText& out) {
  std::vector<std::string> getter{"Gets the <code>$(R)</code> sucessor object.",
                                  "@return an object "};
  if (!relationship.readOnly) {
    getter.push_back("@see #set$(U)");
    getter.push_back("@see #clear$(U)");
  }
  out.doc(getter, f);
  out.put(R"~(    public final $(C) get$(U)() {
        return ($(C))getSuccessor(get$(U)Relationship(getRvDatabase()));
    }

)~",
          f);
  if (relationship.readOnly) return;
  out.doc({"Sets the <code>$(R)</code> successor object. It is not necessary to clear the",
           "relationship before setting a new successor.", "@param succ the new successor object",
           "@see #get$(U)", "@see #clear$(U)"},
          f);
  out.put(R"~(    public final void set$(U)($(C) succ) {
        setSuccessor(get$(U)Relationship(getRvDatabase()), succ);
    }

)~",
          f);
}

void JavaGenerator::WriteJavaToManyRelationship(const RelationshipShape& relationship,
                                                const Fields& f, SourceText& out) {
  const bool writable = !relationship.readOnly;
  // Takes the entries by value and returns them, with links to the set and remove methods added
  // only when those will be written; otherwise the generated docs would point at members that
  // don't exist. The docs of the writers list their links directly, since they are reached only
  // when writable.
  const auto with_writers = [&](std::vector<std::string> entries) {
    if (writable) {
      entries.push_back("@see #set$(U)");
      entries.push_back("@see #remove$(U)");
    }
    return entries;
  };
  out.doc(with_writers({"Gets the <code>$(R)</code> relationship's successors.",
                        "@return an array of objects", "@see #get$(U)Size", "@see #$(r)Iterator"}),
          f);
  // The Java class is passed along with the descriptor because the result is cast to an array of
  // C. Java checks the array's real component type in such a cast, so an array created as Object[]
  // would fail with ClassCastException even if each element were a C.
  out.put(R"~(    public final $(C)[] get$(U)() {
        return ($(C)[])getSuccessors(get$(U)Relationship(getRvDatabase()), $(C).class);
    }

)~",
          f);
  out.doc(with_writers({"Counts the <code>$(R)</code> relationship's successors.",
                        "@return the number of successors", "@see #get$(U)", "@see #$(r)Iterator"}),
          f);
  out.put(R"~(    public final int get$(U)Size() {
        return getSuccessorSize(get$(U)Relationship(getRvDatabase()));
    }

)~",
          f);
  out.doc(with_writers({"Opens an iterator on the <code>$(R)</code> relationship's successors.",
                        "@param <E> a RvObject class", "@return an object iterator",
                        "@see #get$(U)", "@see #get$(U)Size"}),
          f);
  out.put(
      R"~(    public final <E extends com.ravonel.reflect.RvObject> com.ravonel.RvObjectIterator<E> $(r)Iterator() {
        return this.<E>successorIterator(get$(U)Relationship(getRvDatabase()), $(C).class);
    }

)~",
      f);
  if (!writable) return;
  out.doc(
      {"Sets the <code>$(R)</code> relationship's successors.", "@param succs an array of objects",
       "@see #get$(U)", "@see #get$(U)Size", "@see #$(r)Iterator", "@see #remove$(U)"},
      f);
  out.put(R"~(    public final void set$(U)($(C)[] succs) {
        setSuccessors(get$(U)Relationship(getRvDatabase()), succs);
    }

)~",
          f);
  out.doc({"Inserts one object at the beginning of the existing <code>$(R)</code> successors list.",
           "@param succ the object to add", "@see #get$(U)", "@see #get$(U)Size",
           "@see #$(r)Iterator", "@see #set$(U)", "@see #remove$(U)"},
          f);
  out.put(R"~(    public final void prepend$(U)($(C) succ) {
        prependSuccessor(get$(U)Relationship(getRvDatabase()), succ);
    }

)~",
          f);
  out.doc({"Adds one object to the end of the existing <code>$(R)</code> successors list.",
           "@param succ the object to add", "@see #get$(U)", "@see #set$(U)", "@see #remove$(U)",
           "@see #get$(U)Size", "@see #$(r)Iterator"},
          f);
  // One template holds both overloads. The doc comment of the second is typed out inside it, so a
  // change to what doc() prints does not reach that comment. The single form calls appendSuccessor
  // and the array form addSuccessors, so they differ in more than the parameter.
  out.put(R"~(    public final void append$(U)($(C) succ) {
        appendSuccessor(get$(U)Relationship(getRvDatabase()), succ);
    }
    /** Adds multiple objects to the end of the existing <code>$(R)</code> successors list.
     * @param succs an array of objects to add
     *
     * @see #get$(U)
     * @see #set$(U)
     * @see #remove$(U)
     * @see #get$(U)Size
     * @see #$(r)Iterator
     */
    public final void append$(U)($(C)[] succs) {
        addSuccessors(get$(U)Relationship(getRvDatabase()), succs);
    }

)~",
          f);
  out.doc({"Removes objects from the <code>$(R)</code> successors list.",
           "@param succs an array of objects to remove", "@see #get$(U)", "@see #set$(U)",
           "@see #get$(U)Size", "@see #$(r)Iterator"},
          f);
  out.put(R"~(    public void remove$(U)($(C)[] succs) {
        removeSuccessors(get$(U)Relationship(getRvDatabase()), succs);
    }

)~",
          f);
  out.doc({"Removes one object from the <code>$(R)</code> successors list.",
           "@param succ the object to remove", "@see #get$(U)", "@see #set$(U)",
           "@see #get$(U)Size", "@see #$(r)Iterator"},
          f);
  out.put(R"~(    public void remove$(U)($(C) succ) {
        removeSuccessor(get$(U)Relationship(getRvDatabase()), succ);
    }

)~",
          f);
}

// Turns the index criteria into parameter lists, argument lists and doc lines, then fills one
// large template with them. The criteria order becomes the order of the Java parameters and of the
// Object array elements, so it must be kept on the way. At least one criterion is needed: the
// template writes a comma between db and the parameters, and an empty list would leave invalid
// Java.
bool JavaGenerator::WriteJavaIndex(const ClassShape& shape, const IndexShape& index,
                                   SourceText& out) {
  if (!AcceptName(index.name)) return false;
  // Six lists that grow by one entry per criterion, so equal positions belong to the same
  // criterion. For a string name and an integer size, params holds "String name" and "int size",
  // values holds "name" and "new Integer(size)", and from_params holds "String fromName" and "int
  // fromSize".
  std::vector<std::string> params, values, from_params, from_values, to_params, to_values;
  std::string lookup_lines, range_lines, to_lines;
  for (const AttributeShape& criterion : index.criteria) {
    const JavaKey key = java_key(criterion.type);
    const std::string n = LowerFirst(criterion.name);
    const std::string m = UpperFirst(criterion.name);
    const auto wrap = [&](const std::string& name) { return key.before + name + key.after; };
    params.push_back(sts_format("%s %s", key.parameter, n));
    values.push_back(wrap(n));
    from_params.push_back(sts_format("%s from%s", key.parameter, m));
    from_values.push_back(wrap("from" + m));
    to_params.push_back(sts_format("%s to%s", key.parameter, m));
    to_values.push_back(wrap("to" + m));
    // These lines bring their own indent, asterisk and line end, because the template splices them
    // in directly before its next doc line with nothing between.
    lookup_lines += sts_format("     * @param %s search parameter\n", n);
    range_lines += sts_format("     * @param from%s search parameter\n", m);
    to_lines += sts_format("     * @param to%s search parameter\n", m);
  }
  const std::string x = index.name;
  // K is the index's own full name, which its loader takes in place of the class cache ID. In
  // rangeLines the from entries precede the to entries, matching the parameter order of the
  // iterators: fromName, fromSize, toName, toSize.
  const Fields f{{"X", x},
                 {"x", LowerFirst(x)},
                 {"U", UpperFirst(x)},
                 {"P", JavaDescriptorType(*index.element, "RvIndex")},
                 {"K", LanguageClassName(odl_full_name(*index.element), ".")},
                 {"B", shape.name},
                 {"G", ClassDescriptorGetterName(*shape.element)},
                 {"I", std::string(kJavaIteratorType)},
                 {"params", joined(params)},
                 {"values", joined(values)},
                 {"fromParams", joined(from_params)},
                 {"fromValues", joined(from_values)},
                 {"toParams", joined(to_params)},
                 {"toValues", joined(to_values)},
                 {"lookupLines", lookup_lines},
                 {"rangeLines", range_lines + to_lines}};
  out.put(R"~(    /* Index '$(X)' */

    /** Index <code>$(X)</code> cache ID */
    private static int $(x)IndexCID = com.ravonel.RvDatabase.allocCID(new com.ravonel.reflect.RvIndex.Loader("$(K)"));

)~",
          f);
  out.doc({"Gets the <code>$(X)</code> index descriptor.", kTechniqueLine1, kTechniqueLine2,
           "@param db a database", "@return an index descriptor object"},
          f);
  // The lookup method returns one object and lookupObjects an array, from the same key values. The
  // shorter iterator fills in what the longer one asks of its caller: the class's own descriptor
  // as the filter, DIRECT as the direction and MAX_PREFETCHING as the buffer size. The values
  // stand inside the braces of Object arrays, which is why wrap has already turned primitives into
  // objects.
  out.put(R"~(    public static $(P) get$(U)Index(com.ravonel.RvDatabase db) {
        return ($(P))db.getCachedObject($(x)IndexCID);
    }

    /**
     * Finds one <code>$(B)</code> object in index <code>$(X)</code>.
     * @param db a database
$(lookupLines)     * @return the matching <code>$(B)</code> object or <code>null</code> if none was found
     */
    public static $(B) lookup$(U)(com.ravonel.RvDatabase db, $(params)) {
        return ($(B))get$(U)Index(db).lookup(new Object[] {$(values)}, $(G)(db));
    }

    /**
     * Finds <code>$(B)</code> objects in index <code>$(X)</code>.
     * @param db a database
$(lookupLines)     * @return the matching <code>$(B)</code> objects or an empty array if none was found
     */
    public static $(B)[] lookupObjects$(U)(com.ravonel.RvDatabase db, $(params)) {
        return ($(B)[])get$(U)Index(db).lookupObjects(new Object[] {$(values)}, $(G)(db), $(B).class);
    }

    /**
     * Opens an iterator on index <code>$(X)</code> for class <code>$(B)</code>.
     * Each indexed attribute has a pair of "from" and "to" parameters which
     * define the search range for that attribute.  With strings, you may use
     * <code>null</code> to start "from" at the beginning or extend "to" to the end.
     * @param <E> a RvObject class
     * @param db a database
$(rangeLines)     * @return an object iterator
     */
    $(I) $(x)Iterator(com.ravonel.RvDatabase db, $(fromParams), $(toParams)) {
        return get$(U)Index(db).<E>iterator(new Object[] {$(fromValues)}, new Object[] {$(toValues)}, $(G)(db), com.ravonel.reflect.RvIndex.DIRECT, com.ravonel.RvDatabase.MAX_PREFETCHING, $(B).class);
    }

    /**
     * Opens an iterator on index <code>$(X)</code> for class <code>$(B)</code>. 
     * Each indexed attribute has a pair of "from" and "to" parameters which
     * define the search range for that attribute.  With strings, you may use
     * <code>null</code> to start "from" at the beginning or extend "to" to the end.
     * @param <E> a RvObject class
     * @param db a database
$(rangeLines)     * @param filterClass a subclass; use <code>null</code> not to restrict iterator to a subclass
     * @param direction RvIndex.DIRECT or RvIndex.REVERSE
     * @param numObjPerBuffer maximum number of objects to be retrieved in each request to server
     * @return an object iterator
     */
    $(I) $(x)Iterator(com.ravonel.RvDatabase db, $(fromParams), $(toParams), com.ravonel.reflect.RvClass filterClass, int direction, int numObjPerBuffer) {
        return get$(U)Index(db).iterator(new Object[] {$(fromValues)}, new Object[] {$(toValues)}, filterClass, direction, numObjPerBuffer, $(B).class);
    }

)~",
          f);
  return true;
}

// Writes one Java method that forwards to executeSQLMethod, or to executeStaticSQLMethod if it is
// static. Both checks come before any output, so a refused method adds nothing to out. The text is
// assembled with sts_format and appended raw, so it uses no template fields.
bool JavaGenerator::WriteJavaSqlMethod(const ClassShape& shape, const OdlRvMethod& method,
                                       SourceText& out) {
  std::optional<MethodPrototype> prototype = odl_method_prototype(context.session, method);
  if (!prototype) return Refuse();
  if (MethodUsesReservedNames(shape, *prototype)) return false;
  // Object and selection values name their schema class; the stub names its Java class.
  const auto to_java = [&](MethodParameter& value) {
    // An empty class name must stay empty, because the selection case near the end tests for it.
    if (!value.className.empty()) value.className = LanguageClassName(value.className, ".");
  };
  to_java(prototype->result);
  for (MethodParameter& parameter : prototype->parameters) to_java(parameter);
  std::vector<std::string> entries{"SQL Method call."};
  if (prototype->isStatic) entries.push_back("@param db a database");
  // Four parallel lists with one entry for each parameter, in prototype order. The last three
  // become the arrays of the call, so their lengths agree with the count p that is passed ahead of
  // them.
  std::vector<std::string> declared, names, types, encodings;
  for (const MethodParameter& parameter : prototype->parameters) {
    entries.push_back(parameter.name + " a method parameter");
    entries.back().insert(0, "@param ");
    declared.push_back(JavaSqlTypeName(parameter) + " " + parameter.name);
    names.push_back(parameter.name);
    // The type is written as a number, so a stub holds the enum's numeric values. If the enum were
    // renumbered, stubs already generated would pass the wrong types until they were generated
    // again.
    types.push_back(std::to_string(static_cast<int>(parameter.type)));
    encodings.push_back(std::to_string(parameter.encoding));
  }
  entries.push_back("@return the SQL Method return value");
  out.doc(entries);

  const std::string result = JavaSqlTypeName(prototype->result);
  // Only the Java method name gets a lower-case first letter. The string passed in the call keeps
  // the schema's spelling: a method Raise becomes raise in Java and still passes "Raise".
  const std::string m = LowerFirst(prototype->name);
  const std::string q = LanguageClassName(shape.fullName, ".");
  const size_t p = prototype->parameters.size();
  std::string text;
  if (prototype->isStatic) {
    text = sts_format("    public static %s %s(com.ravonel.RvDatabase db%s", result, m,
                      p != 0 ? ", " : "");
  } else {
    text = sts_format("    public %s %s(", result, m);
  }
  text += joined(declared) + ")\n        throws java.sql.SQLException {\n";
  text += prototype->isStatic
              ? sts_format("        return (%s)executeStaticSQLMethod(db, \"%s\", \"%s\", %d,\n",
                           result, q, prototype->name, p)
              : sts_format("        return (%s)executeSQLMethod(\"%s\", \"%s\", %d,\n", result, q,
                           prototype->name, p);
  const std::string indent(kArgumentColumn, ' ');
  // Without parameters the three arrays are still passed, each with length zero, so the call keeps
  // the same number of arguments.
  if (p == 0) {
    text += indent + "new Object[0],\n" + indent + "new int[0],\n" + indent + "new int[0]";
  } else {
    text += indent + "new Object[] { " + joined(names) + " },\n";
    text += indent + "new int[] { " + joined(types) + " },\n";
    text += indent + "new int[] { " + joined(encodings) + " }";
  }
  // A selection result adds one more argument after the encodings, whose line ends without a comma
  // for that reason. The class name already has its Java form from to_java and is written as it
  // stands: shop.Item adds ", shop.Item.class".
  if (prototype->result.type == RV_SELECTION) {
    text +=
        sts_format(", %s.class",
                   prototype->result.className.empty() ? "RvObject" : prototype->result.className);
  }
  text += ");\n    }\n\n";
  out.raw(text);
  return true;
}

}  // namespace rv
