#!/usr/bin/env bash
# Pictures of the window's lookups in the test world on a real X server, for
# comparing two builds pixel by pixel (run by run_in_world.sh):
#
#   run_in_world.sh tests/e2e/window/xvfb_shots.sh BUILD OUT_DIR
#   compare -metric AE before/window-split.png after/window-split.png diff.png
#
# BUILD is a build tree with window_e2e and dns-propagation. The lookups of
# window_e2e (split, TXT, no answer, new name, hostile TXT) run on the xcb
# platform and save what the window draws; then the program itself looks up
# propagation.test and the X server's own picture of its window is taken
# with ImageMagick's import (xvfb-split.png). Exit status 77 (skipped) when
# Xvfb or import is missing.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$1 out=$2

for tool in Xvfb import; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (Debian: xvfb, imagemagick)"; exit 77; }
done
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d)
xvfb_pid=""
# shellcheck disable=SC2317 # called by the EXIT trap
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=xvfb.sh
source "$HERE/xvfb.sh"
start_xvfb "$work" || exit 1

XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 \
  "$build/tests/e2e/window/window_e2e" --gtest_filter='WindowE2e.*' --shots "$out"
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""

"$HERE/xvfb_run.sh" "$build/tools/dns_propagation/window/dns-propagation" "$out" lookup
ls "$out"/*.png
