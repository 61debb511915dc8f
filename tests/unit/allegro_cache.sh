#!/usr/bin/env bash
# When the Windows and browser scripts build Allegro into their cache
# (scripts/lib/allegro-cache.sh): only when the key written there is another,
# and, for builds that share the cache, one at a time, the others finding it
# built. Allegro's own build takes minutes and the network, so here it is a
# function that only records that it ran and writes the key, as the real one
# does last; everything around it is the scripts' own code.
#   allegro_cache.sh SOURCE_DIR
set -euo pipefail
top="$1"
work="$(mktemp -d /tmp/velkor-allegro-cache-XXXXXX)"
trap 'rm -rf "$work"' EXIT
status=0

# One build as a script runs it, named in the file it leaves when it builds;
# with a file "hold" beside the builds' folder, its build waits for the other.
cat >"$work/one-build" <<'SCRIPT'
set -euo pipefail
top="$1" cache="$2" key="$3" name="$4" builds="$5"
fail() { echo "$name: $*" >&2; exit 1; }
. "$top/scripts/lib/allegro-cache.sh"
# The other build is waiting for the cache's lock (a blocked flock on its
# inode) or has started building beside this one.
other_held_off() {
    local inode
    inode="$(stat -c %i "$cache.lock")"
    grep -q "^[0-9]*: -> FLOCK .*:$inode " /proc/locks || [ "$(ls "$builds" | wc -l)" -gt 1 ]
}
allegro_build() {
    touch "$builds/$name"
    if [ -e "$builds/../hold" ]; then
        until other_held_off; do sleep 0.05; done
    fi
    mkdir -p "$cache"
    echo "$key" >"$cache/velkor-cache-key"
}
allegro_cache "$cache" "$key" test unused
SCRIPT

# What a lone build finds in the cache, and whether it builds.
check_one() {  # case written-key key expected-builds
    local folder="$work/$1"
    mkdir -p "$folder/builds"
    if [ -n "$2" ]; then
        mkdir -p "$folder/allegro"
        echo "$2" >"$folder/allegro/velkor-cache-key"
    fi
    bash "$work/one-build" "$top" "$folder/allegro" "$3" only "$folder/builds"
    local built
    built="$(ls "$folder/builds" | wc -l)"
    if [ "$built" != "$4" ] || [ "$(cat "$folder/allegro/velkor-cache-key")" != "$3" ]; then
        echo "allegro_cache: $1: $built builds, key $(cat "$folder/allegro/velkor-cache-key"), expected $4 builds, key $3" >&2
        status=1
    fi
}
#         case             written key                  key                          builds
check_one empty            ""                           "allegro4.4 2:4.4.3.1-3 a"   1
check_one same-key         "allegro4.4 2:4.4.3.1-3 a"   "allegro4.4 2:4.4.3.1-3 a"   0
check_one other-patches    "allegro4.4 2:4.4.3.1-3 a"   "allegro4.4 2:4.4.3.1-3 b"   1
check_one other-version    "allegro4.4 2:4.4.3.1-2 a"   "allegro4.4 2:4.4.3.1-3 a"   1

# Two builds at once on an empty shared cache: whichever builds holds on
# until the other is held off, so that without the lock both would build.
shared="$work/shared"
mkdir -p "$shared/builds"
touch "$shared/hold"
bash "$work/one-build" "$top" "$shared/allegro" "allegro4.4 2:4.4.3.1-3 a" first "$shared/builds" & first=$!
bash "$work/one-build" "$top" "$shared/allegro" "allegro4.4 2:4.4.3.1-3 a" second "$shared/builds" & second=$!
wait "$first" || { echo "allegro_cache: the first build failed" >&2; status=1; }
wait "$second" || { echo "allegro_cache: the second build failed" >&2; status=1; }
built="$(ls "$shared/builds" | tr '\n' ' ')"
if [ "$(ls "$shared/builds" | wc -l)" != 1 ]; then
    echo "allegro_cache: two builds at once on one cache: built by $built, expected one of them" >&2
    status=1
fi
echo "allegro_cache: two builds at once: built by $built"
exit "$status"
