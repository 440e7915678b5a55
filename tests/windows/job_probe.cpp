// The child_job test's helper. "sleeper" waits a minute and ends. "parent ADOPT" starts a sleeper,
// puts it into the kill-on-close job when ADOPT is 1, writes the sleeper's process id as one line,
// and once its standard input closes ends itself abruptly, as a crashing app would.
#include <windows.h>

#include <string>

#include "core/child_job_win.h"

namespace {

int parent(bool adopt) {
  wchar_t self[MAX_PATH];
  if (!::GetModuleFileNameW(nullptr, self, MAX_PATH)) return 10;
  std::wstring command = L"\"" + std::wstring(self) + L"\" sleeper";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 11;
  if (adopt && !velmor::child_job::adopt(pi.dwProcessId)) return 12;
  const std::string line = std::to_string(pi.dwProcessId) + "\n";
  DWORD n = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &n, nullptr);
  char buf[64];
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &n, nullptr) && n > 0) {
  }
  ::TerminateProcess(::GetCurrentProcess(), 3);
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string role = argc > 1 ? argv[1] : "";
  if (role == "sleeper") {
    ::Sleep(60000);
    return 0;
  }
  if (role == "parent" && argc > 2) return parent(std::string(argv[2]) == "1");
  return 2;
}
