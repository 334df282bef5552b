# Sourced by scripts/test and scripts/fuzz: fuzz_inputs NAME sets the array
# `inputs` to what target NAME reads besides its corpus: its seed folder
# (fuzz/seeds/NAME) and its dictionary of words (fuzz/dicts/NAME.dict), each
# when there is one. Absolute paths: a target may change its working
# directory.
fuzz_inputs() {
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  inputs=()
  if [ -d "$root/seeds/$1" ]; then inputs+=("$root/seeds/$1"); fi
  if [ -f "$root/dicts/$1.dict" ]; then inputs+=(-dict="$root/dicts/$1.dict"); fi
}
