#!/usr/bin/env bash
# SIP load on the soft card: sipp keeps CONCURRENT calls of CALL_SECONDS
# each (prompt, a digit as an RFC 4733 event, hang-up) against a platform
# with CHANNELS SIP channels for MINUTES minutes, then reports calls
# attempted, completed and failed, the failure ratio, and the platform's
# CPU (% of one core) and peak resident memory.
#
#   bench/sip_load.sh [MINUTES] [CONCURRENT] [CALL_SECONDS] [CHANNELS]
#   defaults: 5 200 20 240 (the figures we aim at: 0 failed calls)
# VUZIR_BIN picks the platform binary (default: a Release build in build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-5}
concurrent=${2:-200}
call_seconds=${3:-20}
channels=${4:-240}

bin=${VUZIR_BIN:-}
if [ -z "$bin" ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVUZIR_TESTS=OFF -DVUZIR_BENCH=OFF >/dev/null
  nice cmake --build build/release --target vuzir >/dev/null
  bin=$PWD/build/release/bin/vuzir
fi

work=$(mktemp -d)
trap 'VUZIR_RUNTIME_DIR=$work/rt "$bin" --quit >/dev/null 2>&1 || true; sleep 2; kill $pid 2>/dev/null || true; rm -rf "$work"' EXIT
port=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
media=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

cat >"$work/ShConfig.ini" <<CFG
[SoftCard]
SerialNo = 1
NoAnswerSeconds = 30
SipAddress = 127.0.0.1
SipPort = $port
CFG
echo "0-$((channels - 1)) = 11, sip" >"$work/ShIndex.ini"
cat >"$work/VuZirRun.cfg" <<CFG
VIR_LINES_NUM = 0
IS_WRITE_LOG = 0
LANGUAGE_TYPE = EN
0-$((channels - 1)) = load.nvs
CFG
cat >"$work/load.nvs" <<'NVS'
WaitRing(1);
Play("prompt.wav");
keys = "";
GetKeys(keys, 1, 10);
Sleep(120);
OnDisconn();
NVS
# A 3 s prompt: 1 kHz, 16-bit wave (the card converts it to A-law).
python3 - "$work/prompt.wav" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1], 'wb')
w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
w.writeframes(b''.join(struct.pack('<h', int(8000 * math.sin(2 * math.pi * 1000 * i / 8000))) for i in range(24000)))
w.close()
PY

VUZIR_RUNTIME_DIR=$work/rt VUZIR_CARD_DIR=$work "$bin" --headless --workdir "$work" </dev/null >"$work/out.txt" 2>&1 &
pid=$!
for _ in $(seq 100); do
  grep -q "SIP:\|System Run\|run" "$work/out.txt" 2>/dev/null && break
  sleep 0.2
done
sleep 3  # the lines load their scripts

rate=$(awk -v c="$concurrent" -v s="$call_seconds" 'BEGIN { printf "%.2f", c / (s + 2) }')
calls=$(awk -v r="$rate" -v m="$minutes" 'BEGIN { printf "%d", r * m * 60 }')
ticks=$(getconf CLK_TCK)
cpu0=$(awk '{ print $14 + $15 }' /proc/$pid/stat)
start=$(date +%s.%N)
peak=0
(while kill -0 $pid 2>/dev/null; do
   rss=$(awk '/VmRSS/ { print $2 }' /proc/$pid/status 2>/dev/null || echo 0)
   echo "$rss"
   sleep 1
 done) >"$work/rss.txt" &
sampler=$!
echo "sipp: $calls calls at $rate/s, $call_seconds s each, at most $concurrent at once, $channels channels"
set +e
sipp -sf bench/sip/uac_load.xml "127.0.0.1:$port" -i 127.0.0.1 -mp "$media" -r "$rate" -l "$concurrent" -m "$calls" \
  -d $((call_seconds * 1000 - 2000)) -nostdin -trace_stat -stf "$work/stat.csv" -fd 5 >"$work/sipp.txt" 2>&1
sipp_status=$?
set -e
end=$(date +%s.%N)
cpu1=$(awk '{ print $14 + $15 }' /proc/$pid/stat)
kill $sampler 2>/dev/null || true
peak=$(sort -n "$work/rss.txt" | tail -1)
last=$(tail -1 "$work/stat.csv")
header=$(head -1 "$work/stat.csv")
field() { echo "$header" | tr ';' '\n' | grep -nx "$1" | cut -d: -f1; }
value() { echo "$last" | cut -d';' -f"$(field "$1")"; }
attempted=$(value OutgoingCall\(C\))
completed=$(value SuccessfulCall\(C\))
failed=$(value FailedCall\(C\))
echo "calls attempted $attempted, completed $completed, failed $failed (ratio $(awk -v f="$failed" -v a="$attempted" 'BEGIN { printf "%.4f", a ? f / a : 0 }'))"
awk -v c0="$cpu0" -v c1="$cpu1" -v t="$ticks" -v s="$start" -v e="$end" \
  'BEGIN { printf "platform CPU %.1f%% of one core over %.0f s\n", 100 * (c1 - c0) / t / (e - s), e - s }'
echo "platform peak RSS $((peak / 1024)) MiB; sipp exit status $sipp_status"
