#!/usr/bin/env bash
# Builds the Debian package, the Windows zip and the web site from two copies
# of the sources in two folders of different names and at different times,
# with the same SOURCE_DATE_EPOCH, and checks that both copies give the same
# bytes:
#   build_twice.sh SOURCE_DIR ALLEGRO_CACHE WEB_ALLEGRO_CACHE
# The copies hold the files git tracks or would track (the working tree as it
# is); both Windows builds share the Allegro cache, which scripts/windows
# builds there if it is missing, and both web builds the browser's, which
# scripts/web builds likewise.
set -euo pipefail
top="$1"
cache="$2"
web_cache="$3"
work="$(mktemp -d /tmp/velkor-reproducible-XXXXXX)"
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH="$(git -C "$top" log -1 --format=%ct)"

copy_sources() {  # folder
    mkdir -p "$1"
    git -C "$top" ls-files -z --cached --others --exclude-standard |
        tar -C "$top" --null --ignore-failed-read -T - -cf - | tar -C "$1" -xf -
}

build() {  # folder: leaves velkor.deb, velkor.zip and site/ in it
    local source="$1"
    cmake -S "$source" -B "$source/build" -DBUILD_TESTING=OFF -DVELKOR_BENCHMARKS=OFF >/dev/null
    cmake --build "$source/build" -j2 >/dev/null
    cpack --config "$source/build/CPackConfig.cmake" -B "$source/build/package" >/dev/null
    cp "$source"/build/package/velkor_*.deb "$source/velkor.deb"
    local zip
    zip="$(VELKOR_ALLEGRO_CACHE="$cache" "$source/scripts/windows" "$source/build-win" | tail -n 1)"
    cp "$zip" "$source/velkor.zip"
    local site
    site="$(VELKOR_ALLEGRO_WEB_CACHE="$web_cache" "$source/scripts/web" "$source/build-web" | tail -n 1)"
    cp -a "$site" "$source/site"
}

first="$work/a"
second="$work/a-second-clone-in-a-longer-folder"
copy_sources "$first"
build "$first"
copy_sources "$second"
# The second copy's files carry other times, as another checkout's would.
find "$second" -exec touch -h -d "@$((SOURCE_DATE_EPOCH - 86400))" {} +
build "$second"

status=0
for package in velkor.deb velkor.zip; do
    sums="$(cd "$work" && sha256sum "a/$package" "${second#"$work/"}/$package")"
    echo "$sums"
    if ! cmp -s "$first/$package" "$second/$package"; then
        echo "reproducible: the two builds' $package differ" >&2
        status=1
    fi
done
# The site is a folder: every file of it, by name and by bytes.
site_sums() { (cd "$1/site" && find . -type f | LC_ALL=C sort | xargs sha256sum); }
site_sums "$first" >"$work/site-a.sums"
site_sums "$second" >"$work/site-b.sums"
cat "$work/site-a.sums"
if [ ! -s "$work/site-a.sums" ] || ! cmp -s "$work/site-a.sums" "$work/site-b.sums"; then
    echo "reproducible: the two builds' web sites differ:" >&2
    diff "$work/site-a.sums" "$work/site-b.sums" >&2 || true
    status=1
fi
exit $status
