#!/usr/bin/env bash
# Builds the libFuzzer targets (the "fuzz" preset) and runs each of them for
# its share of a total time, starting from the seed corpus under
# tests/fuzz/corpus/<target>/. Prints the executions and crashes per target and
# exits non-zero when any target crashed.
#
#   tools/fuzz.sh [total seconds]     (default 30)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
total="${1:-30}"
if ! [[ "$total" =~ ^[0-9]+$ ]] || [ "$total" -lt 1 ]; then
  echo "usage: $0 [total seconds]" >&2
  exit 2
fi
cd "$root"

build="$root/build/fuzz"
if ! { cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j2 >"$root/build/fuzz-build.log" 2>&1; }; then
  tail -n 40 "$root/build/fuzz-build.log" >&2
  echo "fuzz: build failed" >&2
  exit 1
fi

targets=()
for source in tests/fuzz/fuzz_*.cpp; do
  targets+=("$(basename "$source" .cpp)")
done
share=$(( total / ${#targets[@]} ))
[ "$share" -ge 1 ] || share=1

failed=0
for target in "${targets[@]}"; do
  name="${target#fuzz_}"
  seeds="$root/tests/fuzz/corpus/$name"
  # New inputs go to the build tree; the committed seeds stay as they are.
  work="$build/corpus/$name"
  artifacts="$build/artifacts/$target"
  log="$build/$target.log"
  mkdir -p "$work" "$artifacts" "$seeds"
  before=$(find "$artifacts" -type f | wc -l)

  set +e
  "$build/$target" -max_total_time="$share" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" "$seeds" >"$log" 2>&1
  status=$?
  set -e

  runs=$(grep -oE '^Done [0-9]+ runs' "$log" | tail -n 1 | awk '{print $2}' || true)
  if [ -z "$runs" ]; then
    # Stopped early: the last progress line holds the count so far.
    runs=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#' || true)
  fi
  crashes=$(( $(find "$artifacts" -type f | wc -l) - before ))
  if [ "$status" -ne 0 ] && [ "$crashes" -eq 0 ]; then crashes=1; fi

  echo "$target: ${runs:-0} executions, $crashes crashes"
  if [ "$crashes" -ne 0 ]; then
    failed=1
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -n 10 | sed 's/^/  /' || true
    echo "  full log: $log"
  fi
done
exit "$failed"
