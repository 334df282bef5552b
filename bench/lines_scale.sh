#!/usr/bin/env bash
# Load test: starts the platform with N virtual lines (default 480) running an
# idle waiting script and reports the time until every line runs, the CPU
# use while idle and the resident memory.
#   bench/lines_scale.sh [BUILD_DIR] [LINES] [MODE]     (BUILD_DIR default: build/rel)
# MODE says what the idle lines wait in: sleep (default: virtual lines in
# Sleep), keys (virtual lines waiting for keys) or ring (soft-card lines
# waiting for a call).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/rel}
lines=${2:-480}
mode=${3:-sleep}
vuzir="$PWD/$build/bin/vuzir"
[ -x "$vuzir" ] || { echo "build $vuzir first (cmake -B $build -DCMAKE_BUILD_TYPE=Release)"; exit 1; }
work=$(mktemp -d)
trap 'VUZIR_RUNTIME_DIR=$work/rt "$vuzir" --quit >/dev/null 2>&1 || true; sleep 2; rm -rf "$work"' EXIT
case $mode in
  sleep) printf 'WaitRing(1);\nSleep(10);\n' > "$work/idle.nvs" ;;
  keys) printf 'WaitRing(1);\nk = "";\nPcGetKeys(k, 4, 3600);\n' > "$work/idle.nvs" ;;
  ring) printf 'WaitRing(1);\nHangup();\n' > "$work/idle.nvs" ;;
  *) echo "unknown mode $mode (sleep, keys or ring)"; exit 1 ;;
esac
if [ "$mode" = ring ]; then
  printf '[SoftCard]\nSerialNo = 1\n' > "$work/ShConfig.ini"
  printf '0-%d = 11\n' $((lines - 1)) > "$work/ShIndex.ini"
  card="CARD_DIR = $work
VIR_LINES_NUM = 0"
else
  card="VIR_LINES_NUM = $lines"
fi
cat > "$work/VuZirRun.cfg" <<CFG
$card
IS_WRITE_LOG = 1
LOAD_DELAY = 5
0-$((lines - 1)) = idle.nvs
CFG
start=$(date +%s.%N)
VUZIR_RUNTIME_DIR=$work/rt "$vuzir" --headless --workdir "$work" </dev/null >"$work/out.txt" 2>&1 &
pid=$!
running=0
while [ "$running" -lt "$lines" ]; do
  sleep 0.5
  running=$(cat "$work"/msg_log*.txt 2>/dev/null | grep -c " Run: tId:" || true)
  kill -0 $pid 2>/dev/null || { echo "vuzir ended"; cat "$work/out.txt"; exit 1; }
done
ready=$(date +%s.%N)
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
c0=$(cpu); t0=$(date +%s.%N)
sleep 10
c1=$(cpu); t1=$(date +%s.%N)
rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
threads=$(ls "/proc/$pid/task" | wc -l)
echo "lines:                  $lines ($mode)"
awk -v a="$start" -v b="$ready" 'BEGIN { printf "start-up to all running: %.1f s\n", b - a }'
awk -v c0="$c0" -v c1="$c1" -v k="$ticks" -v t0="$t0" -v t1="$t1" 'BEGIN { printf "CPU while idle:          %.1f %% of one core\n", (c1 - c0) / k / (t1 - t0) * 100 }'
echo "resident memory:        $((rss / 1024)) MiB ($((rss / lines)) KiB per line)"
echo "threads:                $threads"
