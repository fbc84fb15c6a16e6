#!/usr/bin/env bash
# Runs every fuzz target of fuzz/ with libFuzzer for SECONDS each (default 300), one after another
# and in one process at a time (no -jobs), so the machine keeps a core for other work.
#   scripts/fuzz.sh [SECONDS] [TARGET...]      e.g. scripts/fuzz.sh 600 pdf_reader
#   FUZZ_RUNS=10000000 scripts/fuzz.sh 0 osprey_lines   stops after that many executions instead
#   (SECONDS 0: no time limit). One input running longer than FUZZ_TIMEOUT seconds (default 60)
#   counts as a hang; it is wall time, so give more to a run that may be paused (kill -STOP).
# Builds the fuzz preset (clang, -fsanitize=fuzzer,address,undefined) first. New inputs that widen
# coverage go to build/fuzz/corpus/<target> (the seed corpus in fuzz/corpus/ is only read); a crash
# leaves its input as build/fuzz/findings/<target>/crash-*: fix the parser, then copy the input to
# fuzz/regressions/<target>/ so the test command replays it from then on. The last line of each
# target's log (build/fuzz/logs/<target>.log) gives its executions ("#N") and speed.
#   scripts/fuzz.sh merge TARGET...   minimises fuzz/corpus/<target> with what the runs added in
#   build/fuzz/corpus/<target> (libFuzzer -merge=1 into a fresh folder, which then replaces the
#   seed corpus), so the committed corpus stays small and coverage carries over to the next run.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
merge=0
if [ "${1:-}" = merge ]; then
  merge=1
  shift
  (($# > 0)) || { echo "fuzz: merge needs the targets to merge" >&2; exit 2; }
fi
seconds=0
if ((!merge)); then
  seconds="${1:-300}"
  shift || true
fi
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(pdf_reader png_decoder dataset_stream dataset_csv translation_file settings_file osprey_lines
           kestrel_responses report_markup pdf_render pdf_content pdf_font jpeg_decoder text_shaper
           recovery_file typed_entries)
fi

# TALLYWISE_FUZZ_NO_BUILD=1 runs the targets already built (while the tree does not configure).
if [ "${TALLYWISE_FUZZ_NO_BUILD:-0}" != 1 ]; then
  (cd "$root" && cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -- -j2)
fi

build="$root/build/fuzz"
# Leaks are not what these runs look for, and the scale simulator's threads end with the process.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
if ((merge)); then
  for t in "${targets[@]}"; do
    fresh="$(mktemp -d "$build/merge-$t.XXXXXX")"
    mkdir -p "$build/corpus/$t" "$build/logs" "$build/findings/$t"
    "$build/bin/fuzz_$t" -merge=1 -timeout="${FUZZ_TIMEOUT:-60}" -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$build/findings/$t/" \
      "$fresh" "$root/fuzz/corpus/$t" "$build/corpus/$t" >"$build/logs/$t.merge.log" 2>&1
    # Only a merge that kept something replaces the seed corpus.
    if [ -n "$(ls -A "$fresh")" ]; then
      rm -rf "$root/fuzz/corpus/$t"
      mv "$fresh" "$root/fuzz/corpus/$t"
      chmod 755 "$root/fuzz/corpus/$t"
    else
      rmdir "$fresh"
      echo "fuzz: merging $t kept nothing, see $build/logs/$t.merge.log" >&2
      exit 1
    fi
    echo "fuzz: $t: $(ls "$root/fuzz/corpus/$t" | wc -l) inputs; $(grep -E 'MERGE-OUTER: [0-9]+ new' "$build/logs/$t.merge.log" | tail -1)"
  done
  exit 0
fi

failed=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/findings/$t" "$build/logs"
  inputs=("$build/corpus/$t" "$root/fuzz/corpus/$t")
  [ -d "$root/fuzz/regressions/$t" ] && inputs+=("$root/fuzz/regressions/$t")
  limits=()
  ((seconds > 0)) && limits+=(-max_total_time="$seconds")
  [ -n "${FUZZ_RUNS:-}" ] && limits+=(-runs="$FUZZ_RUNS")
  echo "fuzz: $t (${limits[*]:-no limit})"
  if "$build/bin/fuzz_$t" "${limits[@]}" -timeout="${FUZZ_TIMEOUT:-60}" -rss_limit_mb=2048 \
      -max_len=65536 -artifact_prefix="$build/findings/$t/" -print_final_stats=1 \
      "${inputs[@]}" >"$build/logs/$t.log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$build/logs/$t.log" | tail -2 || true
  else
    echo "fuzz: $t found a crash, see $build/logs/$t.log and $build/findings/$t/"
    failed+=("$t")
  fi
done
if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]}"
  exit 1
fi
