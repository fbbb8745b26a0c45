// The relationship, index and SQL method members of the PHP stubs.

#include "sdl/generators/php_generator.h"
#include "sdl/generators/script_docs.h"
#include "sdl/generators/script_types.h"
#include "sdl/generators/sql_methods.h"
#include "sdl/generators/template.h"
#include "sdl/model/elements.h"

namespace rv {

// Writes the descriptor getter first, then the accessors for one or several successors, then the
// clear method that both kinds share. The other members reach the relationship through
// self::get$(U)Relationship, which is that getter. For a relationship named address, $(U) gives
// getAddress and clearAddress.
bool PhpGenerator::WritePhpRelationship(const ClassShape& shape,
                                        const RelationshipShape& relationship, SourceText& out) {
  // Tested before anything is written, so a refused name leaves `out` as it was.
  if (!AcceptName(relationship.name)) return false;
  const Fields f{{"R", relationship.name},
                 {"r", LowerFirst(relationship.name)},
                 {"U", UpperFirst(relationship.name)},
                 {"P", script_descriptor_type(*relationship.element, "RvRelationship")},
                 {"L", LanguageClassName(shape.fullName, kPhpSeparator)},
                 {"C", relationship.successor ? PhpClassName(*relationship.successor)
                                              : std::string(kPhpReflectNamespace) + "RvObject"}};
  WritePhpPropertyDescriptor(shape, "Relationship", relationship.name,
                             script_docs::kRelationshipDescriptor, f, out);
  if (relationship.toOne) {
    WritePhpToOneRelationship(relationship, f, out);
  } else {
    WritePhpToManyRelationship(relationship, f, out);
  }
  if (!relationship.readOnly) {
    out.doc(script_docs::kClearSuccessors, f);
    // Only "$(" opens a field of the template; the dollar sign of $this goes through as PHP text.
    out.put(R"~(    public final function clear$(U)() {
        $this->clearSuccessors(self::get$(U)Relationship($this->getRvDatabase()));
    }

)~",
            f);
  }
  out.raw("\n");
  return true;
}

void PhpGenerator::WritePhpToOneRelationship(const RelationshipShape& relationship, const Fields& f,
                                             SourceText& out) {
  // The @see lines name the setter and the clear method, so they come with a flag that is false
  // for a read-only relationship, which has neither.
  const std::vector<std::string> getter = script_docs::with_writers(
      script_docs::kGetSuccessor, !relationship.readOnly, {"@see set$(U)()", "@see clear$(U)()"});
  out.doc(getter, f);
  out.put(R"~(    public final function get$(U)() {
        return $this->getSuccessor(self::get$(U)Relationship($this->getRvDatabase()));
    }

)~",
          f);
  if (relationship.readOnly) return;
  out.doc(script_docs::kSetSuccessor, f);
  out.put(R"~(    public final function set$(U)($succ) {
        $this->setSuccessor(self::get$(U)Relationship($this->getRvDatabase()), $succ);
    }

)~",
          f);
}

// Writes the three readers in any case and the writers only when the relationship is not
// read-only. The same flag governs the extra documentation of the readers, so both must change
// together.
void PhpGenerator::WritePhpToManyRelationship(const RelationshipShape& relationship,
                                              const Fields& f, SourceText& out) {
  const bool writable = !relationship.readOnly;
  out.doc(script_docs::with_writers(script_docs::kGetSuccessors, writable), f);
  out.put(R"~(    public final function get$(U)() {
        return $this->getSuccessors(self::get$(U)Relationship($this->getRvDatabase()));
    }

)~",
          f);
  out.doc(script_docs::with_writers(script_docs::kCountSuccessors, writable), f);
  out.put(R"~(    public final function get$(U)Size() {
        return $this->getSuccessorSize(self::get$(U)Relationship($this->getRvDatabase()));
    }

)~",
          f);
  out.doc(script_docs::with_writers(script_docs::kSuccessorIterator, writable), f);
  // The iterator takes the name with a small first letter: for employees it is
  // employeesIterator(). A relationship called instance would give instanceIterator(), which
  // odl_reserved_member_name refuses for PHP.
  out.put(R"~(    public final function $(r)Iterator() {
        return $this->successorIterator(self::get$(U)Relationship($this->getRvDatabase()));
    }

)~",
          f);
  if (!writable) return;
  out.doc(script_docs::kSetSuccessors, f);
  out.put(R"~(    public final function set$(U)($succs) {
        $this->setSuccessors(self::get$(U)Relationship($this->getRvDatabase()), $succs);
    }

)~",
          f);
  out.doc(script_docs::kPrependSuccessor, f);
  out.put(R"~(    public final function prepend$(U)($succ) {
        $this->prependSuccessor(self::get$(U)Relationship($this->getRvDatabase()), $succ);
    }

)~",
          f);
  // PHP has no overloading, so one method takes either an object or an array and decides with
  // is_array at run time. The table entry supplies the method's name and the two methods it calls;
  // writer_fields adds these to `f`, which lacks $(name), $(one) and $(several).
  for (const script_docs::OneOrSeveral& writer : script_docs::kOneOrSeveralWriters) {
    out.doc(*writer.docs, f);
    out.put(R"~(    public final function $(name)$(U)($succ) {
        if (is_array($succ))
          $this->$(several)(self::get$(U)Relationship($this->getRvDatabase()), $succ);
        else
          $this->$(one)(self::get$(U)Relationship($this->getRvDatabase()), $succ);
    }

)~",
            script_docs::writer_fields(f, writer));
  }
}

// Writes static members that take the database as an argument, because an index lookup starts
// without an object that could supply it. The lookups and the iterator all go through the
// descriptor getter.
bool PhpGenerator::WritePhpIndex(const ClassShape& shape, const IndexShape& index,
                                 SourceText& out) {
  if (!AcceptName(index.name)) return false;
  const ScriptIndexParameters p = script_index_parameters(index, "$", "     * ");
  Fields f = script_index_fields(shape, index, p);
  // The template puts lookupLines and rangeLines directly before the next documentation line, so
  // each value must end with its own line break. The "from" lines come before the "to" lines, as
  // the arguments do.
  f.set("K", LanguageClassName(odl_full_name(*index.element), kPhpSeparator))
      .set("lookupLines", p.lookup_lines)
      .set("rangeLines", p.from_lines + p.to_lines);
  out.put(
      "    /* Index '$(X)' */\n\n"
      "    /** Index <b>$(X)</b> cache ID */\n    private static $$(x)IndexCID;\n\n",
      f);
  out.doc({"Gets the <b>$(X)</b> index descriptor.", kTechniqueLine1, kTechniqueLine2,
           "@param RvDatabase db a database", "@return $(P) an index descriptor object"},
          f);
  // The ~ in the raw string's delimiter is needed here: the text "$(K)") contains a parenthesis
  // followed by a quote, which would end a plain raw literal. The getter calls allocCID before it
  // asks the database for the cached object.
  out.put(R"~(    public static function get$(U)Index($db) {
        \ravonel\RvDatabase::allocCID(self::$$(x)IndexCID, "RvIndex", "$(K)");
        return $db->getCachedObject(self::$$(x)IndexCID);
    }

    /**
     * Finds one <b>$(B)</b> object in index <b>$(X)</b>.
     * @param RvDatabase db a database
$(lookupLines)     * @param RvClass filterClass a subclass; use <b>null</b> not to restrict iterator to a subclass
     * @return $(B) the matching <b>$(B)</b> object or <b>null</b> if none was found
     */
    public static function lookup$(U)($db, $(values), $filterClass=null) {
        return self::get$(U)Index($db)->lookup(array($(values)), $filterClass);
    }

    /**
     * Finds <b>$(B)</b> objects in index <b>$(X)</b>.
     * @param RvDatabase db a database
$(lookupLines)     * @param RvClass filterClass a subclass; use <b>null</b> not to restrict iterator to a subclass
     * @return $(B) the matching <b>$(B)</b> objects or an empty array if none was found
     */
    public static function lookupObjects$(U)($db, $(values), $filterClass=null) {
        return self::get$(U)Index($db)->lookupObjects(array($(values)), $filterClass);
    }

    /**
     * Opens an iterator on index <b>$(X)</b> for class <b>$(B)</b>. 
     * Each indexed attribute has a pair of "from" and "to" parameters which
     * define the search range for that attribute.  With strings, you may use
     * <b>null</b> to start "from" at the beginning or extend "to" to the end.
     * @param RvDatabase db a database
$(rangeLines)     * @param RvClass filterClass a subclass; use <b>null</b> not to restrict iterator to a subclass
     * @param int direction RvIndex::DIRECT or RvIndex::REVERSE
     * @param int numObjPerBuffer maximum number of objects to be retrieved in each request to server
     * @return RvObjectIterator an object iterator
     */
    public static function $(x)Iterator($db, $(fromValues), $(toValues), $filterClass=null, $direction=\ravonel\reflect\RvIndex::DIRECT, $numObjPerBuffer=\ravonel\RvDatabase::MAX_PREFETCHING) {
        return self::get$(U)Index($db)->iterator(array($(fromValues)), array($(toValues)), $filterClass, $direction, $numObjPerBuffer);
    }

)~",
          f);
  return true;
}

bool PhpGenerator::WritePhpSqlMethod(const ClassShape& shape, const OdlRvMethod& method,
                                     SourceText& out) {
  std::optional<MethodPrototype> prototype = odl_method_prototype(context.session, method);
  // Both tests come before any output, so a method that is refused leaves no half-written text.
  if (!prototype) return Refuse();
  if (MethodUsesReservedNames(shape, *prototype)) return false;
  std::vector<std::string> entries{"SQL Method call."};
  if (prototype->isStatic) entries.push_back("@param RvDatabase db a database");
  // `names`, `types` and `encodings` run parallel, one entry a parameter in the prototype's order,
  // and become the three arrays of the call.
  std::vector<std::string> declared, names, types, encodings;
  for (const MethodParameter& parameter : prototype->parameters) {
    entries.push_back("@param " + parameter.name + " a method parameter");
    names.push_back("$" + parameter.name);
    types.push_back(std::to_string(static_cast<int>(parameter.type)));
    encodings.push_back(std::to_string(parameter.encoding));
  }
  entries.push_back("@return " + JavaSqlTypeName(prototype->result) +
                    " the SQL Method return value");
  out.doc(entries);

  // `declared` is the PHP parameter list and may start with $db. `names` must stay without it, for
  // it fills the argument array, whose length is given as parameters.size().
  declared = names;
  if (prototype->isStatic) declared.insert(declared.begin(), "$db");
  // Only the PHP method gets a small first letter; the call passes prototype->name unchanged as a
  // string.
  const std::string m = LowerFirst(prototype->name);
  std::string text =
      prototype->isStatic
          ? sts_format("    public static function %s(%s) {\n", m, joined(declared)) +
                "        return self::executeStaticSQLMethod($db, "
          : sts_format("    public function %s(%s) {\n", m, joined(declared)) +
                "        return $this->executeSQLMethod(";
  // The call is left open here so that a result class can still be added as the last argument. Two
  // parameters a and b give the count 2, an array of $a and $b, and arrays of two types and two
  // encodings.
  text += sts_format("\"%s\", \"%s\", %d, array(%s), array(%s), array(%s)", prototype->className,
                     prototype->name, prototype->parameters.size(), joined(names), joined(types),
                     joined(encodings));
  // The class of the selected objects goes in as Name::class, which PHP turns into a string
  // without loading the class. An empty class name falls back to RvObject.
  if (prototype->result.type == RV_SELECTION) {
    const std::string& result = prototype->result.className;
    text += ", " +
            (result.empty() ? std::string(kPhpReflectNamespace) + "RvObject"
                            : LanguageClassName(result, kPhpSeparator)) +
            "::class";
  }
  text += ");\n    }\n\n";
  // Goes out raw, since the text is complete and has no fields to expand.
  out.raw(text);
  return true;
}

}  // namespace rv
