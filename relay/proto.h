// The relay's wire format, session id, replay window and key file. No sockets, no clock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "relay/crypto.h"

namespace velmor::relay {

using SessionID = std::array<std::uint8_t, 8>;
using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kHeaderSize = 20;    // session id, sequence, tag
inline constexpr std::size_t kTagSize = 8;
inline constexpr std::size_t kMaxPayload = 1500;
inline constexpr std::size_t kMaxPacket = kHeaderSize + kMaxPayload;
inline constexpr std::size_t kPacketBufferSize = 1584;  // output and relay-side receive buffers
inline constexpr std::size_t kPayloadBufferSize = 1564;  // application/backend-side receive buffers
inline constexpr std::size_t kMinKeySize = 16;
inline constexpr std::size_t kGeneratedKeySize = 32;
inline constexpr std::size_t kMaxKeyFile = 4096;  // a key file beyond this is no key file
inline constexpr std::string_view kBadPacket = "bad packet";
inline constexpr std::string_view kKeyTooShort = "key too short";

// Appends a relay packet to out (normally empty, capacity kPacketBufferSize) and returns the
// packet, a view into out. payload must be at most kMaxPayload bytes.
std::span<const std::uint8_t> seal(const Hmac& key, std::uint32_t seq, std::span<const std::uint8_t> payload,
                                   const SessionID& sid, Bytes& out);

struct Opened {
  SessionID sid;
  std::uint32_t seq;
  std::span<const std::uint8_t> payload;  // a view into the packet passed to open
  std::uint64_t tag;  // the tag's 8 bytes as one word, for telling two packets apart only
};

// Empty means "bad packet": wrong length or wrong tag, deliberately indistinguishable.
std::optional<Opened> open(const Hmac& key, std::span<const std::uint8_t> packet);

// Replay window over one direction's sequence numbers. An all-zero record is the empty window.
// Not thread-safe: its holder guards it.
struct Window {
  static constexpr std::uint32_t kSpan = 2048;

  enum class Verdict { fresh, seen, tooOld };

  std::uint32_t top = 0;
  std::array<std::uint64_t, 32> bits{};
  bool init = false;

  // Records s when it is new; tells a duplicate inside the window from one below it.
  Verdict check(std::uint32_t s);
  // True when s is new (and records it); false when seen before or too old.
  bool fresh(std::uint32_t s) { return check(s) == Verdict::fresh; }

  struct Index {
    std::size_t word;
    std::uint64_t mask;
  };
  static Index idx(std::uint32_t s) { return {(s / 64) % 32, std::uint64_t{1} << (s % 64)}; }
  bool has(std::uint32_t s) const;
  void set(std::uint32_t s);
  void clear(std::uint32_t s);
};

// The client's view of the server's stream: the session it speaks for and the window over the
// server's numbers. A server that forgot the session (restarted, or reaped it and forgot it)
// numbers it from 1 again, and its datagrams are refused as too old or as seen. Replays and late
// copies cannot be told from that by their numbers, but they repeat the bytes they copy, while a
// new numbering carries other payloads under the same numbers and so other tags. The tags
// accepted for the numbers 1 to kRecorded are kept; a refused datagram with one of those numbers
// and another tag is evidence of a new numbering. Once kRestartRun distinct numbers have given
// evidence, check says renew: the client then speaks for a new session id (renew), which the
// server numbers from 1 in a session of its own. Every numbering the stream has left carries an
// id it no longer accepts, so no replay of one, however old or long, is delivered or moves the
// window: the id is the epoch the packet has no field for.
struct ServerStream {
  static constexpr std::uint32_t kRestartRun = 64;
  static constexpr std::uint32_t kRecorded = 2 * kRestartRun;

  // copy: a further copy of a datagram the window has taken (as far as its tag can tell).
  enum class Verdict { deliver, copy, drop, renew };

  SessionID sid{};
  Window win;

  // The verdict on an authenticated datagram; renew until renew() is called.
  Verdict check(const SessionID& id, std::uint32_t s, std::uint64_t tag);
  // Speak for a new session from now on, with an empty window.
  void renew(const SessionID& fresh);
  std::uint32_t evidence() const { return evidenceCount_; }
  // How many new sessions the stream has spoken for.
  std::uint32_t renewals() const { return renewals_; }

 private:
  std::array<std::uint64_t, kRecorded> tags_{};  // the tags accepted for the numbers 1 to kRecorded
  std::array<bool, kRecorded> accepted_{};
  std::array<bool, kRecorded> evidence_{};
  std::uint32_t evidenceCount_ = 0;
  std::uint32_t renewals_ = 0;
};

// Without the white space around it (spaces, tabs, line breaks).
std::string_view trimSpace(std::string_view s);

// Key file text to key bytes; error holds the reason when key is empty.
struct KeyResult {
  Bytes key;
  std::string error;
  bool ok() const { return error.empty(); }
};
KeyResult parseKey(std::string_view text);
// Reads the whole file, at most kMaxKeyFile bytes of it, and parses it.
KeyResult readKey(const std::string& path);

// Standard base64 with padding (no line breaks).
std::string encodeBase64(std::span<const std::uint8_t> bytes);
// Strict standard base64: padding required, CR and LF skipped, anything else outside the alphabet
// refused. Empty on error.
std::optional<Bytes> decodeBase64(std::string_view text);

// What genkey prints for the given random bytes: base64 and a line feed.
std::string formatKey(std::span<const std::uint8_t> key);

}  // namespace velmor::relay
