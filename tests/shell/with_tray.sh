#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb, on the first free display
# number) with a system tray host (trayer) and a private session bus
# (dbus-run-session), then stops them.
# Usage: with_tray.sh COMMAND [ARG...]
set -euo pipefail
work=$(mktemp -d)
xvfb_pid=""
tray_pid=""
cleanup() {
  set +e
  [[ -n "$tray_pid" ]] && kill "$tray_pid" 2>/dev/null
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  { wait; } 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks the display number itself and writes it to the descriptor.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s "$work/display" ]] && break
  sleep 0.05
done
[[ -s "$work/display" ]] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
  --transparent false --tint 0xd0d0d0 >"$work/trayer.log" 2>&1 </dev/null &
tray_pid=$!

export QT_QPA_PLATFORM=xcb
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
status=0
dbus-run-session -- "$@" || status=$?
exit $status
