#!/bin/sh
# with_small_fs.sh SIZE COMMAND...: runs COMMAND in a mount namespace of its
# own with a tmpfs of SIZE mounted at ./small-fs, which QUOR_SMALL_FS names,
# so a test can fill a file system without touching the machine's. The mount
# goes with the namespace when COMMAND ends. Outside root it becomes root of
# a user namespace first.
set -eu
user=
[ "$(id -u)" -eq 0 ] || user=--map-root-user
size=$1
shift
mkdir -p small-fs
QUOR_SMALL_FS=$(pwd)/small-fs
export QUOR_SMALL_FS
exec unshare $user --mount --propagation private -- \
  sh -c 'mount -t tmpfs -o size="$0" tmpfs "$QUOR_SMALL_FS" && exec "$@"' "$size" "$@"
