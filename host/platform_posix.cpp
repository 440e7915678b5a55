// The host's platform seam outside Windows: no console, COM or title-bar theme to look after.
#include "platform.h"

namespace velmor::host {

void PrepareProcess() {}
void ReleaseProcess() {}
void PrepareToolkit() {}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i] ? argv[i] : "");
  return out;
}

void ApplyTheme(void*) {}

WindowMessage ClassifyMessage(unsigned) { return WindowMessage::other; }

}  // namespace velmor::host
