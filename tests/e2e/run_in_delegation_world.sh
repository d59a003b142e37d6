#!/usr/bin/env bash
# Runs one command inside a fresh delegation world (see delegation_world.sh)
# and always tears the world down afterwards, whether the command passed,
# failed or the driver was interrupted. Exits with the command's exit status,
# or 77 (CTest's SKIP_RETURN_CODE) with the reason when this machine cannot
# build a world.
#
# usage: run_in_delegation_world.sh [--no-ipv6] [--signed] [--] COMMAND [ARG...]
#
# The command sees the namespace's resolv.conf and these variables:
#   E2E_WORLD, E2E_WORLD_DIR  the world's name and directory
#   E2E_WORLD_SCRIPT          delegation_world.sh, e.g. for
#                             "$E2E_WORLD_SCRIPT" move "$E2E_WORLD" "$E2E_WORLD_DIR" moved.test new
#   E2E_ROOT_HINTS            the world's own root hints file
#   E2E_TRUST_ANCHOR          in the signed world, the root's KSK as a DNSKEY
#                             record (a DS record is beside it, root.ds)
set -uo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly HERE WORLD="$HERE/delegation_world.sh"

skip() {
  echo "skipped: $*"
  exit 77
}

up_options=()
while (($# > 0)); do
  case $1 in
    --no-ipv6 | --signed) up_options+=("$1") && shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
(($# > 0)) || { echo "usage: run_in_delegation_world.sh [--no-ipv6] [--signed] [--] COMMAND [ARG...]" >&2; exit 2; }

((EUID == 0)) || skip "the delegation world needs root for its network namespace (running as uid $EUID)"
for tool in ip ss knotd knotc keymgr kdig nsd nsd-control named rndc tsig-keygen unbound unbound-control sysctl; do
  command -v "$tool" >/dev/null ||
    skip "$tool is not installed (Debian: iproute2, knot, knot-dnsutils, nsd, bind9, bind9-utils, unbound, procps)"
done

"$WORLD" sweep

name=qdw-$$
dir=$(mktemp -u "/tmp/$name.XXXXXX")
# shellcheck disable=SC2317 # called by the EXIT trap
teardown() {
  "$WORLD" down "$name" "$dir"
}
trap teardown EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

"$WORLD" up "$name" "$dir" "${up_options[@]}"
status=$?
if ((status == 77)); then
  skip "this machine cannot create a network namespace"
elif ((status != 0)); then
  echo "run_in_delegation_world.sh: the world did not come up" >&2
  exit 1
fi

export E2E_WORLD=$name E2E_WORLD_DIR=$dir E2E_WORLD_SCRIPT=$WORLD E2E_ROOT_HINTS=$dir/root.hints \
  E2E_TRUST_ANCHOR=$dir/root.key
# In the background, so that a signal reaches the traps at once; down stops
# the command with everything else still inside the namespace.
ip netns exec "$name" "$@" &
wait $!
exit $?
