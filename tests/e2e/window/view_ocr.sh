#!/usr/bin/env bash
# Runs window_view_e2e inside the delegation world, its pictures into
# OUT_DIR: on a real X server (Xvfb, on a display it picks itself) when
# there is one, else on Qt's offscreen platform. Skipped (77) without
# tesseract, except under CI, where scripts/deps has installed it.
#
# usage: view_ocr.sh WINDOW_VIEW_E2E OUT_DIR
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if ! command -v tesseract >/dev/null; then
  echo "tesseract is not installed (Debian: tesseract-ocr)"
  [[ ${CI:-} == true ]] && exit 1
  exit 77
fi
program=$1 out=$2
mkdir -p "$out"

work=$(mktemp -d)
xvfb_pid=""
# shellcheck disable=SC2317 # called by the EXIT trap
cleanup() {
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

platform=offscreen
if command -v Xvfb >/dev/null; then
  # shellcheck source=xvfb.sh
  source "$HERE/xvfb.sh"
  start_xvfb "$work" || exit 1
  platform=xcb
fi
# A sanitizer build on a real X server: libdbus keeps a buffer of Qt's
# session-bus connection until exit.
export LSAN_OPTIONS="suppressions=$HERE/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# The window's settings in a folder of the test's own.
APPDATA=$work XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=$platform LC_ALL=C.UTF-8 \
  "$program" --shots "$out"
