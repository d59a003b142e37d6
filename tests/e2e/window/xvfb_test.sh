#!/usr/bin/env bash
# Starts several X servers at the same moment through start_xvfb, as test
# runs side by side would, and checks that each got a display of its own
# that answers. Exit status 77 (skipped) without Xvfb or xdpyinfo.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for tool in Xvfb xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (Debian: xvfb, x11-utils)"; exit 77; }
done
# shellcheck source=xvfb.sh
source "$HERE/xvfb.sh"

work=$(mktemp -d)
pids=()
# shellcheck disable=SC2317 # called by the EXIT trap
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

readonly SERVERS=4
for ((i = 0; i < SERVERS; i++)); do
  mkdir "$work/$i"
  # Each in a subshell of its own, all at once; each holds its server until
  # told to stop, and reports the display it got.
  (
    start_xvfb "$work/$i"
    echo "$DISPLAY" >"$work/$i/got"
    xdpyinfo >/dev/null 2>&1 && touch "$work/$i/answers"
    while [[ ! -e $work/stop ]]; do sleep 0.05; done
    kill "$xvfb_pid"
  ) &
  pids+=($!)
done
for ((i = 0; i < SERVERS; i++)); do
  for ((t = 0; t < 200; t++)); do
    [[ -s $work/$i/got ]] && break
    sleep 0.05
  done
done
touch "$work/stop"
wait "${pids[@]}" || true
pids=()

displays=$(cat "$work"/*/got | sort)
distinct=$(uniq <<<"$displays" | wc -l)
answering=$(find "$work" -name answers | wc -l)
echo "displays: $(tr '\n' ' ' <<<"$displays")"
((distinct == SERVERS)) || { echo "FAILED: $SERVERS servers started at once shared displays" >&2; exit 1; }
((answering == SERVERS)) || { echo "FAILED: only $answering of $SERVERS displays answered" >&2; exit 1; }
echo "ok: $SERVERS servers started at once, each on a display of its own"
