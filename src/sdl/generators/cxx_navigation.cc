// The relationship and index members of the C++ stubs.

#include "sdl/generators/cxx_generator.h"
#include "sdl/generators/cxx_types.h"
#include "sdl/generators/template.h"
#include "sdl/model/elements.h"

namespace rv {
namespace {

constexpr std::string_view kRelationshipH = R"~(/* Relationship '$(R)' */

  private:
    /** Relationship <code>$(R)</code> cache ID */
    static const unsigned int $(r)CID;

  public:
)~";

constexpr std::string_view kRelationshipCpp =
    "/*static*/ const unsigned int $(CN)::$(r)CID = RvDatabase::allocCID(new "
    "$(RvRelationship)::Loader(\"$(R)\", $(C)::CID));\n";

constexpr std::string_view kRelationshipHpp =
    R"~(RV_INLINE /*static*/ $(MR) &$(CN)::get$(Ru)Relationship(const RvDatabase &db)
{
    return dynamic_cast<$(MR)&>(db.getSchemaObject($(r)CID));
}

)~";

constexpr std::string_view kToOneGetterHpp = R"~(RV_INLINE $(X) *$(CN)::get$(Ru)() const
{
    return dynamic_cast<$(X)*>(getSuccessor(get$(Ru)Relationship(getRvDatabase())));
}

)~";

constexpr std::string_view kToOneSetterHpp =
    R"~(RV_INLINE void $(CN)::set$(Ru)(const $(X) &succ) const
{
    setSuccessor(get$(Ru)Relationship(getRvDatabase()), succ);
}

)~";

constexpr std::string_view kToManyReadersHpp =
    R"~(RV_INLINE RvObjectArray<$(X)> $(CN)::get$(Ru)() const
{
    return getSuccessors(get$(Ru)Relationship(getRvDatabase())).typeless();
}

RV_INLINE unsigned int $(CN)::get$(Ru)Size() const
{
    return getSuccessorSize(get$(Ru)Relationship(getRvDatabase()));
}

RV_INLINE RvObjectIterator<$(X)> $(CN)::$(r)Iterator() const
{
    return successorIterator(get$(Ru)Relationship(getRvDatabase())).typeless();
}

)~";

constexpr std::string_view kToManyWritersHpp =
    R"~(RV_INLINE void $(CN)::set$(Ru)(const RvObjectArray<$(X)> &succs) const
{
    setSuccessors(get$(Ru)Relationship(getRvDatabase()), succs.typeless());
}

RV_INLINE void $(CN)::prepend$(Ru)(const $(X) &succ) const
{
    prependSuccessor(get$(Ru)Relationship(getRvDatabase()), succ);
}

RV_INLINE void $(CN)::append$(Ru)(const $(X) &succ) const
{
    appendSuccessor(get$(Ru)Relationship(getRvDatabase()), succ);
}
RV_INLINE void $(CN)::append$(Ru)(const RvObjectArray<$(X)> &succs) const
{
    addSuccessors(get$(Ru)Relationship(getRvDatabase()), succs.typeless());
}

RV_INLINE void $(CN)::remove$(Ru)(const RvObjectArray<$(X)> &succs) const
{
   removeSuccessors(get$(Ru)Relationship(getRvDatabase()), succs.typeless());
}

RV_INLINE void $(CN)::remove$(Ru)(const $(X) &succ) const
{
    removeSuccessor(get$(Ru)Relationship(getRvDatabase()), succ);
}

)~";

constexpr std::string_view kClearerHpp = R"~(RV_INLINE void $(CN)::clear$(Ru)() const
{
    clearSuccessors(get$(Ru)Relationship(getRvDatabase()));
}

)~";

constexpr std::string_view kIndexH = R"~(/* Index '$(J)' */

  private:
    /** Index <code>$(J)</code> cache ID */
    static const unsigned int $(j)IndexCID;
  public:
)~";

constexpr std::string_view kIndexCpp =
    "/*static*/ const unsigned int $(CN)::$(j)IndexCID = RvDatabase::allocCID(new "
    "$(RvIndex)::Loader(\"$(LJ)\"));\n";

constexpr std::string_view kIndexHpp =
    R"~(RV_INLINE /*static*/ $(MI) &$(CN)::get$(Ju)Index(const RvDatabase &db)
{
    return dynamic_cast<$(MI)&>(db.getSchemaObject($(j)IndexCID));
}

RV_INLINE /*static*/ $(CN) *$(CN)::lookup$(Ju)(const RvDatabase &db, $(params))
{
    RvValue vals[RV_MAX_CRITERIA] = {$(values)};
    return dynamic_cast<$(C)*>(get$(Ju)Index(db).lookup(vals, &getClass(db)));
}

RV_INLINE /*static*/ RvObjectIterator<$(CN)> $(CN)::$(j)Iterator(const RvDatabase &db, $(fromParams), $(toParams), const $(RvClass) *filterClass, ::RvDirection direction, int numObjPerBuffer)
{
    RvValue startVals[RV_MAX_CRITERIA] = {$(fromValues)};
    RvValue endVals[RV_MAX_CRITERIA] = {$(toValues)};
    return get$(Ju)Index(db).iterator(startVals, endVals, filterClass, direction, numObjPerBuffer).typeless();
}

)~";

constexpr std::string_view kIndexLookupH = R"~(    /**
     * Finds one <code>$(C)</code> object in index <code>$(J)</code>.
     * @param db a database
$(paramLines)     * @return the matching <code>$(C)</code> object or null if none was found
     */
    static $(C) *lookup$(Ju)(const RvDatabase &db, $(params));

    /**
     * Opens an iterator on index <code>$(J)</code> for class <code>$(C)</code>.
     * Each indexed attribute has a pair of "from" and "to" parameters which
     * define the search range for that attribute.  With strings, you may use
     * <code>null</code> to start "from" at the beginning or extend "to" to the end.
     * @param db a database
$(fromLines)$(toLines)     * @param filterClass a subclass; use null not to restrict iterator to a subclass
     * @param direction RvIndex.DIRECT or RvIndex.REVERSE
     * @param numObjPerBuffer maximum number of objects to be retrieved in each request to server
     * @return an object iterator
     */
    static RvObjectIterator<$(C)> $(j)Iterator(const RvDatabase &db, $(fromParams), $(toParams), const $(RvClass) *filterClass=NULL, ::RvDirection direction=RV_DIRECT, int numObjPerBuffer=RV_MAX_PREFETCHING);

)~";

}  // namespace

bool CXXGenerator::RelationshipMembers(const ClassShape& shape,
                                       const RelationshipShape& relationship, Texts& out) {
  if (!CheckIdentifier(relationship.name)) return false;
  const bool writable = !relationship.readOnly;
  Fields fields{{"C", shape.name},
                {"R", relationship.name},
                {"r", LowerFirst(relationship.name)},
                {"Ru", UpperFirst(relationship.name)},
                {"MR", Meta(relationship.element->rvClass.value_or("RvRelationship"))},
                {"X", relationship.successor ? ClassReference(shape, *relationship.successor)
                                             : Meta("RvObject")}};
  AddScopedNames(shape, fields);
  out.cpp += expand(kRelationshipCpp, fields);
  out.hpp += expand(kRelationshipHpp, fields);
  SourceText h;
  h.put(kRelationshipH, fields);
  h.doc({"Gets the <code>$(R)</code> relationship descriptor.", kTechniqueLine1, kTechniqueLine2,
         "@param db a database", "@return a relationship descriptor object"},
        fields);
  h.put("    static $(MR) &get$(Ru)Relationship(const RvDatabase &db);\n\n", fields);

  // The see-lines of the readers, which name the writers only when there are writers.
  const auto with_writers = [&](std::vector<std::string> entries) {
    if (writable) {
      entries.push_back("@see #set$(Ru)");
      entries.push_back("@see #remove$(Ru)");
    }
    return entries;
  };
  if (relationship.toOne) {
    std::vector<std::string> getter{"Gets the <code>$(R)</code> sucessor object.",
                                    "@return an object "};
    if (writable) {
      getter.push_back("@see #set$(Ru)");
      getter.push_back("@see #clear$(Ru)");
    }
    h.doc(getter, fields);
    h.put("    $(X) *get$(Ru)() const;\n\n", fields);
    out.hpp += expand(kToOneGetterHpp, fields);
    if (writable) {
      h.doc({"Sets the <code>$(R)</code> successor object. It is not necessary to clear the",
             "relationship before setting a new successor.", "@param succ the new successor object",
             "@see #get$(Ru)", "@see #clear$(Ru)"},
            fields);
      h.put("    void set$(Ru)(const $(X) &succ) const;\n\n", fields);
      out.hpp += expand(kToOneSetterHpp, fields);
    }
  } else {
    h.doc(with_writers({"Gets the <code>$(R)</code> relationship's successors.",
                        "@return an array of objects", "@see #get$(Ru)Size", "@see #$(r)Iterator"}),
          fields);
    h.put("    RvObjectArray<$(X)> get$(Ru)() const;\n\n", fields);
    h.doc(
        with_writers({"Counts the <code>$(R)</code> relationship's successors.",
                      "@return the number of successors", "@see #get$(Ru)", "@see #$(r)Iterator"}),
        fields);
    h.put("    unsigned int get$(Ru)Size() const;\n\n", fields);
    h.doc(with_writers({"Opens an iterator on the <code>$(R)</code> relationship's successors.",
                        "@return an object iterator", "@see #get$(Ru)", "@see #get$(Ru)Size"}),
          fields);
    h.put("    RvObjectIterator<$(X)> $(r)Iterator() const;\n\n", fields);
    out.hpp += expand(kToManyReadersHpp, fields);
    if (writable) {
      h.doc({"Sets the <code>$(R)</code> relationship's successors.",
             "@param succs an array of objects"},
            fields);
      h.put("    void set$(Ru)(const RvObjectArray<$(X)> &succs) const;\n\n", fields);
      h.doc({"Inserts one object at the beginning of the existing <code>$(R)</code> successors "
             "list.",
             "@param succ the object to add"},
            fields);
      h.put("    void prepend$(Ru)(const $(X) &succ) const;\n\n", fields);
      h.doc({"Adds one object to the end of the existing <code>$(R)</code> successors list.",
             "@param succ the object to add"},
            fields);
      h.put("    void append$(Ru)(const $(X) &succ) const;\n\n", fields);
      h.put(
          "    /** Adds multiple objects to the end of the existing <code>$(R)</code> successors "
          "list.\n     * @param succs an array of objects to add\n     */\n",
          fields);
      h.put("    void append$(Ru)(const RvObjectArray<$(X)> &succs) const;\n\n", fields);
      h.doc({"Removes objects from the <code>$(R)</code> successors list.",
             "@param succs an array of objects to remove"},
            fields);
      h.put("    void remove$(Ru)(const RvObjectArray<$(X)> &succs) const;\n\n", fields);
      h.doc({"Removes one object from the <code>$(R)</code> successors list.",
             "@param succ the object to remove"},
            fields);
      h.put("    void remove$(Ru)(const $(X) &succ) const;\n\n", fields);
      out.hpp += expand(kToManyWritersHpp, fields);
    }
  }
  if (writable) {
    h.doc({"Removes all <code>$(R)</code> successors.  When the minimum cardinality",
           "is 1, a new successor must be set before commit."},
          fields);
    h.put("    void clear$(Ru)() const;\n\n", fields);
    out.hpp += expand(kClearerHpp, fields);
  }
  out.h += h.take() + "\n";
  return true;
}

bool CXXGenerator::IndexMembers(const ClassShape& shape, const IndexShape& index, Texts& out) {
  if (!CheckIdentifier(index.name)) return false;
  std::string params, values, from_params, from_values, to_params, to_values;
  std::string param_lines, from_lines, to_lines;
  for (const AttributeShape& criterion : index.criteria) {
    // A key is passed as a single value of its attribute's kind.
    const CxxValueType key = cxx_type({criterion.type.kind, true});
    const std::string n = LowerFirst(criterion.name);
    const std::string nu = UpperFirst(criterion.name);
    const char* separator = params.empty() ? "" : ", ";
    params += sts_format("%s%s %s", separator, key.parameter, n);
    values += sts_format("%snew%s(%s)", separator, key.suffix, n);
    from_params += sts_format("%s%s from%s", separator, key.parameter, nu);
    from_values += sts_format("%snew%s(from%s)", separator, key.suffix, nu);
    to_params += sts_format("%s%s to%s", separator, key.parameter, nu);
    to_values += sts_format("%snew%s(to%s)", separator, key.suffix, nu);
    param_lines += sts_format("     * @param %s search parameter\n", n);
    from_lines += sts_format("     * @param from%s search parameter\n", nu);
    to_lines += sts_format("     * @param to%s search parameter\n", nu);
  }
  Fields fields{{"C", shape.name},
                {"J", index.name},
                {"j", LowerFirst(index.name)},
                {"Ju", UpperFirst(index.name)},
                {"MI", Meta(index.element->rvClass.value_or("RvIndex"))},
                {"LJ", LanguageClassName(odl_full_name(*index.element), "::")},
                {"params", params},
                {"values", values},
                {"fromParams", from_params},
                {"fromValues", from_values},
                {"toParams", to_params},
                {"toValues", to_values},
                {"paramLines", param_lines},
                {"fromLines", from_lines},
                {"toLines", to_lines}};
  AddScopedNames(shape, fields);
  out.cpp += expand(kIndexCpp, fields);
  out.hpp += expand(kIndexHpp, fields);
  SourceText h;
  h.put(kIndexH, fields);
  h.doc({"Gets the <code>$(J)</code> index descriptor.", kTechniqueLine1, kTechniqueLine2,
         "@param db a database", "@return an index descriptor object"},
        fields);
  h.put("    static $(MI) &get$(Ju)Index(const RvDatabase &db);\n\n", fields);
  h.put(kIndexLookupH, fields);
  out.h += h.take();
  return true;
}

}  // namespace rv
