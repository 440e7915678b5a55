// Input: one byte of build options, then the profile's JSON text. The documented failures (invalid
// JSON, the profile's format and type errors, "no servers") are expected; anything else is a bug,
// and so is a profile that does not read back equal or a document that is not valid JSON.
#include "core/models.h"
#include "core/singbox_config.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using velmor::Json;
using velmor::Profile;
using velmor::SingboxConfig;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t flags = data[0];

  Json json;
  try {
    json = Json::parse(data + 1, data + size);
  } catch (const Json::exception&) {  // syntax errors, and numbers out of range such as 1e999
    return 0;
  }

  Profile profile;
  try {
    profile = Profile::fromJson(json);
  } catch (const velmor::FormatError&) {
    return 0;
  } catch (const velmor::TypeError&) {
    return 0;
  }

  if (!(Profile::fromJson(Json::parse(profile.toJson().dump())) == profile)) std::abort();

  static const char* const regions[] = {"turkey", "mideast", "germany", "saudi"};
  SingboxConfig::Options options;
  options.singleExit = flags & 1;
  options.gamesOnly = flags & 2;
  options.multipath = flags & 4;
  if ((flags & 8) && !profile.servers.isEmpty()) {
    options.serverId = profile.servers[(flags >> 6) % profile.servers.size()].id;
  }
  try {
    QString doc = SingboxConfig::build(regions[(flags >> 4) & 3], profile.servers, options);
    if (!Json::parse(doc.toStdString()).is_object()) std::abort();
  } catch (const std::invalid_argument&) {
    if (!profile.servers.isEmpty()) std::abort();
  }
  return 0;
}
