// The names that each language's binding declares. The stubs are compiled or run beside the
// binding, so a schema class of one of these names may stand in the place of the binding's own or
// hide it; each generator decides from its table which classes it refuses. Tests read the
// bindings' files and hold the tables equal to them.

#pragma once

#include <span>
#include <string_view>

namespace rv {

inline constexpr std::string_view kCxxReflectNamespace = "ravonel::reflect";

struct CxxBindingName {
  std::string_view name;
  // The namespace that declares it: "" for the root, or one of the binding's.
  std::string_view scope;
  // The stubs name it without its namespace, wherever they stand.
  bool unqualified;
  // A macro: it replaces the name in every namespace.
  bool macro;
};

// Every name that the C++ binding's headers (<ravonelCXX.h> and <ravonel/reflect/...>) declare at
// namespace scope, and every macro they define.
std::span<const CxxBindingName> cxx_binding_names();

// The Java binding's packages and its classes, by their full names.
std::span<const std::string_view> java_binding_packages();
std::span<const std::string_view> java_binding_classes();
// The packages that the Java stubs name in full, by their first part.
std::span<const std::string_view> java_qualified_roots();

struct PyBindingName {
  std::string_view name;
  std::string_view module;  // the binding's module that declares it
  bool meta_schema;         // a class of the meta-schema, which the stubs take as the binding's
};
// The Python binding's modules.
std::span<const std::string_view> py_binding_modules();
// The names that the Python binding's modules declare at their top level, which the stubs import.
std::span<const PyBindingName> py_binding_names();

// The PHP binding's files, which the stubs require by name, and its classes by their full names.
std::span<const std::string_view> php_binding_files();
std::span<const std::string_view> php_binding_classes();

}  // namespace rv
