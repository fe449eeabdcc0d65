#!/usr/bin/env bash
# Every benchmark for both builds in one run, then a summary of the figures that matter.
#
# Usage: bench/run_bench.sh [build-dir]   (default: build; configured and built if needed)
#
# For each build (table popcount, then hardware popcount): perft on six published positions
# (beside stockfish's "go perft" when /usr/games/stockfish exists), evaluations per second,
# single-thread fixed-depth search speed (beside toga2 and stockfish, given the same time per
# position, when /usr/games/toga2 and /usr/games/stockfish exist), the thread benchmark when
# it is built (bench/threads_bench.cpp), and start-up time and peak memory of the engine.
set -uo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}

if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" >/dev/null || exit 1
fi
cmake --build "$dir" -j"$(nproc)" >/dev/null || { echo "build failed" >&2; exit 1; }

log=$(mktemp)
trap 'rm -f "$log"' EXIT

run() {
  echo "\$ $*" | sed "s|$dir/||"
  "$@" 2>&1 | tee -a "$log"
  echo
}

for flavour in "" _popcnt; do
  echo "=============== corvane$flavour ==============="
  echo
  run "$dir/bench/perft_bench$flavour" 3
  run "$dir/bench/eval_bench$flavour"
  run "$dir/bench/search_bench$flavour" 12
  if [ -x "$dir/bench/threads_bench$flavour" ]; then
    run "$dir/bench/threads_bench$flavour"
  else
    echo "(no threads_bench$flavour in $dir/bench)"
    echo
  fi
  run "$dir/bench/startup_bench$flavour"
done

echo "=============== summary ==============="
awk '
  /^Corvane .*(best of|base depth)/ { build = "Corvane " $2; sub(",", "", build) }
  /^total / && $2 != "nodes" && NF == 7 { printf "%-22s perft %s Mnps, stockfish %s Mnps, ratio %s\n", build, $4, $6, $7 }
  /^total / && $2 != "nodes" && NF == 4 { printf "%-22s perft %s Mnps\n", build, $4 }
  /evals\/s/ { b = $2; sub(":", "", b); printf "%-22s %s evaluations/s\n", $1 " " b, $(NF - 3) }
  /^toga2 / { printf "%-22s search ratio vs toga2 %s (toga2 %s nps)\n", build, $9, $6 }
  /^stockfish nodes/ { printf "%-22s search ratio vs stockfish %s (stockfish %s nps)\n", build, $9, $6 }
  /^total nodes/ { printf "%-22s search %s nps, one thread\n", build, $6 }
  /^\/.*corvane/ { engine = $0; sub(".*/", "", engine) }
  /^start-up to the first reply/ { printf "%-22s start-up to uciok, median %s ms\n", engine, $8 }
  /^start-up to readyok/ { printf "%-22s start-up to readyok, median %s ms\n", engine, $8 }
  /^peak memory at Hash/ { printf "%-22s peak memory at Hash %s: %s MB\n", engine, $5, $(NF - 1) }
' "$log"
