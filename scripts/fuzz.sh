#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, starting from its seed
# corpus under fuzz/corpus/. Any finding (crash, sanitizer report, broken property, leak,
# time-out, out-of-memory) fails the run; its reproducer is left under
# build/fuzz/findings/<target>/ (replay it: build/fuzz/bin/<target>_fuzzer <file>).
#   HUZO_FUZZ_SECONDS  seconds per target (default 27: ten targets, as many at once as there
#                      are processors; the CI run has to stay within its hour)
#   HUZO_FUZZ_TARGETS  the targets to run (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${HUZO_FUZZ_SECONDS:-27}
all="package_slots package_check drive_scan update_replies parameter_area registry_key_path
     drive_profile mount_table program_options runner_options"
targets=${HUZO_FUZZ_TARGETS:-$all}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

work=build/fuzz/run
findings=build/fuzz/findings
rm -rf "$work" "$findings"
mkdir -p "$work" "$findings"
# Each target runs on one processor: as many run at once as there are processors, each for
# its full time.
run_target() {
  target=$1
  corpus=$work/$target
  log=$work/$target.log
  mkdir -p "$corpus" "$findings/$target"
  # New inputs go to the work corpus; the committed seeds are only read.
  if build/fuzz/bin/"$target"_fuzzer -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$findings/$target/" "$corpus" fuzz/corpus/"$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $target: ${runs:-?} executions in ${seconds} s, no finding" >"$work/$target.result"
  else
    {
      echo "fuzz $target: FINDING (reproducer in $findings/$target/)"
      grep -E "ERROR|SUMMARY|violated|Test unit written" "$log" | head -n 20 || true
      tail -n 40 "$log"
    } >"$work/$target.result"
    return 1
  fi
}
at_once=$(nproc)
status=0
running=0
for target in $targets; do
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$at_once" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
for target in $targets; do cat "$work/$target.result"; done
exit $status
