#!/usr/bin/env bash
# The play rules and the keys, as the three texts players read give them,
# must say the same thing word for word:
#   play_rules.sh README.md packaging/velkor.6.in packaging/windows/README.txt
# Each text gives them as a list of items, a name and its text:
#   README.md      "## How to play":  - **Name**: text...
#   velkor.6.in    ".SH RULES" and ".SH KEYS":  .TP / .B Name / text lines
#   README.txt     "Playing" and "Keys":  - Name: text...
# (continuation lines indented). The items are read in order, their
# formatting taken away (line breaks, bold, the manual's \(lq \(rq \- \&),
# and the three lists compared. Exits 1, showing the difference, when they
# differ or when a text gives no rules at all.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 README.md velkor.6.in README.txt" >&2; exit 2; }
export LC_ALL=C

# Prints one item a line, "name: text", its white space collapsed.
items_markdown() {
    awk '
        function flush() { if (name != "") print name ": " text; name = "" }
        /^## / { flush(); in_section = ($0 == "## How to play"); next }
        !in_section { next }
        /^- \*\*[^*]+\*\*: / {
            flush()
            line = substr($0, 5)
            cut = index(line, "**: ")
            name = substr(line, 1, cut - 1)
            text = substr(line, cut + 4)
            next
        }
        name != "" && /^  +[^ ]/ { sub(/^ +/, ""); text = text " " $0; next }
        { flush() }
        END { flush() }' "$1"
}

items_manual() {
    awk '
        function flush() { if (name != "") print name ": " text; name = "" }
        /^\.SH / { flush(); in_section = ($0 == ".SH RULES" || $0 == ".SH KEYS"); next }
        !in_section { next }
        /^\.TP/ { flush(); want_name = 1; next }
        want_name && /^\.B / { name = substr($0, 4); gsub(/"/, "", name); text = ""; want_name = 0; next }
        /^[.\047]/ { flush(); want_name = 0; next }
        name != "" {
            line = $0
            gsub(/\\\(lq|\\\(rq/, "\"", line)
            gsub(/\\-/, "-", line)
            gsub(/\\&/, "", line)
            text = (text == "" ? line : text " " line)
        }
        END { flush() }' "$1"
}

items_text() {
    awk '
        function flush() { if (name != "") print name ": " text; name = "" }
        { sub(/\r$/, "") }
        /^-+$/ && previous != "" { flush(); in_section = (previous == "Playing" || previous == "Keys"); previous = ""; next }
        { previous = $0 }
        !in_section { next }
        /^- [^:]+: / {
            flush()
            line = substr($0, 3)
            cut = index(line, ": ")
            name = substr(line, 1, cut - 1)
            text = substr(line, cut + 2)
            next
        }
        name != "" && /^  +[^ ]/ { sub(/^ +/, ""); text = text " " $0; next }
        { flush() }
        END { flush() }' "$1"
}

squeeze() { sed -e 's/[[:space:]][[:space:]]*/ /g' -e 's/ $//'; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
items_markdown "$1" | squeeze >"$work/README.md"
items_manual "$2" | squeeze >"$work/velkor.6.in"
items_text "$3" | squeeze >"$work/README.txt"

status=0
for file in README.md velkor.6.in README.txt; do
    if [ ! -s "$work/$file" ]; then
        echo "play rules: $file gives no rules (no items found where they belong)"
        status=1
    fi
done
for file in velkor.6.in README.txt; do
    if ! diff -u --label "README.md" --label "$file" "$work/README.md" "$work/$file"; then
        echo "play rules: $file does not say what README.md says (lines above, one rule or key a line)"
        status=1
    fi
done
if [ "$status" = 0 ]; then
    echo "play rules: the three texts agree on $(wc -l <"$work/README.md") rules and keys:"
    cut -d: -f1 "$work/README.md" | paste -sd, -
fi
exit "$status"
