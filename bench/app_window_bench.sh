#!/usr/bin/env bash
# Starts the built application on a private Xvfb and reports:
# - the time from the start to the first mapped and painted window,
# - the CPU it uses over 20 s while idle,
# - its resident memory.
# Targets on this machine: <= 0.5 s, <= 1 %, <= 80 MB. The figures are
# printed, not checked.
#
# Usage: bench/app_window_bench.sh [executable] [idle seconds]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
APP="${1:-$ROOT/build/app/VELIO Manager}"
IDLE_SECONDS="${2:-20}"
[[ -x "$APP" ]] || { echo "no executable at $APP (build with scripts/setup first)" >&2; exit 1; }

WORK="$(mktemp -d)"
XVFB_PID=""
APP_PID=""
cleanup()
{
    [[ -n "$APP_PID" ]] && kill -TERM "$APP_PID" 2>/dev/null && wait "$APP_PID" 2>/dev/null || true
    [[ -n "$XVFB_PID" ]] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 1 100); do [[ -s "$WORK/display" ]] && break; sleep 0.05; done
[[ -s "$WORK/display" ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$WORK/display")"

# A home of its own: settings, data folder and log stay out of the user's.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config"
mkdir -p "$HOME"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

start=$(now_ms)
"$APP" >"$WORK/app.log" 2>&1 &
APP_PID=$!

# The first of the program's top-level windows named "VELIO Manager" that is
# mapped: before it maps its window the program makes and destroys unmapped
# ones of that name, so every candidate is looked at again on each round.
mapped_window()
{
    local id
    for id in $(xwininfo -root -tree 2>/dev/null | awk '/"VELIO Manager"/ { print $1 }'); do
        if xwininfo -id "$id" 2>/dev/null | grep -q "IsViewable"; then
            echo "$id"
            return
        fi
    done
}

# Mapped: xwininfo says viewable. Painted: the page's grey is on the screen
# where the page lies (the window's own background is a lighter grey).
window=""
painted_ms=""
for _ in $(seq 1 1000); do
    if ! kill -0 "$APP_PID" 2>/dev/null; then
        echo "the application ended at once; is another instance running (JUCE's lock in /var/tmp)?" >&2
        APP_PID=""
        exit 1
    fi
    # Found again while the one found is not viewable (any more).
    if [[ -z "$window" ]] || ! xwininfo -id "$window" 2>/dev/null | grep -q "IsViewable"; then
        window="$(mapped_window)"
    fi
    if [[ -n "$window" ]]; then
        pixel="$(import -window "$window" -crop 1x1+400+200 txt:- 2>/dev/null | tail -n1 || true)"
        if [[ "$pixel" == *"#C8C8C8"* ]]; then
            painted_ms=$(( $(now_ms) - start ))
            break
        fi
    fi
    sleep 0.01
done
[[ -n "$painted_ms" ]] || { echo "no painted window within 10 s" >&2; exit 1; }

ticks() { awk '{ print $14 + $15 }' "/proc/$APP_PID/stat"; }
hz="$(getconf CLK_TCK)"
sleep 1
t0="$(ticks)"
sleep "$IDLE_SECONDS"
t1="$(ticks)"
rss_kb="$(awk '/^VmRSS:/ { print $2 }' "/proc/$APP_PID/status")"

cpu="$(awk -v d=$((t1 - t0)) -v hz="$hz" -v s="$IDLE_SECONDS" 'BEGIN { printf "%.2f", 100 * d / (hz * s) }')"
echo "first mapped and painted window: $(awk -v ms="$painted_ms" 'BEGIN { printf "%.3f", ms / 1000 }') s (target <= 0.5 s)"
echo "CPU while idle over ${IDLE_SECONDS} s: ${cpu} % (target <= 1 %)"
echo "resident memory: $(( rss_kb / 1024 )) MB (target <= 80 MB)"
