// HMAC-SHA256 and the random source. The only file pair that knows the crypto library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace velmor::relay {

// HMAC-SHA256 keyed once: the inner and outer hash states are computed at construction, and each
// message only copies them, so a tag costs two short hash runs instead of four.
// Safe for concurrent use by any number of threads (every call works on its own copies).
class Hmac {
 public:
  static constexpr std::size_t kSize = 32;

  explicit Hmac(std::span<const std::uint8_t> key);
  ~Hmac();
  Hmac(const Hmac&) = delete;
  Hmac& operator=(const Hmac&) = delete;

  // MAC over the concatenation of a and b.
  std::array<std::uint8_t, kSize> mac(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Compares all n bytes, with no early exit.
bool equalConstantTime(const std::uint8_t* a, const std::uint8_t* b, std::size_t n);

// Fills out from the system's cryptographic random source; false on failure.
bool randomBytes(std::span<std::uint8_t> out);

}  // namespace velmor::relay
