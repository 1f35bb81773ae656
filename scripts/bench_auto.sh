#!/usr/bin/env bash
# How much time automatic mode adds per sale beyond its configured delays: N exchange files through
# `zarvel-cli auto --until-idle` with the shortest delays (poll 1000 ms, print delay 100 ms, move and
# pause 100 ms), on the register emulator, with the folder watcher. Build in Release for figures.
# Usage: scripts/bench_auto.sh [BUILD_DIR] [FILES]   (default: build, 200)
set -euo pipefail
build=${1:-build}
files=${2:-200}
cli="$(cd "$build" && pwd)/src/main/zarvel-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/archive" "$work/data"
cat > "$work/Zarvel_simple_a.ini" <<'INI'
[system]
se_timer=1000
se_timer_delay=100
se_timer_delay1=100
[session_default]
chbx_protokol=1
INI
for i in $(seq 1 "$files"); do
  printf '1\n0 - Наличными\n\n1 - Чек прихода\n4 - Полный расчет\n\n\n\nТовар %s;1;%s;1 - Товар;6 - Не облагается;;\n' \
    "$i" "$((i % 90 + 10))" > "$work/in/$(printf 'obmen_%s_%05d.csv' "$i" "$i")"
done
start=$(date +%s%N)
(cd "$work" && XDG_DATA_HOME="$work/data" "$cli" auto --exchange "$work/in" --archive "$work/archive" \
  --register "$work/register" --until-idle > "$work/auto.log")
end=$(date +%s%N)
total_ms=$(( (end - start) / 1000000 ))
# Per sale the chain waits: move (100), print (100), pause (100); the poll does not wait while a file
# is already there (the start and every pause look at once).
delays_ms=$(( files * 300 ))
printed=$("$cli" register "$work/register" journal --json | grep -c '"fiscal_sign": "[0-9]' || true)
echo "files: $files, printed: $printed"
echo "total: ${total_ms} ms, configured delays: ${delays_ms} ms"
echo "overhead per file: $(( (total_ms - delays_ms) / files )) ms"
# Of that, the time the register (emulator) took: from "Подключаем ККМ" to the line after the print.
register_ms=$(awk '
  function ms(t,  a) { split(t, a, /[:_]/); return ((a[1] * 60 + a[2]) * 60 + a[3]) * 1000 + a[4] }
  /^Подключаем ККМ / { start = ms($NF) }
  /^Печатаем, идем искать и загружать следующий / && start { sum += ms($NF) - start; start = 0 }
  END { print int(sum) }' "$work/auto.log")
echo "register (emulator) time per file: $(( register_ms / files )) ms"
echo "overhead per file without the register: $(( (total_ms - delays_ms - register_ms) / files )) ms"
