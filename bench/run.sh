#!/usr/bin/env bash
# The converter's benchmark (see bench/README.md): installs what it needs on
# a Debian machine, then runs bench/bench.py with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
heap=()
case " $* " in *" --heap "*) heap=(--heap) ;; esac
bash "$root/tools/deps.sh" bench "${heap[@]}"
exec /usr/bin/python3 "$root/bench/bench.py" "$@"
