#!/bin/sh
# Runs Debian's Node, unpacked but never installed in the folder ROOT, with
# the arguments given, as if it were installed: its libraries from ROOT, and
# ROOT's usr/share/nodejs at /usr/share/nodejs, where that Node looks for the
# parts Debian packs apart (it aborts without them), in a mount namespace of
# its own. Where /usr/share/nodejs does not exist, a tmpfs on /usr/share
# makes room for it there (Node reads nothing else of /usr/share). A user
# who is not root gets the namespace inside a user namespace of their own.
# Node takes this process's place, so that a signal sent to it reaches Node.
# A POSIX shell, not bash, which would warn on standard error of a locale
# the caller names but the machine lacks.
#   debian_node.sh ROOT [ARGUMENT...]
root=$(cd "$1" && pwd) || exit 1
shift
libraries=$(dirname "$root"/usr/lib/*/libnode.so.*)
as_user=
[ "$(id -u)" -eq 0 ] || as_user=--map-root-user
exec unshare --mount $as_user sh -c '
  root=$1 libraries=$2
  shift 2
  if [ ! -d /usr/share/nodejs ]; then
    mount -t tmpfs none /usr/share && mkdir /usr/share/nodejs || exit 1
  fi
  mount --bind "$root/usr/share/nodejs" /usr/share/nodejs || exit 1
  LD_LIBRARY_PATH=$libraries exec "$root/usr/bin/node" "$@"' sh "$root" "$libraries" "$@"
