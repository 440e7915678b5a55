#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "relay/crypto.h"
#include "relay/proto.h"

namespace velmor::relay {
namespace {

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::string hex(std::span<const std::uint8_t> b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (auto c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

TEST(RelayCrypto, HmacMatchesPublishedVectors) {
  struct Case {
    Bytes key;
    std::string data;
    std::string mac;
  };
  const std::vector<Case> cases = {
      // RFC 4231 cases 1 and 2, and a key longer than a block (case 6).
      {Bytes(20, 0x0b), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {bytesOf("Jefe"), "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {Bytes(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases) {
    Hmac h(c.key);
    const Bytes data = bytesOf(c.data);
    // The split between the two parts must not matter.
    const auto whole = h.mac({}, data);
    const auto split = h.mac(std::span(data).first(3), std::span(data).subspan(3));
    EXPECT_EQ(hex(whole), c.mac);
    EXPECT_EQ(hex(split), c.mac);
  }
}

TEST(RelayCrypto, RandomBytesDiffer) {
  SessionID a{}, b{};
  ASSERT_TRUE(randomBytes(a));
  ASSERT_TRUE(randomBytes(b));
  EXPECT_NE(a, b);
}

class RelayPacket : public ::testing::Test {
 protected:
  Bytes keyBytes = Bytes(32, 0x42);
  Hmac key{keyBytes};
  SessionID sid{1, 2, 3, 4, 5, 6, 7, 8};
};

TEST_F(RelayPacket, SealLaysOutTheHeaderAndOpensBack) {
  const Bytes payload = bytesOf("hello");
  Bytes out;
  out.reserve(kPacketBufferSize);
  const auto pkt = seal(key, 0x01020304, payload, sid, out);
  ASSERT_EQ(pkt.size(), kHeaderSize + payload.size());
  EXPECT_TRUE(std::equal(sid.begin(), sid.end(), pkt.begin()));
  EXPECT_EQ(pkt[8], 1);
  EXPECT_EQ(pkt[11], 4);
  const auto mac = key.mac(pkt.first(12), payload);
  EXPECT_TRUE(std::equal(mac.begin(), mac.begin() + 8, pkt.begin() + 12));
  const auto o = open(key, pkt);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->sid, sid);
  EXPECT_EQ(o->seq, 0x01020304u);
  EXPECT_EQ(Bytes(o->payload.begin(), o->payload.end()), payload);
  EXPECT_EQ(o->payload.data(), pkt.data() + kHeaderSize);  // a view, not a copy

  Bytes again;
  seal(key, 0x01020304, payload, sid, again);
  EXPECT_EQ(again, out);  // no nonce, no time

  // Sealed behind what the buffer already holds, the result is the new packet alone.
  Bytes behind = {0xaa, 0xbb};
  const auto appended = seal(key, 0x01020304, payload, sid, behind);
  EXPECT_EQ(appended.data(), behind.data() + 2);
  EXPECT_EQ(Bytes(appended.begin(), appended.end()), out);
  EXPECT_EQ(behind.size(), 2 + out.size());
}

TEST_F(RelayPacket, LengthLimits) {
  for (std::size_t n : {std::size_t{0}, std::size_t{1500}}) {
    Bytes out;
    const Bytes payload(n, 0x55);
    const auto pkt = seal(key, 7, payload, sid, out);
    ASSERT_TRUE(open(key, pkt)) << n;
    EXPECT_EQ(open(key, pkt)->payload.size(), n);
  }
  for (std::size_t n : {std::size_t{0}, std::size_t{19}, std::size_t{1521}, std::size_t{4000}})
    EXPECT_FALSE(open(key, Bytes(n, 0))) << n;
  // A sealed 1501-byte payload is too long to open, however valid its tag.
  Bytes out;
  const auto big = seal(key, 1, Bytes(1501, 1), sid, out);
  EXPECT_FALSE(open(key, big));
}

TEST_F(RelayPacket, AnyFlippedBitOrOtherKeyIsRefused) {
  Bytes out;
  seal(key, 99, bytesOf("payload!"), sid, out);
  const Bytes pkt = out;
  for (std::size_t byte = 0; byte < pkt.size(); ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes bad = pkt;
      bad[byte] ^= static_cast<std::uint8_t>(1 << bit);
      EXPECT_FALSE(open(key, bad)) << byte << ":" << bit;
    }
  }
  Bytes otherKey = keyBytes;
  otherKey[0] ^= 1;
  EXPECT_FALSE(open(Hmac(otherKey), pkt));
}

// Runs numbers through a window started at `start` and checks each verdict.
struct Step {
  std::uint32_t seq;
  Window::Verdict verdict;
};
using V = Window::Verdict;

void run(Window& w, const std::vector<Step>& steps, const char* name) {
  for (std::size_t i = 0; i < steps.size(); ++i)
    EXPECT_EQ(w.check(steps[i].seq), steps[i].verdict) << name << " step " << i << " seq " << steps[i].seq;
}

TEST(RelayWindow, Cases) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"first number 0 then repeat", {{0, V::fresh}, {0, V::seen}}},
      {"first number anywhere", {{4000000000u, V::fresh}, {4000000000u, V::seen}, {3999999999u, V::fresh}}},
      {"edges below top",
       {{5000, V::fresh}, {5000, V::seen}, {2953, V::fresh}, {2953, V::seen}, {2952, V::tooOld}}},
      {"advance by 2047 keeps old bits",
       {{5000, V::fresh}, {7047, V::fresh}, {5000, V::seen}, {5001, V::fresh}, {4999, V::tooOld}}},
      {"advance by 2048 clears everything", {{5000, V::fresh}, {7048, V::fresh}, {5000, V::tooOld}, {5001, V::fresh}}},
      {"skipped numbers are cleared and then accepted",
       {{10, V::fresh}, {2057, V::fresh}, {11, V::fresh}, {11, V::seen}, {10, V::seen}, {9, V::tooOld}, {2056, V::fresh}}},
      {"reuse of a slot after a full turn",
       {{100, V::fresh}, {101, V::fresh}, {2148, V::fresh}, {2149, V::fresh}, {101, V::tooOld}, {2148, V::seen}}},
      {"wrap-around", {{4294967295u, V::fresh}, {0, V::fresh}, {4294967295u, V::seen}, {1, V::fresh}}},
      {"wrap-around behind", {{2, V::fresh}, {4294967295u, V::fresh}, {4294965251u, V::fresh}, {4294965250u, V::tooOld}}},
      // d = -2^31: the age reads as negative, so the number is not too old and top stays; it
      // shares top's bit, which is always set, so it is refused as seen.
      {"exactly 2^31 away", {{0, V::fresh}, {2147483648u, V::seen}, {1, V::fresh}, {2049, V::fresh}, {0, V::tooOld}}},
      {"exactly 2^31 away from a higher top", {{5000, V::fresh}, {2147488648u, V::seen}, {4999, V::fresh}}},
      {"2^31 - 1 ahead moves top", {{0, V::fresh}, {2147483647u, V::fresh}, {0, V::tooOld}}},
  };
  for (const auto& c : cases) {
    Window w;
    run(w, c.steps, c.name);
  }
}

TEST(RelayWindow, FreshKeepsItsBooleanContractAndTopOnlyMovesForward) {
  Window w;
  EXPECT_TRUE(w.fresh(5000));
  EXPECT_FALSE(w.fresh(5000));
  EXPECT_TRUE(w.fresh(4000));
  EXPECT_EQ(w.top, 5000u);
  EXPECT_FALSE(w.fresh(100));
  EXPECT_TRUE(w.init);
  const auto i = Window::idx(130);
  EXPECT_EQ(i.word, 2u);
  EXPECT_EQ(i.mask, std::uint64_t{1} << 2);
  EXPECT_EQ(Window::idx(130 + 2048).word, 2u);
  w.set(130);
  EXPECT_TRUE(w.has(130));
  w.clear(130);
  EXPECT_FALSE(w.has(130));
}

// The tag a sender's numbering gives its number n: another numbering gives other payloads.
std::uint64_t tagOf(int numbering, std::uint32_t n) { return std::uint64_t(numbering) << 32 | n; }

using SV = ServerStream::Verdict;

SessionID idOf(std::uint8_t n) { return SessionID{n, 1, 2, 3, 4, 5, 6, 7}; }

// A stream that has accepted numbering 0 from 1 to count under idOf(1).
ServerStream streamAfter(std::uint32_t count) {
  ServerStream st;
  st.sid = idOf(1);
  for (std::uint32_t s = 1; s <= count; ++s) EXPECT_EQ(st.check(idOf(1), s, tagOf(0, s)), SV::deliver);
  return st;
}

TEST(RelayServerStream, ANewNumberingRenewsTheSessionAfterTheRun) {
  // Before the restart the window has moved past its span (the new numbers are too old) or not
  // (they were seen before, far behind the top or close to it).
  for (const std::uint32_t before : {3000u, 1000u, 100u}) {
    SCOPED_TRACE(before);
    ServerStream st = streamAfter(before);
    // A restarted server numbers from 1 again, each number over three paths: the copies count once.
    for (std::uint32_t s = 1; s < ServerStream::kRestartRun; ++s)
      for (int copy = 0; copy < 3; ++copy) ASSERT_EQ(st.check(idOf(1), s, tagOf(1, s)), SV::drop) << s;
    EXPECT_EQ(st.check(idOf(1), ServerStream::kRestartRun, tagOf(1, ServerStream::kRestartRun)), SV::renew);
    EXPECT_EQ(st.check(idOf(1), 65, tagOf(1, 65)), SV::renew);  // until the client renews
    st.renew(idOf(2));
    EXPECT_EQ(st.renewals(), 1u);
    // The new session's numbering is followed from its first datagram on...
    EXPECT_EQ(st.check(idOf(2), 1, tagOf(2, 1)), SV::deliver);
    EXPECT_EQ(st.check(idOf(2), 1, tagOf(2, 1)), SV::copy);
    for (std::uint32_t s = 2; s <= 100; ++s) ASSERT_EQ(st.check(idOf(2), s, tagOf(2, s)), SV::deliver);
    // ...and the next restart is recognised against it.
    for (std::uint32_t s = 1; s < ServerStream::kRestartRun; ++s) ASSERT_EQ(st.check(idOf(2), s, tagOf(3, s)), SV::drop);
    EXPECT_EQ(st.check(idOf(2), ServerStream::kRestartRun, tagOf(3, ServerStream::kRestartRun)), SV::renew);
  }
}

// What an on-path sender without the key can do once the stream has left a numbering: replay any
// of it, its top and its first packets included, and the numbering it left for.
TEST(RelayServerStream, ALeftNumberingIsNeverDeliveredAndNeverMovesTheWindow) {
  constexpr std::uint32_t kOld = 5000;
  ServerStream st = streamAfter(kOld);
  for (std::uint32_t s = 1; s <= ServerStream::kRestartRun; ++s) st.check(idOf(1), s, tagOf(1, s));
  st.renew(idOf(2));
  for (std::uint32_t s = 1; s <= 10; ++s) ASSERT_EQ(st.check(idOf(2), s, tagOf(2, s)), SV::deliver);
  const Window before = st.win;
  struct Replay {
    const char* name;
    int numbering;
    std::uint32_t first, last;
  };
  for (const Replay& r : {Replay{"the old top", 0, kOld, kOld}, Replay{"the old first 128", 0, 1, 128},
                          Replay{"the whole old numbering", 0, 1, kOld}, Replay{"ahead of the new top", 0, 11, 2000},
                          Replay{"the restarted numbering", 1, 1, 200}}) {
    SCOPED_TRACE(r.name);
    for (std::uint32_t s = r.first; s <= r.last; ++s)
      ASSERT_EQ(st.check(idOf(1), s, tagOf(r.numbering, s)), SV::drop) << s;
    EXPECT_EQ(st.win.top, before.top);
    EXPECT_EQ(st.win.bits, before.bits);
    EXPECT_EQ(st.evidence(), 0u);
  }
  for (std::uint32_t s = 11; s <= 800; ++s) ASSERT_EQ(st.check(idOf(2), s, tagOf(2, s)), SV::deliver) << s;
}

TEST(RelayServerStream, LateCopiesAndReplaysNeverRenewIt) {
  for (const std::uint32_t before : {3000u, 600u, 100u}) {
    SCOPED_TRACE(before);
    ServerStream st = streamAfter(before);
    // The whole stream again, twice, from the start: the same bytes, so no new numbering.
    for (int round = 0; round < 2; ++round)
      for (std::uint32_t s = 1; s <= before; ++s) {
        // Within the window's span a copy, below it too old.
        const auto want = before - s < Window::kSpan ? SV::copy : SV::drop;
        ASSERT_EQ(st.check(idOf(1), s, tagOf(0, s)), want) << s;
      }
    EXPECT_EQ(st.evidence(), 0u);
    EXPECT_EQ(st.check(idOf(1), before + 1, tagOf(0, before + 1)), SV::deliver);
  }
}

TEST(RelayServerStream, OnlyNumbersAcceptedBeforeCanGiveEvidence) {
  ServerStream st;
  st.sid = idOf(1);
  // The sender's first datagrams were lost: what comes under those numbers later proves nothing.
  constexpr std::uint32_t kFirst = 30;
  for (std::uint32_t s = kFirst; s <= 3000; ++s) ASSERT_EQ(st.check(idOf(1), s, tagOf(0, s)), SV::deliver);
  for (std::uint32_t s = 1; s < kFirst; ++s) ASSERT_EQ(st.check(idOf(1), s, tagOf(1, s)), SV::drop);
  EXPECT_EQ(st.evidence(), 0u);
  const std::uint32_t lastBeforeRun = kFirst + ServerStream::kRestartRun - 2;
  for (std::uint32_t s = kFirst; s <= lastBeforeRun; ++s) ASSERT_EQ(st.check(idOf(1), s, tagOf(1, s)), SV::drop);
  EXPECT_EQ(st.evidence(), ServerStream::kRestartRun - 1);
  EXPECT_EQ(st.check(idOf(1), 2000, tagOf(1, 2000)), SV::copy);  // seen, beyond the record: no evidence
  EXPECT_EQ(st.check(idOf(1), lastBeforeRun + 1, tagOf(1, lastBeforeRun + 1)), SV::renew);
}

TEST(RelayKey, ParseCases) {
  const std::string gen = encodeBase64(Bytes(32, 7));
  ASSERT_EQ(gen.size(), 44u);
  ASSERT_EQ(gen.back(), '=');
  struct Case {
    std::string text;
    std::size_t size;  // 0: an error
    std::string error;
  };
  const std::vector<Case> cases = {
      {gen + "\n", 32, ""},
      {"   " + gen, 32, ""},
      {"\t" + gen + "\r\n\n", 32, ""},
      {gen.substr(0, 20) + "\r\n" + gen.substr(20), 32, ""},
      {encodeBase64(Bytes(16, 1)), 16, ""},
      {encodeBase64(Bytes(15, 1)), 0, "key too short"},
      {"", 0, "key too short"},
      {gen.substr(0, 43), 0, "key file is not valid base64"},   // padding missing
      {gen.substr(0, 20) + " " + gen.substr(20), 0, "key file is not valid base64"},
      {gen.substr(0, 43) + "*", 0, "key file is not valid base64"},
      {gen + "AAAA", 0, "key file is not valid base64"},  // data after padding
      {"A===" + gen, 0, "key file is not valid base64"},
      {encodeBase64(Bytes(16, 1)).substr(0, 22) + "=", 0, "key file is not valid base64"},
  };
  for (const auto& c : cases) {
    const auto r = parseKey(c.text);
    EXPECT_EQ(r.error, c.error) << c.text;
    EXPECT_EQ(r.key.size(), c.size) << c.text;
  }
  EXPECT_EQ(parseKey(gen).key, Bytes(32, 7));
}

TEST(RelayKey, Base64RoundTripsEveryLength) {
  Bytes b;
  for (int n = 0; n < 40; ++n) {
    const auto d = decodeBase64(encodeBase64(b));
    ASSERT_TRUE(d) << n;
    EXPECT_EQ(*d, b) << n;
    b.push_back(static_cast<std::uint8_t>(n * 37 + 1));
  }
  EXPECT_EQ(encodeBase64(bytesOf("foob")), "Zm9vYg==");
  EXPECT_EQ(encodeBase64(bytesOf("fooba")), "Zm9vYmE=");
  EXPECT_EQ(formatKey(bytesOf("foo")), "Zm9v\n");
}

TEST(RelayKey, ReadKeyReportsAMissingFile) {
  const auto r = readKey("no-such-dir/mpath.key");
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find("no-such-dir/mpath.key"), std::string::npos);
}

}  // namespace
}  // namespace velmor::relay
