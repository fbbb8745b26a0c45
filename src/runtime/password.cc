/*
 * Asks for passwords at the terminal and turns a password into its fixed-length hash text.
 * rvs_getuserpwd words the question by the kind of prompt and has `ask` read one or two answers;
 * hashing is a separate step for the caller.
 */
#include "runtime/password.h"

#include <fmt/core.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>

#include "platform/system.h"
#include "runtime/bytes.h"

namespace rv {
namespace {

bool names_user(PasswordPrompt prompt) {
  using enum PasswordPrompt;
  return prompt == kOfUser || prompt == kOldOfUser || prompt == kOfUserConfirmed ||
         prompt == kNewOfUser;
}

// The trailing blank belongs to the word, so an empty age leaves no double space in the question.
std::string_view age_of(PasswordPrompt prompt) {
  using enum PasswordPrompt;
  if (prompt == kOwnOld || prompt == kOldOfUser) return "old ";
  return prompt == kOwnNew || prompt == kNewOfUser ? "new " : "";
}

std::string ask(std::string_view question) {
  fmt::print(stderr, "{}: ", question);
  std::string answer = read_hidden_line();
  fmt::print(stderr, "\n");
  // Cut before any comparison: two answers that differ only after byte 31 count as equal.
  if (answer.size() > kMaxPasswordLength) {
    fmt::print("Warning: password truncated to {} characters\n", kMaxPasswordLength);
    answer.resize(kMaxPasswordLength);
  }
  return answer;
}

}  // namespace

std::string rvs_hash_password(std::string_view password) {
  if (password.empty()) return {};
  std::array<uint8_t, SHA256_DIGEST_LENGTH> digest;
  SHA256(text_bytes(password).data(), password.size(), digest.data());
  // The 32-byte digest encodes to 44 characters and a terminating NUL, which fit in these 64
  // bytes. The cut to 31 drops the '=' padding.
  std::array<uint8_t, 2 * SHA256_DIGEST_LENGTH> base64;
  EVP_EncodeBlock(base64.data(), digest.data(), digest.size());
  return std::string(as_text(base64).substr(0, kMaxPasswordLength));
}

std::optional<std::string> rvs_getuserpwd(std::string_view user, PasswordPrompt prompt) {
  const auto question = [&](std::string_view verb, std::string_view age) {
    return names_user(prompt) ? fmt::format("Please {} {}RAVONEL password for {}", verb, age, user)
                              : fmt::format("Please {} your {}RAVONEL password", verb, age);
  };
  std::string password = ask(question("enter", age_of(prompt)));
  // Relies on the enum's order: values from kOwnConfirmed up ask twice.
  if (prompt >= PasswordPrompt::kOwnConfirmed && ask(question("confirm", "")) != password) {
    fmt::print(stderr, "First and second passwords do not match\n");
    return std::nullopt;
  }
  return password;
}

}  // namespace rv
