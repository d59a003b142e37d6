#!/usr/bin/env bash
# The installed-style program itself on a real X server inside the test
# world (run by run_in_world.sh): Xvfb on a display of its own, the user's keys
# through XTEST (x_drive.py), a screenshot with ImageMagick's import.
#
# usage: xvfb_run.sh PROGRAM OUT_DIR lookup   look up propagation.test, save
#                                             OUT_DIR/xvfb-split.png, close
#        xvfb_run.sh PROGRAM OUT_DIR close    close the window while the
#                                             lookup waits on a held port
# Exit status 77 (skipped) when Xvfb or import is missing.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly HERE DRIVE="$HERE/x_drive.py" TITLE="Quorvel DNS Propagation"
program=$1 out=$2 mode=$3

for tool in Xvfb import convert python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (Debian: xvfb, imagemagick)"; exit 77; }
done

fail() {
  echo "FAILED: $*" >&2
  [[ -f ${log:-} ]] && sed 's/^/  program: /' "$log" >&2
  exit 1
}

work=$(mktemp -d)
log=$work/program.log
xvfb_pid="" app_pid=""
# shellcheck disable=SC2317 # called by the EXIT trap
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=xvfb.sh
source "$HERE/xvfb.sh"
start_xvfb "$work" || fail "no X server"

export XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb
export LSAN_OPTIONS="suppressions=$HERE/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
"$program" >"$log" 2>&1 &
app_pid=$!

python3 "$DRIVE" wait "$TITLE"
sleep 0.5
python3 "$DRIVE" point "$TITLE"
# The window opens with no widget focused: Tab reaches the domain field.
python3 "$DRIVE" key Tab ctrl+a
python3 "$DRIVE" type propagation.test
python3 "$DRIVE" key Return

# Ends the program the way a window manager's close button does, and checks
# it is gone well inside `within` seconds with exit status 0.
close_and_check() {
  local within=$1 i status
  python3 "$DRIVE" close "$TITLE"
  for ((i = 0; i < within * 20; i++)); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$app_pid" 2>/dev/null && fail "still running ${within} s after the window closed"
  status=0
  wait "$app_pid" || status=$?
  app_pid=""
  ((status == 0)) || fail "exit status $status after the window closed"
  [[ ! -s $log ]] || fail "the program printed something"
  echo "ok: closed, exit status 0"
}

case $mode in
  lookup)
    # The world's servers answer at once; give the eleven queries and the
    # painting a moment.
    sleep 3
    # Taken and read in this run's own folder; only then does it replace
    # the build tree's copy, in one rename, so runs at once never mix.
    shot="$work/xvfb-split.png"
    import -window "$TITLE" "$shot"
    colours=$(convert "$shot" -format %c histogram:info:-)
    cp "$shot" "$out/.xvfb-split.png.$$"
    mv -f "$out/.xvfb-split.png.$$" "$out/xvfb-split.png"
    echo "screenshot: $out/xvfb-split.png"
    # The verdict box's outline (WARN) and the answers (CYAN) are drawn.
    grep -qi '#FFB020' <<<"$colours" || fail "no WARN outline in the screenshot"
    grep -qi '#3B93E8' <<<"$colours" || fail "no CYAN answer text in the screenshot"
    close_and_check 3
    ;;
  close)
    # The first resolver's port is held, so this lookup waits ASK_TIMEOUT
    # (4 s) for it; closing must not.
    sleep 0.5
    close_and_check 3
    ;;
  *) fail "unknown mode $mode" ;;
esac
