#!/usr/bin/env bash
# tools/wine-run with TEST_PREMATURE_EXIT_FILE, as CTest runs every test program: a program
# that reaches the end of its test run passes, one that ends early fails even with exit code 0,
# and one killed (SIGKILL) as it exits after its run ends as its run went.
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
# Killed as it exits, once its run has ended: as the Wine server kills a process whose exit takes
# over a second. The run's report (wine-run's own, beside the end file) is written by then.
for entry in "DISABLED_PassesThenLingersAtExit|zero" "DISABLED_FailsThenLingersAtExit|non-zero"; do
  name=${entry%%|*}
  want=${entry##*|}
  end_file="$work/$name"
  TEST_PREMATURE_EXIT_FILE="$end_file" "$wine_run" "$program" --gtest_filter="TestRunEnd.$name" \
    --gtest_also_run_disabled_tests >"$work/$name.out" 2>&1 &
  runner=$!
  killed=0
  for _ in $(seq 1 600); do
    if [ -s "$end_file.results.xml" ] && [ ! -e "$end_file" ] && grep -q '</testsuites>' "$end_file.results.xml"; then
      sleep 0.5
      for child in $(pgrep -P "$runner"); do
        kill -9 "$child" && killed=1
      done
      break
    fi
    sleep 0.1
  done
  wait "$runner"
  status=$?
  if [ "$killed" -ne 1 ]; then
    echo "FAILED: TestRunEnd.$name was not seen lingering after its run"
    cat "$work/$name.out"
    failures=$((failures + 1))
  elif { [ "$want" = zero ] && [ "$status" -ne 0 ]; } || { [ "$want" = non-zero ] && [ "$status" -eq 0 ]; }; then
    echo "FAILED: TestRunEnd.$name killed as it exited ended with $status, wanted $want"
    cat "$work/$name.out"
    failures=$((failures + 1))
  else
    echo "ok: TestRunEnd.$name killed as it exited ended with $status"
  fi
done
# A program Wine cannot start at all fails and says that its test run never began.
printf 'not a program\n' > "$work/not_a_program.exe"
TEST_PREMATURE_EXIT_FILE="$work/not_a_program" "$wine_run" --state "$(dirname "$(dirname "$program")")/wine" \
  "$work/not_a_program.exe" >"$work/not_a_program.out" 2>&1
status=$?
if [ "$status" -eq 0 ] || ! grep -q "not_a_program.exe ended with exit code $status before its test run began" "$work/not_a_program.out"; then
  echo "FAILED: a program that cannot start ended with $status and said:"
  cat "$work/not_a_program.out"
  failures=$((failures + 1))
else
  echo "ok: a program that cannot start ended with $status and said so"
fi
[ "$failures" -eq 0 ]
