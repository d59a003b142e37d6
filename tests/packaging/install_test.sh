#!/usr/bin/env bash
# `cmake --install` from this tree, component by component, into fresh
# prefixes: each component installs what its package holds and nothing of
# the other, no install rule is left without a component (the packages would
# miss its file), and zsh's completion goes where zsh looks for that prefix.
#
# usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
# Installs COMPONENT with PREFIX under DESTDIR and prints the files, relative.
files_of() {
  local component=$1 prefix=$2 dest=$work/$3
  DESTDIR=$dest cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
  [[ -d $dest ]] || return 0
  (cd "$dest" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
}
expect() {
  local name=$1 got=$2 want=$3
  [[ $got == "$want" ]] || fail "$name installs
$got
and not
$want"
}

got=$(files_of Unspecified /usr unspecified)
[[ -z $got ]] || fail "install rules without a component (no package holds these): $got"

expect "component dnsprop under /usr" "$(files_of dnsprop /usr cli-usr)" "$(sort <<'LIST'
usr/bin/dnsprop
usr/share/man/man1/dnsprop.1.gz
usr/share/bash-completion/completions/dnsprop
usr/share/fish/vendor_completions.d/dnsprop.fish
usr/share/zsh/vendor-completions/_dnsprop
usr/share/doc/quorvel-dnsprop/copyright
usr/share/doc/quorvel-dnsprop/changelog.Debian.gz
usr/share/lintian/overrides/quorvel-dnsprop
LIST
)"
expect "component dnsprop under /usr/local" "$(files_of dnsprop /usr/local cli-local)" "$(sort <<'LIST'
usr/local/bin/dnsprop
usr/local/share/man/man1/dnsprop.1.gz
usr/local/share/bash-completion/completions/dnsprop
usr/local/share/fish/vendor_completions.d/dnsprop.fish
usr/local/share/zsh/site-functions/_dnsprop
usr/local/share/doc/quorvel-dnsprop/copyright
usr/local/share/doc/quorvel-dnsprop/changelog.Debian.gz
usr/local/share/lintian/overrides/quorvel-dnsprop
LIST
)"
echo "ok: dnsprop with its manual page, completions, copyright and changelog, zsh's in vendor-completions under /usr and site-functions elsewhere"

if [[ -e $build/tools/dns_propagation/window/dns-propagation ]]; then
  expect "component dns-propagation" "$(files_of dns-propagation /usr window)" "$(sort <<'LIST'
usr/bin/dns-propagation
usr/share/applications/quorvel-dns-propagation.desktop
usr/share/icons/hicolor/256x256/apps/quorvel-dns-propagation.png
usr/share/icons/hicolor/scalable/apps/quorvel-dns-propagation.svg
usr/share/man/man1/dns-propagation.1.gz
usr/share/metainfo/com.quorvel.dns_propagation.metainfo.xml
usr/share/quorvel-dns-propagation/icon.ico
usr/share/doc/quorvel-dns-propagation/copyright
usr/share/doc/quorvel-dns-propagation/changelog.Debian.gz
usr/share/lintian/overrides/quorvel-dns-propagation
LIST
)"
  echo "ok: the window with its desktop entry, icons, metainfo and manual page"
fi
