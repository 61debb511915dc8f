#!/usr/bin/env bash
# Runs a Wayland desktop's compositor headless, for the game's tests:
#   setsid unshare -m -n [-p] -f --kill-child=TERM --propagation private \
#       desktop.sh gnome|kde FOLDER WIDTH HEIGHT [PATH...]
# In its own mount and network namespaces it has a /tmp and X display
# numbers of its own, which no other X server on the machine meets. Its
# processes share the process group setsid made: SIGTERM, which it also gets
# when unshare dies, ends them all (and, with -p, the end of this first
# process ends every process of the namespace). FOLDER (outside,
# shared with the test) holds its runtime folder, its home, its buses and
# its log; the PATHs (the game, its themes, the test's own files) stay
# visible where they lie under /tmp.
set -euo pipefail
trap 'trap - TERM; kill -TERM 0' TERM
desktop="$1" folder="$2" width="$3" height="$4"
shift 4

# A fresh /tmp, with what must stay visible bound back from the old one.
exec 3</tmp
mount -t tmpfs -o mode=1777 tmpfs /tmp
for path in "$folder" "$@"; do
    case "$path" in
        /tmp/?*)
            top="${path#/tmp/}"
            top="${top%%/*}"
            if ! mountpoint -q "/tmp/$top"; then
                mkdir -p "/tmp/$top"
                # Not canonicalized: the path would lead into the new /tmp.
                mount --no-canonicalize --bind "/proc/self/fd/3/$top" "/tmp/$top"
            fi
            ;;
    esac
done
exec 3<&-
mkdir -m 1777 /tmp/.X11-unix /tmp/.ICE-unix
# GNOME asks systemd and logind about the session when it finds them, and
# fails without a login session: it is given none to find.
if [ -d /run/systemd ]; then
    mount -t tmpfs tmpfs /run/systemd
fi

export HOME="$folder/home" XDG_RUNTIME_DIR="$folder/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY

# Both buses private to this desktop, open to the test outside.
cat >"$folder/system-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$folder/system_bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$folder/system-bus.conf" --nopidfile &
dbus-daemon --session --nopidfile --address="unix:path=$folder/session_bus" &
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$folder/system_bus" DBUS_SESSION_BUS_ADDRESS="unix:path=$folder/session_bus"
for bus in system_bus session_bus; do
    for _ in $(seq 100); do
        [ -S "$folder/$bus" ] && break
        sleep 0.05
    done
done

case "$desktop" in
    gnome)
        # No notices over the game, and no animations to wait for.
        export GSETTINGS_BACKEND=keyfile
        mkdir -p "$HOME/.config/glib-2.0/settings"
        cat >"$HOME/.config/glib-2.0/settings/keyfile" <<KEYS
[org/gnome/desktop/notifications]
show-banners=false

[org/gnome/desktop/interface]
enable-animations=false
KEYS
        # The remote desktop input the tests give needs a screen-cast
        # stream, which PipeWire carries.
        pipewire >"$folder/pipewire.log" 2>&1 &
        # Before it starts X11 programs GNOME asks which systemd unit its
        # own process runs in, by reading /proc/PID/cgroup with the process
        # id it has here. The machine's /proc knows that number as another
        # process, or as none, and then GNOME gives up on X11 for good: no
        # X11 window ever shows. A /proc of this process namespace (in a
        # mount namespace of GNOME's own, so the game still sees the
        # machine's) answers for GNOME itself.
        unshare --mount --propagation private --mount-proc \
            gnome-shell --headless --wayland --virtual-monitor "${width}x${height}" >"$folder/desktop.log" 2>&1 &
        ;;
    kde)
        # The packaged binary carries a file capability this machine cannot
        # grant: a copy has none.
        cp /usr/bin/kwin_wayland "$folder/kwin_wayland"
        export KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 KWIN_WAYLAND_NO_PERMISSION_CHECKS=1
        "$folder/kwin_wayland" --virtual --xwayland --width "$width" --height "$height" --no-lockscreen \
            >"$folder/desktop.log" 2>&1 &
        ;;
    *)
        echo "desktop.sh: no desktop named $desktop" >&2
        exit 2
        ;;
esac
wait -n
kill -TERM 0
