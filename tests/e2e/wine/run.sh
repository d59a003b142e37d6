#!/usr/bin/env bash
# Runs one Windows program under Wine inside the test world and exits with
# its status. usage (through run_in_world.sh): run.sh PROGRAM.exe [ARG...]
set -uo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/e2e/wine/wine_world.sh
source "$HERE/wine_world.sh"
wine_up
wine "$@"
