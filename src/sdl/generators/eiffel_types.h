// The Eiffel words of an attribute's value type: its type name, the routines that read and write
// it, and the value that stands for "not loaded yet", in proxy and in storable mode.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rv {

class OdlAttribute;
class OdlType;

struct EiffelMode {
  bool proxy = true;  // false: storable mode
};

// The attribute's usable type descriptor: the only one, or the one beside the null type.
const OdlType* eiffel_usable_type(const OdlAttribute& attribute);

std::string EiffelTypeName(EiffelMode mode, const OdlAttribute& attribute);
std::string EiffelGetter(EiffelMode mode, const OdlAttribute& attribute);
std::string EiffelSetter(EiffelMode mode, const OdlAttribute& attribute);
std::string EiffelDefaultValue(const OdlAttribute& attribute);
// Every routine of the base class (RVOBJECT in proxy mode, RV_STORABLE in storable mode) that the
// stubs call to read or write a value of some type.
std::vector<std::string> EiffelValueRoutines(EiffelMode mode);
// Whether a kind is an Eiffel reference type, which a setter copies.
bool EiffelIsReferenceType(uint32_t kind);

}  // namespace rv
