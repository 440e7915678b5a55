// The key-file reader on arbitrary text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "relay/proto.h"

using namespace velmor::relay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto r = parseKey(text);
  if (r.ok()) {
    if (r.key.size() < kMinKeySize) std::abort();
    const auto again = parseKey(formatKey(r.key));
    if (!again.ok() || again.key != r.key) std::abort();
  } else if (!r.key.empty() || r.error.empty()) {
    std::abort();
  }
  // Whatever decodes re-encodes to text of the same length (line breaks aside) that decodes to the
  // same bytes; unused low bits of the last character are not checked, so the texts may differ.
  if (const auto bytes = decodeBase64(text)) {
    std::size_t clean = 0;
    for (char c : text) clean += c != '\r' && c != '\n';
    const auto encoded = encodeBase64(*bytes);
    if (encoded.size() != clean || decodeBase64(encoded) != bytes) std::abort();
  }
  return 0;
}
