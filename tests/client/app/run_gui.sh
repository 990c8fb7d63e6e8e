#!/bin/sh
# run_gui.sh COMMAND...: runs COMMAND in a network namespace of its own (only
# loopback, up) on a private Xvfb server with one 1920x1080 screen, and ends
# the server afterwards. The services a test starts listen in that namespace
# only, so such tests may run side by side.
set -eu
if [ -z "${QUOR_OWN_NETNS:-}" ]; then
  export QUOR_OWN_NETNS=1
  if [ "$(id -u)" -eq 0 ]; then exec unshare -n "$0" "$@"; fi
  exec unshare -rn "$0" "$@"
fi
ip link set lo up
fifo_dir=$(mktemp -d)
xvfb_pid=
trap 'if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi; rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo_dir/display" 2>/dev/null &
xvfb_pid=$!
read -r display <"$fifo_dir/display"
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
