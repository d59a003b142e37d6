#!/usr/bin/env bash
# Runs one command inside a fresh test world (see world.sh) and always tears
# the world down afterwards, whether the command passed, failed or the driver
# was interrupted. Exits with the command's exit status, or 77 (CTest's
# SKIP_RETURN_CODE) with the reason when this machine cannot build a world.
#
# usage: run_in_world.sh [--hold ADDRESS] [--no-ipv6] [--] COMMAND [ARG...]
#
# The command sees the namespace's resolv.conf and these variables:
#   E2E_WORLD, E2E_WORLD_DIR  the world's name and directory
#   E2E_WORLD_SCRIPT          world.sh, e.g. for
#                             "$E2E_WORLD_SCRIPT" converge "$E2E_WORLD" "$E2E_WORLD_DIR"
#   E2E_HELD                  the held address, or empty
set -uo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly HERE WORLD="$HERE/world.sh"

skip() {
  echo "skipped: $*"
  exit 77
}

up_options=()
held=""
while (($# > 0)); do
  case $1 in
    --hold)
      (($# >= 2)) || { echo "run_in_world.sh: --hold needs an address" >&2; exit 2; }
      up_options+=(--hold "$2") held=$2
      shift 2
      ;;
    --no-ipv6) up_options+=(--no-ipv6) && shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
(($# > 0)) || { echo "usage: run_in_world.sh [--hold ADDRESS] [--no-ipv6] [--] COMMAND [ARG...]" >&2; exit 2; }

((EUID == 0)) || skip "the test world needs root for its network namespace (running as uid $EUID)"
needed=(ip knotd knotc kdig unbound python3 sysctl)
for tool in "${needed[@]}"; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (Debian: iproute2, knot, knot-dnsutils, unbound, python3, procps)"
done

"$WORLD" sweep

name=qe2e-$$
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
  echo "run_in_world.sh: the world did not come up" >&2
  exit 1
fi

export E2E_WORLD=$name E2E_WORLD_DIR=$dir E2E_WORLD_SCRIPT=$WORLD E2E_HELD=$held
# In the background, so that a signal reaches the traps at once; down stops
# the command with everything else still inside the namespace.
ip netns exec "$name" "$@" &
wait $!
exit $?
