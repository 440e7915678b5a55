/*
 * Builds and authenticates packets, judges their sequence numbers against replay, and turns key
 * files into key bytes. A packet made by seal passes open only if its tag matches; open keeps no
 * state, so an exact replay passes it too and has to be refused by number afterwards. Window does
 * that with a ring of bits, and ServerStream adds the stored tags to tell a repeated datagram from
 * a restarted numbering. Keys take a separate path: readKey bounds the file, parseKey trims and
 * decodes the text, and a failure on the way comes back as a message in KeyResult.
 */
#include "relay/proto.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace velmor::relay {

std::span<const std::uint8_t> seal(const Hmac& key, std::uint32_t seq, std::span<const std::uint8_t> payload,
                                   const SessionID& sid, Bytes& out) {
  // An offset rather than a pointer, because the inserts below may move the buffer. For the same
  // reason payload must not point into out, and the returned view holds only until out changes
  // again.
  const std::size_t start = out.size();
  out.insert(out.end(), sid.begin(), sid.end());
  out.push_back(static_cast<std::uint8_t>(seq >> 24));
  out.push_back(static_cast<std::uint8_t>(seq >> 16));
  out.push_back(static_cast<std::uint8_t>(seq >> 8));
  out.push_back(static_cast<std::uint8_t>(seq));
  // The tag covers session id, sequence number and payload, so none of them can be altered alone.
  // It is computed before it is appended, over the 12 header bytes written so far, and only its
  // first kTagSize bytes are sent.
  const auto tag = key.mac(std::span<const std::uint8_t>(out.data() + start, 12), payload);
  out.insert(out.end(), tag.begin(), tag.begin() + kTagSize);
  out.insert(out.end(), payload.begin(), payload.end());
  return {out.data() + start, out.size() - start};
}

std::optional<Opened> open(const Hmac& key, std::span<const std::uint8_t> packet) {
  if (packet.size() - kHeaderSize > kMaxPayload) return std::nullopt;  // also catches size < 20
  const auto tag = key.mac(packet.first(12), packet.subspan(kHeaderSize));
  if (!equalConstantTime(tag.data(), packet.data() + 12, kTagSize)) return std::nullopt;
  Opened o;
  std::memcpy(o.sid.data(), packet.data(), o.sid.size());
  o.seq = std::uint32_t{packet[8]} << 24 | std::uint32_t{packet[9]} << 16 | std::uint32_t{packet[10]} << 8 |
          std::uint32_t{packet[11]};
  o.payload = packet.subspan(kHeaderSize);
  // Copied in the machine's own byte order, which is enough for comparing tags for equality.
  std::memcpy(&o.tag, packet.data() + 12, sizeof o.tag);
  return o;
}

bool Window::has(std::uint32_t s) const {
  // The 2048 numbers of the window map one to one onto 32 words of 64 bits, and numbers 2048 apart
  // share a bit: 2 and 2050 both give word 0, bit 2. A bit therefore means something only for
  // numbers within the span below top.
  const auto i = idx(s);
  return (bits[i.word] & i.mask) != 0;
}

void Window::set(std::uint32_t s) {
  const auto i = idx(s);
  bits[i.word] |= i.mask;
}

void Window::clear(std::uint32_t s) {
  const auto i = idx(s);
  bits[i.word] &= ~i.mask;
}

Window::Verdict Window::check(std::uint32_t s) {
  if (!init) {
    init = true;
    // The first number may be any value. Lower ones within the span still count as new, since
    // their bits are zero.
    top = s;
    set(s);
    return Verdict::fresh;
  }
  // The signed difference keeps the order across the wrap of the counter: with top at 0xFFFFFFFF,
  // s = 1 gives 2 and counts as newer.
  const auto d = static_cast<std::int32_t>(s - top);
  if (d <= 0) {
    // The age is read in the same signed arithmetic: at exactly 2^31 it is negative, not old.
    if (static_cast<std::int32_t>(top - s) >= static_cast<std::int32_t>(kSpan)) return Verdict::tooOld;
    if (has(s)) return Verdict::seen;
    set(s);
    return Verdict::fresh;
  }
  // A jump of the whole span or more leaves no old bit valid, so all go at once, which also bounds
  // the loop below.
  if (d >= static_cast<std::int32_t>(kSpan)) {
    bits.fill(0);
  } else {
    // The skipped numbers reuse bits of numbers one span older, which must not pass for theirs.
    // From top 10 to s 13, the bits of 11 and 12 are cleared, so both are still accepted if they
    // arrive late.
    for (std::uint32_t n = top + 1; n != s; ++n) clear(n);
  }
  top = s;
  set(s);
  return Verdict::fresh;
}

ServerStream::Verdict ServerStream::check(const SessionID& id, std::uint32_t s, std::uint64_t tag) {
  if (id != sid) return Verdict::drop;
  // Once reached, this answer stays until renew() resets the count, and the window no longer
  // moves.
  if (evidenceCount_ >= kRestartRun) return Verdict::renew;
  const auto v = win.check(s);
  const auto refused = v == Window::Verdict::seen ? Verdict::copy : Verdict::drop;
  // Numbers without a stored tag are judged by the window alone. This also keeps 0 away from the
  // index below, where s - 1 would wrap.
  if (s == 0 || s > kRecorded) return v == Window::Verdict::fresh ? Verdict::deliver : refused;
  const std::size_t i = s - 1;
  if (v == Window::Verdict::fresh) {
    tags_[i] = tag;
    accepted_[i] = true;
    return Verdict::deliver;
  }
  // Without an accepted tag there is nothing to compare with, and an equal tag means a copy;
  // neither is evidence.
  if (!accepted_[i] || tags_[i] == tag) return refused;
  // A number counts once however often it is refused, so repeating one datagram cannot force a
  // renewal.
  if (!evidence_[i]) {
    evidence_[i] = true;
    if (++evidenceCount_ >= kRestartRun) return Verdict::renew;
  }
  return Verdict::drop;
}

void ServerStream::renew(const SessionID& fresh) {
  // Saved first, because the assignment below resets every member, this count included. fresh must
  // not refer to this object's own sid, which is cleared before it is read.
  const auto renewals = renewals_ + 1;
  *this = ServerStream{};
  sid = fresh;
  renewals_ = renewals;
}

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int decodeChar(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string encodeBase64(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One left-over byte fills two characters and two fill three, with zero bits below the data:
    // 0x4D alone gives the indexes 19 and 16, hence "TQ==".
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<Bytes> decodeBase64(std::string_view text) {
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  int quad[4];
  int have = 0;
  int padding = 0;
  // The group's 24 bits, of which the first keep bytes are data.
  auto flush = [&](int keep) {
    const std::uint32_t v = std::uint32_t(quad[0]) << 18 | std::uint32_t(quad[1]) << 12 |
                            std::uint32_t(quad[2]) << 6 | std::uint32_t(quad[3]);
    for (int i = 0; i < keep; ++i) out.push_back(static_cast<std::uint8_t>(v >> (16 - 8 * i)));
  };
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (padding > 0) {
      // Only padding may follow padding, and never more than fills the group.
      if (c != '=' || have == 4) return std::nullopt;
      quad[have++] = 0;
      ++padding;
    } else if (c == '=') {
      // One character carries only 6 bits, less than a byte, so padding cannot start before the
      // third place.
      if (have < 2) return std::nullopt;
      quad[have++] = 0;
      padding = 1;
    } else {
      const int v = decodeChar(c);
      if (v < 0) return std::nullopt;
      quad[have++] = v;  // a full group without padding was flushed below, so there is room
    }
    // A padded group is left unflushed with have at 4, so that further characters other than line
    // breaks are refused above.
    if (have == 4 && padding == 0) {
      flush(3);
      have = 0;
    }
  }
  if (padding > 0) {
    if (have != 4) return std::nullopt;
    // One '=' leaves two data bytes and two leave one: "TWE=" gives the 24 bits 0x4D6100, of which
    // 0x4D and 0x61 are kept.
    flush(3 - padding);
  } else if (have != 0) {
    return std::nullopt;  // missing padding
  }
  return out;
}

std::string_view trimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

KeyResult parseKey(std::string_view text) {
  auto bytes = decodeBase64(trimSpace(text));
  // Empty text decodes without error to no bytes, and is then refused by the length check.
  if (!bytes) return {{}, "key file is not valid base64"};
  if (bytes->size() < kMinKeySize) return {{}, std::string(kKeyTooShort)};
  return {std::move(*bytes), {}};
}

KeyResult readKey(const std::string& path) {
  // Cleared so that a failure below that sets no errno is not reported with the reason of an
  // earlier one.
  errno = 0;
  // The path is UTF-8 on every system; a path object opens it as such on Windows too, where a
  // plain string would be read in the ANSI code page.
  const std::filesystem::path file(std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
  std::ifstream in(file, std::ios::binary);
  if (!in) return {{}, "open " + path + ": " + (errno ? std::strerror(errno) : "cannot open")};
  std::error_code ec;
  // Opening a directory for reading can succeed on some systems, so it gets its own check and
  // message.
  if (std::filesystem::is_directory(file, ec)) return {{}, "read " + path + ": is a directory"};
  // Read one byte more than a key file may hold, so that a device or a huge file is refused
  // without reading it all.
  std::string text(kMaxKeyFile + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets eof and fail, which is the normal case here; only bad
  // means a read error.
  if (in.bad()) return {{}, "read " + path + ": " + (errno ? std::strerror(errno) : "cannot read")};
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxKeyFile)
    return {{}, "read " + path + ": larger than " + std::to_string(kMaxKeyFile) + " bytes, not a key file"};
  return parseKey(text);
}

std::string formatKey(std::span<const std::uint8_t> key) { return encodeBase64(key) + "\n"; }

}  // namespace velmor::relay
