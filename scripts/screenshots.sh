#!/usr/bin/env bash
# Renders every page of the main window offscreen into docs/screenshots/ (the README shows them).
# BUILD_DIR picks the build folder (default build-screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build-screenshots}"
cmake -S . -B "$build" -G Ninja -DZARVEL_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target zarvel_screenshots
QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 "$build/tests/gui/zarvel_screenshots" docs/screenshots
