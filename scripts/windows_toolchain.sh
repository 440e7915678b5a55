#!/usr/bin/env bash
# scripts/windows_toolchain.sh [--if-cached]: builds Qt for Windows (qtbase's Core, Gui, Widgets, Network and Test),
# QCoro and QtKeychain with the MinGW-w64 cross compiler, from Debian's source packages, into a
# prefix outside the repository. The last line of its output is the prefix.
#
# The sources come through apt's own source mechanism with a private configuration (its own
# source list, lists and cache), so the machine's apt state is left alone: apt checks the .dsc
# files against the signed Sources index, dpkg-source checks the tarballs against the .dsc. The
# archive's address is the one the machine's own apt sources use for Debian.
#
# The prefix's name is a hash of every input: the source versions below, the cross compiler,
# MinGW's headers, Wine's headers, the host's Qt tools, CMake and this script. A prefix that
# exists is reused, after a quick build of a program using all of it. Qt's CMake files hold the
# prefix's absolute path: a prefix restored from elsewhere must go back to the same path.
#
# --if-cached: only reuse; without a prefix for these inputs, say so and exit with status 3.
# Environment: VELMOR_WINDOWS_CACHE (default $XDG_CACHE_HOME/velmor, else ~/.cache/velmor),
# VELMOR_TOOLCHAIN_JOBS (default nproc; the build runs niced, as the machine may be shared).
set -euo pipefail
if_cached=no
case ${1:-} in
  "") ;;
  --if-cached) if_cached=yes ;;
  *) echo "usage: bash scripts/windows_toolchain.sh [--if-cached]" >&2; exit 2 ;;
esac

qt_source=qt6-base=6.4.2+dfsg-10      # Debian 12; the host tools below must be the same Qt
qcoro_source=qcoro=0.12.0-1+deb13u1   # Debian 13: Debian 12's tarballs are no longer served
keychain_source=qtkeychain=0.15.0-1   # Debian 13
triple=x86_64-w64-mingw32
host_tool_packages=(qt6-base-dev-tools qt6-base-dev)
input_packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev libwine-dev cmake ninja-build "${host_tool_packages[@]}")

script=$(readlink -f "$0")
cache=${VELMOR_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmor}
jobs=${VELMOR_TOOLCHAIN_JOBS:-$(nproc)}

log() { echo "windows_toolchain: $*" >&2; }
die() { log "$*"; exit 1; }

package_versions() {
  dpkg-query -W -f='${Package}=${Version}\n' "$@" || die "missing packages: run scripts/setup.sh"
}

qt_version=${qt_source#*=}
host_qt=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
[[ $host_qt == "$qt_version" ]] || die "the host's Qt tools are $host_qt, the sources $qt_version: they must match"

key=$( { echo "$qt_source $qcoro_source $keychain_source $triple"; package_versions "${input_packages[@]}"
         sha256sum <"$script"; } | sha256sum | cut -c1-16)
prefix=$cache/windows-qt-$key
mkdir -p "$cache"
exec 8>"$cache/windows-qt.lock"
flock 8

# A program that uses every module and both libraries, built with the prefix's own qt-cmake.
check_prefix() {
  local dir
  dir=$(mktemp -d)
  # shellcheck disable=SC2064
  trap "rm -rf '$dir'" RETURN
  cat >"$dir/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(check LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
find_package(Qt6 REQUIRED COMPONENTS Widgets Network Test)
find_package(QCoro6 REQUIRED COMPONENTS Core Network)
find_package(Qt6Keychain REQUIRED)
add_executable(check main.cpp)
target_link_libraries(check Qt6::Widgets Qt6::Network Qt6::Test QCoro6::Core QCoro6::Network qt6keychain)
EOF
  cat >"$dir/main.cpp" <<'EOF'
#include <QApplication>
#include <QNetworkAccessManager>
#include <QSslSocket>
#include <QTest>
#include <QWidget>
#include <QCoroTask>
#include <qt6keychain/keychain.h>
QCoro::Task<int> answer() { co_return 42; }
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget w;
  QKeychain::ReadPasswordJob job(QStringLiteral("check"));
  QNetworkAccessManager manager;
  return QSslSocket::supportsSsl() && answer().isReady() ? 0 : 1;
}
EOF
  "$prefix/bin/qt-cmake" -S "$dir" -B "$dir/build" -G Ninja >"$dir/log" 2>&1 &&
    cmake --build "$dir/build" >>"$dir/log" 2>&1 || { cat "$dir/log" >&2; return 1; }
}

if [[ -e $prefix/.complete ]]; then
  log "reusing $prefix"
  check_prefix || die "the prefix $prefix no longer builds a program; remove it to build it again"
  echo "$prefix"
  exit 0
fi
if [[ $if_cached == yes ]]; then
  log "no prefix for these inputs yet ($prefix)"
  exit 3
fi

started=$SECONDS
work=$cache/windows-qt-work
rm -rf "$work" "$prefix"
mkdir -p "$work"/apt/{lists/partial,cache/archives/partial,parts} "$work/src"

# The Debian archive the machine's apt uses, as deb-src entries for Debian 12 and 13.
archive=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' |
  awk '$2 == "bookworm" {print $1; exit}')
[[ -n $archive ]] || die "the machine's apt sources hold no Debian 12 archive"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
for suite in bookworm trixie; do
  echo "deb-src [signed-by=$keyring] $archive $suite main"
done >"$work/apt/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=$work/apt/parts"
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache" -o APT::Sandbox::User=root)
log "fetching $qt_source $qcoro_source $keychain_source"
apt-get "${apt_options[@]}" -qq update
(cd "$work/src" && apt-get "${apt_options[@]}" -qq source --download-only \
  "$qt_source" "$qcoro_source" "$keychain_source" >/dev/null)
unpack() {
  local dsc
  dsc=$(ls "$work/src/$1"_*.dsc)
  dpkg-source --require-strong-checksums -x "$dsc" "$work/$1" >/dev/null
}
unpack qt6-base
unpack qcoro
unpack qtkeychain

# The cross compiler, for Qt and for what builds on it; the prefix keeps its own copy, which Qt's
# generated toolchain file names.
mkdir -p "$prefix/share/velmor" "$prefix/include/tablet"
cat >"$prefix/share/velmor/mingw-w64.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $triple-gcc-posix)
set(CMAKE_CXX_COMPILER $triple-g++-posix)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triple $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
# Qt's Windows plugin includes the tablet headers, which MinGW-w64 lacks; Wine's are LGPL. Wine's
# wintab.h needs a type macro of Wine's own headers, and Qt the calling-convention macro that the
# interface's original header has.
cp /usr/include/wine/wine/windows/wintab.h "$prefix/include/tablet/wine_wintab.h"
cp /usr/include/wine/wine/windows/pktdef.h "$prefix/include/tablet/"
cat >"$prefix/include/tablet/wintab.h" <<'EOF'
#ifndef DECL_WINELIB_TYPE_AW
#ifdef UNICODE
#define WINELIB_NAME_AW(name) name##W
#else
#define WINELIB_NAME_AW(name) name##A
#endif
#define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;
#endif
#ifndef API
#define API WINAPI
#endif
#include "wine_wintab.h"
EOF

build() { nice -n 10 cmake --build "$1" -j "$jobs"; }

log "building qtbase with $jobs jobs"
(cd "$work/qt6-base" && ./configure -prefix "$prefix" -xplatform win32-g++ -qt-host-path /usr \
  -release -shared -nomake examples -nomake tests -no-dbus -no-icu -no-pkg-config -no-opengl \
  -schannel -no-openssl -qt-zlib -qt-pcre -qt-harfbuzz -qt-freetype -qt-libpng -qt-libjpeg \
  -qt-doubleconversion -no-zstd -no-feature-sql -no-feature-printsupport -no-feature-concurrent \
  -no-feature-xml \
  -- -DCMAKE_TOOLCHAIN_FILE="$prefix/share/velmor/mingw-w64.cmake" \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_CXX_FLAGS="-I$prefix/include/tablet" >"$work/qtbase-configure.log" 2>&1) ||
  { tail -40 "$work/qtbase-configure.log" >&2; die "qtbase's configure failed"; }
build "$work/qt6-base" >"$work/qtbase-build.log" 2>&1 || { tail -40 "$work/qtbase-build.log" >&2; die "qtbase failed"; }
cmake --install "$work/qt6-base" >/dev/null

log "building QCoro"
"$prefix/bin/qt-cmake" -S "$work/qcoro" -B "$work/qcoro-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DUSE_QT_VERSION=6 -DBUILD_TESTING=OFF -DQCORO_BUILD_TESTING=OFF -DQCORO_BUILD_EXAMPLES=OFF \
  -DQCORO_WITH_QTDBUS=OFF -DQCORO_WITH_QTQUICK=OFF -DQCORO_WITH_QML=OFF -DQCORO_WITH_QTWEBSOCKETS=OFF \
  -DQCORO_WITH_QTTEST=OFF >"$work/qcoro.log" 2>&1 &&
  build "$work/qcoro-build" >>"$work/qcoro.log" 2>&1 &&
  cmake --install "$work/qcoro-build" >/dev/null || { tail -40 "$work/qcoro.log" >&2; die "QCoro failed"; }

log "building QtKeychain"
# 0.15.0 hands MSVC's /utf-8 to every Windows compiler; gcc reads UTF-8 already.
sed -i 's|add_definitions( /utf-8 |add_definitions( |' "$work/qtkeychain/qtkeychain/CMakeLists.txt"
grep -q '/utf-8' "$work/qtkeychain/qtkeychain/CMakeLists.txt" && die "QtKeychain's /utf-8 is still there"
"$prefix/bin/qt-cmake" -S "$work/qtkeychain" -B "$work/qtkeychain-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_WITH_QT6=ON -DBUILD_TEST_APPLICATION=OFF -DBUILD_TRANSLATIONS=OFF \
  -DUSE_CREDENTIAL_STORE=ON >"$work/qtkeychain.log" 2>&1 &&
  build "$work/qtkeychain-build" >>"$work/qtkeychain.log" 2>&1 &&
  cmake --install "$work/qtkeychain-build" >/dev/null || { tail -40 "$work/qtkeychain.log" >&2; die "QtKeychain failed"; }

check_prefix || die "the new prefix does not build a program"
touch "$prefix/.complete"
rm -rf "$work"
log "built $prefix in $((SECONDS - started)) s ($(du -sh "$prefix" | cut -f1))"
echo "$prefix"
