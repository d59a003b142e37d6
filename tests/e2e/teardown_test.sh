#!/usr/bin/env bash
# Checks that the driver leaves nothing behind: no namespace, no
# /etc/netns entry, no world directory, no process of the world, whether the
# command passes, fails, holds a port, or the driver is interrupted; and that
# a world whose driver was killed outright is swept by the next run.
set -uo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly DRIVER="$HERE/run_in_world.sh" WORLD="$HERE/world.sh"

((EUID == 0)) || { echo "skipped: the test world needs root (running as uid $EUID)"; exit 77; }
for tool in ip knotd knotc kdig unbound python3; do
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
  for ((i = 0; i < 200; i++)); do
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

# Checks that the world noted in FILE is gone without a trace, and that it
# had the processes EXPECTED (names, in any order) while it ran.
expect_gone() {
  local case=$1 file=$2 expected=$3 name dir pid comm seen=() before=$failures
  { read -r name dir; } <"$file" 2>/dev/null || { fail "$case: the command did not run"; return; }
  while read -r pid comm; do
    [[ $comm == knotd || $comm == unbound || $comm == python3 ]] && seen+=("$comm")
    alive "$pid" && fail "$case: process $pid ($comm) is left"
  done < <(tail -n +2 "$file")
  [[ $(printf '%s\n' "${seen[@]}" | sort | tr '\n' ' ') == "$expected" ]] ||
    fail "$case: expected processes '$expected' in the world, saw '${seen[*]}'"
  ip netns list | awk '{print $1}' | grep -qxF "$name" && fail "$case: namespace $name is left"
  [[ -e /etc/netns/$name ]] && fail "$case: /etc/netns/$name is left"
  [[ -e $dir ]] && fail "$case: $dir is left"
  ((failures > before)) || echo "ok: $case"
}

# The command's status comes back, and the world goes.
"$DRIVER" "${noting[@]}" "$scratch/exit" sh -c 'exit 3'
status=$?
((status == 3)) || fail "exit status: expected 3, got $status"
expect_gone "command that exits 3" "$scratch/exit" "knotd knotd knotd knotd knotd python3 unbound "

# The held port's process goes too.
"$DRIVER" --hold 8.26.56.26 "${noting[@]}" "$scratch/hold" true
status=$?
((status == 0)) || fail "held world: expected 0, got $status"
expect_gone "world with a held port" "$scratch/hold" "knotd knotd knotd knotd knotd python3 python3 unbound "

# An interrupted driver still tears down, the running command included.
"$DRIVER" "${noting[@]}" "$scratch/term" sleep 300 &
driver=$!
if await_file "$scratch/term"; then
  kill -TERM "$driver"
  wait "$driver"
  status=$?
  ((status == 143)) || fail "terminated driver: expected 143, got $status"
  expect_gone "driver terminated mid-command" "$scratch/term" "knotd knotd knotd knotd knotd python3 unbound "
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
  expect_gone "driver killed, then swept" "$scratch/kill" "knotd knotd knotd knotd knotd python3 unbound "
else
  kill -KILL "$driver"
  fail "killed driver: the command never started"
fi

((failures == 0))
