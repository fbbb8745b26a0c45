/*
 * Keeps the names that the C++, Java, Python and PHP bindings declare in compile-time arrays and
 * hands each array out as a read-only span. The C++ rows pair a bare name with its namespace and
 * two flags, the Python rows pair it with its module, and the Java and PHP rows spell it in full.
 * Nothing is built or copied at run time, so the spans stay valid for the whole run. The tests
 * compare the tables with the bindings without regard to order, so a new row may go wherever it
 * reads best.
 */
#include "sdl/generators/binding_names.h"

namespace rv {
namespace {

constexpr std::string_view kRoot = "";
constexpr std::string_view kRavonel = "ravonel";
// Taken from the header's constant, so that the rows below and other users of kCxxReflectNamespace
// keep one spelling.
constexpr std::string_view kReflect = kCxxReflectNamespace;
constexpr std::string_view kDetail = "ravonel::detail";

// Also makes the rows of namespaces and of the value makers, which are no types. The braces fill
// CxxBindingName by position, and its last two fields are both bool, so swapping them would still
// compile. A name declared in two namespaces needs a row for each: RvTimestamp has one under the
// root and one under ravonel.
constexpr CxxBindingName type(std::string_view name, std::string_view scope, bool unqualified) {
  return {name, scope, unqualified, false};
}
// The root scope only fills the field, since a macro belongs to no namespace; the test's key for
// it is "#RV_INLINE", without a scope.
constexpr CxxBindingName macro(std::string_view name) { return {name, kRoot, true, true}; }
// The type codes, which the list accessors and the iterators name as they are.
constexpr CxxBindingName code(std::string_view name) { return {name, kRoot, true, false}; }

// Kept equal to the headers by a test that reads them.
constexpr CxxBindingName kNames[] = {
    macro("RAVONEL_CXX_STANDIN_H"),
    macro("RV_INLINE"),
    macro("RV_FALSE"),
    macro("RV_CURRENT_OFFSET"),
    macro("RV_MAX_PREFETCHING"),
    macro("RV_MAX_CRITERIA"),
    macro("RV_VALUE_MAKER"),
    macro("RV_ACCESSORS"),
    type("ravonel", kRoot, true),
    type("RvOid", kRoot, false),
    type("RvFloat", kRoot, false),
    type("RvDouble", kRoot, false),
    type("RvInteger", kRoot, false),
    type("RvShort", kRoot, false),
    type("RvChar", kRoot, false),
    type("RvString", kRoot, false),
    type("RvBoolean", kRoot, false),
    type("RvByte", kRoot, false),
    type("RvLong", kRoot, true),
    type("RvTimestamp", kRoot, false),
    type("RvInterval", kRoot, false),
    type("RvNumeric", kRoot, false),
    type("RvDirection", kRoot, false),
    code("RV_DIRECT"),
    code("RV_REVERSE"),
    type("RvTypeCode", kRoot, false),
    code("RV_FLOAT"),
    code("RV_FLOAT_LIST"),
    code("RV_DOUBLE"),
    code("RV_DOUBLE_LIST"),
    code("RV_INTEGER"),
    code("RV_INTEGER_LIST"),
    code("RV_SHORT"),
    code("RV_SHORT_LIST"),
    code("RV_CHAR"),
    code("RV_STRING"),
    code("RV_STRING_LIST"),
    code("RV_BOOLEAN"),
    code("RV_BOOLEAN_LIST"),
    code("RV_BYTE"),
    code("RV_BYTES"),
    code("RV_NULL"),
    code("RV_TIMESTAMP"),
    code("RV_TIMESTAMP_LIST"),
    code("RV_DATE"),
    code("RV_DATE_LIST"),
    code("RV_INTERVAL"),
    code("RV_INTERVAL_LIST"),
    code("RV_NUMERIC"),
    code("RV_NUMERIC_LIST"),
    code("RV_LONG"),
    code("RV_LONG_LIST"),
    code("RV_AUDIO"),
    code("RV_IMAGE"),
    code("RV_VIDEO"),
    code("RV_ANY"),
    type("RvTimestamp", kRavonel, false),
    type("RvInterval", kRavonel, false),
    type("RvNumeric", kRavonel, false),
    type("RvArray", kRavonel, true),
    type("RvValue", kRavonel, true),
    type("detail", kRavonel, false),
    type("RvTypelessArray", kDetail, false),
    type("RvTypelessIterator", kDetail, false),
    type("RvAnyIterator", kDetail, false),
    type("RvAnyArray", kDetail, false),
    type("RvSchemaLoader", kDetail, false),
    type("RvObjectArray", kRavonel, true),
    type("RvObjectIterator", kRavonel, true),
    type("reflect", kRavonel, false),
    type("RvDatabase", kRavonel, true),
    type("RvFactory", kRavonel, true),
    // The value makers, which the index lookups call for their keys.
    type("newFloat", kRavonel, true),
    type("newDouble", kRavonel, true),
    type("newInteger", kRavonel, true),
    type("newShort", kRavonel, true),
    type("newChar", kRavonel, true),
    type("newString", kRavonel, true),
    type("newBoolean", kRavonel, true),
    type("newByte", kRavonel, true),
    type("newLong", kRavonel, true),
    type("newTimestamp", kRavonel, true),
    type("newDate", kRavonel, true),
    type("newInterval", kRavonel, true),
    type("newNumeric", kRavonel, true),
    type("newText", kRavonel, true),
    type("newValue", kRavonel, true),
    type("RvObject", kReflect, true),
    type("RvBoundObject", kReflect, true),
    type("RvClass", kReflect, true),
    type("RvAttribute", kReflect, true),
    type("RvRelationship", kReflect, true),
    type("RvIndex", kReflect, true),
    type("RvEntryPointDictionary", kReflect, true),
};

// Each level of a package is a row of its own, because the Java test counts every directory below
// the binding's root: com/ravonel/reflect alone accounts for three.
constexpr std::string_view kJavaPackages[] = {"com", "com.ravonel", "com.ravonel.reflect"};
constexpr std::string_view kJavaClasses[] = {
    "com.ravonel.RvDatabase",          "com.ravonel.RvObjectIterator",
    "com.ravonel.reflect.RvObject",    "com.ravonel.reflect.RvClass",
    "com.ravonel.reflect.RvAttribute", "com.ravonel.reflect.RvRelationship",
    "com.ravonel.reflect.RvIndex",     "com.ravonel.reflect.RvEntryPointDictionary",
};
// The binding's packages and the platform's (java.lang.String).
constexpr std::string_view kJavaRoots[] = {"com", "java"};

constexpr std::string_view kPyModules[] = {"ravonel", "ravonel_reflect"};
// A name may stand under both modules, as calls and RvDatabase do, and each pair needs its row.
// The test compares module and name only, so a wrong meta_schema does not show there.
constexpr PyBindingName kPyNames[] = {
    {"calls", "ravonel", false},
    {"RvDatabase", "ravonel", false},
    {"RvDynamicObjectFactory", "ravonel", false},
    {"RvDatabase", "ravonel_reflect", false},
    {"calls", "ravonel_reflect", false},
    {"Recorder", "ravonel_reflect", false},
    {"RvDescriptor", "ravonel_reflect", false},
    {"RvClass", "ravonel_reflect", true},
    {"RvAttribute", "ravonel_reflect", true},
    {"RvRelationship", "ravonel_reflect", true},
    {"RvIndex", "ravonel_reflect", true},
    {"RvEntryPointDictionary", "ravonel_reflect", true},
    {"RvObject", "ravonel_reflect", true},
};

// File names with their extension, where kPyModules leaves it off.
constexpr std::string_view kPhpFiles[] = {"ravonel.php"};
// The source doubles each backslash, so the first row is \ravonel\RvDatabase at run time. The
// leading backslash is part of the name that the test compares.
constexpr std::string_view kPhpClasses[] = {
    "\\ravonel\\RvDatabase",           "\\ravonel\\RvObjectIterator",
    "\\ravonel\\reflect\\RvObject",    "\\ravonel\\reflect\\RvClass",
    "\\ravonel\\reflect\\RvAttribute", "\\ravonel\\reflect\\RvRelationship",
    "\\ravonel\\reflect\\RvIndex",     "\\ravonel\\reflect\\RvEntryPointDictionary",
};

}  // namespace

// The span takes its length from the array, so a row added to kNames reaches the callers with no
// other change.
std::span<const CxxBindingName> cxx_binding_names() { return kNames; }
std::span<const std::string_view> java_binding_packages() { return kJavaPackages; }
std::span<const std::string_view> java_binding_classes() { return kJavaClasses; }
// The Java test compares the packages and the classes but not these roots, so this table has to be
// kept up by hand.
std::span<const std::string_view> java_qualified_roots() { return kJavaRoots; }
std::span<const std::string_view> py_binding_modules() { return kPyModules; }
std::span<const PyBindingName> py_binding_names() { return kPyNames; }
std::span<const std::string_view> php_binding_files() { return kPhpFiles; }
std::span<const std::string_view> php_binding_classes() { return kPhpClasses; }

}  // namespace rv
