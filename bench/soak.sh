#!/usr/bin/env bash
# Soak: N virtual lines (default 480) run call cycles (bench/soak/call.nvs: a
# prompt, keys, a recording, a message through a shared queue) for MINUTES
# (default 30), with a reload (SIGHUP) every RELOAD minutes (default 3).
# CARD soft-card lines (default 8) take calls that the far-end simulator
# places one after the other on each (bench/soak/card.nvs: answer, prompt,
# the caller's keys, a recording, the same queue traffic, hang-up).
# Every minute it prints resident memory, open descriptors, threads, calls
# completed (all lines, and card lines alone), far-end calls that failed,
# queue traffic and stuck lines (no recording written for 60 s).
# At the end every line drains the queue and the messages sent and taken
# are compared by name: none may be lost or taken twice.
#   bench/soak.sh [BUILD_DIR] [LINES] [MINUTES] [RELOAD] [CARD]   (BUILD_DIR default: build/rel)
# Not part of ctest: it runs for half an hour.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/rel}
lines=${2:-480}
minutes=${3:-30}
reload=${4:-3}
card=${5:-8}
vuzir="$PWD/$build/bin/vuzir"
farend="$PWD/$build/bin/vuzir-farend"
for program in "$vuzir" "$farend"; do
  [ -x "$program" ] || { echo "build $program first (cmake -B $build -DCMAKE_BUILD_TYPE=RelWithDebInfo)"; exit 1; }
done
total=$((card + lines))
work=$(mktemp -d)
export VUZIR_RUNTIME_DIR=$work/rt
pid=
callers=()
stop_callers() {
  touch "$work/callers-stop"
  for c in "${callers[@]}"; do wait "$c" 2>/dev/null || true; done
  callers=()
}
stop() {
  stop_callers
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
CFG
# Card lines come first in the line numbers, the virtual lines after them.
if [ "$card" -gt 0 ]; then
  echo "0-$((card - 1)) = card.nvs" >>"$work/VuZirRun.cfg"
  printf '[SoftCard]\nSerialNo = 1\nNoAnswerSeconds = 20\n' >"$work/ShConfig.ini"
  echo "0-$((card - 1)) = 11, sim" >"$work/ShIndex.ini"
fi
echo "$card-$((total - 1)) = soak.nvs" >>"$work/VuZirRun.cfg"
cp bench/soak/call.nvs "$work/soak.nvs"
cp bench/soak/card.nvs bench/soak/exchange.nvs "$work/"
mkdir -p "$work/rec"
sox -n -r 8000 -c 1 -e a-law "$work/prompt.wav" synth 0.5 sine 440
: > "$work/soak-sent.txt"
: > "$work/soak-taken.txt"

VUZIR_CARD_DIR= "$vuzir" --headless --workdir "$work" </dev/null >"$work/out.txt" 2>&1 &
pid=$!

# The far end of card line $1: one call after the other until told to stop.
# Each call's outcome is one line of far-ok.txt or far-failed.txt.
caller() {
  local ch=$1 log="$work/far$1.txt"
  while [ ! -e "$work/callers-stop" ] && kill -0 "$pid" 2>/dev/null; do
    if "$farend" call "$ch" --from "1380000$ch" --to 95588 --keys 12# --keys-after 1.5 --hangup-after 60 >"$log" 2>&1; then
      echo "$ch" >>"$work/far-ok.txt"
    else
      echo "$ch $(tail -n 1 "$log")" >>"$work/far-failed.txt"
    fi
    sleep 0.5
  done
}

metric() {  # the value of one series in the last scrape, 0 when absent
  awk -v s="$1" '$1 == s { v = $2 } END { printf "%d", v + 0 }' "$work/scrape.txt"
}
scrape() { curl -s -f --max-time 10 "http://127.0.0.1:$port/metrics" >"$work/scrape.txt" || : >"$work/scrape.txt"; }
count_lines() { [ -f "$1" ] && wc -l <"$1" || echo 0; }
completed() {  # calls completed on all lines, or ($1 = card) on card lines alone
  awk -v card="${1:-}" '$1 ~ /^vuzir_calls_completed_total\{/ && (card == "" || $1 !~ /type="VIR"/) { v += $2 }
    END { printf "%d", v + 0 }' "$work/scrape.txt"
}
stuck() {  # lines whose recording is missing or older than 60 s (after the first minute)
  local now count=0 line f
  now=$(date +%s)
  for ((line = 0; line < total; line++)); do
    f="$work/rec/r$line.wav"
    if [ ! -f "$f" ] || [ $((now - $(stat -c %Y "$f"))) -gt 60 ]; then count=$((count + 1)); fi
  done
  echo "$count"
}

sleep 20
if ls "$work"/errmsg*.txt >/dev/null 2>&1; then echo "the soak script does not compile:"; cat "$work"/errmsg*.txt | head; exit 1; fi
if [ "$card" -gt 0 ]; then
  for _ in $(seq 60); do "$farend" status >/dev/null 2>&1 && break; sleep 1; done
  for ((ch = 0; ch < card; ch++)); do
    caller "$ch" &
    callers+=($!)
  done
fi
printf '%6s %9s %6s %8s %10s %8s %8s %10s %10s %6s %6s\n' min rss_MiB fds threads calls card far_fail sent taken queue stuck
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
  printf '%6d %9d %6d %8d %10d %8d %8d %10d %10d %6d %6d\n' "$m" "$rss" "$fds" "$threads" \
    "$(completed)" "$(completed card)" "$(count_lines "$work/far-failed.txt")" "$(wc -l <"$work/soak-sent.txt")" \
    "$(wc -l <"$work/soak-taken.txt")" "$(metric 'vuzir_queue_depth{bank="system"}')" "$(stuck)"
done

# Drain: the far end stops calling, each line takes what is left, then the
# names sent and taken must match. A line notes a message it sent only
# after sending it, so another line may take it and note that first: the
# counts are final only once no line runs a call any more, that is once
# every line has started the drain script (a reload waits for the end of a
# call) and has noted so in soak-drained.txt.
stop_callers
cp bench/soak/drain.nvs "$work/soak.nvs"
cp bench/soak/drain.nvs "$work/card.nvs"
kill -HUP "$pid"
for _ in $(seq 120); do
  sleep 5
  scrape
  [ "$(count_lines "$work/soak-drained.txt")" -ge "$total" ] && [ "$(metric 'vuzir_queue_depth{bank="system"}')" -eq 0 ] &&
    [ "$(wc -l <"$work/soak-sent.txt")" -eq "$(wc -l <"$work/soak-taken.txt")" ] && break
done
echo "lines that reached the drain: $(count_lines "$work/soak-drained.txt") of $total"
sent=$(wc -l <"$work/soak-sent.txt")
taken=$(wc -l <"$work/soak-taken.txt")
echo "calls completed: $(completed) (card lines: $(completed card)); far-end calls ok: $(count_lines "$work/far-ok.txt"), failed: $(count_lines "$work/far-failed.txt")"
[ -f "$work/far-failed.txt" ] && sort "$work/far-failed.txt" | uniq -c | sort -rn | head -5
echo "messages put into the queue (metric): $(metric 'vuzir_messages_passed_total{bank="system"}')"
echo "messages sent: $sent, taken: $taken, left in the queue: $(metric 'vuzir_queue_depth{bank="system"}'), lost: $((sent - taken - $(metric 'vuzir_queue_depth{bank="system"}')))"
# By name: sent and never taken, taken without a note of sending, taken twice.
sort "$work/soak-sent.txt" >"$work/sent.sorted"
sort "$work/soak-taken.txt" >"$work/taken.sorted"
echo "by name: not taken $(comm -23 "$work/sent.sorted" "$work/taken.sorted" | wc -l)," \
  "taken but not noted as sent $(comm -13 "$work/sent.sorted" "$work/taken.sorted" | sort -u | wc -l)," \
  "taken twice $(uniq -d "$work/taken.sorted" | wc -l)"
for kind in "-23 not taken" "-13 not noted as sent"; do
  comm ${kind%% *} "$work/sent.sorted" "$work/taken.sorted" | head -5 | sed "s/^/  ${kind#* }: /"
done
echo "script faults: $(grep -c 'restarting' "$work"/msg_log*.txt 2>/dev/null || true)"
stop
pid=
