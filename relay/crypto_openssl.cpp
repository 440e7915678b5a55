/*
 * Computes HMAC-SHA256 on OpenSSL's plain SHA-256 contexts, and wraps its constant-time compare
 * and random generator. The constructor runs the key into two contexts; mac() works on copies and
 * leaves the originals as they were, so it needs no lock.
 */
#include "relay/crypto.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstring>

// The low-level SHA-256 context is a plain struct: copying a pre-keyed one is a memcpy, where
// copying an EVP context allocates. OpenSSL 3 marks this API deprecated; it is still supported.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
#include <openssl/sha.h>

namespace velmor::relay {

struct Hmac::State {
  SHA256_CTX inner;
  SHA256_CTX outer;
};

Hmac::Hmac(std::span<const std::uint8_t> key) : state_(std::make_unique<State>()) {
  std::uint8_t block[SHA256_CBLOCK] = {};
  // A 100-byte key is replaced by its 32-byte digest; a 20-byte one is followed by 44 of the zeros
  // already in block. An empty key skips the memcpy, as its data() may be null.
  if (key.size() > SHA256_CBLOCK) {
    SHA256(key.data(), key.size(), block);
  } else if (!key.empty()) {
    std::memcpy(block, key.data(), key.size());
  }
  std::uint8_t pad[SHA256_CBLOCK];
  for (std::size_t i = 0; i < SHA256_CBLOCK; ++i) pad[i] = block[i] ^ 0x36;
  SHA256_Init(&state_->inner);
  SHA256_Update(&state_->inner, pad, sizeof pad);
  for (std::size_t i = 0; i < SHA256_CBLOCK; ++i) pad[i] = block[i] ^ 0x5c;
  SHA256_Init(&state_->outer);
  SHA256_Update(&state_->outer, pad, sizeof pad);
  OPENSSL_cleanse(block, sizeof block);
  OPENSSL_cleanse(pad, sizeof pad);
}

Hmac::~Hmac() {
  if (state_) OPENSSL_cleanse(state_.get(), sizeof(State));
}

std::array<std::uint8_t, Hmac::kSize> Hmac::mac(std::span<const std::uint8_t> a,
                                                 std::span<const std::uint8_t> b) const {
  std::array<std::uint8_t, kSize> out;
  SHA256_CTX ctx = state_->inner;
  SHA256_Update(&ctx, a.data(), a.size());
  SHA256_Update(&ctx, b.data(), b.size());
  SHA256_Final(out.data(), &ctx);
  ctx = state_->outer;
  // out holds the inner digest here, and is read in full before the final call overwrites it with
  // the tag.
  SHA256_Update(&ctx, out.data(), out.size());
  SHA256_Final(out.data(), &ctx);
  return out;
}

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

bool equalConstantTime(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  return CRYPTO_memcmp(a, b, n) == 0;
}

bool randomBytes(std::span<std::uint8_t> out) {
  // RAND_bytes can report failure as 0 or -1, so a plain truth test would take -1 for success.
  return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

}  // namespace velmor::relay
