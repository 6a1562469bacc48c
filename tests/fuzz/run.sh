#!/usr/bin/env bash
# Runs a fuzz target over its seed corpus and then for SECONDS more (0: the
# corpus only, the same inputs every run, as CTest does so that a run fails
# only on a regression, never on a new random finding).
# New inputs and any crash go to WORK, never into the repository's corpus.
#   run.sh TARGET WORK CORPUS SECONDS [libFuzzer options...]
set -euo pipefail
target=$1 work=$2 corpus=$3 seconds=$4
shift 4
mkdir -p "$work/found" "$work/artifacts"
cd "$work"
if [ "$seconds" = 0 ]; then
  exec "$target" -runs=0 -timeout=30 -rss_limit_mb=2048 -max_len=16384 \
    -artifact_prefix="$work/artifacts/" "$@" "$corpus"
fi
exec "$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=16384 \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$@" "$work/found" "$corpus"
