/*
 * Answers whether a name from the schema can stand in the stubs of a target language: an empty
 * result when nothing speaks against it, otherwise the reason as a clause for a message. There is
 * one question for classes and modules, one for method parameters and one for attributes and
 * relationships; each switches on the language and looks the name up in constant tables, the first
 * match giving the reason. Nothing is stored between calls, so they may come in any order.
 * Comparison is exact except for PHP class names and for Eiffel, where case is ignored.
 */
#include "sdl/generators/reserved_names.h"

#include <algorithm>
#include <span>
#include <vector>

namespace rv {
namespace {

// Serves class, namespace and member names, compared in exact case: class is refused, Class is
// not. The words final and override are absent; C++ gives them a meaning in certain places only,
// so they remain valid identifiers.
constexpr const char* kCxxWords[] = {"alignas",       "alignof",     "and",
                                     "and_eq",        "asm",         "auto",
                                     "bitand",        "bitor",       "bool",
                                     "break",         "case",        "catch",
                                     "char",          "char16_t",    "char32_t",
                                     "char8_t",       "class",       "co_await",
                                     "co_return",     "co_yield",    "compl",
                                     "concept",       "const",       "const_cast",
                                     "consteval",     "constexpr",   "constinit",
                                     "continue",      "decltype",    "default",
                                     "delete",        "do",          "double",
                                     "dynamic_cast",  "else",        "enum",
                                     "explicit",      "export",      "extern",
                                     "false",         "float",       "for",
                                     "friend",        "goto",        "if",
                                     "inline",        "int",         "long",
                                     "mutable",       "namespace",   "new",
                                     "noexcept",      "not",         "not_eq",
                                     "nullptr",       "operator",    "or",
                                     "or_eq",         "private",     "protected",
                                     "public",        "register",    "reinterpret_cast",
                                     "requires",      "return",      "short",
                                     "signed",        "sizeof",      "static",
                                     "static_assert", "static_cast", "struct",
                                     "switch",        "template",    "this",
                                     "thread_local",  "throw",       "true",
                                     "try",           "typedef",     "typeid",
                                     "typename",      "union",       "unsigned",
                                     "using",         "virtual",     "void",
                                     "volatile",      "wchar_t",     "while",
                                     "xor",           "xor_eq"};

// The literals true, false and null are here because no identifier may be spelled so. The last
// three words are contextual in Java; since members and method parameters are looked up here too,
// they are refused there as well as for classes. kJavaPackageWords lifts them for packages.
constexpr const char* kJavaWords[] = {
    "abstract", "assert", "boolean",    "break",     "byte",       "case",      "catch",
    "char",     "class",  "const",      "continue",  "default",    "do",        "double",
    "else",     "enum",   "extends",    "final",     "finally",    "float",     "for",
    "goto",     "if",     "implements", "import",    "instanceof", "int",       "interface",
    "long",     "native", "new",        "package",   "private",    "protected", "public",
    "return",   "short",  "static",     "strictfp",  "super",      "switch",    "synchronized",
    "this",     "throw",  "throws",     "transient", "try",        "void",      "volatile",
    "while",    "true",   "false",      "null",      "var",        "yield",     "record"};

// False, None and True are capitalised in Python and the comparison is exact, so false passes.
// Words that are keywords only in context, such as match, are absent, for they remain valid names.
constexpr const char* kPythonWords[] = {
    "False", "None",     "True",  "and",    "as",   "assert", "async",  "await",    "break",
    "class", "continue", "def",   "del",    "elif", "else",   "except", "finally",  "for",
    "from",  "global",   "if",    "import", "in",   "is",     "lambda", "nonlocal", "not",
    "or",    "pass",     "raise", "return", "try",  "while",  "with",   "yield"};

// PHP's variables carry a '$', so only its own variable and the class object's accessor matter.
constexpr const char* kPhpWords[] = {"this"};

// Java's names that may not name a class, though a package may take them.
constexpr const char* kJavaTypeWords[] = {"_", "sealed", "permits"};
// Exceptions to kJavaWords, not additions to it: a module whose name stands in both tables passes.
// That holds for var, yield and record; class stands in kJavaWords alone and is refused for a
// package too.
constexpr const char* kJavaPackageWords[] = {"var", "yield", "record", "sealed", "permits"};

// The built-in functions that the Python stubs call, which a module of the same name would hide
// from the methods of its class.
constexpr const char* kPythonCalled[] = {"str", "isinstance", "list", "tuple"};

// PHP's keywords and the names that it reserves for its own types, none of which names a class; PHP
// reads them in any case.
constexpr const char* kPhpClassWords[] = {"__halt_compiler",
                                          "abstract",
                                          "and",
                                          "array",
                                          "as",
                                          "break",
                                          "callable",
                                          "case",
                                          "catch",
                                          "class",
                                          "clone",
                                          "const",
                                          "continue",
                                          "declare",
                                          "default",
                                          "die",
                                          "do",
                                          "echo",
                                          "else",
                                          "elseif",
                                          "empty",
                                          "enddeclare",
                                          "endfor",
                                          "endforeach",
                                          "endif",
                                          "endswitch",
                                          "endwhile",
                                          "eval",
                                          "exit",
                                          "extends",
                                          "final",
                                          "finally",
                                          "fn",
                                          "for",
                                          "foreach",
                                          "function",
                                          "global",
                                          "goto",
                                          "if",
                                          "implements",
                                          "include",
                                          "include_once",
                                          "instanceof",
                                          "insteadof",
                                          "interface",
                                          "isset",
                                          "list",
                                          "match",
                                          "namespace",
                                          "new",
                                          "or",
                                          "print",
                                          "private",
                                          "protected",
                                          "public",
                                          "readonly",
                                          "require",
                                          "require_once",
                                          "return",
                                          "static",
                                          "switch",
                                          "throw",
                                          "trait",
                                          "try",
                                          "unset",
                                          "use",
                                          "var",
                                          "while",
                                          "xor",
                                          "yield",
                                          "int",
                                          "float",
                                          "bool",
                                          "string",
                                          "true",
                                          "false",
                                          "null",
                                          "void",
                                          "iterable",
                                          "object",
                                          "mixed",
                                          "never",
                                          "self",
                                          "parent"};
// The classes and interfaces that PHP declares in the global namespace, by the extension that
// declares them: the engine's, those of the extensions that every build has (date, pcre, random,
// Reflection, SPL, standard, hash, json) and those of the extensions that PHP bundles and most
// installations load, such as PDO, dom and intl. A test holds each extension's classes equal to
// those that the PHP at hand declares for it, for every one that it loads.
constexpr PhpBuiltinClass kPhpGlobalClasses[] = {
    {"Core", "Traversable"},
    {"Core", "IteratorAggregate"},
    {"Core", "Iterator"},
    {"Core", "Serializable"},
    {"Core", "ArrayAccess"},
    {"Core", "Countable"},
    {"Core", "Stringable"},
    {"Core", "InternalIterator"},
    {"Core", "Throwable"},
    {"Core", "Exception"},
    {"Core", "ErrorException"},
    {"Core", "Error"},
    {"Core", "CompileError"},
    {"Core", "ParseError"},
    {"Core", "TypeError"},
    {"Core", "ArgumentCountError"},
    {"Core", "ValueError"},
    {"Core", "ArithmeticError"},
    {"Core", "DivisionByZeroError"},
    {"Core", "UnhandledMatchError"},
    {"Core", "Closure"},
    {"Core", "Generator"},
    {"Core", "ClosedGeneratorException"},
    {"Core", "WeakReference"},
    {"Core", "WeakMap"},
    {"Core", "Attribute"},
    {"Core", "ReturnTypeWillChange"},
    {"Core", "AllowDynamicProperties"},
    {"Core", "SensitiveParameter"},
    {"Core", "SensitiveParameterValue"},
    {"Core", "UnitEnum"},
    {"Core", "BackedEnum"},
    {"Core", "Fiber"},
    {"Core", "FiberError"},
    {"Core", "stdClass"},
    {"date", "DateTimeInterface"},
    {"date", "DateTime"},
    {"date", "DateTimeImmutable"},
    {"date", "DateTimeZone"},
    {"date", "DateInterval"},
    {"date", "DatePeriod"},
    {"libxml", "LibXMLError"},
    {"openssl", "OpenSSLCertificate"},
    {"openssl", "OpenSSLCertificateSigningRequest"},
    {"openssl", "OpenSSLAsymmetricKey"},
    {"zlib", "InflateContext"},
    {"zlib", "DeflateContext"},
    {"hash", "HashContext"},
    {"json", "JsonSerializable"},
    {"json", "JsonException"},
    {"Reflection", "ReflectionException"},
    {"Reflection", "Reflection"},
    {"Reflection", "Reflector"},
    {"Reflection", "ReflectionFunctionAbstract"},
    {"Reflection", "ReflectionFunction"},
    {"Reflection", "ReflectionGenerator"},
    {"Reflection", "ReflectionParameter"},
    {"Reflection", "ReflectionType"},
    {"Reflection", "ReflectionNamedType"},
    {"Reflection", "ReflectionUnionType"},
    {"Reflection", "ReflectionIntersectionType"},
    {"Reflection", "ReflectionMethod"},
    {"Reflection", "ReflectionClass"},
    {"Reflection", "ReflectionObject"},
    {"Reflection", "ReflectionProperty"},
    {"Reflection", "ReflectionClassConstant"},
    {"Reflection", "ReflectionExtension"},
    {"Reflection", "ReflectionZendExtension"},
    {"Reflection", "ReflectionReference"},
    {"Reflection", "ReflectionAttribute"},
    {"Reflection", "ReflectionEnum"},
    {"Reflection", "ReflectionEnumUnitCase"},
    {"Reflection", "ReflectionEnumBackedCase"},
    {"Reflection", "ReflectionFiber"},
    {"SPL", "LogicException"},
    {"SPL", "BadFunctionCallException"},
    {"SPL", "BadMethodCallException"},
    {"SPL", "DomainException"},
    {"SPL", "InvalidArgumentException"},
    {"SPL", "LengthException"},
    {"SPL", "OutOfRangeException"},
    {"SPL", "RuntimeException"},
    {"SPL", "OutOfBoundsException"},
    {"SPL", "OverflowException"},
    {"SPL", "RangeException"},
    {"SPL", "UnderflowException"},
    {"SPL", "UnexpectedValueException"},
    {"SPL", "RecursiveIterator"},
    {"SPL", "OuterIterator"},
    {"SPL", "RecursiveIteratorIterator"},
    {"SPL", "IteratorIterator"},
    {"SPL", "FilterIterator"},
    {"SPL", "RecursiveFilterIterator"},
    {"SPL", "CallbackFilterIterator"},
    {"SPL", "RecursiveCallbackFilterIterator"},
    {"SPL", "ParentIterator"},
    {"SPL", "SeekableIterator"},
    {"SPL", "LimitIterator"},
    {"SPL", "CachingIterator"},
    {"SPL", "RecursiveCachingIterator"},
    {"SPL", "NoRewindIterator"},
    {"SPL", "AppendIterator"},
    {"SPL", "InfiniteIterator"},
    {"SPL", "RegexIterator"},
    {"SPL", "RecursiveRegexIterator"},
    {"SPL", "EmptyIterator"},
    {"SPL", "RecursiveTreeIterator"},
    {"SPL", "ArrayObject"},
    {"SPL", "ArrayIterator"},
    {"SPL", "RecursiveArrayIterator"},
    {"SPL", "SplFileInfo"},
    {"SPL", "DirectoryIterator"},
    {"SPL", "FilesystemIterator"},
    {"SPL", "RecursiveDirectoryIterator"},
    {"SPL", "GlobIterator"},
    {"SPL", "SplFileObject"},
    {"SPL", "SplTempFileObject"},
    {"SPL", "SplDoublyLinkedList"},
    {"SPL", "SplQueue"},
    {"SPL", "SplStack"},
    {"SPL", "SplHeap"},
    {"SPL", "SplMinHeap"},
    {"SPL", "SplMaxHeap"},
    {"SPL", "SplPriorityQueue"},
    {"SPL", "SplFixedArray"},
    {"SPL", "SplObserver"},
    {"SPL", "SplSubject"},
    {"SPL", "SplObjectStorage"},
    {"SPL", "MultipleIterator"},
    {"session", "SessionHandlerInterface"},
    {"session", "SessionIdInterface"},
    {"session", "SessionUpdateTimestampHandlerInterface"},
    {"session", "SessionHandler"},
    {"standard", "__PHP_Incomplete_Class"},
    {"standard", "AssertionError"},
    {"standard", "php_user_filter"},
    {"standard", "Directory"},
    {"sodium", "SodiumException"},
    {"PDO", "PDOException"},
    {"PDO", "PDO"},
    {"PDO", "PDOStatement"},
    {"PDO", "PDORow"},
    {"xml", "XMLParser"},
    {"dom", "DOMException"},
    {"dom", "DOMParentNode"},
    {"dom", "DOMChildNode"},
    {"dom", "DOMImplementation"},
    {"dom", "DOMNode"},
    {"dom", "DOMNameSpaceNode"},
    {"dom", "DOMDocumentFragment"},
    {"dom", "DOMDocument"},
    {"dom", "DOMNodeList"},
    {"dom", "DOMNamedNodeMap"},
    {"dom", "DOMCharacterData"},
    {"dom", "DOMAttr"},
    {"dom", "DOMElement"},
    {"dom", "DOMText"},
    {"dom", "DOMComment"},
    {"dom", "DOMCdataSection"},
    {"dom", "DOMDocumentType"},
    {"dom", "DOMNotation"},
    {"dom", "DOMEntity"},
    {"dom", "DOMEntityReference"},
    {"dom", "DOMProcessingInstruction"},
    {"dom", "DOMXPath"},
    {"FFI", "FFI"},
    {"fileinfo", "finfo"},
    {"intl", "Collator"},
    {"intl", "NumberFormatter"},
    {"intl", "Normalizer"},
    {"intl", "Locale"},
    {"intl", "MessageFormatter"},
    {"intl", "IntlDateFormatter"},
    {"intl", "IntlDatePatternGenerator"},
    {"intl", "ResourceBundle"},
    {"intl", "Transliterator"},
    {"intl", "IntlTimeZone"},
    {"intl", "IntlCalendar"},
    {"intl", "IntlGregorianCalendar"},
    {"intl", "Spoofchecker"},
    {"intl", "IntlException"},
    {"intl", "IntlIterator"},
    {"intl", "IntlBreakIterator"},
    {"intl", "IntlRuleBasedBreakIterator"},
    {"intl", "IntlCodePointBreakIterator"},
    {"intl", "IntlPartsIterator"},
    {"intl", "UConverter"},
    {"intl", "IntlChar"},
    {"Phar", "PharException"},
    {"Phar", "Phar"},
    {"Phar", "PharData"},
    {"Phar", "PharFileInfo"},
    {"shmop", "Shmop"},
    {"SimpleXML", "SimpleXMLElement"},
    {"SimpleXML", "SimpleXMLIterator"},
    {"sockets", "Socket"},
    {"sockets", "AddressInfo"},
    {"sysvmsg", "SysvMessageQueue"},
    {"sysvsem", "SysvSemaphore"},
    {"sysvshm", "SysvSharedMemory"},
    {"tokenizer", "PhpToken"},
    {"xmlreader", "XMLReader"},
    {"xmlwriter", "XMLWriter"},
    {"xsl", "XSLTProcessor"},
    {"mysqli", "mysqli_sql_exception"},
    {"mysqli", "mysqli_driver"},
    {"mysqli", "mysqli"},
    {"mysqli", "mysqli_warning"},
    {"mysqli", "mysqli_result"},
    {"mysqli", "mysqli_stmt"},
    {"curl", "CurlHandle"},
    {"curl", "CurlMultiHandle"},
    {"curl", "CurlShareHandle"},
    {"curl", "CURLFile"},
    {"curl", "CURLStringFile"},
    {"sqlite3", "SQLite3Exception"},
    {"sqlite3", "SQLite3"},
    {"sqlite3", "SQLite3Stmt"},
    {"sqlite3", "SQLite3Result"},
    {"zip", "ZipArchive"},
    {"gd", "GdImage"},
    {"gd", "GdFont"},
    {"soap", "SoapClient"},
    {"soap", "SoapVar"},
    {"soap", "SoapServer"},
    {"soap", "SoapFault"},
    {"soap", "SoapParam"},
    {"soap", "SoapHeader"},
    {"gmp", "GMP"},
    {"tidy", "tidy"},
    {"tidy", "tidyNode"},
    {"snmp", "SNMP"},
    {"snmp", "SNMPException"},
    {"enchant", "EnchantBroker"},
    {"enchant", "EnchantDictionary"},
};

// C's and Objective-C's keywords and the runtime's own type names, and the Foundation classes that
// the Objective-C stubs name, none of which a class of the stubs may be.
constexpr const char* kObjcClassWords[] = {
    "auto",     "break",  "case",   "char",     "const",      "continue", "default",  "do",
    "double",   "else",   "enum",   "extern",   "float",      "for",      "goto",     "if",
    "inline",   "int",    "long",   "register", "restrict",   "return",   "short",    "signed",
    "sizeof",   "static", "struct", "switch",   "typedef",    "union",    "unsigned", "void",
    "volatile", "while",  "_Bool",  "_Complex", "_Imaginary", "id",       "self",     "super",
    "nil",      "Nil",    "YES",    "NO",       "SEL",        "BOOL",     "Class",    "IMP",
    "Protocol", "in",     "out",    "inout",    "bycopy",     "byref",    "oneway"};
constexpr const char* kObjcFoundationClasses[] = {
    "NSObject", "NSString", "NSArray", "NSData", "NSDate", "NSDecimalNumber", "NSNumber"};

// Parameters that the generators give the static members and the lookups of every class.
constexpr const char* kCxxOwn[] = {"db"};

// The types that the standard headers of every C++ stub (<string>, <ostream>) declare in the
// global namespace, where a class or namespace of the same name cannot be declared.
constexpr const char* kCxxGlobalTypes[] = {
    "size_t",        "ptrdiff_t",      "max_align_t",    "int8_t",         "int16_t",
    "int32_t",       "int64_t",        "uint8_t",        "uint16_t",       "uint32_t",
    "uint64_t",      "int_least8_t",   "int_least16_t",  "int_least32_t",  "int_least64_t",
    "uint_least8_t", "uint_least16_t", "uint_least32_t", "uint_least64_t", "int_fast8_t",
    "int_fast16_t",  "int_fast32_t",   "int_fast64_t",   "uint_fast8_t",   "uint_fast16_t",
    "uint_fast32_t", "uint_fast64_t",  "intmax_t",       "uintmax_t",      "intptr_t",
    "uintptr_t",     "wint_t",         "mbstate_t",      "FILE",           "fpos_t"};
constexpr const char* kJavaOwn[] = {"db"};
// self is the first parameter of a Python method. The name is tested again for method parameters,
// where a second self would be a syntax error.
constexpr const char* kPythonOwn[] = {"db", "self", "filterClass"};
// The index lookups in WritePhpIndex are declared with $db first and $filterClass after the
// values. A value parameter of either name would be declared twice, which PHP rejects. The '$' is
// not part of the entries, as names come without it.
constexpr const char* kPhpOwn[] = {"db", "filterClass"};

// Eiffel's reserved words, which it reads in any case.
constexpr const char* kEiffelWords[] = {
    "across",   "agent",     "alias",      "all",      "and",      "as",        "assign",
    "attached", "attribute", "check",      "class",    "convert",  "create",    "current",
    "debug",    "deferred",  "detachable", "do",       "else",     "elseif",    "end",
    "ensure",   "expanded",  "export",     "external", "false",    "feature",   "from",
    "frozen",   "if",        "implies",    "inherit",  "inspect",  "invariant", "like",
    "local",    "loop",      "not",        "note",     "obsolete", "old",       "once",
    "only",     "or",        "precursor",  "redefine", "rename",   "require",   "rescue",
    "result",   "retry",     "select",     "separate", "some",     "then",      "true",
    "tuple",    "undefine",  "until",      "variant",  "void",     "when",      "xor"};
// The formal arguments and locals of the Eiffel stubs' features: a feature of the same name is an
// error in every class.
constexpr const char* kEiffelOwn[] = {"a_val", "a_db",        "succ",          "succs",
                                      "after", "buffer",      "count",         "offset",
                                      "v_res", "buffer_size", "discard_after", "c_stream"};
// What the Objective-C stubs declare in every class: clsCID and description.
constexpr const char* kObjcOwn[] = {"cls", "description"};

// Whether `name` equals an entry, by content and in exact case. The span takes a table of any
// length, and an empty table matches nothing. Where a language ignores case, the caller passes a
// name in small letters and the table must hold small letters too: an entry such as "Class" in
// kPhpClassWords could not be matched.
bool listed(std::span<const char* const> words, std::string_view name) {
  return std::any_of(words.begin(), words.end(), [&](const char* word) { return name == word; });
}

// The accessor of an attribute or relationship is "get" and its name with a capital first letter.
std::string capitalised(std::string_view name) {
  std::string text(name);
  // Changes ASCII letters only, whatever the locale: 'c' is 99 and becomes 67, 'C'. An empty name
  // is returned empty, and a first character such as a digit, an underscore or part of a UTF-8
  // sequence stays as it is.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

// The small-letter form for languages that ignore case, so that DateTime, DATETIME and datetime
// compare equal. It works on a copy, and the caller's name keeps its spelling.
std::string lowered(std::string_view name) {
  std::string text(name);
  for (char& c : text) {
    // 'A' to 'Z' are 65 to 90 and the small letters lie 32 higher. Bytes outside that range are
    // left alone, so UTF-8 text is not damaged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

// The features that the stubs would make of the name, and those of RVOBJECT, are checked with the
// other members of the class (stub_members.h).
std::optional<std::string> eiffel_reserved_member_name(std::string_view name) {
  // Eiffel ignores case, so the copy in small letters is tested: Result meets the reserved result,
  // and Count meets the stubs' own count. Both tables must therefore be kept in small letters.
  const std::string n = lowered(name);
  if (listed(kEiffelWords, n)) return std::string("it is a reserved word of Eiffel");
  if (listed(kEiffelOwn, n)) {
    return std::string("the Eiffel stubs use it for an argument or a local of their own");
  }
  return std::nullopt;
}

}  // namespace

// A view of constant data that lives as long as the program, so the caller may keep it. The
// entries have PHP's own spelling and the extension's name, which lets a caller group them by
// extension.
std::span<const PhpBuiltinClass> php_builtin_classes() { return kPhpGlobalClasses; }

// `global` means that the stubs would put the name in the global namespace, `module` that it is
// the name of a module rather than of a class. For a PHP class, DateTime is refused with `global`
// set and passes without it, and list is refused in both cases because it is a keyword. With
// `module` set, the C++ and Java cases still test the name, while the other four let it pass.
std::optional<std::string> odl_reserved_class_name(SdlLanguage language, std::string_view name,
                                                   bool global, bool module) {
  switch (language) {
    case SdlLanguage::kCxx:
      if (listed(kCxxWords, name)) return "it is a reserved word of C++";
      // Every stub names std::ostream, which a class or namespace std beside it would hide.
      if (name == "std") return std::string("the C++ stubs name the standard library's std");
      // Matters for the global namespace alone: a class size_t there would clash with the type
      // that the headers declare, while inside a namespace it is a different type. `module` is not
      // asked, since a namespace and a type of one name cannot share a scope either.
      if (global && listed(kCxxGlobalTypes, name)) {
        return "the standard headers that the C++ stubs include declare a type " +
               std::string(name) +
               " in the global namespace, where the stubs would put it (or give them a namespace "
               "with --ln)";
      }
      break;
    case SdlLanguage::kJava:
      // With `module` set, record passes because kJavaPackageWords lists it, but package does not.
      // Without it the second table is not consulted and both are refused.
      if (listed(kJavaWords, name) && !(module && listed(kJavaPackageWords, name))) {
        return "it is a reserved word of Java";
      }
      // For classes alone: a package named sealed passes both tests, a class of that name stops
      // here.
      if (!module && listed(kJavaTypeWords, name)) return "Java takes it for no class";
      break;
    case SdlLanguage::kPython:
      // The stubs are one flat set of Python modules, one for a class, so a schema module's name
      // is not tested.
      if (module) break;
      if (listed(kPythonWords, name)) return "it is a reserved word of Python";
      // Python looks in the module before it looks among the built-ins. In a module that defines a
      // class str, the call str(x) in a method would create an object of that class. Case counts:
      // List passes.
      if (listed(kPythonCalled, name)) {
        return "the Python stubs call the built-in " + std::string(name) +
               ", which the class would hide from them";
      }
      break;
    // The braces give `n` a scope of its own; without them the later case labels would jump past
    // its initialisation, which C++ does not allow.
    case SdlLanguage::kPhp: {
      // Since PHP 8 a namespace may take a keyword.
      if (module) break;
      // PHP compares class names without regard to case, so List and LIST are refused like list.
      const std::string n = lowered(name);
      if (listed(kPhpClassWords, n)) return "it is a reserved word of PHP";
      // Skipped when the stubs have a namespace, where a class may share its name with a built-in
      // one. The table keeps PHP's spelling, so its entries are put in small letters as well: for
      // dateTime, both sides become datetime.
      if (global && std::ranges::any_of(kPhpGlobalClasses, [&](const PhpBuiltinClass& builtin) {
            return lowered(builtin.name) == n;
          })) {
        return std::string(
            "PHP declares a class of that name in the global namespace, where the "
            "stubs would put it (or give them a namespace with --ln)");
      }
      break;
    }
    case SdlLanguage::kObjectiveC:
      // Neither it nor Eiffel has namespaces: only the class's own name reaches the stubs.
      if (module) break;
      // Exact case, since Objective-C tells id from Id: the first is refused, the second passes.
      if (listed(kObjcClassWords, name)) return "it is a reserved word or type of Objective-C";
      // Defining a second class of such a name would clash with Foundation's in the same program,
      // as Objective-C has no namespaces to keep them apart.
      if (listed(kObjcFoundationClasses, name)) {
        return "the Objective-C stubs name Foundation's " + std::string(name);
      }
      break;
    case SdlLanguage::kEiffel:
      // The classes that the stubs name are the generator's to refuse (binding_names.h).
      if (module) break;
      // Eiffel class names are usually written in capitals; without `lowered` a class CHECK would
      // miss the entry check.
      if (listed(kEiffelWords, lowered(name))) return "it is a reserved word of Eiffel";
      break;
    default:
      break;
  }
  // Reached by the breaks and by languages without a case: no table spoke against the name. That
  // is not yet a promise that a stub can be written, for the generators add tests of their own,
  // such as AcceptName for PHP.
  return std::nullopt;
}

// A parameter gets no accessor, so there is no test for getClass() here, just the words that
// cannot name a parameter.
std::optional<std::string> odl_reserved_parameter_name(SdlLanguage language,
                                                       std::string_view name) {
  switch (language) {
    case SdlLanguage::kJava:
      if (listed(kJavaWords, name)) return std::string("it is a reserved word of Java");
      break;
    case SdlLanguage::kPython:
      if (listed(kPythonWords, name)) return std::string("it is a reserved word of Python");
      if (name == "self") return std::string("the Python stubs use it for the object");
      break;
    case SdlLanguage::kPhp:
      // WritePhpSqlMethod writes each parameter with a '$' in front, so a keyword such as class
      // gives $class, which is valid. $this is the exception: PHP refuses it as a parameter.
      // Variable names are case-sensitive, so This passes.
      if (name == "this") return std::string("PHP takes $this for the object");
      break;
    // C++, Objective-C and Eiffel come here: their parameter names are not tested by this
    // function.
    default:
      break;
  }
  return std::nullopt;
}

// The switch picks the tables and the language's name, and the tests after it are common to C++,
// Java, Python and PHP. Eiffel and Objective-C answer inside the switch, because one ignores case
// and the other has clashes of its own. `relationship` matters to PHP alone.
std::optional<std::string> odl_reserved_member_name(SdlLanguage language, std::string_view name,
                                                    bool relationship) {
  // Views of the constant tables, so nothing is copied. Each case that breaks out of the switch
  // must set both and the language's name, which goes into the messages.
  std::span<const char*const> words, own;
  const char* language_name = "";
  bool class_accessor = false;  // the stubs have getClass() for the class object
  switch (language) {
    case SdlLanguage::kCxx:
      // `class_accessor` stays false for C++, so Class is accepted there; class is caught as a
      // keyword.
      words = kCxxWords, own = kCxxOwn, language_name = "C++";
      break;
    case SdlLanguage::kJava:
      words = kJavaWords, own = kJavaOwn, language_name = "Java", class_accessor = true;
      break;
    case SdlLanguage::kPython:
      words = kPythonWords, own = kPythonOwn, language_name = "Python", class_accessor = true;
      break;
    case SdlLanguage::kPhp:
      // kPhpWords does not hold class, so that name gets through the word test and is stopped by
      // the accessor test below: capitalised it gives Class, and getClass() is taken.
      words = kPhpWords, own = kPhpOwn, language_name = "PHP", class_accessor = true;
      break;
    case SdlLanguage::kEiffel:
      return eiffel_reserved_member_name(name);
    case SdlLanguage::kObjectiveC:
      // The accessor bears the member's plain name, without a get, so it is class itself that hits
      // the method which NSObject gives its objects.
      if (name == "class")
        return std::string("its accessor would replace the object's class method");
      // The message names what the stubs declare rather than the member: cls leads to clsCID. The
      // conditional knows two entries; a third in kObjcOwn would be reported as description until
      // the text is extended.
      if (listed(kObjcOwn, name)) {
        return "the Objective-C stubs declare " +
               std::string(name == "cls" ? "clsCID" : "description") + " in every class";
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
  // Exact case for all four languages. In Java, class stops here, while Class goes on to the
  // accessor test.
  if (listed(words, name)) return "it is a reserved word of " + std::string(language_name);
  if (listed(own, name)) {
    return "the " + std::string(language_name) + " stubs use it for a parameter of their own";
  }
  // Both class and Class become getClass(), and comparing the capitalised name covers the two
  // spellings in one test.
  if (class_accessor && capitalised(name) == "Class") {
    return "its accessor getClass() would be that of the class object";
  }
  // PHP names a relationship's iterator after it, as it names the class's own iterators.
  if (language == SdlLanguage::kPhp && relationship &&
      (name == "instance" || name == "ownInstance")) {
    // WritePhpToManyRelationship writes $(r)Iterator(), so a relationship named instance would
    // take the name instanceIterator(). The condition on `relationship` lets an attribute of that
    // name pass.
    return "its iterator would be the class's own " + std::string(name) + "Iterator()";
  }
  return std::nullopt;
}

}  // namespace rv
