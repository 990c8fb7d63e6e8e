#!/bin/sh
# Runs a command in a network namespace of its own with loopback up, so the
# service's fixed ports and the adb forwards never meet another test's.
if [ -z "$QUOR_IN_OWN_NETNS" ]; then
    export QUOR_IN_OWN_NETNS=1
    if [ "$(id -u)" -eq 0 ]; then
        exec unshare --net "$0" "$@"
    fi
    exec unshare --net --map-root-user "$0" "$@"
fi
ip link set lo up || exit 1
exec "$@"
