#!/bin/sh
# run_wm.sh WIDTHxHEIGHT COMMAND...: runs COMMAND on a private Xvfb server
# with one screen of that size, managed by openbox, and ends both afterwards.
# The window manager decorates, places and full-screens the windows the way a
# desktop does; COMMAND starts once it manages the screen.
set -eu
here=$(dirname "$0")
size=$1
shift
exec sh "$here/../../charts/run_xvfb.sh" "$size" sh -c '
    set -eu
    work_dir=$(mktemp -d)
    wm_pid=
    trap "if [ -n \"\$wm_pid\" ]; then kill \$wm_pid 2>/dev/null || true; wait \$wm_pid 2>/dev/null || true; fi; rm -rf \"\$work_dir\"" EXIT
    # Its configuration and log stay in the work folder, not in a home.
    XDG_CONFIG_HOME=$work_dir XDG_CACHE_HOME=$work_dir openbox --sm-disable >"$work_dir/openbox.log" 2>&1 &
    wm_pid=$!
    tries=0
    # openbox names itself on the root window before its start-up is done;
    # the work area, which placement and the available geometry of the
    # screen follow, comes at the end of it.
    until xprop -root _NET_WORKAREA 2>/dev/null | grep -q "^_NET_WORKAREA(CARDINAL)"; do
        if ! kill -0 $wm_pid 2>/dev/null || [ $tries -ge 300 ]; then
            echo "run_wm.sh: openbox did not start:" >&2
            cat "$work_dir/openbox.log" >&2
            exit 1
        fi
        tries=$((tries + 1))
        sleep 0.1
    done
    "$@"
' sh "$@"
