#!/usr/bin/env bash
# tools/wine-run with TEST_PREMATURE_EXIT_FILE, as CTest runs every test program: a program
# that reaches the end of its test run passes, one that ends early fails even with exit code 0.
#   test_run_end_test.sh WINE_RUN PROGRAM.exe
set -uo pipefail
wine_run=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# case | exit code wanted (0 or non-zero)
for entry in "DISABLED_ReachesTheEnd|zero" "DISABLED_EndsTheProcessEarlyWithExitCodeZero|non-zero"; do
  name=${entry%%|*}
  want=${entry##*|}
  TEST_PREMATURE_EXIT_FILE="$work/$name" "$wine_run" "$program" --gtest_filter="TestRunEnd.$name" \
    --gtest_also_run_disabled_tests >"$work/$name.out" 2>&1
  status=$?
  if { [ "$want" = zero ] && [ "$status" -ne 0 ]; } || { [ "$want" = non-zero ] && [ "$status" -eq 0 ]; }; then
    echo "FAILED: TestRunEnd.$name ended with $status, wanted $want"
    cat "$work/$name.out"
    failures=$((failures + 1))
  else
    echo "ok: TestRunEnd.$name ended with $status"
  fi
  if [ -e "$work/$name" ]; then
    echo "FAILED: TestRunEnd.$name left its end file behind"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ]
