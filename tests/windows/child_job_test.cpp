// The controller's job object under Wine: a child in the job ends when its parent ends, however
// abruptly; a child outside it (the control case) outlives the parent.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// The probe beside this test's own executable.
std::wstring probePath() {
  wchar_t self[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self, n);
  dir.resize(dir.find_last_of(L"\\/") + 1);
  const std::string name = VELMOR_JOB_PROBE;
  return dir + std::wstring(name.begin(), name.end());
}

struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};

TEST(ChildJob, AChildInTheJobEndsWithItsParent) {
  struct Case {
    const char* adopt;
    bool childEnds;
  };
  for (const Case c : {Case{"1", true}, Case{"0", false}}) {
    SCOPED_TRACE(std::string("adopt ") + c.adopt);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle inRead, inWrite, outRead, outWrite;
    ASSERT_TRUE(::CreatePipe(&inRead.h, &inWrite.h, &inherit, 0));
    ASSERT_TRUE(::CreatePipe(&outRead.h, &outWrite.h, &inherit, 0));
    ::SetHandleInformation(inWrite.h, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(outRead.h, HANDLE_FLAG_INHERIT, 0);

    const std::wstring probe = probePath();
    std::wstring command = L"\"" + probe + L"\" parent " + (c.adopt[0] == '1' ? L"1" : L"0");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead.h;
    si.hStdOutput = outWrite.h;
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(::CreateProcessW(probe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        << ::GetLastError();
    Handle parent{pi.hProcess}, parentThread{pi.hThread};
    ::CloseHandle(inRead.h);
    inRead.h = nullptr;
    ::CloseHandle(outWrite.h);
    outWrite.h = nullptr;

    std::string line;
    char ch = 0;
    DWORD n = 0;
    while (line.find('\n') == std::string::npos && ::ReadFile(outRead.h, &ch, 1, &n, nullptr) && n == 1) line += ch;
    ASSERT_NE(line.find('\n'), std::string::npos) << "the parent wrote no child id";
    const DWORD childId = std::stoul(line);
    Handle child{::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, childId)};
    ASSERT_TRUE(child.h) << "child " << childId << " is not running";

    ::CloseHandle(inWrite.h);  // the parent now ends itself
    inWrite.h = nullptr;
    ASSERT_EQ(::WaitForSingleObject(parent.h, 20000), WAIT_OBJECT_0);
    if (c.childEnds) {
      EXPECT_EQ(::WaitForSingleObject(child.h, 20000), WAIT_OBJECT_0) << "the child outlived its parent";
    } else {
      // Nothing is awaited here: the child is to stay, so only a short look is taken.
      EXPECT_EQ(::WaitForSingleObject(child.h, 500), static_cast<DWORD>(WAIT_TIMEOUT));
      ::TerminateProcess(child.h, 1);
      ::WaitForSingleObject(child.h, 20000);
    }
  }
}

}  // namespace
