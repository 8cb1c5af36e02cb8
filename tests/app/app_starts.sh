#!/usr/bin/env bash
# Starts the application on the test display, waits for its window to appear,
# checks that it is still running a moment later, then ends it with SIGTERM,
# which must run the orderly shutdown: the data-folder setting is written.
set -u
APP="$1"
[[ -n "${DISPLAY:-}" ]] || { echo "no DISPLAY: the test script starts Xvfb"; exit 1; }

# A home of its own, to see what the shutdown writes into its settings folder.
CONFIG="$(mktemp -d)"
SETTING="$CONFIG/.config/ORVELD/VELIO Manager/DirectorySetting.bin"
HOME="$CONFIG" "$APP" >"${TMPDIR:-/tmp}/velio-app-start.$$" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -f "${TMPDIR:-/tmp}/velio-app-start.$$"; rm -rf "$CONFIG"' EXIT

window=""
for _ in $(seq 1 100); do
    window="$(xdotool search --name '^VELIO Manager$' 2>/dev/null | head -n1)"
    [[ -n "$window" ]] && break
    kill -0 "$pid" 2>/dev/null || { echo "the application exited early:"; cat "${TMPDIR:-/tmp}/velio-app-start.$$"; exit 1; }
    sleep 0.1
done
[[ -n "$window" ]] || { echo "no window named \"VELIO Manager\" appeared"; exit 1; }

sleep 1
kill -0 "$pid" 2>/dev/null || { echo "the application died after opening its window"; exit 1; }

geometry="$(xdotool getwindowgeometry "$window")"
echo "$geometry"
rm -f "$SETTING"
kill -TERM "$pid"
for _ in $(seq 1 50); do
    if ! kill -0 "$pid" 2>/dev/null; then
        [[ -s "$SETTING" ]] && exit 0
        echo "the application ended on SIGTERM without writing $SETTING"
        exit 1
    fi
    sleep 0.1
done
echo "the application did not end on SIGTERM"
exit 1
