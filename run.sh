#!/usr/bin/env bash
# Installs what is missing, builds, and starts Zarvel Simple on its built-in register emulator.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVEL_BUILD_TESTS=OFF \
      -DZARVEL_BUILD_BENCH=OFF -DZARVEL_BUILD_FUZZ=OFF >/dev/null
cmake --build build --target zarvel_simple zarvel-cli
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No desktop display found: starting on a virtual X display (xvfb-run). Stop with Ctrl+C."
  exec xvfb-run -a build/src/main/zarvel_simple "$@"
fi
exec build/src/main/zarvel_simple "$@"
