// Values in the layouts of the client API, as the automation object converts them to and from
// VARIANTs.

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bindings/client_values.h"
#include "platform/automation/types.h"
#include "ravonel/types.h"

namespace rv::com {

// The element type of a list type; any other type is its own and counts as a scalar.
using bindings::element_type;
inline bool is_list(RvTypeCode type) { return element_type(type) != type; }

// The bytes of one value or list element in a client buffer: a string is a pointer to its text.
size_t element_size(RvTypeCode type);

// The VARTYPE of a value of the type, and of the elements of an array of it; VT_EMPTY for none.
VARTYPE value_vartype(RvTypeCode type);
VARTYPE array_element_vartype(RvTypeCode type);

// A value for the client library, with what it points to. `data` is null for RV_NULL, the NULL
// string and the empty list.
struct ClientValue {
  const void* data = nullptr;
  uint32_t count = 0;  // the elements of a list

  // Strings go to an attribute of UTF-16 strings as UTF-16, else as UTF-8.
  bool utf16 = false;
  // Copies of strings, which the elements point to. The lists do not move them.
  std::vector<std::unique_ptr<std::string>> texts;
  std::vector<std::unique_ptr<std::u16string>> wide_texts;

  // Room for `n` elements of the type, zeroed and aligned for any of them.
  std::byte* reserve(size_t n, RvTypeCode type) {
    storage_.assign((n * element_size(type) + sizeof(Aligned) - 1) / sizeof(Aligned), Aligned{});
    return reinterpret_cast<std::byte*>(storage_.data());
  }
  const char* keep(std::string text) {
    texts.push_back(std::make_unique<std::string>(std::move(text)));
    return texts.back()->c_str();
  }
  const char16_t* keep(std::u16string text) {
    wide_texts.push_back(std::make_unique<std::u16string>(std::move(text)));
    return wide_texts.back()->c_str();
  }

 private:
  struct alignas(8) Aligned {
    std::byte b[8];
  };
  std::vector<Aligned> storage_;
};

}  // namespace rv::com
