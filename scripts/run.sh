#!/usr/bin/env bash
# Builds the programs from scratch (release build) and starts one of them:
#   scripts/run.sh            starts scrivel3
#   scripts/run.sh register   starts register (from the current directory, where it reads register.dat)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="${1:-scrivel3}"
case "$program" in
  scrivel3|register) ;;
  *) echo "usage: $0 [scrivel3|register]" >&2; exit 2 ;;
esac

"$here/scripts/deps.sh"

build="$here/build"
rm -rf "$build"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF
cmake --build "$build" --parallel "$(nproc)"

case "$program" in
  scrivel3) exec "$build/editor/scrivel3" ;;
  register) exec "$build/register/register" ;;
esac
