#pragma once
// The complete tunnel engine configuration for one connect, written fresh every time.

#include "core/models.h"

#include <QList>
#include <QString>

#include <optional>

namespace velmor {

struct SingboxConfigOptions {
  bool singleExit = false;  // every game rule uses the main exit
  bool gamesOnly = false;   // unmatched traffic goes out directly instead of through the main exit
  bool multipath = false;   // anti-lag: write the relay entries under "velmor_multipath"
  std::optional<QString> serverId = std::nullopt;  // the exit that is to serve its region (pinned or chosen)
};

class SingboxConfig {
 public:
  using Options = SingboxConfigOptions;

  // The document as compact JSON text, keys in their fixed order and every outbound as the backend
  // gave it. `region` is the wanted main region; without a server there, the first region served
  // takes its place. Throws std::invalid_argument("no servers") for an empty list.
  static QString build(const QString& region, const QList<ServerNode>& servers, const Options& options = {});

  SingboxConfig() = delete;
};

}  // namespace velmor
