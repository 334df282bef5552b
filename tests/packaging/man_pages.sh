#!/usr/bin/env bash
# Renders each generated manual page with `man -l`: it must render without
# a groff warning, under its NAME heading, with the name it is installed as.
# Usage: man_pages.sh MAN_DIR
set -euo pipefail
dir=$1
warnings=$(mktemp)
trap 'rm -f "$warnings"' EXIT
shopt -s nullglob
pages=("$dir"/*.gz)
[ ${#pages[@]} -gt 0 ] || { echo "FAIL: no pages in $dir" >&2; exit 1; }
for page in "${pages[@]}"; do
  name=$(basename "$page" .gz)
  name=${name%.*}
  text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$warnings") || { echo "FAIL: man -l $page" >&2; exit 1; }
  if [ -s "$warnings" ]; then echo "FAIL: $page: $(cat "$warnings")" >&2; exit 1; fi
  grep -q "^NAME" <<<"$text" || { echo "FAIL: $page has no NAME section" >&2; exit 1; }
  grep -q "^       $name - " <<<"$text" || { echo "FAIL: $page does not name $name" >&2; exit 1; }
  echo "rendered $name"
done
