#pragma once
// The host's one seam to the operating system. Free of Qt on purpose: the Windows side
// (platform_win.cpp) is built and tested on its own with the Windows toolchain.

#include <optional>
#include <string>
#include <vector>

namespace velmor::host {

// Before anything else: on Windows, attach to the parent's console (or create one under a
// debugger) and initialise COM for this thread as a single-threaded apartment. Elsewhere nothing.
void PrepareProcess();
// At the very end: releases what PrepareProcess took.
void ReleaseProcess();

// Before the toolkit starts: on Windows, its text is rasterised by FreeType, as on Linux, rather
// than by GDI, so the screens show the same glyphs and weights everywhere. A platform the user
// chose (QT_QPA_PLATFORM) is left alone. Elsewhere nothing.
void PrepareToolkit();

// The program's arguments after its own name, as UTF-8, in order. Windows reads and splits the
// process's own command line (argc and argv are not UTF-8 there); elsewhere argv is used.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Matches the title bar of the native window `window` to the user's app theme (Windows; nothing
// elsewhere).
void ApplyTheme(void* window);

// What a top-level window message means to the host.
enum class WindowMessage { other, colorizationChanged, fontsChanged };
WindowMessage ClassifyMessage(unsigned message);

#ifdef _WIN32
// One UTF-16 string to UTF-8: none gives the empty string; at most 32767 units are taken (up to the
// terminating zero); an invalid sequence or an empty result gives the empty string.
std::string ToUtf8(const wchar_t* text);
// Creates a console and points standard output and standard error at it.
void AttachNewConsole();
// The user's "AppsUseLightTheme" value (32-bit only); none when it cannot be read.
std::optional<unsigned long> ReadAppsUseLightTheme();
// Dark title bar for a value of 0, light for any other; none keeps the system's default.
std::optional<bool> DarkTitleBarFor(std::optional<unsigned long> appsUseLightTheme);
// Sets the window manager's immersive-dark-mode attribute (20) of `window`.
void SetDarkTitleBar(void* window, bool dark);
// ApplyTheme with the attribute call given: the tests observe it through this.
void ApplyThemeWith(void* window, void (*setDark)(void* window, bool dark));
#endif

}  // namespace velmor::host
