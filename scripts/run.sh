#!/usr/bin/env bash
# Builds the programs (release build) and starts one of them:
#   scripts/run.sh [scrivel3] [FILE]   starts scrivel3, on FILE when given
#   scripts/run.sh register            starts register in the current folder, where it reads register.dat;
#                                      without one there, on the shipped sample in a folder under the build
# The build folder is configured once and then only rebuilt where sources changed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="${1:-scrivel3}"
case "$program" in
  scrivel3|register) if [ $# -gt 0 ]; then shift; fi ;;
  *) echo "usage: $0 [scrivel3 [FILE]|register]" >&2; exit 2 ;;
esac

"$here/scripts/deps.sh"

build="$here/build"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF
fi
cmake --build "$build" --parallel "$(nproc)" --target "$program"

case "$program" in
  scrivel3) exec "$build/editor/scrivel3" "$@" ;;
  register)
    if [ ! -e register.dat ]; then
      demo="$build/register-demo"
      mkdir -p "$demo"
      [ -e "$demo/register.dat" ] || cp "$here/packaging/register.dat" "$demo/register.dat"
      echo "run.sh: no register.dat in $(pwd); register runs on the shipped sample in $demo" >&2
      cd "$demo"
    fi
    exec "$build/register/register" ;;
esac
