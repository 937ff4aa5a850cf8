#!/usr/bin/env bash
# The integration tests under Valgrind memcheck: the whole update through TForm1 on
# simulated drives (update_tests), huzoflash-sim from its command line with every process
# it starts (runner_tests), and the fault sweep with its focused tests
# (reliability_tests). Any memory error, and any definitely or indirectly lost block,
# fails the run. The suites run whole: together about 3 minutes on 2 cores.
# Builds in build/linux (the linux preset) unless HUZO_VALGRIND_BUILD names another
# configured build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${HUZO_VALGRIND_BUILD:-build/linux}
targets=(update_tests runner_tests huzoflash-sim reliability_tests)

if [ -z "${HUZO_VALGRIND_BUILD:-}" ]; then
  cmake --preset linux >/dev/null
fi
cmake --build "$build" --target "${targets[@]}" -j"$(nproc)"

logs=$build/valgrind
rm -rf "$logs"
mkdir -p "$logs"
memcheck=(valgrind --tool=memcheck --error-exitcode=1 --leak-check=full
          --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect
          --suppressions=scripts/valgrind.supp --trace-children=yes
          --log-file="$logs/%q{HUZO_VALGRIND_RUN}.%p.log")

status=0
run() {
  local name=$1
  shift
  local started=$SECONDS
  if HUZO_VALGRIND_RUN=$name "${memcheck[@]}" "$@" >"$logs/$name.out" 2>&1; then
    echo "valgrind $name: clean ($((SECONDS - started)) s)"
  else
    echo "valgrind $name: FAILED"
    tail -n 30 "$logs/$name.out"
    # Every process's report that holds an error or a leak.
    grep -l -E "ERROR SUMMARY: [1-9]|definitely lost: [1-9]|indirectly lost: [1-9]" "$logs/$name".*.log 2>/dev/null |
      while read -r log; do echo "---- $log"; cat "$log"; done
    status=1
  fi
}

run update_tests "$build/bin/update_tests"
run runner_tests "$build/bin/runner_tests"
run reliability_tests "$build/bin/reliability_tests"
exit $status
