/*
 * Implements arrays of automation values with one or more dimensions. An array is two zeroed
 * blocks, a header with its bounds and the element data, and SafeArrayDestroy frees both. Elements
 * own their strings, variants and interface references, so copying, storing and reading go through
 * copy_element, and freeing through clear_element. Indices are turned into a flat offset by
 * offset_of. The lock count that SafeArrayAccessData raises keeps the array from being destroyed
 * while a caller holds its data pointer.
 */
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/automation/automation.h"

namespace {

// The element types that an array can hold, and their sizes; 0 for any other.
ULONG element_size(VARTYPE type) {
  switch (type) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
      return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return sizeof(void*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

SAFEARRAYBOUND* bounds(SAFEARRAY* array) { return array->rgsabound; }
const SAFEARRAYBOUND* bounds(const SAFEARRAY* array) { return array->rgsabound; }

// A dimension without elements makes the product 0, so loops over such an array do nothing.
size_t element_count(const SAFEARRAY* array) {
  size_t count = 1;
  for (USHORT d = 0; d < array->cDims; ++d) count *= bounds(array)[d].cElements;
  return count;
}

void* element_at(const SAFEARRAY* array, size_t index) {
  return static_cast<char*>(array->pvData) + index * array->cbElements;
}

// Frees what one element owns and zeroes it.
void clear_element(const SAFEARRAY* array, void* element) {
  switch (array->vt) {
    case VT_BSTR:
      SysFreeString(*static_cast<BSTR*>(element));
      break;
    case VT_VARIANT:
      VariantClear(static_cast<VARIANT*>(element));
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (auto* object = *static_cast<IUnknown**>(element)) object->Release();
      break;
    default:
      break;
  }
  // Zero is a valid value of each element type: a null string or interface, or a VT_EMPTY variant.
  // The slot can therefore be filled by copy_element or cleared again.
  std::memset(element, 0, array->cbElements);
}

// Copies one element over a zeroed one.
HRESULT copy_element(const SAFEARRAY* array, void* to, const void* from) {
  switch (array->vt) {
    case VT_BSTR: {
      const BSTR text = *static_cast<const BSTR*>(from);
      // The length is passed on, so zero units inside the text survive the copy.
      BSTR copy = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
      if (text && !copy) return E_OUTOFMEMORY;
      *static_cast<BSTR*>(to) = copy;
      return S_OK;
    }
    case VT_VARIANT:
      return VariantCopy(static_cast<VARIANT*>(to), static_cast<const VARIANT*>(from));
    case VT_UNKNOWN:
    case VT_DISPATCH:
      // The pointer itself is copied by the default case below; the AddRef gives the new slot a
      // reference of its own.
      if (auto* object = *static_cast<IUnknown* const*>(from)) object->AddRef();
      [[fallthrough]];
    default:
      std::memcpy(to, from, array->cbElements);
      return S_OK;
  }
}

// The offset of the element at `indices`, or nothing when one is out of its bounds.
std::optional<size_t> offset_of(const SAFEARRAY* array, const LONG* indices) {
  size_t offset = 0;
  size_t stride = 1;
  // With 3 by 4 elements and lower bounds 1 and 0, indices {3, 1} are 2 and 1 steps from their
  // bounds; the strides are 1 and 3, so the offset is 2 * 1 + 1 * 3 = 5.
  for (USHORT d = 0; d < array->cDims; ++d) {
    const SAFEARRAYBOUND& bound = bounds(array)[d];
    // 64 bits are needed because the difference of two LONG values may not fit in a LONG.
    const int64_t at = int64_t{indices[d]} - bound.lLbound;
    if (at < 0 || at >= int64_t{bound.cElements}) return std::nullopt;
    offset += static_cast<size_t>(at) * stride;
    stride *= bound.cElements;
  }
  return offset;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE type, UINT dimensions, const SAFEARRAYBOUND* bound_list) {
  const ULONG size = element_size(type);
  if (size == 0 || dimensions == 0 || dimensions > std::numeric_limits<USHORT>::max() ||
      !bound_list) {
    return nullptr;
  }
  size_t count = 1;
  for (UINT d = 0; d < dimensions; ++d) {
    const ULONG elements = bound_list[d].cElements;
    // Keeps the data size within a ULONG, dividing so that the test itself cannot overflow. A
    // vector of 24-byte variants may have at most 4294967295 / 24 = 178956970 elements. Zero is
    // tested first, as it cannot be a divisor.
    if (elements != 0 && count > std::numeric_limits<ULONG>::max() / size / elements) {
      return nullptr;
    }
    count *= elements;
  }
  // The struct declares one bound, so the size is counted from where the bounds begin: with 8
  // bytes a bound, two dimensions need 16 bytes there.
  const size_t header = offsetof(SAFEARRAY, rgsabound) + dimensions * sizeof(SAFEARRAYBOUND);
  auto* array = static_cast<SAFEARRAY*>(std::calloc(1, header));
  if (!array) return nullptr;
  array->cDims = static_cast<USHORT>(dimensions);
  array->cbElements = size;
  array->vt = type;
  std::memcpy(bounds(array), bound_list, dimensions * sizeof(SAFEARRAYBOUND));
  // An empty array still gets room for one element, since calloc may return null for a size of
  // zero and that would look like a failure. The zeroed data lets clear_element run on slots that
  // were not filled.
  array->pvData = std::calloc(count == 0 ? 1 : count, size);
  if (!array->pvData) {
    std::free(array);
    return nullptr;
  }
  return array;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lower_bound, ULONG count) {
  const SAFEARRAYBOUND bound{count, lower_bound};
  return SafeArrayCreate(type, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return S_OK;
  // Refused before anything is freed, so the array stays whole and can be destroyed once it is
  // unlocked.
  if (array->cLocks != 0) return DISP_E_ARRAYISLOCKED;
  const size_t count = element_count(array);
  for (size_t i = 0; i < count; ++i) clear_element(array, element_at(array, i));
  std::free(array->pvData);
  std::free(array);
  return S_OK;
}

HRESULT SafeArrayCopy(const SAFEARRAY* array, SAFEARRAY** copy) {
  if (!copy) return E_INVALIDARG;
  *copy = nullptr;
  if (!array) return S_OK;
  // The new array starts unlocked whatever the source's lock count, and its zeroed slots meet what
  // copy_element expects.
  UniqueSafeArray made(SafeArrayCreate(array->vt, array->cDims, bounds(array)));
  if (!made) return E_OUTOFMEMORY;
  const size_t count = element_count(array);
  for (size_t i = 0; i < count; ++i) {
    const HRESULT copied = copy_element(array, element_at(made.get(), i), element_at(array, i));
    if (FAILED(copied)) return copied;
  }
  *copy = made.release();
  return S_OK;
}

UINT SafeArrayGetDim(const SAFEARRAY* array) { return array ? array->cDims : 0; }

UINT SafeArrayGetElemsize(const SAFEARRAY* array) { return array ? array->cbElements : 0; }

HRESULT SafeArrayGetVartype(const SAFEARRAY* array, VARTYPE* type) {
  if (!array || !type) return E_INVALIDARG;
  *type = array->vt;
  return S_OK;
}

HRESULT SafeArrayGetLBound(const SAFEARRAY* array, UINT dimension, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  // Dimensions are counted from 1 here, while `rgsabound` is indexed from 0.
  if (dimension < 1 || dimension > array->cDims) return DISP_E_BADINDEX;
  *bound = bounds(array)[dimension - 1].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(const SAFEARRAY* array, UINT dimension, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dimension < 1 || dimension > array->cDims) return DISP_E_BADINDEX;
  // The bound is inclusive: 5 elements from 1 give 5, and an empty dimension from 0 gives -1.
  const SAFEARRAYBOUND& b = bounds(array)[dimension - 1];
  *bound = static_cast<LONG>(int64_t{b.lLbound} + b.cElements - 1);
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (!array || !data) return E_INVALIDARG;
  // Each successful call must be matched by SafeArrayUnaccessData, or SafeArrayDestroy keeps
  // refusing the array.
  ++array->cLocks;
  *data = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  // Refusing here keeps the unsigned count from wrapping round to a huge number of locks.
  if (array->cLocks == 0) return E_UNEXPECTED;
  --array->cLocks;
  return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, const void* element) {
  if (!array || !indices || !element) return E_INVALIDARG;
  const std::optional<size_t> offset = offset_of(array, indices);
  if (!offset) return DISP_E_BADINDEX;
  void* const slot = element_at(array, *offset);
  clear_element(array, slot);
  // A string or an interface is given itself, any other element by its address.
  const bool by_value = array->vt == VT_BSTR || array->vt == VT_UNKNOWN || array->vt == VT_DISPATCH;
  // copy_element expects the address of a slot. For a string or an interface `element` is the
  // slot's content, so the address of the parameter stands in for the slot.
  return copy_element(array, slot, by_value ? &element : element);
}

HRESULT SafeArrayGetElement(const SAFEARRAY* array, const LONG* indices, void* element) {
  if (!array || !indices || !element) return E_INVALIDARG;
  const std::optional<size_t> offset = offset_of(array, indices);
  if (!offset) return DISP_E_BADINDEX;
  // What `element` held before is overwritten without being freed, so the caller passes storage
  // that owns nothing. It receives its own copy or reference.
  std::memset(element, 0, array->cbElements);
  if (array->vt == VT_VARIANT) VariantInit(static_cast<VARIANT*>(element));
  return copy_element(array, element, element_at(array, *offset));
}
