#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo as desktops and software
# centres read them: both validate (offline), the metainfo launches the
# entry, and its newest release is the project's version.
#
# usage: desktop_test.sh PACKAGING_LINUX_DIR VERSION
# Exit status 77 (skipped) without desktop-file-validate or appstreamcli.
set -euo pipefail
dir=$1 version=$2
entry=$dir/quorvel-dns-propagation.desktop
metainfo=$dir/com.quorvel.dns_propagation.metainfo.xml
for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null ||
    { echo "skipped: $tool is not installed (Debian: desktop-file-utils, appstream)"; exit 77; }
done
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

if ! out=$(desktop-file-validate "$entry" 2>&1) || [[ -n $out ]]; then fail "desktop-file-validate: $out"; fi
echo "ok: desktop-file-validate accepts $entry"
out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || fail "appstreamcli: $out"
echo "ok: appstreamcli validate --no-net accepts $metainfo"

# What a software centre shows beside the description.
for wanted in '<project_license>MIT</project_license>' '<url type="homepage">' '<url type="bugtracker">' \
  '<content_rating type="oars-1.1"'; do
  grep -qF "$wanted" "$metainfo" || fail "$metainfo has no $wanted"
done
grep -q "<launchable type=\"desktop-id\">$(basename "$entry")</launchable>" "$metainfo" ||
  fail "$metainfo does not launch $(basename "$entry")"
newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | cut -d'"' -f2)
[[ $newest == "$version" ]] ||
  fail "the newest release in $metainfo is '$newest', the project is $version: add a <release> for it"
echo "ok: the metainfo launches the entry, and its newest release is $version"
