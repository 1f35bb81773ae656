#!/usr/bin/env bash
# Builds the Debian package (zarvel-simple_<version>_amd64.deb) in build-package/ (BUILD_DIR picks
# another folder). Install it with: sudo apt install ./build-package/zarvel-simple_*_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build="${BUILD_DIR:-build-package}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DZARVEL_BUILD_TESTS=OFF -DZARVEL_BUILD_BENCH=OFF -DZARVEL_BUILD_FUZZ=OFF >/dev/null
cmake --build "$build" --target zarvel_simple zarvel-cli zarvel_docs
(cd "$build" && cpack -G DEB)
ls -1 "$build"/zarvel-simple_*.deb
