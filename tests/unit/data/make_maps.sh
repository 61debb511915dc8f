#!/usr/bin/env bash
# Writes maps.txt beside this script: for each seed and level of the table
# below, what the map lab prints for it (`velkor-maps SEED --level L`: the
# solved map, the scramble's swaps, the scrambled map and the next theme).
# The unit test SeedTable.* (map_lab_test.cpp) builds the same maps and
# scrambles in process and compares them with it cell by cell and swap by swap.
#   tests/unit/data/make_maps.sh BUILD_DIR/velkor-maps
# Run it again only after a deliberate change of the rules that make a map or
# its scramble, and read the difference before committing it. The draws are
# glibc's rand(): the table holds for Linux builds only.
set -euo pipefail
lab="${1:?usage: make_maps.sh PATH/TO/velkor-maps}"
here="$(cd "$(dirname "$0")" && pwd)"

# Seed and level. Levels 0 (4 swaps within 2 cells), middle ones and 50 (54
# swaps over the whole board, most targets falling off it); seeds 0 and
# 2^32 - 1 and a clock reading of today. Between them the nodes land in the
# first and last inner columns and rows, and node draws are turned away for
# falling on the generator or an earlier node, beside one, or on a corner of
# one only; the scramble turns sources away for being empty or fixed and
# targets for falling off the board or on a fixed cell, swaps pieces into
# empty cells and onto their own cell, and at seed 48, level 0, finds the map
# still solved after its four counted swaps and swaps on until it breaks.
table=(
    "0 0"
    "48 0"
    "7 1"
    "42 3"
    "2026 7"
    "200 12"
    "1767225600 25"
    "13 25"
    "99 37"
    "5 50"
    "2147483647 50"
    "4294967295 50"
)

out="$here/maps.txt"
{
    echo "# What velkor-maps printed for each seed and level, made by make_maps.sh"
    echo "# (read it before running it again). Each entry starts with its command line."
    for row in "${table[@]}"; do
        read -r seed level <<<"$row"
        echo "velkor-maps $seed --level $level"
        "$lab" "$seed" --level "$level"
    done
} >"$out.new"
mv "$out.new" "$out"
echo "wrote $out (${#table[@]} entries)"
