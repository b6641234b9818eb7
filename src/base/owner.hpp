// The one owner of a system resource: a file descriptor or handle, a mapped view, a COM
// object, memory the system handed out. Portable, so that the records of platform.hpp and the
// Windows files hold their resources alike; each early return releases what it acquired.
#pragma once

#include <utility>

namespace flogscan {

// The sole owner of one resource, as `Traits` describes it: the resource's `Type`, the
// `invalid` value that means none, and the `close` function that releases it. Move-only;
// `get` lends the resource, `put` releases it and lends the place where a call stores the next
// one, `release` hands it over untouched.
template <typename Traits>
class UniqueOwner {
 public:
  using Type = typename Traits::Type;

  UniqueOwner() = default;
  explicit UniqueOwner(Type value) : value_(value) {}
  UniqueOwner(UniqueOwner&& other) noexcept : value_(other.release()) {}
  UniqueOwner& operator=(UniqueOwner&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueOwner(const UniqueOwner&) = delete;
  UniqueOwner& operator=(const UniqueOwner&) = delete;
  ~UniqueOwner() { reset(); }

  [[nodiscard]] Type get() const { return value_; }
  [[nodiscard]] bool valid() const { return !(value_ == Traits::invalid()); }
  Type* put() {
    reset();
    return &value_;
  }
  Type release() { return std::exchange(value_, Traits::invalid()); }
  // Releases the resource held, if any, and takes `value` in its place.
  void reset(Type value = Traits::invalid()) {
    const Type previous = std::exchange(value_, value);
    if (!(previous == Traits::invalid())) Traits::close(previous);
  }

 private:
  Type value_ = Traits::invalid();
};

}  // namespace flogscan
