#!/usr/bin/env bash
# Installs what is missing, builds, and starts Zarvel Simple on its built-in register emulator.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVEL_BUILD_TESTS=OFF \
      -DZARVEL_BUILD_BENCH=OFF -DZARVEL_BUILD_FUZZ=OFF >/dev/null
cmake --build build --target zarvel_simple zarvel-cli

# The program keeps "Zarvel_simple_a.ini" in the folder it is started in. Run it in a working
# folder of its own, seeded on the first run with the usual shop settings (settings block and
# protocol shown, VAT on, "6 - Не облагается", "1 - Товар", full payment, section 1).
workdir=build/workdir
mkdir -p "$workdir"
[ -f "$workdir/Zarvel_simple_a.ini" ] || cp scripts/starter-settings.ini "$workdir/Zarvel_simple_a.ini"
# The starter settings' exchange folder (files "obmen_*" to print in automatic mode) and archive.
mkdir -p "$workdir/obmen" "$workdir/archive"
program="$(pwd)/build/src/main/zarvel_simple"
cd "$workdir"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No desktop display found: starting on a virtual X display (xvfb-run). Stop with Ctrl+C."
  exec xvfb-run -a "$program" "$@"
fi
exec "$program" "$@"
