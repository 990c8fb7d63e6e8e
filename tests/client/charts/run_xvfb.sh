#!/bin/sh
# run_xvfb.sh WIDTHxHEIGHT COMMAND...: runs COMMAND on a private Xvfb server
# with one screen of that size and stops the server afterwards.
# Many tests start their servers at once under ctest -j; a server that loses
# the race for a display number ends at once, so the start is tried again
# and the server's own words are shown when it never comes up. A server
# looking for a free number connects to the sockets of the others, and a
# server that resets when its last client leaves drops the connections
# that arrive meanwhile, so the server never resets: the test's own first
# connection, or its window manager's, would be lost.
set -eu
size=$1
shift
work_dir=$(mktemp -d)
xvfb_pid=
trap 'if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi; rm -rf "$work_dir"' EXIT

start_xvfb() {
    rm -f "$work_dir/display"
    mkfifo "$work_dir/display"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$work_dir/display" 2>"$work_dir/xvfb.log" &
    xvfb_pid=$!
    # The fifo reads empty when the server ends before it names a display.
    display=
    read -r display <"$work_dir/display" || true
    [ -n "$display" ]
}

attempt=1
until start_xvfb; do
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
    if [ "$attempt" -ge 5 ]; then
        echo "run_xvfb.sh: Xvfb did not start after $attempt attempts:" >&2
        cat "$work_dir/xvfb.log" >&2
        exit 1
    fi
    attempt=$((attempt + 1))
done
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
