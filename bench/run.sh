#!/usr/bin/env bash
# Builds the benchmark (Release, in its own build folder) and runs it twice: on all cores and
# pinned to two cores. The tables are printed and kept in <build>/bench-results.md.
#
#   bench/run.sh [--cores all|two|both] [benchmark flags, see kirimo_bench --help]
#
# The clips are made once into the cache folder ($KIRIMO_BENCH_CACHE, default
# ~/.cache/kirimo-bench); 1080p gets two rounds unless --rounds-1080 says otherwise.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KIRIMO_BENCH_BUILD:-$root/build-bench}"
cache="${KIRIMO_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kirimo-bench}"

cores=both
args=()
while (($#)); do
    case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --cores=*) cores="${1#*=}"; shift ;;
    *) args+=("$1"); shift ;;
    esac
done
case "$cores" in
all | two | both) ;;
*) echo "--cores takes all, two or both" >&2; exit 2 ;;
esac

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKIRIMO_BUILD_TESTS=ON -DKIRIMO_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build" --target kirimo_bench

if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
    XDG_RUNTIME_DIR="$(mktemp -d)"
    export XDG_RUNTIME_DIR
fi

bench=("$build/bench/kirimo_bench" --cache "$cache" --rounds-1080 2 "${args[@]}")
results="$build/bench-results.md"
{
    echo "# Kirimo benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
    echo
    echo "$(ffmpeg -version 2>/dev/null | head -n 1 || true); $(nproc --all) CPUs"
    echo
} | tee "$results"

if [[ "$cores" != two ]]; then
    "${bench[@]}" --label "all cores" | tee -a "$results"
fi
if [[ "$cores" != all ]]; then
    taskset -c 0,1 "${bench[@]}" --label "pinned to two cores (taskset -c 0,1)" | tee -a "$results"
fi
echo "Tables kept in $results" >&2
