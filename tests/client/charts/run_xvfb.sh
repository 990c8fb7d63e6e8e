#!/bin/sh
# run_xvfb.sh WIDTHxHEIGHT COMMAND...: runs COMMAND on a private Xvfb server
# with one screen of that size and stops the server afterwards.
set -eu
size=$1
shift
fifo_dir=$(mktemp -d)
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$fifo_dir/display" 2>/dev/null &
xvfb_pid=$!
read -r display <"$fifo_dir/display"
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
