#!/usr/bin/env bash
# Checks that a fresh, minimal Debian 12 passes what the README and CI promise: makes a minbase
# root with mmdebstrap (installed when missing) from this machine's apt sources, puts a clean
# clone of the committed tree in it (with ../shared beside it, read-only, when there is one) and
# runs ./scripts/run-example.sh, ./scripts/run-tests.sh and .ci/run in it as root. Prints each
# stage's result and seconds; each stage's output goes to build-fresh/<stage>.log (or under
# $HL7XML_FRESH_LOG_DIR). Needs root. --keep leaves the root in place, else it is removed.
set -euo pipefail
cd "$(dirname "$0")/.."

[ "$(id -u)" -eq 0 ] || { echo "check-fresh.sh: run it as root (mmdebstrap, chroot, mount)" >&2; exit 2; }
# In a mount namespace of its own, so that no mount made here reaches the machine's tree.
[ -n "${HL7XML_FRESH_NAMESPACE:-}" ] ||
  exec env HL7XML_FRESH_NAMESPACE=1 unshare --mount --propagation private "$PWD/scripts/check-fresh.sh" "$@"

keep=false
[ "${1:-}" != "--keep" ] || keep=true
. scripts/apt-sources.sh
if ! command -v mmdebstrap >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap
fi

repo="$PWD"
logs="$(realpath -m "${HL7XML_FRESH_LOG_DIR:-build-fresh}")"
rm -rf "$logs" && mkdir -p "$logs"
work="$(mktemp -d /var/tmp/hl7xml-fresh.XXXXXX)"
chmod 755 "$work"  # apt downloads as _apt
root="$work/root"

mounts_in_root() { awk -v root="$root/" 'index($2, root) == 1 { print $2 }' /proc/mounts; }

cleanup() {
  local pid mount
  # Whatever a stage left running in the root (a server, wine's) ends before the unmounting.
  for pid in /proc/[0-9]*; do
    [ "$(readlink "$pid/root" 2>/dev/null)" != "$root" ] || kill -KILL "${pid#/proc/}" 2>/dev/null || true
  done
  # The deepest first.
  for mount in $(mounts_in_root | sort -r); do umount "$mount" || umount -l "$mount"; done
  if [ -n "$(mounts_in_root)" ]; then
    echo "still mounted in $root, left in place:" && mounts_in_root
  elif $keep; then
    echo "the root is kept in $root"
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT
trap "exit 130" INT TERM  # the cleanup runs on these too

mount_in_root() {  # TARGET MOUNT-ARGUMENTS...
  mkdir -p "$root/$1"
  mount "${@:2}" "$root/$1"
}

failed=()
# stage NAME COMMAND...: runs the command with its output in NAME.log, then prints the result.
# In the background, where set -e holds inside functions too.
stage() {
  local name=$1 start=$SECONDS result=pass
  shift
  echo "== $name (log: $logs/$name.log)"
  "$@" >"$logs/$name.log" 2>&1 &
  wait $! || result=fail
  printf '%-14s %s  %4d s\n' "$name" "$result" $((SECONDS - start)) | tee -a "$logs/summary"
  [ "$result" = pass ] || { failed+=("$name"); tail -n 30 "$logs/$name.log"; return 1; }
}

bootstrap() {
  local sources
  mapfile -t sources < <(apt_source_files)
  mmdebstrap --mode=root --variant=minbase bookworm "$root" "${sources[@]}"
  mkdir -p "$root/build"
  git clone --quiet --no-checkout "$repo" "$root/build/hl7xml"
  git -C "$root/build/hl7xml" checkout --quiet --detach "$(git -C "$repo" rev-parse HEAD)"
  if [ -d "$repo/../shared" ]; then
    mount_in_root build/shared --bind "$repo/../shared"
    mount -o remount,bind,ro "$root/build/shared"
  fi
  mount_in_root proc -t proc proc
  mount_in_root sys -t sysfs sysfs
  mount_in_root dev --bind /dev
  mount_in_root dev/pts --bind /dev/pts
  mount_in_root dev/shm -t tmpfs -o mode=1777 tmpfs
}

# in_root COMMAND: runs the command in the clone, as root, with a login's bare environment.
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd /build/hl7xml && $1"
}

[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  echo "note: uncommitted changes are not checked, only the commit $(git rev-parse --short HEAD)"
stage bootstrap bootstrap || exit 1
stage run-example in_root ./scripts/run-example.sh || true
stage run-tests in_root ./scripts/run-tests.sh || true
stage ci in_root .ci/run || true
echo "== summary"
cat "$logs/summary"
((${#failed[@]} == 0))
