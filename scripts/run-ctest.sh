#!/usr/bin/env bash
# Runs a build folder's tests in parallel and prints what matters: the
# output of failing tests, the summary, and for every skipped test the
# reason it gave.
#   bash scripts/run-ctest.sh BUILD_DIR [CTEST_ARGUMENTS...]
set -uo pipefail
dir=$1
shift
cd "$dir" || exit 2
# One line per passed test is noise; failures, skips and the summary stay.
ctest -j "$(nproc)" --output-on-failure --no-tests=error "$@" 2>&1 |
  grep -vE '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$'
status=${PIPESTATUS[0]}
# A skipped test says why in its output (GoogleTest's "Skipped" line and
# the message after it); the log of the run keeps every test's output.
log=Testing/Temporary/LastTest.log
if [ -f "$log" ] && grep -q '^\[  SKIPPED \]' "$log"; then
  awk '
    /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); reason = ""; next }
    /: Skipped$/ { getline reason; next }
    /^\[  SKIPPED \] / && name != "" { print "skipped: " name ": " (reason == "" ? "no reason given" : reason); name = "" }
  ' "$log"
fi
exit "$status"
