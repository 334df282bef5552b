#!/usr/bin/env bash
# Soak: N virtual lines (default 480) run call cycles (bench/soak/call.nvs: a
# prompt, keys, a recording, a message through a shared queue) for MINUTES
# (default 30), with a reload (SIGHUP) every RELOAD minutes (default 3).
# Every minute it prints resident memory, open descriptors, threads, calls
# completed, queue traffic and stuck lines (no recording written for 60 s).
# At the end every line drains the queue and the messages sent and taken
# are compared: none may be lost.
#   bench/soak.sh [BUILD_DIR] [LINES] [MINUTES] [RELOAD]   (BUILD_DIR default: build/rel)
# Not part of ctest: it runs for half an hour.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/rel}
lines=${2:-480}
minutes=${3:-30}
reload=${4:-3}
vuzir="$PWD/$build/bin/vuzir"
[ -x "$vuzir" ] || { echo "build $vuzir first (cmake -B $build -DCMAKE_BUILD_TYPE=RelWithDebInfo)"; exit 1; }
work=$(mktemp -d)
export VUZIR_RUNTIME_DIR=$work/rt
pid=
stop() {
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && for _ in $(seq 120); do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
}
trap 'stop; rm -rf "$work"' EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/VuZirRun.cfg" <<CFG
VIR_LINES_NUM = $lines
SOUND_DEVICE = null
IS_WRITE_LOG = 0
LOAD_DELAY = 5
DISP_DELAY = 500
MAX_MSG_NUM = 100000
METRICS_PORT = $port
0-$((lines - 1)) = soak.nvs
CFG
cp bench/soak/call.nvs "$work/soak.nvs"
mkdir -p "$work/rec"
sox -n -r 8000 -c 1 -e a-law "$work/prompt.wav" synth 0.5 sine 440
: > "$work/soak-sent.txt"
: > "$work/soak-taken.txt"

"$vuzir" --headless --workdir "$work" </dev/null >"$work/out.txt" 2>&1 &
pid=$!

metric() {  # the value of one series in the last scrape, 0 when absent
  awk -v s="$1" '$1 == s { v = $2 } END { printf "%d", v + 0 }' "$work/scrape.txt"
}
scrape() { curl -s -f --max-time 10 "http://127.0.0.1:$port/metrics" >"$work/scrape.txt" || : >"$work/scrape.txt"; }
stuck() {  # lines whose recording is missing or older than 60 s (after the first minute)
  local now count=0 line f
  now=$(date +%s)
  for ((line = 0; line < lines; line++)); do
    f="$work/rec/r$line.wav"
    if [ ! -f "$f" ] || [ $((now - $(stat -c %Y "$f"))) -gt 60 ]; then count=$((count + 1)); fi
  done
  echo "$count"
}

sleep 20
if ls "$work"/errmsg*.txt >/dev/null 2>&1; then echo "the soak script does not compile:"; cat "$work"/errmsg*.txt | head; exit 1; fi
printf '%6s %9s %6s %8s %10s %10s %10s %6s %6s\n' min rss_MiB fds threads calls sent taken queue stuck
start=$(date +%s)
next_reload=$((start + reload * 60))
for ((m = 1; m <= minutes; m++)); do
  while [ "$(date +%s)" -lt $((start + m * 60)) ]; do
    kill -0 "$pid" 2>/dev/null || { echo "vuzir ended"; tail -20 "$work/out.txt"; exit 1; }
    if [ "$(date +%s)" -ge "$next_reload" ]; then
      kill -HUP "$pid"
      next_reload=$((next_reload + reload * 60))
    fi
    sleep 5
  done
  scrape
  rss=$(awk '/VmRSS/ {print int($2 / 1024)}' "/proc/$pid/status")
  fds=$(ls "/proc/$pid/fd" | wc -l)
  threads=$(ls "/proc/$pid/task" | wc -l)
  printf '%6d %9d %6d %8d %10d %10d %10d %6d %6d\n' "$m" "$rss" "$fds" "$threads" \
    "$(metric 'vuzir_calls_completed_total{type="VIR"}')" "$(wc -l <"$work/soak-sent.txt")" \
    "$(wc -l <"$work/soak-taken.txt")" "$(metric 'vuzir_queue_depth{bank="system"}')" "$(stuck)"
done

# Drain: each line takes what is left, then sent and taken must match.
cp bench/soak/drain.nvs "$work/soak.nvs"
kill -HUP "$pid"
for _ in $(seq 120); do
  sleep 5
  scrape
  [ "$(metric 'vuzir_queue_depth{bank="system"}')" -eq 0 ] && [ "$(wc -l <"$work/soak-sent.txt")" -eq "$(wc -l <"$work/soak-taken.txt")" ] && break
done
sent=$(wc -l <"$work/soak-sent.txt")
taken=$(wc -l <"$work/soak-taken.txt")
echo "calls completed: $(metric 'vuzir_calls_completed_total{type="VIR"}')"
echo "messages put into the queue (metric): $(metric 'vuzir_messages_passed_total{bank="system"}')"
echo "messages sent: $sent, taken: $taken, left in the queue: $(metric 'vuzir_queue_depth{bank="system"}'), lost: $((sent - taken - $(metric 'vuzir_queue_depth{bank="system"}')))"
echo "script faults: $(grep -c 'restarting' "$work"/msg_log*.txt 2>/dev/null || true)"
stop
pid=
