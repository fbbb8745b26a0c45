// Bounds-checked access to packed bytes: pages, messages, plans. Every format is little-endian, as
// is every supported machine. Going out of bounds raises SS-F-BADFORMAT.

#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace rv {

static_assert(std::endian::native == std::endian::little);

using Bytes = std::span<const uint8_t>;
using MutableBytes = std::span<uint8_t>;
using ByteVector = std::vector<uint8_t>;

// A type whose bytes are its value.
template <class T>
concept Plain = std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>;

[[noreturn]] void raise_out_of_bounds(size_t offset, size_t length, size_t size);

// `alignment` is a power of two.
template <class T>
constexpr T align_up(T value, size_t alignment) {
  return static_cast<T>((value + alignment - 1) & ~(alignment - 1));
}

template <class T>
std::span<T> slice(std::span<T> all, size_t offset, size_t length) {
  if (offset > all.size() || length > all.size() - offset) [[unlikely]] {
    raise_out_of_bounds(offset, length, all.size());
  }
  return all.subspan(offset, length);
}

// From `offset` to the end.
template <class T>
std::span<T> slice(std::span<T> all, size_t offset) {
  if (offset > all.size()) [[unlikely]] {
    raise_out_of_bounds(offset, 0, all.size());
  }
  return all.subspan(offset);
}

template <Plain T>
T load(Bytes bytes, size_t offset = 0) {
  T value;
  std::memcpy(static_cast<void*>(&value), slice(bytes, offset, sizeof(T)).data(), sizeof(T));
  return value;
}

// The ranges may overlap.
inline void store_bytes(MutableBytes bytes, size_t offset, Bytes source) {
  const MutableBytes target = slice(bytes, offset, source.size());
  if (!source.empty()) std::memmove(target.data(), source.data(), source.size());
}

template <Plain T>
void store(MutableBytes bytes, size_t offset, const T& value) {
  std::memcpy(slice(bytes, offset, sizeof(T)).data(), &value, sizeof(T));
}

// The bytes of one object.
template <Plain T>
Bytes bytes_of(const T& value) {
  return {reinterpret_cast<const uint8_t*>(&value), sizeof(T)};
}
template <Plain T>
MutableBytes mutable_bytes_of(T& value) {
  return {reinterpret_cast<uint8_t*>(&value), sizeof(T)};
}

// The bytes of the elements of a vector, span, array or string.
template <class Range>
Bytes element_bytes(const Range& range) {
  return {reinterpret_cast<const uint8_t*>(std::data(range)),
          std::size(range) * sizeof(*std::data(range))};
}
template <class Range>
MutableBytes mutable_element_bytes(Range&& range) {
  return {reinterpret_cast<uint8_t*>(std::data(range)),
          std::size(range) * sizeof(*std::data(range))};
}

inline Bytes text_bytes(std::string_view text) { return element_bytes(text); }

inline std::string_view as_text(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The text in a field: up to its first NUL, or all of it.
inline std::string_view terminated_text(Bytes field) {
  const std::string_view text = as_text(field);
  return text.substr(0, text.find('\0'));
}

// Reads from front to back. The spans that it returns point into the bytes it was given.
class ByteReader {
 public:
  explicit ByteReader(Bytes bytes = {}) : bytes_(bytes) {}

  template <Plain T>
  T read() {
    return load<T>(read_bytes(sizeof(T)));
  }
  template <Plain T>
  T peek() const {
    return load<T>(bytes_, position_);
  }
  Bytes read_bytes(size_t length) {
    const Bytes result = slice(bytes_, position_, length);
    position_ += length;
    return result;
  }
  // A field of `size` bytes that holds a NUL-padded text.
  std::string_view read_text_field(size_t size) { return terminated_text(read_bytes(size)); }

  void skip(size_t length) { read_bytes(length); }
  void align(size_t alignment) { seek(align_up(position_, alignment)); }
  void seek(size_t position) {
    slice(bytes_, position);
    position_ = position;
  }

  size_t position() const { return position_; }
  size_t remaining() const { return bytes_.size() - position_; }
  bool at_end() const { return position_ == bytes_.size(); }
  Bytes rest() const { return bytes_.subspan(position_); }

 private:
  Bytes bytes_;
  size_t position_ = 0;
};

// Appends to a vector that outlives it.
class ByteWriter {
 public:
  explicit ByteWriter(ByteVector& out) : out_(out) {}

  template <Plain T>
  void write(const T& value) {
    write_bytes(bytes_of(value));
  }
  void write_bytes(Bytes bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  void write_zeros(size_t count) { out_.resize(out_.size() + count); }
  // A field of `size` bytes: the text, cut to leave room for a NUL, then zeros.
  void write_text_field(std::string_view text, size_t size) {
    text = text.substr(0, size - 1);
    write_bytes(text_bytes(text));
    write_zeros(size - text.size());
  }
  void align(size_t alignment) { out_.resize(align_up(out_.size(), alignment)); }

  // Overwrites something written earlier, such as a length that is only now known.
  template <Plain T>
  void patch(size_t offset, const T& value) {
    store(out_, offset, value);
  }

  size_t position() const { return out_.size(); }

 private:
  ByteVector& out_;
};

}  // namespace rv
