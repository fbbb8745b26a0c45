#pragma once

#include <span>
#include <string>

#include "client/objects/values/caller_memory.h"

namespace rv {

// One block for the application: a pointer for each text, and then the texts, each padded to a
// multiple of 8 bytes. An empty text has a null pointer and takes no room. Null without any text.
CallerArray<char*> make_text_block(std::span<const std::string> texts);

}  // namespace rv
