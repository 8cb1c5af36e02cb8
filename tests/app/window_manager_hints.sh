#!/usr/bin/env bash
# Runs the application under a window manager (openbox) on an X server with
# the dummy driver, on a desktop at scale 1 and at scale 2 (xsettingsd sets
# Gdk/WindowScalingFactor, which JUCE follows under a window manager), and
# checks what the window manager makes of the window: its size in physical
# pixels, size hints that fix that size, and no maximise or resize among the
# actions it allows, while minimise and close stay. With a second argument,
# a picture of each desktop is written into that folder.
set -u
APP="$1"
SHOTS="${2:-}"
SKIP=77
for tool in Xorg openbox xsettingsd xprop xwininfo xdotool; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)"; exit $SKIP; }
done
[[ -f /usr/lib/xorg/modules/drivers/dummy_drv.so ]] || { echo "the Xorg dummy driver is missing"; exit $SKIP; }

WORK="$(mktemp -d)"
pids=()
stop_all() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    pids=()
}
trap 'stop_all; rm -rf "$WORK"' EXIT

cat >"$WORK/xorg.conf" <<'CONF'
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 256000
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0 - 1000.0
    VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 2048 1536
    EndSubSection
EndSection
CONF

status=0
for scale in 1 2; do
    echo "== desktop at scale $scale"
    rm -f "$WORK/display"
    Xorg -displayfd 3 -config "$WORK/xorg.conf" -noreset -nolisten tcp -logfile "$WORK/xorg.log" \
        3>"$WORK/display" >"$WORK/xorg.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 1 100); do [[ -s "$WORK/display" ]] && break; sleep 0.1; done
    if [[ ! -s "$WORK/display" ]]; then
        echo "Xorg did not start:"; tail -n 20 "$WORK/xorg.out" "$WORK/xorg.log"; exit 1
    fi
    export DISPLAY=":$(head -n1 "$WORK/display")"
    export HOME="$WORK/home-$scale" XDG_CONFIG_HOME="$WORK/home-$scale/.config"
    mkdir -p "$XDG_CONFIG_HOME"

    echo "Gdk/WindowScalingFactor $scale" >"$WORK/xsettingsd.conf"
    xsettingsd -c "$WORK/xsettingsd.conf" >"$WORK/xsettingsd.log" 2>&1 &
    pids+=($!)
    openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
    pids+=($!)
    # JUCE takes the desktop's scale only once a window manager set the work area.
    for _ in $(seq 1 100); do xprop -root _NET_WORKAREA 2>/dev/null | grep -q '=' && break; sleep 0.1; done
    xprop -root _NET_WORKAREA | grep -q '=' || { echo "openbox did not come up"; cat "$WORK/openbox.log"; exit 1; }

    "$APP" >"$WORK/app.log" 2>&1 &
    app=$!
    pids+=($app)
    window=""
    for _ in $(seq 1 100); do
        # The window JUCE made first, before its native title bar, may still be there, unmapped.
        window="$(xdotool search --onlyvisible --name '^VELIO Manager$' 2>/dev/null | head -n1)"
        [[ -n "$window" ]] && xprop -id "$window" _NET_WM_ALLOWED_ACTIONS 2>/dev/null | grep -q '=' && break
        sleep 0.1
    done
    [[ -n "$window" ]] || { echo "no window named \"VELIO Manager\" appeared"; cat "$WORK/app.log"; exit 1; }
    # Past JUCE's own rewrite of the hints (its first paint after 3 s idle).
    sleep 4
    kill -0 "$app" 2>/dev/null || { echo "the application died"; cat "$WORK/app.log"; exit 1; }

    if [[ -n "$SHOTS" ]]; then
        mkdir -p "$SHOTS"
        import -window root "$SHOTS/desktop at scale $scale.png" 2>/dev/null || echo "no picture of the desktop"
    fi

    width=$((835 * scale)) height=$((410 * scale))
    geometry="$(xwininfo -id "$window")"
    hints="$(xprop -id "$window" WM_NORMAL_HINTS)"
    actions="$(xprop -id "$window" _NET_WM_ALLOWED_ACTIONS)"
    echo "$hints"
    echo "$actions"
    check() { if ! eval "$2"; then echo "FAILED: $1"; status=1; fi; }
    check "window of $width x $height" \
        '[[ "$geometry" == *"Width: $width"* && "$geometry" == *"Height: $height"* ]]'
    check "minimum size $width by $height" '[[ "$hints" == *"minimum size: $width by $height"* ]]'
    check "maximum size $width by $height" '[[ "$hints" == *"maximum size: $width by $height"* ]]'
    check "no maximise offered" '[[ "$actions" != *_NET_WM_ACTION_MAXIMIZE* ]]'
    check "no resizing offered" '[[ "$actions" != *_NET_WM_ACTION_RESIZE* ]]'
    check "minimise offered" '[[ "$actions" == *_NET_WM_ACTION_MINIMIZE* ]]'
    check "close offered" '[[ "$actions" == *_NET_WM_ACTION_CLOSE* ]]'

    kill -TERM "$app"
    for _ in $(seq 1 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    stop_all
done
exit $status
