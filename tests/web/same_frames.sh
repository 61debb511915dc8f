#!/usr/bin/env bash
# The browser build draws the same frames as the Linux build, byte for byte:
# the map lab of each build (the browser's compiled to WebAssembly and run
# under node) draws boards the Linux lab printed, solved and scrambled, in
# every theme, with help mode off and on, and the two pictures are compared.
#   same_frames.sh LINUX_MAP_LAB BROWSER_MAP_LAB_JS ASSETS_DIR THEME...
# The browser's C library draws other random numbers, so both labs draw
# boards printed by the Linux one rather than building their own.
set -euo pipefail
linux_lab="$(realpath "$1")"
browser_lab="$(realpath "$2")"
assets="$(realpath "$3")"
shift 3
themes=("$@")
work="$(mktemp -d /tmp/velkor-same-frames-XXXXXX)"
trap 'rm -rf "$work"' EXIT

# node's own fetch breaks the loading of this emscripten's output.
browser_lab_run() { node --no-experimental-fetch "$browser_lab" "$@"; }

[ ${#themes[@]} -gt 0 ] || { echo "same_frames: no themes named" >&2; exit 1; }

boards=()
for seed in 7 1700000000; do
    "$linux_lab" "$seed" >"$work/solved-$seed"
    # The scrambled board is the block after the swaps, before "next-theme".
    "$linux_lab" "$seed" --level 12 | awk 'BEGIN { block = 0 } /^$/ { block++; next } block == 2 && !/^next-theme/' \
        >"$work/scrambled-$seed"
    boards+=("solved-$seed" "scrambled-$seed")
done

cd "$assets"
compared=0
differing=0
for board in "${boards[@]}"; do
    for theme in "${themes[@]}"; do
        for help in "" --help-mode; do
            name="$board-$theme${help:+-help}"
            "$linux_lab" --draw "$theme" "$work/$name-linux.bmp" $help <"$work/$board"
            browser_lab_run --draw "$theme" "$work/$name-browser.bmp" $help <"$work/$board"
            compared=$((compared + 1))
            if ! cmp -s "$work/$name-linux.bmp" "$work/$name-browser.bmp"; then
                echo "same_frames: $name differs between the Linux and the browser build" >&2
                differing=$((differing + 1))
            fi
        done
    done
done
echo "same_frames: $compared frames compared, $differing differing"
[ "$compared" -gt 0 ] && [ "$differing" -eq 0 ]
