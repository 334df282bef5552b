#!/usr/bin/env bash
# Load test: starts the platform with N virtual lines (default 480) running an
# idle waiting script and reports the time until every line runs, the CPU
# use while idle and the resident memory.
#   bench/lines_scale.sh [BUILD_DIR] [LINES] [MODE]     (BUILD_DIR default: build/rel)
# MODE says what the idle lines wait in: sleep (default: virtual lines in
# Sleep), keys (virtual lines waiting for keys), ring (soft-card lines
# waiting for a call) or large (virtual lines in Sleep after running a
# generated script of about 4,400 lines: 100 functions that compute with
# numbers, texts and dictionaries, each called once per pass).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/rel}
lines=${2:-480}
mode=${3:-sleep}
vuzir="$PWD/$build/bin/vuzir"
[ -x "$vuzir" ] || { echo "build $vuzir first (cmake -B $build -DCMAKE_BUILD_TYPE=Release)"; exit 1; }
work=$(mktemp -d)
trap 'VUZIR_RUNTIME_DIR=$work/rt "$vuzir" --quit >/dev/null 2>&1 || true; sleep 2; rm -rf "$work"' EXIT
# A big script as people write them: many functions of plain computing on
# numbers, texts, prompt names and dictionaries, so that start-up and memory
# per line include compiling and running a script of real size. Every
# function is called, as the compiler drops the ones never called.
large_script() {
  local f
  for f in $(seq 1 100); do
    cat <<NVS
function step$f(caller, n)
{
  total = n * $((f % 9 + 2)) + $f;
  count = 0;
  file = "voice/menu$f.wav";
  greeting = "Welcome to service $f, please choose";
  len = 0;
  Len(greeting, len);
  part = "";
  Substr(greeting, 0, 7, part);
  Upper(part);
  pos = 0;
  Strstr(greeting, "service", pos);
  name = "  menu$f-" + caller + "  ";
  Trim(name);
  if (len > $((f % 5 + 33)))
  {
    total = total + len * 2;
    file = "voice/long$f.wav";
  }
  else
  {
    total = total - len % 7;
    file = "voice/short$f.wav";
  }
  i = 0;
  while (i < $((f % 4 + 3)))
  {
    count = count + i * 3 % 5;
    key = "opt" + i;
    info[key] = total + i;
    i++;
  }
  info["file"] = file;
  info["caller"] = name;
  info[$f] = part + "-" + pos;
  same = Strcmp(part, "WELCOME", 0, 0);
  first = 0;
  Asc(file, 0, first);
  Chr(first + $((f % 3)), key);
  total = total + same + first + count * $((f % 6 + 1));
  return(total + len - pos);
}
NVS
  done
  echo 'WaitRing(1);'
  for f in $(seq 1 100); do echo "v = step$f(\"$((8000 + f))\", $f);"; done
  echo 'Sleep(10);'
}
case $mode in
  sleep) printf 'WaitRing(1);\nSleep(10);\n' > "$work/idle.nvs" ;;
  keys) printf 'WaitRing(1);\nk = "";\nPcGetKeys(k, 4, 3600);\n' > "$work/idle.nvs" ;;
  ring) printf 'WaitRing(1);\nHangup();\n' > "$work/idle.nvs" ;;
  large) large_script > "$work/idle.nvs" ;;
  *) echo "unknown mode $mode (sleep, keys, ring or large)"; exit 1 ;;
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
