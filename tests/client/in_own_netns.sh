#!/bin/sh
# Runs a command in a network namespace of its own with only loopback up, so
# a test can take fixed ports without meeting anything else on the machine.
# Outside root it becomes root of a user namespace first.
user=
[ "$(id -u)" -eq 0 ] || user=--map-root-user
exec unshare $user --net -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
