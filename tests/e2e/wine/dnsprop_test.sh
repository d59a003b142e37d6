#!/usr/bin/env bash
# dnsprop.exe under Wine in the test world: the eight public resolvers and,
# found through the Windows discovery (Wine's ipconfig prints no "DNS
# Servers" line, so the adapters' own lists, which Wine fills from the
# namespace's resolv.conf), the three "Your resolver" rows, each with the
# zone version it serves, and the verdict with its exit status; once as the
# table, once as JSON.
# usage (through run_in_world.sh): dnsprop_test.sh DNSPROP.exe
set -uo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
(($# == 1)) || { echo "usage: dnsprop_test.sh DNSPROP.exe" >&2; exit 2; }
dnsprop=$1
# shellcheck source=tests/e2e/wine/wine_world.sh
source "$HERE/wine_world.sh"
wine_up

OLD='192.0.2.1' NEW='192.0.2.10 | 192.0.2.9'
readonly ROWS=(
  "Cloudflare|1.1.1.1|$OLD" "Google|8.8.8.8|$OLD" "Quad9|9.9.9.9|$OLD"
  "OpenDNS|208.67.222.222|$OLD" "AdGuard|94.140.14.14|$OLD"
  "Level3|4.2.2.2|$NEW" "DNS.WATCH|84.200.69.80|$NEW" "Comodo|8.26.56.26|$NEW"
  "Your resolver|10.53.0.1|$NEW" "Your resolver 2|10.53.0.2|$NEW" "Your resolver 3|10.53.0.3|$NEW"
)
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
quote() { sed 's/[][\.|$^*+?(){}]/\\&/g' <<<"$1"; }

out=$(wine "$dnsprop" propagation.test 2>&1)
status=$?
echo "$out"
((status == 1)) || fail "exit status $status, not 1 (the resolvers disagree)"
lines=()
mapfile -t lines <<<"$out"
for ((i = 0; i < ${#ROWS[@]}; i++)); do
  IFS='|' read -r name ip _ <<<"${ROWS[i]}"
  answer=${ROWS[i]#*|*|}
  pattern="^$(quote "$name") +$(quote "$ip") +$(quote "$answer") +ttl [0-9]+ "
  [[ ${lines[i]:-} =~ $pattern ]] || fail "row $((i + 1)) is '${lines[i]:-}', not $name $ip $answer"
done
# Whole lines, and the two count lines up to what may follow them.
for expected in "Disagreement — 2 different answers" \
  "        Level3, DNS.WATCH, Comodo, Your resolver, Your resolver 2, Your resolver 3" \
  "        Cloudflare, Google, Quad9, OpenDNS, AdGuard" "11 of 11 resolvers answered."; do
  grep -qxF -- "$expected" <<<"$out" || fail "no line '$expected'"
done
for expected in "6×  $NEW" "5×  $OLD"; do
  grep -qE -- "^$(quote "$expected")( |$)" <<<"$out" || fail "no line '$expected'"
done

json=$(wine "$dnsprop" --json propagation.test)
status=$?
((status == 1)) || fail "exit status $status with --json, not 1"
python3 - "$json" "${ROWS[@]}" <<'PY' || fail "the JSON document does not match"
import json, sys
doc = json.loads(sys.argv[1])
rows = [r.split("|", 2) for r in sys.argv[2:]]
got = [(r["name"], r["ip"], " | ".join(r["answers"]), r["ok"]) for r in doc["results"]]
want = [(n, ip, a, True) for n, ip, a in rows]
assert got == want, f"results {got}"
v = doc["verdict"]
assert not v["consistent"] and v["answered"] == 11 and v["asked"] == 11, v
assert [g["resolvers"] for g in v["groups"]] == [
    [n for n, _, a in rows if a == "192.0.2.1"],
    [n for n, _, a in rows if a != "192.0.2.1"]], v["groups"]
PY

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "dnsprop.exe under Wine: 11 rows, the 3 own resolvers found, disagreement, exit status 1"
