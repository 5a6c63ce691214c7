#!/usr/bin/env bash
# The converter's benchmark (see bench/README.md): installs what it needs on
# a Debian machine, then runs bench/bench.py with the given arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/deps.sh"
missing=()
command -v gs >/dev/null || missing+=(ghostscript)
[ -x /usr/bin/time ] || missing+=(time)
/usr/bin/python3 -c 'import PIL' 2>/dev/null || missing+=(python3-pil)
case " $* " in *" --heap "*) command -v valgrind >/dev/null || missing+=(valgrind) ;; esac
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
exec /usr/bin/python3 "$root/bench/bench.py" "$@"
