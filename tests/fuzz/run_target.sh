#!/usr/bin/env bash
# Runs one fuzz target for a while:
#   run_target.sh <target> <corpus> <work folder> <seconds> [dictionary]
# New inputs go to the work folder, never into the committed corpus; an input that fails is
# written to <work folder>/artifacts and named in the output. Exits non-zero when one failed.
set -euo pipefail
target="$1" corpus="$2" work="$3" seconds="$4" dict="${5:-}"
mkdir -p "$work/queue" "$work/artifacts"
# Stack traces with names: clang 16's runtime looks for the symbolizer beside itself.
if [[ -z ${ASAN_SYMBOLIZER_PATH:-} ]]; then
  for s in llvm-symbolizer-16 llvm-symbolizer; do
    if command -v "$s" >/dev/null; then export ASAN_SYMBOLIZER_PATH="$(command -v "$s")"; break; fi
  done
fi
args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
      -artifact_prefix="$work/artifacts/")
if [[ -n $dict ]]; then args+=(-dict="$dict"); fi
exec "$target" "${args[@]}" "$work/queue" "$corpus"
