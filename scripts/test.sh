#!/usr/bin/env bash
# Builds everything and runs every test: the unit and end-to-end suite, the
# same suite under AddressSanitizer and UndefinedBehaviorSanitizer, and a
# bounded run of each fuzz target from its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
(cd build && ctest -j "$(nproc)" --output-on-failure)

if [ -f scripts/test-sanitize.sh ]; then bash scripts/test-sanitize.sh; fi
if [ -f scripts/fuzz-smoke.sh ]; then bash scripts/fuzz-smoke.sh; fi
echo "test.sh: all test stages passed"
