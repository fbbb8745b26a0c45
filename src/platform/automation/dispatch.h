// IDispatch from one table: each member's name, DISPID and parameters with their defaults, and a
// call into the interface's own method. The parameters' automation types come from the method's
// C++ signature: LONG is VT_I4, BSTR VT_BSTR, VARIANT_BOOL VT_BOOL and VARIANT is taken as the
// caller passes it. A pointer is the result (out and retval) that Invoke returns, or with
// `in_out` an argument whose value is also the result, and is written back through a
// VT_BYREF | VT_I4 argument.
//
//   const DispatchTable table = {
//       dispatch_method<&IShape::Area>("Area", 10, {"width", "height", "area"}),
//       dispatch_method<&IShape::Move>("Move", 11, {"dx", optional("dy", 0)}),
//   };

#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/automation/automation.h"

struct DispatchParameter {
  std::string_view name;
  bool optional = false;
  LONG default_value = 0;  // of an optional LONG or VARIANT_BOOL; an optional VARIANT is missing
  bool in_out = false;
  VARTYPE type = VT_EMPTY;  // set from the signature
  bool result = false;      // set from the signature

  DispatchParameter(const char* parameter_name) : name(parameter_name) {}
};

inline DispatchParameter optional(const char* name, LONG default_value = 0) {
  DispatchParameter parameter(name);
  parameter.optional = true;
  parameter.default_value = default_value;
  return parameter;
}

inline DispatchParameter in_out(const char* name) {
  DispatchParameter parameter(name);
  parameter.in_out = true;
  return parameter;
}

// `arguments` holds one variant a parameter that is not the result, each of its type; `result` is
// empty, or holds the value of an in-out parameter.
using DispatchCall = HRESULT (*)(IDispatch* object, VARIANT* arguments, VARIANT* result);

struct DispatchMember {
  std::string_view name;
  DISPID id;
  WORD kinds;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET or both
  std::vector<DispatchParameter> parameters;
  DispatchCall call;
};

using DispatchTable = std::vector<DispatchMember>;

// IDispatch::GetIDsOfNames: `names` is a member's name, then names of its parameters, in any
// letter case.
HRESULT dispatch_ids_of_names(const DispatchTable& table, OLECHAR** names, UINT count, DISPID* ids);

// IDispatch::Invoke. A member that leaves its result empty leaves `result` as it was. When the
// member fails and `exception` is given, the thread's error
// information goes there and the result is DISP_E_EXCEPTION with the member's result in `scode`.
HRESULT dispatch_invoke(const DispatchTable& table, IDispatch* object, DISPID id, WORD flags,
                        DISPPARAMS* parameters, VARIANT* result, EXCEPINFO* exception,
                        UINT* argument_error);

namespace dispatch_detail {

template <typename T, typename... Of>
constexpr bool either = (std::is_same_v<T, Of> || ...);

template <typename T>
constexpr VARTYPE vartype_of() {
  static_assert(either<T, LONG, LONG*, BSTR, BSTR*, VARIANT_BOOL, VARIANT_BOOL*, VARIANT, VARIANT*>,
                "a parameter type that automation does not carry");
  if constexpr (either<T, LONG, LONG*>) return VT_I4;
  if constexpr (either<T, BSTR, BSTR*>) return VT_BSTR;
  if constexpr (either<T, VARIANT_BOOL, VARIANT_BOOL*>) return VT_BOOL;
  return VT_VARIANT;
}

template <typename T>
T argument(VARIANT& v, VARIANT* result) {
  if constexpr (std::is_same_v<T, LONG>) return v.lVal;
  if constexpr (std::is_same_v<T, BSTR>) return v.bstrVal;
  if constexpr (std::is_same_v<T, VARIANT_BOOL>) return v.boolVal;
  if constexpr (std::is_same_v<T, VARIANT>) return v;
  if constexpr (std::is_same_v<T, LONG*>) {
    if (result->vt != VT_I4) result->vt = VT_I4, result->lVal = 0;
    return &result->lVal;
  }
  if constexpr (std::is_same_v<T, BSTR*>) return result->vt = VT_BSTR, &result->bstrVal;
  if constexpr (std::is_same_v<T, VARIANT_BOOL*>) return result->vt = VT_BOOL, &result->boolVal;
  if constexpr (std::is_same_v<T, VARIANT*>) return result;
}

template <typename>
struct Method;

template <typename C, typename... A>
struct Method<HRESULT (C::*)(A...)> {
  using Class = C;
  static constexpr size_t arity = sizeof...(A);
  static constexpr VARTYPE types[] = {vartype_of<A>()..., VT_EMPTY};
  static constexpr bool results[] = {either<A, LONG*, BSTR*, VARIANT_BOOL*, VARIANT*>..., false};

  template <auto F, size_t... I>
  static HRESULT call(IDispatch* object, [[maybe_unused]] VARIANT* arguments,
                      [[maybe_unused]] VARIANT* result, std::index_sequence<I...>) {
    return (static_cast<C*>(object)->*F)(argument<A>(arguments[I], result)...);
  }
};

}  // namespace dispatch_detail

template <auto F>
DispatchMember dispatch_method(std::string_view name, DISPID id,
                               std::vector<DispatchParameter> parameters,
                               WORD kinds = DISPATCH_METHOD) {
  using M = dispatch_detail::Method<decltype(F)>;
  static_assert(std::is_base_of_v<IDispatch, typename M::Class>);
  if (parameters.size() != M::arity) throw std::logic_error("parameters of a dispatch member");
  for (size_t i = 0; i < M::arity; ++i) {
    parameters[i].type = M::types[i];
    parameters[i].result = M::results[i];
    if (parameters[i].result && i + 1 != M::arity) {
      throw std::logic_error("a dispatch member's result is its last parameter");
    }
  }
  const DispatchCall call = [](IDispatch* object, VARIANT* arguments, VARIANT* result) {
    return M::template call<F>(object, arguments, result, std::make_index_sequence<M::arity>());
  };
  return {name, id, kinds, std::move(parameters), call};
}

template <auto F>
DispatchMember dispatch_property(std::string_view name, DISPID id,
                                 std::vector<DispatchParameter> parameters) {
  return dispatch_method<F>(name, id, std::move(parameters),
                            DISPATCH_PROPERTYGET | DISPATCH_METHOD);
}
