// Passwords: asking for them, and the hash that stands for them on the wire.

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rv {

inline constexpr size_t kMaxPasswordLength = 31;

// 31 printable characters, always the same for one password; empty for an empty password.
std::string rvs_hash_password(std::string_view password);

enum class PasswordPrompt {
  kOwn = 1,
  kOfUser = 2,
  kOwnOld = 3,
  kOldOfUser = 4,
  // These ask twice.
  kOwnConfirmed = 6,
  kOwnNew = 7,
  kOfUserConfirmed = 8,
  kNewOfUser = 9,
};

// Prompts on standard error and reads a line, without echo at a terminal, keeping its first 31
// characters. When two answers differ it says so and returns nothing: the program should then end.
std::optional<std::string> rvs_getuserpwd(std::string_view user, PasswordPrompt prompt);

}  // namespace rv
