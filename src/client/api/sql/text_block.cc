#include "client/api/sql/text_block.h"

#include <algorithm>

namespace rv {
namespace {

// With its terminator, in units of the size of a pointer.
size_t slots_of(const std::string& text) {
  return text.empty() ? 0 : text.size() / sizeof(char*) + 1;
}

}  // namespace

CallerArray<char*> make_text_block(std::span<const std::string> texts) {
  if (texts.empty()) return nullptr;
  size_t slots = texts.size();
  for (const std::string& text : texts) slots += slots_of(text);

  CallerArray<char*> block = allocate_array_for_caller<char*>(slots);
  std::fill_n(block.get(), slots, nullptr);
  char** room = block.get() + texts.size();
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].empty()) continue;
    block[i] = reinterpret_cast<char*>(room);
    std::ranges::copy(texts[i], block[i]);
    room += slots_of(texts[i]);
  }
  return block;
}

}  // namespace rv
