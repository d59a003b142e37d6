#!/usr/bin/env bash
# The window's Windows build under Wine in the test world: Xvfb and Wine's
# server both inside the namespace, the lookup typed through XTEST as a user
# would (../window/x_drive.py), and a screenshot of the answered window.
# usage (through run_in_world.sh): window_shot.sh DNS-PROPAGATION.exe OUT_DIR
# Writes OUT_DIR/windows-wine.png. Exit status 77 (skipped) without Wine, Xvfb
# or ImageMagick.
set -uo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly HERE WINDOW="$HERE/../window" TITLE="Quorvel DNS Propagation"
(($# == 2)) || { echo "usage: window_shot.sh DNS-PROPAGATION.exe OUT_DIR" >&2; exit 2; }
program=$1 out=$2
for tool in Xvfb import convert python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (Debian: xvfb, imagemagick)"; exit 77; }
done
fail() {
  echo "FAILED: $*" >&2
  [[ -f ${work:-}/program.log ]] && sed 's/^/  program: /' "$work/program.log" >&2
  exit 1
}

# shellcheck source=tests/e2e/wine/wine_world.sh
source "$HERE/wine_world.sh"
# shellcheck source=tests/e2e/window/xvfb.sh
source "$WINDOW/xvfb.sh"
work=$(mktemp -d)
xvfb_pid=""
# Wine's server first (wine_down), then the X server its programs drew on.
finish() {
  wine_down
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
start_xvfb "$work" || fail "no X server"
wine_up --display
# wine_up's own trap stops only Wine; this one stops both.
trap finish EXIT

wine "$program" >"$work/program.log" 2>&1 &
python3 "$WINDOW/x_drive.py" wait "$TITLE" || fail "no window titled $TITLE"
sleep 1
python3 "$WINDOW/x_drive.py" point "$TITLE"
python3 "$WINDOW/x_drive.py" key Tab ctrl+a
python3 "$WINDOW/x_drive.py" type propagation.test
python3 "$WINDOW/x_drive.py" key Return
# Eleven queries, then the painting, through Wine.
sleep 5
shot=$work/windows-wine.png
import -window root "$shot" || fail "no screenshot"
colours=$(convert "$shot" -format %c histogram:info:-)
cp "$shot" "$out/.windows-wine.png.$$" && mv -f "$out/.windows-wine.png.$$" "$out/windows-wine.png"
echo "screenshot: $out/windows-wine.png"
# The verdict box's outline (WARN) and the answers (CYAN) are drawn.
grep -qi '#FFB020' <<<"$colours" || fail "no WARN outline in the screenshot"
grep -qi '#3B93E8' <<<"$colours" || fail "no CYAN answer text in the screenshot"
python3 "$WINDOW/x_drive.py" close "$TITLE"
echo "ok: the window under Wine shows the split"
