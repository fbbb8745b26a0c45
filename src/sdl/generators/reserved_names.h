// Schema names that a language's stubs cannot use: the language's reserved words, and the
// identifiers that the generator itself gives every class (the database parameter of the static
// members, the filter of the lookups, the accessors of the class object).
//
// An attribute or relationship of such a name would become a parameter, a member or an accessor
// that clashes with the generator's own, and the stubs would not compile; the run is refused
// instead, naming the attribute.

#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sdl/session/session.h"

namespace rv {

// Why `name`, of an attribute or relationship (`relationship`), cannot be used in the stubs of
// `language`; nothing when it can.
std::optional<std::string> odl_reserved_member_name(SdlLanguage language, std::string_view name,
                                                    bool relationship);

// Why a class cannot be named `name` in the stubs of `language` (`global` when the name stands in
// no namespace or package), or, with `module`, why a namespace or package of its stubs cannot;
// nothing when it can. The stubs would not compile, or would reach one of the language's own
// classes or functions through the class.
std::optional<std::string> odl_reserved_class_name(SdlLanguage language, std::string_view name,
                                                   bool global, bool module);

// A class or interface that PHP declares in the global namespace, and the extension that declares
// it, in PHP's own case. No class of the stubs in the global namespace takes its name.
struct PhpBuiltinClass {
  std::string_view extension;
  std::string_view name;
};
std::span<const PhpBuiltinClass> php_builtin_classes();

// Why `name`, of a parameter of an SQL method, cannot be a parameter of the method's call in the
// stubs of `language`; nothing when it can.
std::optional<std::string> odl_reserved_parameter_name(SdlLanguage language, std::string_view name);

}  // namespace rv
