#!/usr/bin/env bash
# Builds both programs and runs the converter on the bundled sample print
# file; the bitmaps land in out/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash tools/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/release -j "$(nproc)"

mkdir -p out
dotweave=build/release/converter/dotweave
set -x
"$dotweave" examples/sample.pcl out/sample.msp
"$dotweave" -op examples/sample.pcl out/sample
