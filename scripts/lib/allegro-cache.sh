# Allegro built once into a cache folder and kept there for as long as what
# it was built from stays the same; sourced by scripts/web and scripts/windows,
# whose own parts are how the library is configured for their platform.
#
# The library is Debian's own source package of the version the Linux build
# links, fetched and verified by scripts/allegro-source. Several builds may
# share one cache (VELKOR_ALLEGRO_WEB_CACHE, VELKOR_ALLEGRO_CACHE): each takes
# a lock beside it before it looks at the cache, so that one builds it while
# the others wait and then find it built, rather than all emptying and filling
# it at once.

# The Linux build's Allegro, as Debian's source version (for example 2:4.4.3.1-3).
allegro_debian_version() {
    dpkg-query -W -f='${source:Version}' liballegro4.4
}

# allegro_cache CACHE KEY PLATFORM CONFIGURE
# Leaves CACHE holding Allegro built for PLATFORM (a name for the messages)
# from what KEY says, building it when the key written there is another.
# CONFIGURE SOURCE WORK is the caller's function that prepares Allegro's
# unpacked SOURCE and configures it into WORK/build to install into CACHE.
# The caller's top (the sources' folder) and jobs are used as they are in its
# own build; its fail() reports what went wrong, and its exit lets go of the lock.
allegro_cache() {
    local cache="$1" key="$2"
    mkdir -p "$(dirname "$cache")"
    local lock
    exec {lock}>"$cache.lock"
    if ! flock -n "$lock"; then
        echo "$(basename "$0"): waiting for another build's Allegro in $cache"
        flock "$lock"
    fi
    if [ "$(cat "$cache/velkor-cache-key" 2>/dev/null)" != "$key" ]; then
        allegro_build "$@"
    fi
    exec {lock}>&-
}

# Bash lets CONFIGURE see this function's locals over its own script's
# variables, so none may share a name with one it reads (the browser's reads
# its script's `platform`).
allegro_build() {
    local cache="$1" key="$2" built_for="$3" configure="$4"
    echo "$(basename "$0"): building Allegro $(allegro_debian_version) for $built_for into $cache"
    rm -rf "$cache"
    local work="$cache/work"
    mkdir -p "$work"
    "$top/scripts/allegro-source" "$work"
    tar -xzf "$work"/allegro4.4_*.orig.tar.gz -C "$work"
    local source
    source="$(ls -d "$work"/allegro-*/ | head -n 1)"
    "$configure" "${source%/}" "$work" >"$cache/build.log" 2>&1 ||
        { tail -n 30 "$cache/build.log"; fail "configuring Allegro failed"; }
    nice cmake --build "$work/build" -j"$jobs" >>"$cache/build.log" 2>&1 ||
        { tail -n 30 "$cache/build.log"; fail "building Allegro failed"; }
    cmake --install "$work/build" >>"$cache/build.log" 2>&1 || fail "installing Allegro failed"
    rm -rf "$work"
    echo "$key" >"$cache/velkor-cache-key"
}
