#!/usr/bin/env bash
# The window program started where there is no display: one line on
# standard error and status 1, not Qt's abort (status 134).
#
# usage: no_display_test.sh PROGRAM
set -uo pipefail
program=$1
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE \
  XDG_RUNTIME_DIR="$runtime" "$program" 2>&1 >/dev/null)
status=$?
want="dns-propagation: no display (set DISPLAY, or run it on a desktop)"
if ((status != 1)) || [[ $err != "$want" ]]; then
  echo "FAILED: status $status, standard error:"
  echo "$err"
  exit 1
fi
echo "ok: $want (status 1)"
