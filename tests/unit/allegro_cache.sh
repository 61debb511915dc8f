#!/usr/bin/env bash
# When the Windows and browser scripts build Allegro into their cache
# (scripts/lib/allegro-cache.sh): only when the key written there is another,
# and, for builds that share the cache, one at a time, the others finding it
# built. The scripts' build runs as it is, in a copy of the source tree's
# scripts whose scripts/allegro-source hands it a small library of the test's
# own instead of fetching Allegro (which takes the network, and minutes to
# build): it is unpacked, configured by the caller's function, built with
# CMake and installed into the cache as Allegro would be.
#   allegro_cache.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
work="$(mktemp -d /tmp/velkor-allegro-cache-XXXXXX)"
trap 'rm -rf "$work"' EXIT
status=0

# The stand-in library, packed as Debian's orig tarball is.
top="$work/top"
mkdir -p "$top/scripts" "$work/library/allegro-4.4.3.1"
cp -r "$source_dir/scripts/lib" "$top/scripts/lib"
cat >"$work/library/allegro-4.4.3.1/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.13)
project(standin C)
file(WRITE ${CMAKE_BINARY_DIR}/standin.c "int standin(void) { return 1; }\n")
add_library(standin STATIC ${CMAKE_BINARY_DIR}/standin.c)
install(TARGETS standin DESTINATION lib)
install(FILES ${PLATFORM_FILE} DESTINATION share)
CMAKE
tar -czf "$work/allegro4.4_4.4.3.1.orig.tar.gz" -C "$work/library" allegro-4.4.3.1

# The fetch: it notes which build asked (BUILDS/NAME) and, with a file "hold"
# beside the builds' folder, waits until the other build is held off, so that
# without the lock both would build.
cat >"$top/scripts/allegro-source" <<SCRIPT
#!/usr/bin/env bash
set -euo pipefail
touch "\$BUILDS/\$NAME"
if [ -e "\$BUILDS/../hold" ]; then
    until other_held_off; do sleep 0.05; done
fi
cp "$work/allegro4.4_4.4.3.1.orig.tar.gz" "\$1"
SCRIPT
chmod +x "$top/scripts/allegro-source"

# One build as scripts/web runs it: its own platform folder, read by its
# configure function, and its fail().
cat >"$work/one-build" <<'SCRIPT'
set -euo pipefail
top="$1" cache="$2" key="$3"
export BUILDS="$4" NAME="$5"
jobs=1
platform="$top/platform-$NAME"
mkdir -p "$platform"
echo "$NAME" >"$platform/name"
fail() { echo "$NAME: $*" >&2; exit 1; }
. "$top/scripts/lib/allegro-cache.sh"
# The other build is waiting for the cache's lock (a blocked flock on its
# inode) or has started building beside this one.
other_held_off() {
    local inode
    inode="$(stat -c %i "$CACHE_LOCK")"
    grep -q "^[0-9]*: -> FLOCK .*:$inode " /proc/locks || [ "$(ls "$BUILDS" | wc -l)" -gt 1 ]
}
export -f other_held_off
export CACHE_LOCK="$cache.lock"
configure_standin() {  # source work
    cmake -S "$1" -B "$2/build" -DCMAKE_INSTALL_PREFIX="$cache" -DPLATFORM_FILE="$platform/name"
}
allegro_cache "$cache" "$key" test configure_standin
SCRIPT

# A cache as a build left it: the library, the platform its configure step
# read, the key, and no work folder.
check_built() {  # case cache key platform
    local problem=""
    [ -f "$2/lib/libstandin.a" ] || problem="no library installed"
    [ "$(cat "$2/share/name" 2>/dev/null)" = "$4" ] ||
        problem="configured with platform '$(cat "$2/share/name" 2>/dev/null)', not $4's"
    [ "$(cat "$2/velkor-cache-key" 2>/dev/null)" = "$3" ] || problem="key '$(cat "$2/velkor-cache-key" 2>/dev/null)'"
    [ ! -e "$2/work" ] || problem="the work folder stays"
    if [ -n "$problem" ]; then
        echo "allegro_cache: $1: $problem" >&2
        status=1
    fi
}

# What a lone build finds in the cache, and whether it builds.
check_one() {  # case written-key key expected-builds
    local folder="$work/$1"
    mkdir -p "$folder/builds"
    if [ -n "$2" ]; then
        mkdir -p "$folder/allegro/lib" "$folder/allegro/share"
        touch "$folder/allegro/lib/libstandin.a"
        echo only >"$folder/allegro/share/name"
        echo "$2" >"$folder/allegro/velkor-cache-key"
    fi
    if ! bash "$work/one-build" "$top" "$folder/allegro" "$3" "$folder/builds" only >"$folder/log" 2>&1; then
        echo "allegro_cache: $1: the build failed:" >&2
        tail -n 20 "$folder/log" >&2
        status=1
        return
    fi
    local built
    built="$(ls "$folder/builds" | wc -l)"
    if [ "$built" != "$4" ]; then
        echo "allegro_cache: $1: $built builds, expected $4" >&2
        status=1
    fi
    check_built "$1" "$folder/allegro" "$3" only
}
#         case             written key                  key                          builds
check_one empty            ""                           "allegro4.4 2:4.4.3.1-3 a"   1
check_one same-key         "allegro4.4 2:4.4.3.1-3 a"   "allegro4.4 2:4.4.3.1-3 a"   0
check_one other-patches    "allegro4.4 2:4.4.3.1-3 a"   "allegro4.4 2:4.4.3.1-3 b"   1
check_one other-version    "allegro4.4 2:4.4.3.1-2 a"   "allegro4.4 2:4.4.3.1-3 a"   1

# Two builds at once on an empty shared cache: one builds, the other waits
# and finds it built.
shared="$work/shared"
mkdir -p "$shared/builds"
touch "$shared/hold"
key="allegro4.4 2:4.4.3.1-3 a"
bash "$work/one-build" "$top" "$shared/allegro" "$key" "$shared/builds" first >"$shared/first.log" 2>&1 & first=$!
bash "$work/one-build" "$top" "$shared/allegro" "$key" "$shared/builds" second >"$shared/second.log" 2>&1 & second=$!
wait "$first" || { echo "allegro_cache: the first build failed" >&2; tail -n 20 "$shared/first.log" >&2; status=1; }
wait "$second" || { echo "allegro_cache: the second build failed" >&2; tail -n 20 "$shared/second.log" >&2; status=1; }
built="$(ls "$shared/builds" | tr '\n' ' ')"
if [ "$(ls "$shared/builds" | wc -l)" != 1 ]; then
    echo "allegro_cache: two builds at once on one cache: built by $built, expected one of them" >&2
    status=1
else
    check_built "two builds at once" "$shared/allegro" "$key" "${built% }"
fi
echo "allegro_cache: two builds at once: built by $built"
exit "$status"
