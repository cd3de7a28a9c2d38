#!/bin/sh
# reprotest with the variations that this machine can give (the arguments
# are reprotest's): domain_host runs the second build in a user namespace of
# its own (unshare -r --uts), which a chroot and most containers refuse;
# fileordering on disorderfs, a FUSE file system; time under faketime, which
# needs a /dev/shm that the user can write. A variation that cannot run here
# is left out, and says why; the two builds are still compared.
set -eu
vary=""
case " $* " in
  *" --vary=-time "*) ;;
  *)
    if ! faketime "2000-01-01 00:00:00" true >/dev/null 2>&1; then
      echo "packages.reproducible: SKIPPED the time variation: faketime cannot run here (it needs faketime, and a /dev/shm this user can write)"
      vary="$vary --vary=-time"
    fi
    ;;
esac
if ! unshare -r --uts true 2>/dev/null; then
  echo "packages.reproducible: SKIPPED the domain_host variation: the kernel gives no user namespace here (unshare -r --uts fails)"
  vary="$vary --vary=-domain_host"
fi
if ! command -v disorderfs >/dev/null; then
  echo "packages.reproducible: SKIPPED the fileordering variation: needs disorderfs (Debian: apt-get install disorderfs)"
  vary="$vary --vary=-fileordering"
else
  probe=$(mktemp -d)
  mkdir "$probe/from" "$probe/to"
  if disorderfs --quiet "$probe/from" "$probe/to" >/dev/null 2>&1; then
    fusermount -u "$probe/to" 2>/dev/null || umount "$probe/to"
  else
    echo "packages.reproducible: SKIPPED the fileordering variation: disorderfs cannot mount here (no FUSE device this user can open, or no /etc/mtab)"
    vary="$vary --vary=-fileordering"
  fi
  rmdir "$probe/from" "$probe/to" "$probe"
fi
exec reprotest $vary "$@"
