#pragma once

// The kinds of argument that a remote call can have. A signature in the call table is written with
// them, and both the client's stub and the server's handler take exactly that signature.
//
//   In the signature          Travels
//   integer, enum             in, by value
//   const T*                  in, one record
//   std::span<const T>        in, an array with its count (`Bytes` for raw bytes)
//   std::string_view          in, text with its length
//   Out<T>                    out, one record; the handler finds it zeroed
//   InOut<T>                  both ways, one record
//   std::span<T>              both ways, an array with its count
//   OutBuffer<T>&             out: the capacity goes in, only the filled elements come back
//
// A count is part of its array, so a handler cannot be given fewer elements than it is told. A null
// pointer travels as null; an array is null when its data() is, as that of an empty vector may be.
// Whatever goes out comes back with every status, failures included.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace rv {

inline constexpr size_t kRpcMaxArguments = 31;

enum class RpcDirection : uint8_t { kIn = 1, kOut = 2, kInOut = 3 };
enum class RpcMode : uint8_t { kValue = 1, kArray = 2, kRecord = 3 };

// What a signature says of one argument: all that is needed to check a request.
struct RpcShape {
  RpcDirection direction;
  RpcMode mode;
  uint32_t element_size;

  bool goes_in() const { return direction != RpcDirection::kOut; }
  bool goes_out() const { return direction != RpcDirection::kIn; }
};

// One argument of a call in progress, with its type erased.
struct rvs_rpc_arg {
  uint64_t value = 0;        // a value argument, or the number of elements at `data`
  void* data = nullptr;      // never written through for an argument that only goes in
  size_t* filled = nullptr;  // for an OutBuffer: how many of its elements come back
};

// Raises RVS-E-NULLPTR.
[[noreturn]] void rpc_raise_null_pointer();

// A pointer to a result, which the caller may leave null.
template <class T, RpcDirection kDirection>
class RpcResult {
 public:
  RpcResult(T* target = nullptr) : target_(target) {}

  explicit operator bool() const { return target_ != nullptr; }
  T* get() const { return target_; }

  // For a result that the call requires: null raises RVS-E-NULLPTR, so a handler takes its
  // references before it changes anything.
  T& operator*() const {
    if (!target_) rpc_raise_null_pointer();
    return *target_;
  }
  T* operator->() const { return &**this; }

  // For a result that the caller may do without.
  void set(const T& value) const {
    if (target_) *target_ = value;
  }

 private:
  T* target_;
};

template <class T>
using Out = RpcResult<T, RpcDirection::kOut>;
template <class T>
using InOut = RpcResult<T, RpcDirection::kInOut>;

// Room that the caller offers and the handler fills from the start. It owns no memory, and starts
// every call empty.
template <class T>
class OutBuffer {
 public:
  OutBuffer() = default;  // null
  explicit OutBuffer(std::span<T> room) : room_(room) {}
  OutBuffer(T* room, size_t capacity) : room_(room, capacity) {}

  bool is_null() const { return room_.data() == nullptr; }
  size_t capacity() const { return room_.size(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == room_.size(); }

  std::span<T> room() const { return room_; }
  std::span<T> filled() const { return room_.first(size_); }
  std::span<T> unfilled() const { return room_.subspan(size_); }

  // Declares how much of room() is filled.
  void resize(size_t size) {
    assert(size <= capacity());
    size_ = size;
  }
  void push_back(const T& element) {
    assert(!full());
    room_[size_++] = element;
  }

  rvs_rpc_arg as_argument() {
    size_ = 0;
    return {room_.size(), room_.data(), &size_};
  }

 private:
  std::span<T> room_;
  size_t size_ = 0;
};

// How each kind is described, erased by a stub and rebuilt for a handler.
template <class T>
struct RpcArgument {
  static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "not a kind of remote argument");
  static constexpr RpcShape kShape{RpcDirection::kIn, RpcMode::kValue, sizeof(T)};
  static rvs_rpc_arg erase(T value) { return {static_cast<uint64_t>(value)}; }
  static T rebuild(const rvs_rpc_arg& arg) { return static_cast<T>(arg.value); }
};

// Records and array elements travel as their bytes, aligned to eight.
template <class T>
constexpr RpcShape rpc_shape_of(RpcDirection direction, RpcMode mode) {
  static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 8);
  static_assert(!std::is_same_v<std::remove_cv_t<T>, bool>, "a peer may send any byte");
  return {direction, mode, sizeof(T)};
}

template <class T>
struct RpcArgument<const T*> {
  static constexpr RpcShape kShape = rpc_shape_of<T>(RpcDirection::kIn, RpcMode::kRecord);
  static rvs_rpc_arg erase(const T* record) { return {1, const_cast<T*>(record)}; }
  static const T* rebuild(const rvs_rpc_arg& arg) { return static_cast<const T*>(arg.data); }
};

template <class T, RpcDirection kDirection>
struct RpcArgument<RpcResult<T, kDirection>> {
  static constexpr RpcShape kShape = rpc_shape_of<T>(kDirection, RpcMode::kRecord);
  static rvs_rpc_arg erase(RpcResult<T, kDirection> result) { return {1, result.get()}; }
  static RpcResult<T, kDirection> rebuild(const rvs_rpc_arg& arg) {
    return static_cast<T*>(arg.data);
  }
};

template <class T>
struct RpcArgument<std::span<T>> {
  static constexpr RpcShape kShape = rpc_shape_of<T>(
      std::is_const_v<T> ? RpcDirection::kIn : RpcDirection::kInOut, RpcMode::kArray);
  static rvs_rpc_arg erase(std::span<T> array) {
    return {array.size(), const_cast<std::remove_const_t<T>*>(array.data())};
  }
  static std::span<T> rebuild(const rvs_rpc_arg& arg) {
    return {static_cast<T*>(arg.data), arg.value};
  }
};

template <>
struct RpcArgument<std::string_view> {
  static constexpr RpcShape kShape = rpc_shape_of<char>(RpcDirection::kIn, RpcMode::kArray);
  static rvs_rpc_arg erase(std::string_view text) {
    return {text.size(), const_cast<char*>(text.data())};
  }
  static std::string_view rebuild(const rvs_rpc_arg& arg) {
    return {static_cast<const char*>(arg.data), arg.value};
  }
};

template <class T>
struct RpcArgument<OutBuffer<T>&> {
  static constexpr RpcShape kShape = rpc_shape_of<T>(RpcDirection::kOut, RpcMode::kArray);
  static rvs_rpc_arg erase(OutBuffer<T>& buffer) { return buffer.as_argument(); }

  // Lives as long as the handler's call, and reports the filled size however that call ends.
  class Lent {
   public:
    explicit Lent(const rvs_rpc_arg& arg)
        : buffer_(static_cast<T*>(arg.data), arg.value), filled_(*arg.filled) {}
    ~Lent() { filled_ = buffer_.size(); }
    operator OutBuffer<T>&() { return buffer_; }

   private:
    OutBuffer<T> buffer_;
    size_t& filled_;
  };
  static Lent rebuild(const rvs_rpc_arg& arg) { return Lent(arg); }
};

}  // namespace rv
