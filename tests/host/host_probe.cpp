// The host platform test's helper: with "args" it writes CommandLineArguments, one per line, as
// UTF-8. Built a second time with the host's resources, for the test to read them.
#include <windows.h>

#include <string>

#include "platform.h"

int main(int argc, char** argv) {
  const auto args = velmor::host::CommandLineArguments(argc, argv);
  if (args.empty() || args.front() != "args") return 2;
  std::string text;
  for (std::size_t i = 1; i < args.size(); ++i) text += args[i] + "\n";
  DWORD n = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  return 0;
}
