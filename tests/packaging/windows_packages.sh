#!/usr/bin/env bash
# The Windows packages as a user gets them, in a Wine prefix made for this
# test and removed after it:
#   - each ZIP holds its program, stripped, with LICENSE.txt and README.txt,
#     and the program runs from the unpacked folder;
#   - the installer installs silently for the user alone (no elevation), with
#     /ADDTOPATH, into %LOCALAPPDATA%\Programs; both programs run from there
#     (dnsprop by name, through the user's PATH; the window, when it is
#     built, under Xvfb when that is installed) and the Start-menu entry is
#     there;
#   - the uninstaller takes away every file, the entry, the PATH entry and
#     the registry key, and leaves the prefix as it found it.
#
# usage: windows_packages.sh BUILD_DIR   (after `cpack --preset mingw`)
# Prints one line per check and "N passed, N failed"; exit status 1 when a
# check failed.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../scripts/wine-run
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
window=0
grep -q '^QUORVEL_BUILD_UI:BOOL=ON' "$build/CMakeCache.txt" && window=1
strip_tool=x86_64-w64-mingw32-objdump

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-packages.XXXXXX")
export WINEPREFIX=$work/prefix
# As scripts/wine-run has it, for the window's run too: no Mono or Gecko, and
# no desktop entries in this user's menus for the shortcut the installer makes.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
xvfb_pid=""
# shellcheck disable=SC2317 # called by the EXIT trap
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

passed=0 failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
    passed=$((passed + 1))
  else
    echo "FAILED: $what"
    failed=$((failed + 1))
  fi
}
wine_quiet() { "$wine_run" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
stripped() { ! "$strip_tool" -h "$1" | grep -q '\.debug_'; }
listing() { unzip -Z1 "$1" | sort | tr '\n' ' '; }
# Every file of the prefix's C: drive and every line of its user registry
# that names the product or the PATH, for comparing before and after.
traces() {
  (cd "$WINEPREFIX/drive_c" && find . | sort)
  grep -i -e quorvel -e '^"Path"=' "$WINEPREFIX/user.reg" || true
}

# ---- The ZIP files
zip=$build/quorvel-dnsprop-$version-win64.zip
check "the dnsprop ZIP holds dnsprop.exe, LICENSE.txt and README.txt" \
  test "$(listing "$zip")" = "LICENSE.txt README.txt dnsprop.exe "
mkdir "$work/zip"
unzip -q "$zip" -d "$work/zip/dnsprop"
check "dnsprop.exe in the ZIP is stripped" stripped "$work/zip/dnsprop/dnsprop.exe"
check "README.txt has Windows line breaks" grep -q $'\r$' "$work/zip/dnsprop/README.txt"
check "LICENSE.txt is the MIT licence" grep -q "^MIT License" "$work/zip/dnsprop/LICENSE.txt"
"$wine_run" --prepare
check "dnsprop runs from the unpacked ZIP" \
  test "$(wine_quiet "$work/zip/dnsprop/dnsprop.exe" --version | head -n 1)" = "dnsprop $version"
if ((window)); then
  zip=$build/quorvel-dns-propagation-$version-win64.zip
  check "the window's ZIP holds its program, icon, licence and README" \
    test "$(listing "$zip")" = "LICENSE.txt README.txt dns-propagation.exe icon.ico "
  unzip -q "$zip" -d "$work/zip/window"
  check "dns-propagation.exe in the ZIP is stripped" stripped "$work/zip/window/dns-propagation.exe"
fi

# ---- The installer
traces >"$work/before"
setup=$build/quorvel-dns-propagation-$version-setup.exe
check "the installer installs silently without elevation" "$wine_run" "$setup" /S /ADDTOPATH
wineserver -w
programs="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Programs/Quorvel DNS Propagation"
shortcut="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Quorvel DNS Propagation.lnk"
want="LICENSE.txt README.txt Uninstall.exe dnsprop.exe "
((window)) && want="LICENSE.txt README.txt Uninstall.exe dns-propagation.exe dnsprop.exe icon.ico "
check "the programs are in %LOCALAPPDATA%\\Programs" \
  test "$(cd "$programs" && ls | sort | tr '\n' ' ')" = "$want"
check "dnsprop runs by name through the user's PATH" \
  test "$(wine_quiet cmd /c "dnsprop --version" | head -n 1)" = "dnsprop $version"
check "the uninstaller is registered for the user" \
  grep -q 'Uninstall\\\\QuorvelDnsPropagation' "$WINEPREFIX/user.reg"
if ((window)); then
  check "the window has its Start-menu entry" test -f "$shortcut"
  if command -v Xvfb >/dev/null; then
    Xvfb :97 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    sleep 1
    DISPLAY=:97 WINEDEBUG=-all wine "$programs/dns-propagation.exe" </dev/null >/dev/null 2>&1 &
    window_pid=$!
    sleep 8
    check "the window runs from the install folder" kill -0 "$window_pid"
    wineserver -k >/dev/null 2>&1 || true
    wait "$window_pid" 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
    "$wine_run" --prepare
  else
    echo "skipped: the window's run (Xvfb is not installed)"
  fi
fi

# The uninstaller copies itself to %TEMP%\~nsuN.tmp and runs from there, so
# that it can delete itself; Windows removes that copy at the next restart
# (MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT), Wine never. It is the one
# trace allowed.
check "the uninstaller runs silently" "$wine_run" "$programs/Uninstall.exe" /S
wineserver -w
traces | grep -v -e '/Temp/~nsu[0-9]*\.tmp' >"$work/after"
check "uninstalling leaves the prefix as it was" diff "$work/before" "$work/after"

echo "windows packages: $passed passed, $failed failed"
((failed == 0))
