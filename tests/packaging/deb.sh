#!/usr/bin/env bash
# The Debian packages as a user gets them, in steps that CTest runs as one
# fixture. DIR holds the packages (DIR/*.deb) and the scratch root (DIR/root)
# that dpkg installs them into. The root's dpkg database starts as a copy of
# this machine's, so dpkg checks every Depends line against what is really
# installed here, while every file lands in the scratch root only.
#
# usage: deb.sh build BUILD_DIR DIR  make the packages with cpack, check their
#                                    fields and install them into DIR/root
#        deb.sh lintian DIR          Debian's checker, lintian --pedantic, finds
#                                    no error and no warning in either package
#        deb.sh dnsprop DIR          the installed dnsprop, its manual page and
#                                    what each shell finds of its completion
#        deb.sh window DIR           the installed window under Xvfb, its
#                                    desktop entry, icons and AppStream data
#        deb.sh lookup DIR           the installed dnsprop inside the test
#                                    world (run by run_in_world.sh)
#        deb.sh remove DIR           dpkg --purge leaves nothing behind
# Exit status 77 (skipped) when a tool that the step needs is missing.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly HERE TITLE="Quorvel DNS Propagation"
readonly CLI=quorvel-dnsprop WINDOW=quorvel-dns-propagation

skip() {
  echo "skipped: $*"
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (Debian: ${package_of[$tool]:-$tool})"
  done
}
declare -A package_of=([cpack]=cmake [dpkg-shlibdeps]=dpkg-dev [Xvfb]=xvfb [xprop]=x11-utils
  [appstreamcli]=appstream [man]=man-db [lintian]=lintian)

# The one package file of NAME in DIR.
deb_of() {
  local files=("$dir"/"$1"_*.deb)
  [[ ${#files[@]} -eq 1 && -f ${files[0]} ]] || fail "not exactly one package $1 in $dir: ${files[*]}"
  echo "${files[0]}"
}
installed() {
  [[ -x $dir/root/usr/bin/dnsprop ]] || skip "the packages are not installed in $dir/root (package.deb.build did not run)"
}

step_build() {
  local tree=$1 log
  need cpack dpkg-deb dpkg-shlibdeps file
  rm -rf "$dir"
  mkdir -p "$dir/root/var/lib/dpkg/info" "$dir/root/var/lib/dpkg/updates"
  log=$dir/cpack.log
  cpack --config "$tree/CPackConfig.cmake" -B "$dir" >"$log" 2>&1 || fail "cpack: $(cat "$log")"
  local cli window="" depends
  cli=$(deb_of $CLI)
  depends=$(dpkg-deb -f "$cli" Depends)
  echo "$CLI: Depends: $depends"
  [[ $depends == *libidn12* && $depends == *libicu* && $depends == *libnettle8* && $depends == *libcurl4* &&
    $depends == *libstdc++6* ]] ||
    fail "$CLI does not depend on the libraries dnsprop links: $depends"
  [[ $depends != *qt6* && $depends != *fonts* ]] || fail "$CLI pulls in the window's dependencies: $depends"
  if [[ -e $tree/tools/dns_propagation/window/dns-propagation ]]; then
    window=$(deb_of $WINDOW)
    depends=$(dpkg-deb -f "$window" Depends)
    echo "$WINDOW: Depends: $depends"
    for want in libqt6widgets6 libqt6gui6 libqt6core6 libicu libidn12 fonts-open-sans fonts-dejavu-core; do
      [[ $depends == *"$want"* ]] || fail "$WINDOW does not depend on $want: $depends"
    done
  fi
  for deb in "$cli" $window; do
    [[ -n $(dpkg-deb -f "$deb" Description) ]] || fail "$deb has no description"
  done
  # Debian ships ICU and libidn as shared libraries, and the programs use
  # those rather than copies of their own (lintian: embedded-library).
  if command -v lintian >/dev/null; then
    local embedded
    # shellcheck disable=SC2086 # no window package in a tree without the window
    embedded=$(lintian --tags embedded-library "$cli" $window 2>/dev/null || true)
    [[ -z $embedded ]] || fail "a package carries its own copy of a library: $embedded"
  else
    echo "note: lintian is not installed (Debian: lintian); embedded libraries not checked"
  fi
  cp /var/lib/dpkg/status "$dir/root/var/lib/dpkg/status"
  log=$dir/dpkg.log
  # shellcheck disable=SC2086 # no window package in a tree without the window
  dpkg --root="$dir/root" --log=/dev/null --force-not-root -i "$cli" $window >"$log" 2>&1 ||
    fail "dpkg -i into the scratch root: $(grep -v 'files list file for package' "$log")"
  echo "ok: built and installed $(cd "$dir" && echo ./*.deb)"
}

# Every tag lintian has, info and pedantic ones included, is shown; an error
# or a warning fails the step. A tree built without optimisation (dev, asan,
# tsan) cannot fortify its functions, which lintian reports as information.
step_lintian() {
  installed
  need lintian
  local debs=("$dir"/*.deb) report
  # lintian warns that it runs as root, which the tests may.
  report=$(lintian --pedantic --info --display-experimental "${debs[@]}" 2>&1 |
    grep -v '^running with root privileges' || true)
  [[ -z $report ]] || echo "$report"
  ! grep -qE '^[EW]: ' <<<"$report" || fail "lintian finds errors or warnings in $(cd "$dir" && echo ./*.deb)"
  echo "ok: lintian --pedantic finds no error and no warning in $(cd "$dir" && echo ./*.deb)"
}

version_of() {
  dpkg --root="$dir/root" -s "$1" | sed -n 's/^Version: \(.*\)-[^-]*$/\1/p'
}

step_dnsprop() {
  installed
  local root=$dir/root version out
  version=$(version_of $CLI)
  out=$("$root/usr/bin/dnsprop" --version) || fail "the installed dnsprop --version failed"
  # The first line is the version; the next names RIPE Atlas's HTTP client.
  [[ ${out%%$'\n'*} == "dnsprop $version" ]] || fail "the installed dnsprop says '$out', the package is $version"
  "$root/usr/bin/dnsprop" --help | grep -q '^usage: dnsprop' || fail "the installed dnsprop --help"
  ! ldd "$root/usr/bin/dnsprop" | grep -qi qt || fail "the installed dnsprop links Qt"
  echo "ok: the installed dnsprop runs ($out)"

  need man
  local page
  page=$(MANPATH=$root/usr/share/man man -w dnsprop) || fail "man does not find dnsprop in the scratch root"
  [[ $page == "$root/usr/share/man/man1/dnsprop.1.gz" ]] || fail "man found dnsprop at $page"
  MANPATH=$root/usr/share/man MANWIDTH=80 LC_ALL=C.UTF-8 man dnsprop | grep -q "dnsprop $version" ||
    fail "the installed manual page does not carry the version $version"
  echo "ok: man dnsprop opens $page"

  local home=$dir/home
  rm -rf "$home"
  mkdir -p "$home"
  # Each shell as it starts for a user, with the scratch root's data
  # directory where it looks for completions of packages.
  if [[ -r /usr/share/bash-completion/bash_completion ]]; then
    out=$(HOME=$home XDG_DATA_DIRS=$root/usr/share bash --norc --noprofile -c '
      source /usr/share/bash-completion/bash_completion
      __load_completion dnsprop || exit 1
      shopt -s extdebug
      complete -p dnsprop
      declare -F _dnsprop') || fail "bash-completion does not load the installed completion"
    [[ $out == *"complete -F _dnsprop dnsprop"*"$root/usr/share/bash-completion/completions/dnsprop" ]] ||
      fail "bash-completion loaded something else: $out"
    echo "ok: bash-completion loads $root/usr/share/bash-completion/completions/dnsprop"
  else
    echo "not checked: bash's loader (Debian: bash-completion)"
  fi
  if command -v zsh >/dev/null; then
    out=$(HOME=$home zsh -f -c "fpath=($root/usr/share/zsh/vendor-completions \$fpath)
      autoload -Uz compinit && compinit -u -D
      print -r -- \$_comps[dnsprop]") || fail "zsh's compinit failed"
    [[ $out == _dnsprop ]] || fail "zsh's compinit does not take dnsprop's completion from vendor-completions: $out"
    echo "ok: zsh's compinit completes dnsprop with _dnsprop from vendor-completions"
  else
    echo "not checked: zsh (Debian: zsh)"
  fi
  if command -v fish >/dev/null; then
    # fish loads a command's completion only once the command is on PATH.
    out=$(HOME=$home XDG_CONFIG_HOME=$home XDG_DATA_HOME=$home XDG_DATA_DIRS=$root/usr/share \
      PATH=$root/usr/bin:$PATH fish -c 'complete -C "dnsprop --js"') || fail "fish failed"
    [[ $out == --json* ]] || fail "fish does not find the installed completion: $out"
    echo "ok: fish completes dnsprop from vendor_completions.d"
  else
    echo "not checked: fish (Debian: fish)"
  fi
}

step_window() {
  installed
  local root=$dir/root
  [[ -x $root/usr/bin/dns-propagation ]] || skip "no window in this tree"
  local entry=$root/usr/share/applications/quorvel-dns-propagation.desktop
  local file
  for file in "$entry" "$root/usr/share/icons/hicolor/256x256/apps/quorvel-dns-propagation.png" \
    "$root/usr/share/icons/hicolor/scalable/apps/quorvel-dns-propagation.svg" \
    "$root/usr/share/man/man1/dns-propagation.1.gz" \
    "$root/usr/share/metainfo/com.quorvel.dns_propagation.metainfo.xml"; do
    [[ -f $file ]] || fail "not installed: ${file#"$root"}"
  done
  local exec icon wm_class
  exec=$(sed -n 's/^Exec=//p' "$entry")
  icon=$(sed -n 's/^Icon=//p' "$entry")
  wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
  [[ -x $root/usr/bin/$exec ]] || fail "the desktop entry starts '$exec', not an installed program"
  [[ $icon == quorvel-dns-propagation ]] || fail "the desktop entry's icon is '$icon'"

  need appstreamcli
  appstreamcli validate-tree --no-net "$root" >"$dir/appstream.log" 2>&1 ||
    fail "appstreamcli validate-tree: $(cat "$dir/appstream.log")"
  echo "ok: appstreamcli validates the installed tree"

  need Xvfb xprop
  work=$(mktemp -d) xvfb_pid="" app_pid=""
  # shellcheck disable=SC2317 # called by the EXIT trap
  cleanup() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
  }
  trap cleanup EXIT
  # shellcheck source=../e2e/window/xvfb.sh
  source "$HERE/../e2e/window/xvfb.sh"
  start_xvfb "$work" || fail "no X server"
  mkdir -m 700 "$work/runtime"
  export XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
  export LSAN_OPTIONS="suppressions=$HERE/../e2e/window/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
  "$root/usr/bin/$exec" >"$work/log" 2>&1 &
  app_pid=$!
  # The window's properties need not arrive together, and a loaded machine
  # is slow to open it: wait for the icon itself, not for any window.
  local i class_line icon_line=""
  for ((i = 0; i < 300; i++)); do
    icon_line=$(xprop -name "$TITLE" _NET_WM_ICON 2>/dev/null | head -1) || true
    [[ $icon_line == *"Icon ("* ]] && break
    kill -0 "$app_pid" 2>/dev/null || fail "the installed window program ended: $(cat "$work/log")"
    sleep 0.1
  done
  class_line=$(xprop -name "$TITLE" WM_CLASS) || fail "the installed program opened no window"
  # WM_CLASS(STRING) = "instance", "class": desktops match StartupWMClass
  # against the class.
  [[ $class_line == *", \"$wm_class\"" ]] ||
    fail "the window's $class_line does not match the desktop entry's StartupWMClass=$wm_class"
  [[ $icon_line == *"Icon ("* ]] || fail "the installed window has no icon: $icon_line"
  echo "ok: the installed window opens with its icon; $class_line matches StartupWMClass"
}

step_lookup() {
  installed
  local out status=0
  out=$("$dir/root/usr/bin/dnsprop" propagation.test) || status=$?
  echo "$out"
  ((status == 1)) || fail "the installed dnsprop exited with $status in the test world, not 1 (disagreement)"
  [[ $out == *"Disagreement"* && $out == *"11 of 11 resolvers answered."* ]] ||
    fail "the installed dnsprop did not report the world's disagreement"
  echo "ok: the installed dnsprop sees the test world's disagreement"
}

step_remove() {
  installed
  local root=$dir/root left
  dpkg --root="$root" --log=/dev/null --force-not-root --purge $CLI $WINDOW >"$dir/purge.log" 2>&1 ||
    fail "dpkg --purge: $(cat "$dir/purge.log")"
  left=$(find "$root" -path "$root/var" -prune -o \( -type f -o -type l \) -print)
  [[ -z $left ]] || fail "dpkg --purge left files behind: $left"
  echo "ok: dpkg --purge removes every installed file"
}

step=${1:-}
case $step in
  build) (($# == 3)) || fail "usage: deb.sh build BUILD_DIR DIR"; dir=$3; step_build "$2" ;;
  lintian | dnsprop | window | lookup | remove) (($# == 2)) || fail "usage: deb.sh $step DIR"; dir=$2; "step_$step" ;;
  *) fail "usage: deb.sh build|lintian|dnsprop|window|lookup|remove ..." ;;
esac
