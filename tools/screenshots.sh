#!/usr/bin/env bash
# Screenshots of the main window: starts the platform on a virtual X server
# with the demo installation (examples/demo), once in English and once in
# Chinese, and saves the screen as PNG files into the folder given.
#
#   tools/screenshots.sh OUTDIR [VUZIR]
#
# VUZIR is the program to run (default: build/bin/vuzir, which scripts/run-demo
# builds, else build/dev/bin/vuzir). Needs xvfb-run and ImageMagick's import
# (scripts/install-deps installs them).
set -euo pipefail

out=${1:?usage: tools/screenshots.sh OUTDIR [VUZIR]}
root=$(cd "$(dirname "$0")/.." && pwd)
default=$root/build/bin/vuzir
[ -x "$default" ] || default=$root/build/dev/bin/vuzir
vuzir=$(realpath "${2:-$default}")
# A sanitizer build reports the D-Bus library's buffer on a real display.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan-qt.supp}
mkdir -p "$out"
out=$(realpath "$out")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shoot NAME LANGUAGE: one start of the platform, one screenshot.
shoot() {
  local name=$1 language=$2 dir="$work/$1"
  cp -r "$root/examples/demo" "$dir"
  mkdir -p "$dir/run"
  sed -i '/^LANGUAGE_TYPE/d' "$dir/VuZirRun.cfg"
  if [ -n "$language" ]; then echo "LANGUAGE_TYPE = $language" >>"$dir/VuZirRun.cfg"; fi
  VUZIR_RUNTIME_DIR="$dir/run" xvfb-run -a -s "-screen 0 1060x600x24" bash -c '
    "$1" --workdir "$2" &
    pid=$!
    sleep 5
    import -window root "$3"
    "$1" --quit
    wait $pid
  ' shot "$vuzir" "$dir" "$out/$name.png"
  echo "screenshots.sh: $out/$name.png"
}

shoot main-english EN
shoot main-chinese ""
