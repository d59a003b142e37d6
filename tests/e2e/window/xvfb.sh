# Sourced by the Xvfb tests. Starts Xvfb on a display that the server picks
# and locks itself (-displayfd), so two test runs at once can never take the
# same display: a scan for a free one, then a start, could. Sets xvfb_pid
# and exports DISPLAY once the server accepts connections.
#
# usage: start_xvfb WORK_DIR
start_xvfb() {
  local work=$1 i
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for ((i = 0; i < 200; i++)); do
    [[ -s $work/display ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [[ ! -s $work/display ]]; then
    echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2
    return 1
  fi
  DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
  export DISPLAY
}
