#!/usr/bin/env bash
# Runs window_view_e2e inside the delegation world on the offscreen platform,
# its pictures into OUT_DIR; skipped (77) without tesseract.
#
# usage: view_ocr.sh WINDOW_VIEW_E2E OUT_DIR
set -euo pipefail
command -v tesseract >/dev/null || { echo "skipped: tesseract is not installed (Debian: tesseract-ocr)"; exit 77; }
program=$1 out=$2
mkdir -p "$out"
store=$(mktemp -d)
trap 'rm -rf "$store"' EXIT
# The window's settings in a folder of the test's own.
APPDATA=$store QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} LC_ALL=C.UTF-8 XDG_RUNTIME_DIR=$store \
  "$program" --shots "$out"
