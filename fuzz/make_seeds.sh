#!/usr/bin/env bash
# Rebuilds the committed seed corpus, fuzz/corpus/picture, fuzz/corpus/bitmap
# and fuzz/corpus/container, from the seed generator (fuzz/seed_generator.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=${CXX:-c++}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$CXX" -std=c++20 -O1 -Wall -Wextra -Werror -Itests -Iinclude -Ihost fuzz/seed_generator.cpp -o "$work/seed_generator"
rm -rf fuzz/corpus/picture fuzz/corpus/bitmap fuzz/corpus/container
mkdir -p fuzz/corpus/picture fuzz/corpus/bitmap fuzz/corpus/container
"$work/seed_generator" fuzz/corpus/picture fuzz/corpus/bitmap fuzz/corpus/container
echo "make_seeds: $(ls fuzz/corpus/picture | wc -l) picture seeds, $(ls fuzz/corpus/bitmap | wc -l) bitmap seeds," \
  "$(ls fuzz/corpus/container | wc -l) container seeds"
