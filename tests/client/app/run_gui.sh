#!/bin/sh
# run_gui.sh COMMAND...: runs COMMAND in a network namespace of its own (only
# loopback, up) on a private Xvfb server with one 1920x1080 screen, and ends
# the server afterwards. The services a test starts listen in that namespace
# only, so such tests may run side by side.
set -eu
here=$(dirname "$0")
exec sh "$here/../in_own_netns.sh" sh "$here/../charts/run_xvfb.sh" 1920x1080 "$@"
