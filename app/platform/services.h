#pragma once
// What the host and the app library agree on: the platform services the host hands over, and the
// app's entry. The only header the two share; the app's core sees the services through it alone.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QWidget;

namespace velmor {

// A failure of a key-value store; callers pass it on unchanged.
class SecureStoreError : public std::runtime_error {
 public:
  explicit SecureStoreError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// The platform's encrypted per-user store: text values by text key. A missing key reads as none.
// Every operation completes once the store has carried it out and throws SecureStoreError when it
// could not.
class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<> write(QString key, QString value) = 0;
  // Removing a key that is not there succeeds.
  virtual QCoro::Task<> remove(QString key) = 0;
};

// Opens a link in the application the system chooses for it (a browser, a messenger).
class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  // False when nothing could open it.
  virtual bool open(const QUrl& link) = 0;
};

struct PlatformServices {
  std::shared_ptr<KeyValueStore> store;
  std::shared_ptr<LinkOpener> links;
};

// What the host hands to the app's entry.
struct HostContext {
  // The program's arguments, without its own name, in order.
  QStringList arguments;
  // The folder that holds app.so and its assets (fonts).
  QString dataDir;
  PlatformServices services;
  // The main window, still hidden; the app puts its root inside it.
  QWidget* window = nullptr;
  // The app calls this once its first frame is drawn; the host then shows the window.
  std::function<void()> firstFrameReady;
};

// Marks the entry as exported from the app library.
#ifdef _WIN32
#define VELMOR_APP_EXPORT __declspec(dllexport)
#else
#define VELMOR_APP_EXPORT __attribute__((visibility("default")))
#endif

// The app library's entry, exported as `velmor_app_entry`. Returns 0 when the app is running
// (the host then runs the event loop), anything else when it could not start; `error` then says why.
using AppEntry = int (*)(HostContext& context, QString& error);
inline constexpr const char* kAppEntrySymbol = "velmor_app_entry";

}  // namespace velmor
