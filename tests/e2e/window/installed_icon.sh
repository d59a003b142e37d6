#!/usr/bin/env bash
# Installs the window program into a fresh prefix, moves that prefix
# somewhere else, and checks on a real X server that the program still finds
# its shipped icon: the window carries _NET_WM_ICON. Then takes the icon file
# away and checks that the window opens anyway, with no icon and no message.
# Nothing here looks anything up, so it needs no test world.
#
# usage: installed_icon.sh BUILD_DIR
# Exit status 77 (skipped) when Xvfb or xprop is missing.
set -euo pipefail
build=$1
readonly TITLE="Quorvel DNS Propagation"

for tool in Xvfb xprop; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (Debian: xvfb, x11-utils)"; exit 77; }
done

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

work=$(mktemp -d)
xvfb_pid="" app_pid=""
# shellcheck disable=SC2317 # called by the EXIT trap
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$work/prefix" --component dns-propagation >/dev/null
for file in bin/dns-propagation share/quorvel-dns-propagation/icon.ico \
  share/applications/quorvel-dns-propagation.desktop \
  share/icons/hicolor/256x256/apps/quorvel-dns-propagation.png; do
  [[ -f $work/prefix/$file ]] || fail "not installed: $file"
done
grep -qx 'Exec=dns-propagation' "$work/prefix/share/applications/quorvel-dns-propagation.desktop" ||
  fail "the desktop entry does not start dns-propagation"
# Relocated: the program must go by its own place, not the install prefix.
mv "$work/prefix" "$work/moved"

# shellcheck source=xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
start_xvfb "$work" || fail "no X server"
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
export LSAN_OPTIONS="suppressions=$(dirname "${BASH_SOURCE[0]}")/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# Prints the window's _NET_WM_ICON property once the window is up.
icon_of_window() {
  local i
  "$work/moved/bin/dns-propagation" >"$work/log" 2>&1 &
  app_pid=$!
  for ((i = 0; i < 100; i++)); do
    xprop -name "$TITLE" WM_NAME >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 0.3
  xprop -name "$TITLE" _NET_WM_ICON 2>&1 | head -1
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}

icon=$(icon_of_window)
[[ $icon == *"Icon ("* ]] || fail "the installed window has no icon: $icon"
echo "ok: the relocated program shows its icon"

rm "$work/moved/share/quorvel-dns-propagation/icon.ico"
icon=$(icon_of_window)
[[ $icon == *"not found"* ]] || fail "an icon without icon.ico: $icon"
[[ ! -s $work/log ]] || fail "a missing icon was reported: $(cat "$work/log")"
echo "ok: without icon.ico the window opens with no icon and no message"
