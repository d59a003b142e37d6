# Sourced by the scripts that run a Windows program inside the test world
# (run_in_world.sh runs them inside the namespace). wine_up makes a Wine
# prefix of its own in the temporary folder and starts Wine's server for it
# here, inside the namespace: Wine's server opens the sockets its programs
# ask for, so a server started outside would open them outside. An EXIT trap
# stops that server by its pid and removes the prefix; whatever else is left
# in the namespace, world.sh's teardown stops.
#
# `wine_up --display` keeps DISPLAY, for a program with a window: Wine picks
# its graphics driver when its desktop starts, at wineboot, so the X server
# must be up first. Otherwise Wine gets no display at all.
#
# Exit status 77 (skipped) without Wine.
#
# `wine` here runs with the kernel's address-space randomisation off, for the
# reason scripts/wine-run gives: Debian's Wine has no preloader, and a
# randomised layout now and then takes the address of Windows' shared user
# data page before Wine can map it.
wine() { setarch "$(uname -m)" -R wine "$@"; }

wine_up() {
  [[ -n ${E2E_WORLD:-} ]] || {
    echo "run this through tests/e2e/run_in_world.sh" >&2
    exit 2
  }
  command -v wine >/dev/null && command -v wineserver >/dev/null || {
    echo "skipped: wine is not installed (scripts/windows-deps installs it)"
    exit 77
  }
  WINE_WORLD_PREFIX=$(mktemp -d "${TMPDIR:-/tmp}/$E2E_WORLD-wine.XXXXXX")
  export WINEPREFIX=$WINE_WORLD_PREFIX WINEDEBUG=${WINE_WORLD_DEBUG:--all} WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  [[ ${1:-} == --display ]] || unset DISPLAY
  unset WAYLAND_DISPLAY
  wineserver --foreground --persistent </dev/null >/dev/null 2>&1 &
  WINE_WORLD_SERVER=$!
  trap wine_down EXIT
  # The server makes its socket a moment after it starts; wineboot would
  # otherwise start a second one, outside this script's reach.
  # Its socket is named after the prefix's device and inode numbers.
  local device inode socket i
  read -r device inode < <(stat -c '%d %i' "$WINE_WORLD_PREFIX")
  socket=$(printf '/tmp/.wine-%d/server-%x-%x/socket' "$(id -u)" "$device" "$inode")
  for ((i = 0; i < 200; i++)); do
    [[ -S $socket ]] && break
    sleep 0.05
  done
  setarch "$(uname -m)" -R wineboot --init </dev/null >/dev/null 2>&1
}

wine_down() {
  if [[ -n ${WINE_WORLD_SERVER:-} ]]; then
    kill -TERM "$WINE_WORLD_SERVER" 2>/dev/null
    wait "$WINE_WORLD_SERVER" 2>/dev/null
  fi
  [[ -n ${WINE_WORLD_PREFIX:-} ]] && rm -rf "$WINE_WORLD_PREFIX"
  return 0
}
