#include "platform/automation/dispatch.h"

#include <algorithm>
#include <memory>

namespace {

bool same_name(std::string_view name, const OLECHAR* wanted) {
  if (!wanted) return false;
  const auto lower = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  size_t i = 0;
  for (; i < name.size() && wanted[i]; ++i) {
    if (lower(static_cast<unsigned char>(name[i])) != lower(wanted[i])) return false;
  }
  return i == name.size() && !wanted[i];
}

const DispatchMember* find(const DispatchTable& table, DISPID id) {
  const auto found = std::find_if(table.begin(), table.end(),
                                  [&](const DispatchMember& member) { return member.id == id; });
  return found == table.end() ? nullptr : &*found;
}

bool is_missing(const VARIANT& v) { return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND; }

// The given argument of each parameter, or null; `positions` tells where it is in `rgvarg`.
HRESULT place_arguments(const DispatchMember& member, const DISPPARAMS& given,
                        std::vector<const VARIANT*>& placed, std::vector<UINT>& positions,
                        UINT* argument_error) {
  const size_t count = member.parameters.size();
  placed.assign(count, nullptr);
  positions.assign(count, 0);
  const size_t inputs =
      std::count_if(member.parameters.begin(), member.parameters.end(),
                    [](const DispatchParameter& p) { return !p.result || p.in_out; });
  if (given.cArgs > inputs || given.cNamedArgs > given.cArgs) return DISP_E_BADPARAMCOUNT;
  if (given.cArgs > 0 && !given.rgvarg) return E_INVALIDARG;
  if (given.cNamedArgs > 0 && !given.rgdispidNamedArgs) return E_INVALIDARG;
  const UINT positional = given.cArgs - given.cNamedArgs;
  for (UINT i = 0; i < positional; ++i) {
    positions[i] = given.cArgs - 1 - i;
    placed[i] = &given.rgvarg[positions[i]];
  }
  for (UINT j = 0; j < given.cNamedArgs; ++j) {
    const DISPID named = given.rgdispidNamedArgs[j];
    if (named < 0 || static_cast<size_t>(named) >= inputs || placed[named]) {
      if (argument_error) *argument_error = j;
      return DISP_E_PARAMNOTFOUND;
    }
    positions[named] = j;
    placed[named] = &given.rgvarg[j];
  }
  return S_OK;
}

// The argument that a parameter receives when the caller leaves it out.
HRESULT default_argument(const DispatchParameter& parameter, VARIANT& argument) {
  if (!parameter.optional) return DISP_E_PARAMNOTOPTIONAL;
  argument.vt = parameter.type;
  switch (parameter.type) {
    case VT_I4:
      argument.lVal = parameter.default_value;
      return S_OK;
    case VT_BOOL:
      argument.boolVal = static_cast<VARIANT_BOOL>(parameter.default_value);
      return S_OK;
    case VT_BSTR:
      argument.bstrVal = nullptr;
      return S_OK;
    default:
      argument.vt = VT_ERROR;
      argument.scode = DISP_E_PARAMNOTFOUND;
      return S_OK;
  }
}

void fill_exception(HRESULT failure, EXCEPINFO& exception) {
  exception = {};
  exception.scode = failure;
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK) return;
  info->GetSource(&exception.bstrSource);
  info->GetDescription(&exception.bstrDescription);
  info->GetHelpFile(&exception.bstrHelpFile);
  info->GetHelpContext(&exception.dwHelpContext);
  info->Release();
}

}  // namespace

HRESULT dispatch_ids_of_names(const DispatchTable& table, OLECHAR** names, UINT count,
                              DISPID* ids) {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  std::fill(ids, ids + count, DISPID_UNKNOWN);
  const auto member = std::find_if(table.begin(), table.end(), [&](const DispatchMember& m) {
    return same_name(m.name, names[0]);
  });
  if (member == table.end()) return DISP_E_UNKNOWNNAME;
  ids[0] = member->id;
  HRESULT result = S_OK;
  for (UINT i = 1; i < count; ++i) {
    const auto& parameters = member->parameters;
    const auto parameter =
        std::find_if(parameters.begin(), parameters.end(), [&](const DispatchParameter& p) {
          return (!p.result || p.in_out) && same_name(p.name, names[i]);
        });
    if (parameter == parameters.end()) {
      result = DISP_E_UNKNOWNNAME;
    } else {
      ids[i] = static_cast<DISPID>(parameter - parameters.begin());
    }
  }
  return result;
}

HRESULT dispatch_invoke(const DispatchTable& table, IDispatch* object, DISPID id, WORD flags,
                        DISPPARAMS* given, VARIANT* result, EXCEPINFO* exception,
                        UINT* argument_error) {
  const DispatchMember* member = find(table, id);
  if (!member || (flags & member->kinds) == 0) return DISP_E_MEMBERNOTFOUND;
  static DISPPARAMS no_arguments = {};
  const DISPPARAMS& arguments_given = given ? *given : no_arguments;

  std::vector<const VARIANT*> placed;
  std::vector<UINT> positions;
  HRESULT outcome = place_arguments(*member, arguments_given, placed, positions, argument_error);
  if (FAILED(outcome)) return outcome;

  const size_t count = member->parameters.size();
  const std::unique_ptr<ScopedVariant[]> arguments(new ScopedVariant[count]);
  // A VARIANT argument is the caller's own, passed on as it stands: a reference stays one, for the
  // member to read through. It must not be cleared here.
  std::vector<bool> borrowed(count, false);
  struct GiveBack {
    ScopedVariant* arguments;
    const std::vector<bool>& borrowed;
    ~GiveBack() {
      for (size_t i = 0; i < borrowed.size(); ++i) {
        if (borrowed[i]) VariantInit(&arguments[i]);
      }
    }
  } give_back{arguments.get(), borrowed};
  ScopedVariant value;
  for (size_t i = 0; i < count && SUCCEEDED(outcome); ++i) {
    const DispatchParameter& parameter = member->parameters[i];
    if (parameter.result && !parameter.in_out) continue;
    VARIANT& argument = arguments[i];
    if (!placed[i] || is_missing(*placed[i])) {
      outcome = default_argument(parameter, argument);
    } else if (parameter.type == VT_VARIANT) {
      argument = *placed[i];
      borrowed[i] = true;
    } else {
      outcome = VariantChangeType(&argument, placed[i], 0, parameter.type);
      if (FAILED(outcome)) outcome = DISP_E_TYPEMISMATCH;
    }
    if (FAILED(outcome)) {
      if (argument_error) *argument_error = positions[i];
    } else if (parameter.in_out) {
      outcome = VariantCopy(&value, &argument);
    }
  }
  if (FAILED(outcome)) return outcome;
  outcome = member->call(object, arguments.get(), &value);
  if (FAILED(outcome)) {
    if (!exception) return outcome;
    fill_exception(outcome, *exception);
    return DISP_E_EXCEPTION;
  }
  for (size_t i = 0; i < count; ++i) {
    const VARIANT* given_argument = placed[i];
    if (member->parameters[i].in_out && given_argument &&
        given_argument->vt == (VT_BYREF | VT_I4) && given_argument->plVal) {
      *given_argument->plVal = value.lVal;
    }
  }
  // A member that gives no result leaves the caller's as it was.
  if (result && value.vt != VT_EMPTY) {
    VariantClear(result);
    *result = value;
    VariantInit(&value);
  }
  return S_OK;
}
