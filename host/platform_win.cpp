// The host's platform seam on Windows: console, COM, the command line, the dark title bar.
// Only Win32 and the C library: no Qt here.
#include "platform.h"

#include <windows.h>
#include <dwmapi.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <io.h>
#include <iostream>

namespace velmor::host {

namespace {

constexpr DWORD kDarkModeAttribute = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr int kMaxUnits = 32767;

}  // namespace

std::string ToUtf8(const wchar_t* text) {
  if (!text) return {};
  int units = 0;
  while (units < kMaxUnits && text[units] != L'\0') ++units;
  if (units == 0) return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(size_t(bytes), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, out.data(), bytes, nullptr, nullptr) <= 0) return {};
  return out;
}

void AttachNewConsole() {
  if (!AllocConsole()) return;
  FILE* unused = nullptr;
  if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
  if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio();
}

void PrepareProcess() {
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) AttachNewConsole();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void ReleaseProcess() { CoUninitialize(); }

void PrepareToolkit() {
  if (const char* chosen = std::getenv("QT_QPA_PLATFORM"); chosen && *chosen) return;
  _putenv_s("QT_QPA_PLATFORM", "windows:fontengine=freetype");
}

std::vector<std::string> CommandLineArguments(int, char**) {
  int count = 0;
  wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!list) return {};
  std::vector<std::string> out;
  for (int i = 1; i < count; ++i) out.push_back(ToUtf8(list[i]));
  LocalFree(list);
  return out;
}

std::optional<unsigned long> ReadAppsUseLightTheme() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value;
}

std::optional<bool> DarkTitleBarFor(std::optional<unsigned long> appsUseLightTheme) {
  if (!appsUseLightTheme) return std::nullopt;
  return *appsUseLightTheme == 0;
}

void SetDarkTitleBar(void* window, bool dark) {
  const BOOL value = dark ? TRUE : FALSE;
  DwmSetWindowAttribute(static_cast<HWND>(window), kDarkModeAttribute, &value, sizeof(value));
}

void ApplyThemeWith(void* window, void (*setDark)(void* window, bool dark)) {
  if (const std::optional<bool> dark = DarkTitleBarFor(ReadAppsUseLightTheme())) setDark(window, *dark);
}

void ApplyTheme(void* window) { ApplyThemeWith(window, SetDarkTitleBar); }

WindowMessage ClassifyMessage(unsigned message) {
  switch (message) {
    case WM_DWMCOLORIZATIONCOLORCHANGED: return WindowMessage::colorizationChanged;
    case WM_FONTCHANGE: return WindowMessage::fontsChanged;
    default: return WindowMessage::other;
  }
}

}  // namespace velmor::host
