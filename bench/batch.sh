#!/usr/bin/env bash
# Throughput of a batch conversion (see bench/README.md): installs what it
# needs on a Debian machine, then runs bench/batch.py with the given
# arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/deps.sh"
missing=()
command -v gs >/dev/null || missing+=(ghostscript)
/usr/bin/python3 -c 'import PIL' 2>/dev/null || missing+=(python3-pil)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
exec /usr/bin/python3 "$root/bench/batch.py" "$@"
