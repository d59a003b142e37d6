#!/usr/bin/env bash
# Checks that the delegation world's driver leaves nothing behind: no
# namespace, no /etc/netns entry, no world directory, no process of the
# world (a fake server started by a verb included), whether the command
# passes, fails, or the driver is interrupted; that a world whose driver was
# killed outright is swept by the next run; and that a world without IPv6
# comes up and resolves too.
set -uo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly DRIVER="$HERE/run_in_delegation_world.sh" WORLD="$HERE/delegation_world.sh"

((EUID == 0)) || { echo "skipped: the delegation world needs root (running as uid $EUID)"; exit 77; }
for tool in ip knotd kdig nsd named unbound; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Runs in the world: notes its name and directory, then each process inside
# it as "pid name", then runs the rest of its arguments.
# shellcheck disable=SC2016 # expanded by the inner shell
noting=(bash -c '
  { echo "$E2E_WORLD $E2E_WORLD_DIR"
    for pid in $(ip netns pids "$E2E_WORLD"); do echo "$pid $(cat /proc/$pid/comm 2>/dev/null)"; done
  } >"$1.tmp" && mv "$1.tmp" "$1"
  shift
  "$@"' noting)

await_file() {
  local i
  for ((i = 0; i < 400; i++)); do
    [[ -s $1 ]] && return 0
    sleep 0.05
  done
  return 1
}

alive() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n $state && $state != Z ]]
}

# The servers a whole world runs, by program: seven knotd, two named, two
# NSD of three processes each, eleven unbound; the signed world one knotd
# and one unbound more.
readonly EXPECTED="knotd=7 named=2 nsd=6 unbound=11"

# Checks that the world noted in FILE is gone without a trace, and that it
# had the servers EXPECTED (or those given) while it ran.
expect_gone() {
  local case=$1 file=$2 expected=${3:-$EXPECTED} name dir pid comm seen before=$failures
  { read -r name dir; } <"$file" 2>/dev/null || { fail "$case: the command did not run"; return; }
  while read -r pid comm; do
    alive "$pid" && fail "$case: process $pid ($comm) is left"
  done < <(tail -n +2 "$file")
  seen=$(tail -n +2 "$file" | awk '{print $2}' | sed 's/:$//' | grep -xE 'knotd|named|nsd|python3|unbound' | sort |
    uniq -c | awk '{printf "%s%s=%s", sep, $2, $1; sep = " "}')
  [[ $seen == "$expected" ]] || fail "$case: expected $expected in the world, saw '$seen'"
  ip netns list | awk '{print $1}' | grep -qxF "$name" && fail "$case: namespace $name is left"
  [[ -e /etc/netns/$name ]] && fail "$case: /etc/netns/$name is left"
  [[ -e $dir ]] && fail "$case: $dir is left"
  ((failures > before)) || echo "ok: $case"
}

# The command's status comes back, and the world goes: the signed one,
# with a fake server that a verb started.
# shellcheck disable=SC2016 # expanded by the inner shell
"$DRIVER" --signed bash -c '"$E2E_WORLD_SCRIPT" fake "$E2E_WORLD" "$E2E_WORLD_DIR" ecs >/dev/null && "$@"' fake \
  "${noting[@]}" "$scratch/exit" sh -c 'exit 3'
status=$?
((status == 3)) || fail "exit status: expected 3, got $status"
expect_gone "signed world, fake started, command exits 3" "$scratch/exit" \
  "knotd=8 named=2 nsd=6 python3=1 unbound=12"

# Without IPv6: no IPv6 address inside, and a cache still resolves from the
# root over IPv4.
# shellcheck disable=SC2016 # expanded by the inner shell
"$DRIVER" --no-ipv6 "${noting[@]}" "$scratch/v4" sh -c \
  '[ -z "$(ip -6 addr show dev lo)" ] && [ "$(kdig @10.53.0.1 edge.cdn.test A +short)" = 203.0.113.10 ]'
status=$?
((status == 0)) || fail "world without IPv6: expected 0, got $status"
expect_gone "world without IPv6" "$scratch/v4"

# An interrupted driver still tears down, the running command included.
"$DRIVER" "${noting[@]}" "$scratch/term" sleep 300 &
driver=$!
if await_file "$scratch/term"; then
  kill -TERM "$driver"
  wait "$driver"
  status=$?
  ((status == 143)) || fail "terminated driver: expected 143, got $status"
  expect_gone "driver terminated mid-command" "$scratch/term"
else
  kill -KILL "$driver"
  fail "terminated driver: the command never started"
fi

# A driver killed outright cannot tear down; the next sweep does.
"$DRIVER" "${noting[@]}" "$scratch/kill" sleep 300 &
driver=$!
if await_file "$scratch/kill"; then
  kill -KILL "$driver"
  wait "$driver" 2>/dev/null
  "$WORLD" sweep
  expect_gone "driver killed, then swept" "$scratch/kill"
else
  kill -KILL "$driver"
  fail "killed driver: the command never started"
fi

((failures == 0))
