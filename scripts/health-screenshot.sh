#!/usr/bin/env bash
# Photographs the register's warnings as a cashier sees them: the window with the line under the
# protocol, then the window hidden in the tray with the marked icon and its message. Runs the real
# program under a virtual X display (xvfb-run) with a tray (trayer) and takes the pictures with
# ImageMagick's import (Debian: xvfb xauth trayer imagemagick). The register emulator is told to
# report documents unsent for six days and a fiscal storage near its end.
# BUILD_DIR picks the build folder (default build-test); OUT the folder of the pictures
# (default health-screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${BUILD_DIR:-build-test}")"
out="$(realpath -m "${OUT:-health-screenshots}")"
for tool in xvfb-run trayer import; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/home"
printf '[session_default]\nchbx_protokol=1\nchbx_show_opt=1\n[driver]\nemulator_dir=%s\n[journal]\npath=%s\n' \
  "$work/register" "$work/journal.sqlite" > "$work/Zarvel_simple_a.ini"
today="$(date +%F)"
"$build/src/main/zarvel-cli" register "$work/register" faults --unsent 7 \
  --oldest-unsent "$(date -d '6 days ago' +%F)T10:00:00" --fn-valid-until "$(date -d '12 days' +%F)" >/dev/null
echo "register faults set on $today"

shoot() { # $1: picture name, $2...: the program's arguments
  local name="$1"; shift
  (cd "$work" && HOME="$work/home" ZARVEL_SINGLE_COPY_KEY="shot-$name" LC_ALL=C.UTF-8 \
    xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
      trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true \
             --transparent false --tint 0x303030 & tray=$!
      sleep 2
      "$0" "$@" & program=$!
      sleep 8
      import -window root "'"$out/$name.png"'"
      kill $program $tray 2>/dev/null || true
      wait 2>/dev/null || true' "$build/src/main/zarvel_simple" "$@")
  echo "$out/$name.png"
}

shoot window
shoot tray x 1 x
