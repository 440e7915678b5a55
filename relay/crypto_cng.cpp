#include "relay/crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace velmor::relay {

namespace {

bool succeeded(NTSTATUS status) { return status >= 0; }

// One HMAC-SHA256 provider for the process: opening one is far dearer than a tag.
BCRYPT_ALG_HANDLE hmacProvider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!succeeded(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG)))
      throw std::runtime_error("no HMAC-SHA256 provider");
    return h;
  }();
  return provider;
}

// Room on the stack for a duplicated hash object; CNG's HMAC-SHA256 object is well below this.
constexpr std::size_t kStackObject = 1024;

}  // namespace

struct Hmac::State {
  std::vector<UCHAR> keyedObject;  // CNG keeps the keyed inner and outer states in here
  BCRYPT_HASH_HANDLE keyed = nullptr;
  ULONG objectSize = 0;
  // The server's threads tag at once, and CNG does not promise that one hash object may be
  // duplicated from several threads at a time; the copy is held under this lock, the hashing
  // that follows is each thread's own.
  std::mutex duplicating;
};

Hmac::Hmac(std::span<const std::uint8_t> key) : state_(std::make_unique<State>()) {
  const BCRYPT_ALG_HANDLE provider = hmacProvider();
  ULONG size = 0;
  ULONG written = 0;
  if (!succeeded(BCryptGetProperty(provider, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&size), sizeof size,
                                   &written, 0)))
    throw std::runtime_error("HMAC object size unknown");
  state_->objectSize = size;
  state_->keyedObject.resize(size);
  // CNG takes the key as non-const but only reads it.
  auto* secret = const_cast<PUCHAR>(key.data());
  if (!succeeded(BCryptCreateHash(provider, &state_->keyed, state_->keyedObject.data(), size, secret,
                                  static_cast<ULONG>(key.size()), 0)))
    throw std::runtime_error("HMAC keying failed");
}

Hmac::~Hmac() {
  if (!state_) return;
  if (state_->keyed) BCryptDestroyHash(state_->keyed);
  SecureZeroMemory(state_->keyedObject.data(), state_->keyedObject.size());
}

std::array<std::uint8_t, Hmac::kSize> Hmac::mac(std::span<const std::uint8_t> a,
                                                 std::span<const std::uint8_t> b) const {
  std::array<std::uint8_t, kSize> out;
  alignas(16) UCHAR onStack[kStackObject];
  std::vector<UCHAR> onHeap;
  UCHAR* object = onStack;
  if (state_->objectSize > kStackObject) {
    onHeap.resize(state_->objectSize);
    object = onHeap.data();
  }
  BCRYPT_HASH_HANDLE h = nullptr;
  // A tag that cannot be computed must never be taken for one: a zero tag would open forged
  // packets. CNG fails here only when the system is broken, so the process ends.
  {
    std::lock_guard lock(state_->duplicating);
    if (!succeeded(BCryptDuplicateHash(state_->keyed, &h, object, state_->objectSize, 0))) std::terminate();
  }
  bool ok = succeeded(BCryptHashData(h, const_cast<PUCHAR>(a.data()), static_cast<ULONG>(a.size()), 0)) &&
            succeeded(BCryptHashData(h, const_cast<PUCHAR>(b.data()), static_cast<ULONG>(b.size()), 0)) &&
            succeeded(BCryptFinishHash(h, out.data(), static_cast<ULONG>(out.size()), 0));
  BCryptDestroyHash(h);
  SecureZeroMemory(object, state_->objectSize);
  if (!ok) std::terminate();
  return out;
}

bool equalConstantTime(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  // volatile keeps the compiler from turning the loop into a compare that stops at the first
  // difference.
  volatile std::uint8_t diff = 0;
  for (std::size_t i = 0; i < n; ++i) diff = static_cast<std::uint8_t>(diff | (a[i] ^ b[i]));
  return diff == 0;
}

bool randomBytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, 1u << 20));
    if (!succeeded(BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    done += chunk;
  }
  return true;
}

}  // namespace velmor::relay
