#pragma once
// The steps by which the tunnel controller rewrites the engine's configuration document: the app's
// own keys taken out, the relay entries read, outbounds pointed at their relay clients, and the
// bypass rules that keep the tunnel's own traffic out of the tunnel.

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace velmor::engine_document {

using json = nlohmann::ordered_json;

// A value of the document as text: strings as they are, anything else in its JSON form.
std::string asText(const json& value);
// The list under `key`; throws naming `what` when there is none.
json& requireList(json& doc, const char* key, const char* what);
// The relay key file is named after the entry's tag, which comes from the backend: only a name that
// stays a single file inside the temporary directory, on either platform, is taken.
bool isPlainFileName(const std::string& name);
// The rules that must stay ahead of the bypass rules (sniffing, DNS hijack).
bool isLeadingAction(const json& rule);
// Takes the relay entries (and the app's other keys) out of the document; an empty list without.
json takeRelayEntries(json& doc);
// An entry's paths as text, three at most.
std::vector<std::string> relayPaths(const json& entry);
// The relay's own packets must not enter the tunnel: each path host that is an IPv4 address gets a
// bypass prefix. Throws for a path without a port.
void addBypassAddresses(const std::vector<std::string>& paths, json& addresses);
// The entry's key, owner-only, in a new file.
void writeKeyFile(const QString& path, const json& entry);
// Every outbound with this tag now goes to the relay client on 127.0.0.1 and this port.
void pointOutboundsAt(json& outbounds, const std::string& tag, quint16 port);
// The rule that sends these programs' traffic direct.
json processBypass(const QStringList& programs);

}  // namespace velmor::engine_document
