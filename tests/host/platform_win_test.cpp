// The host's Windows seam under Wine: text conversion, the command line, the theme read from the
// registry, and the resources the host program carries. (The DPI arithmetic has its own test, which
// the Windows build runs under Wine as well.)
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform.h"

namespace velmor::host {
namespace {

// A file beside this test's own executable.
std::wstring besideTest(const std::string& name) {
  wchar_t self[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self, n);
  dir.resize(dir.find_last_of(L"\\/") + 1);
  return dir + std::wstring(name.begin(), name.end());
}

// Runs a program with the given command line; its exit status and standard output.
std::pair<DWORD, std::string> run(const std::wstring& program, std::wstring commandLine) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr;
  if (!::CreatePipe(&outRead, &outWrite, &inherit, 0)) return {~0u, ""};
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = outWrite;
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  const BOOL started = ::CreateProcessW(program.empty() ? nullptr : program.c_str(), commandLine.data(), nullptr,
                                        nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  ::CloseHandle(outWrite);
  std::string out;
  DWORD status = ~0u;
  if (started) {
    char buf[4096];
    DWORD n = 0;
    while (::ReadFile(outRead, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    ::WaitForSingleObject(pi.hProcess, 30000);
    ::GetExitCodeProcess(pi.hProcess, &status);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
  }
  ::CloseHandle(outRead);
  return {status, out};
}

TEST(HostToUtf8, Cases) {
  struct Case {
    const wchar_t* in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {nullptr, ""},
      {L"", ""},
      {L"velmor", "velmor"},
      {L"\u0633\u0644\u0627\u0645", "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85"},  // Persian: four letters
      {L"\U0001F3AE", "\xf0\x9f\x8e\xae"},                                  // a surrogate pair
      {L"a\xd800z", ""},                                                   // a lone high surrogate
      {L"\xdc00", ""},                                                     // a lone low surrogate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(ToUtf8(c.in), c.out);
  }
}

TEST(HostToUtf8, TakesAtMost32767Units) {
  EXPECT_EQ(ToUtf8(std::wstring(32767, L'a').c_str()), std::string(32767, 'a'));
  EXPECT_EQ(ToUtf8(std::wstring(40000, L'b').c_str()), std::string(32767, 'b'));
  // The cut falls between the two halves of a pair: what is left is invalid.
  EXPECT_EQ(ToUtf8((std::wstring(32766, L'c') + L"\U0001F3AE").c_str()), "");
}

TEST(HostCommandLine, SplitsBySystemRulesSkipsTheProgramAndGivesUtf8) {
  struct Case {
    std::wstring tail;  // after the program's name and the probe's own "args"
    std::string lines;
  };
  const std::vector<Case> cases = {
      {L"", ""},
      {L" a  b", "a\nb\n"},
      {L" \"two words\" x", "two words\nx\n"},
      {L" \"\"", "\n"},
      {L" \"say \\\"hi\\\"\"", "say \"hi\"\n"},
      {L" C:\\dir\\ x", "C:\\dir\\\nx\n"},  // backslashes stay literal unless a quote follows
      {L" a\\\\\"b c\"", "a\\b c\n"},        // two backslashes and a quote: one backslash, quoting on
      {L" \u0633\u0644\u0627\u0645 \U0001F3AE", "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85\n\xf0\x9f\x8e\xae\n"},
  };
  const std::wstring probe = besideTest(VELMOR_HOST_PROBE);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lines));
    // The program's name is skipped however it is written, quoted with spaces here.
    const auto [status, out] = run(probe, L"\"the host program\" args" + c.tail);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(out, c.lines);
  }
}

const wchar_t* kPersonalize = L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Sets or removes the value with the system's own reg tool.
void setTheme(const std::wstring& typeAndData) {
  std::wstring command = std::wstring(L"reg.exe ") +
                         (typeAndData.empty() ? L"delete " : L"add ") + kPersonalize +
                         L" /v AppsUseLightTheme /f" + (typeAndData.empty() ? L"" : L" " + typeAndData);
  const auto [status, out] = run(L"", command);
  (void)out;
  // Deleting a value that is not there fails, which is what it is meant to leave anyway.
  if (!typeAndData.empty()) {
    ASSERT_EQ(status, 0u);
  }
}

TEST(HostTheme, ReadsAppsUseLightThemeAndSetsTheTitleBar) {
  struct Case {
    std::wstring value;        // for reg.exe add; empty removes the value
    std::optional<bool> dark;  // what reaches the title bar; none: no call
  };
  const std::vector<Case> cases = {
      {L"/t REG_DWORD /d 0", true},
      {L"/t REG_DWORD /d 1", false},
      {L"", std::nullopt},
      {L"/t REG_SZ /d 0", std::nullopt},
      {L"/t REG_QWORD /d 0", std::nullopt},
  };
  static std::vector<std::pair<void*, bool>> calls;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value.begin(), c.value.end()));
    setTheme(c.value);
    calls.clear();
    int window = 0;
    ApplyThemeWith(&window, [](void* w, bool dark) { calls.emplace_back(w, dark); });
    if (c.dark) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].first, &window);
      EXPECT_EQ(calls[0].second, *c.dark);
    } else {
      EXPECT_TRUE(calls.empty());
    }
  }
  setTheme(L"");
}

// Under the host, the toolkit rasterises text with FreeType unless a platform was chosen.
TEST(HostToolkit, FreeTypeUnlessAPlatformWasChosen) {
  const auto platform = []() -> std::string {
    const char* v = std::getenv("QT_QPA_PLATFORM");
    return v ? v : "";
  };
  ASSERT_EQ(_putenv_s("QT_QPA_PLATFORM", ""), 0);
  PrepareToolkit();
  EXPECT_EQ(platform(), "windows:fontengine=freetype");
  ASSERT_EQ(_putenv_s("QT_QPA_PLATFORM", "offscreen"), 0);
  PrepareToolkit();
  EXPECT_EQ(platform(), "offscreen");
  _putenv_s("QT_QPA_PLATFORM", "");
}

// The manifest and version information as the host program carries them.
TEST(HostResources, ManifestAndVersionInformation) {
  const std::wstring probe = besideTest(VELMOR_HOST_RESOURCES);
  HMODULE image = ::LoadLibraryExW(probe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_TRUE(image) << ::GetLastError();
  HRSRC res = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_TRUE(res);
  const char* bytes = static_cast<const char*>(::LockResource(::LoadResource(image, res)));
  const std::string manifest(bytes, ::SizeofResource(image, res));
  ::FreeLibrary(image);
  EXPECT_NE(manifest.find("level=\"requireAdministrator\" uiAccess=\"false\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find(">PerMonitorV2</dpiAwareness>"), std::string::npos);
  EXPECT_NE(manifest.find("supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\""), std::string::npos);

  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(probe.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(::GetFileVersionInfoW(probe.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
  struct Translation {
    WORD language, codePage;
  }* translation = nullptr;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len));
  ASSERT_EQ(len, sizeof(Translation));  // one string table
  EXPECT_EQ(translation->language, 0x409);
  EXPECT_EQ(translation->codePage, 1252);
  auto entry = [&](const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT chars = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
    if (!::VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &chars) || !value) return std::string("(none)");
    return ToUtf8(value);
  };
  EXPECT_EQ(entry(L"FileVersion"), "1.0.0+1");
  EXPECT_EQ(entry(L"ProductVersion"), "1.0.0+1");
  EXPECT_EQ(entry(L"FileDescription"), "velmor_gaming");
  EXPECT_EQ(entry(L"InternalName"), "velmor_gaming");
  EXPECT_EQ(entry(L"ProductName"), "velmor_gaming");
  EXPECT_EQ(entry(L"OriginalFilename"), "velmor_gaming.exe");
  EXPECT_NE(entry(L"CompanyName"), "(none)");
  EXPECT_NE(entry(L"LegalCopyright"), "(none)");
}

}  // namespace
}  // namespace velmor::host
