#!/usr/bin/env bash
# Reading stays linear: each reader family on one container of 100,000 and
# of 200,000 elements, and on one object of 100,000 and of 200,000 distinct
# keys, each size the median of five runs. A ratio near 2 is linear; near 4
# is quadratic.
# Usage: bench/linearity.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
echo "== Parsing linearity (200,000 against 100,000 elements, and keys) =="
out=$("$BUILD/bench/linearity/zelto-linearity-bench")
echo "$out" | grep -v '^LINEARITY_WORST_RATIO='
worst=$(echo "$out" | sed -n 's/^LINEARITY_WORST_RATIO=//p')
awk -v w="$worst" 'BEGIN { printf "worst ratio: %.2f (target: under 3, linear is 2)\n", w }'
