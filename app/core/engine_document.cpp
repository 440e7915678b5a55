/*
 * Helpers that edit an nlohmann ordered_json configuration in place and report malformed input by
 * throwing. takeRelayEntries strips the app's keys and hands back the entry list; relayPaths and
 * writeKeyFile read single entries, and addBypassAddresses works on the resulting path texts. The
 * functions share no state, but an exception can leave the document or the address list partly
 * changed.
 */
#include "core/engine_document.h"

#include "core/models.h"

#include <QFile>

#include <algorithm>
#include <stdexcept>

namespace velmor::engine_document {

std::string asText(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// The reference points into doc. An ordered_json object keeps its members in a vector, so adding
// or erasing a key of doc can invalidate it.
json& requireList(json& doc, const char* key, const char* what) {
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_array()) throw std::invalid_argument(std::string("configuration: ") + what + " is not a list");
  return *it;
}

bool isPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    // The cast matters where char is signed: the bytes of non-ASCII UTF-8 would be negative there
    // and be refused as control characters.
    return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
  });
}

bool isLeadingAction(const json& rule) {
  if (!rule.is_object()) return false;
  auto it = rule.find("action");
  return it != rule.end() && it->is_string() && (*it == "sniff" || *it == "hijack-dns");
}

json takeRelayEntries(json& doc) {
  if (!doc.is_object()) throw std::invalid_argument("configuration: not a JSON object");
  doc.erase("velmor_dual");
  json entries;
  if (auto it = doc.find("velmor_multipath"); it != doc.end()) {
    // The value is moved out before its key is erased, since erasing invalidates the iterator. A
    // null value then counts as no entries.
    entries = std::move(*it);
    doc.erase(it);
  }
  if (!entries.is_null() && !entries.is_array()) throw std::invalid_argument("configuration: velmor_multipath is not a list");
  return entries.is_array() ? entries : json::array();
}

std::vector<std::string> relayPaths(const json& entry) {
  if (!entry.is_object()) throw std::invalid_argument("configuration: relay entry is not an object");
  std::vector<std::string> paths;
  if (auto p = entry.find("paths"); p != entry.end() && !p->is_null()) {
    if (!p->is_array()) throw std::invalid_argument("configuration: relay paths are not a list");
    for (const json& path : *p) {
      if (paths.size() == 3) break;
      paths.push_back(asText(path));
    }
  }
  return paths;
}

void addBypassAddresses(const std::vector<std::string>& paths, json& addresses) {
  for (const std::string& path : paths) {
    // The last colon splits off the port, so a bracketed IPv6 host stays whole; it then fails the
    // IPv4 test and, like a host name, adds nothing.
    const auto colon = path.rfind(':');
    if (colon == std::string::npos) throw std::out_of_range("relay path without a port: " + path);
    std::string host = path.substr(0, colon);
    std::erase(host, '[');
    std::erase(host, ']');
    if (isDottedIPv4(QString::fromStdString(host))) addresses.push_back(host + "/32");
  }
}

void writeKeyFile(const QString& path, const json& entry) {
  QFile key(path);
  // NewOnly makes open fail when the file already exists, so an existing file is never
  // overwritten.
  if (!key.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    throw std::runtime_error("cannot write the relay key file: " + key.errorString().toStdString());
  }
  const QByteArray text = QByteArray::fromStdString(asText(entry.at("key")));
  // QFile buffers writes, so a full disk may show only at flush; both results are checked.
  if (key.write(text) != text.size() || !key.flush()) {
    throw std::runtime_error("cannot write the relay key file: " + key.errorString().toStdString());
  }
}

void pointOutboundsAt(json& outbounds, const std::string& tag, quint16 port) {
  for (json& outbound : outbounds) {
    if (!outbound.is_object()) continue;
    auto t = outbound.find("tag");
    if (t == outbound.end() || !t->is_string() || t->get<std::string>() != tag) continue;
    outbound["server"] = "127.0.0.1";
    outbound["server_port"] = port;
  }
}

json processBypass(const QStringList& programs) {
  json names = json::array();
  for (const QString& p : programs) names.push_back(p.toStdString());
  return json{{"process_name", names}, {"outbound", "direct"}};
}

}  // namespace velmor::engine_document
