#!/usr/bin/env bash
# Throughput of a batch conversion (see bench/README.md): installs what it
# needs on a Debian machine, then runs bench/batch.py with the given
# arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/deps.sh" bench
exec /usr/bin/python3 "$root/bench/batch.py" "$@"
