#!/usr/bin/env bash
# Renders every screen in its significant states through the real widgets, offscreen, with fixed
# data, a fixed clock, the fake tunnel controller and an in-memory store: one PNG per state under
# build/screens/ (splash, login-*, shell-*, games-*, account-*, home-* in each tunnel state with and
# without a profile, connect-button-*, live-* and live-anti-lag-*, route-finder-*, home-tall,
# platform-scale-* at the text scale the platform gives rather than a forced 1.0, and looks-*: a
# control at rest, under the pointer and focused, side by side).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset ci >/dev/null
cmake --build --preset ci -j "${JOBS:-6}" --target velmor-screenshots
rm -rf build/screens
QT_QPA_PLATFORM=offscreen build/ci/tests/ui/velmor-screenshots build/screens 2> >(grep -v 'propagateSizeHints' >&2)
