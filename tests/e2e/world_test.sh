#!/usr/bin/env bash
# Checks the test world from inside it (run by run_in_world.sh): isolation,
# the namespace's own resolv.conf, which version each address serves, the
# zone's own servers and the caching resolver, and that converge brings the
# old server to the new version.
set -euo pipefail

failures=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

serial_at() {
  kdig "@$1" propagation.test SOA +short +time=1 +retry=0 | awk 'NR == 1 {print $3}'
}
all_serve() {
  local serial=$1 address
  shift
  for address in "$@"; do
    [[ $(serial_at "$address") == "$serial" ]] || { echo "  $address: $(serial_at "$address")"; return 1; }
  done
}
only_lo() { [[ $(ip -o link show | awk -F': ' '{print $2}') == lo ]]; }
no_route_out() { [[ -z $(ip route show default) ]] && ! ip route get 192.0.2.1 >/dev/null 2>&1; }
own_resolv_conf() {
  [[ $(grep '^nameserver' /etc/resolv.conf) == $'nameserver 10.53.0.1\nnameserver 10.53.0.2\nnameserver 10.53.0.3\nnameserver fd53::1' ]]
}
no_ipv6_route_out() { [[ -z $(ip -6 route show default) ]] && ! ip -6 route get 2001:db8::1 >/dev/null 2>&1; }
# UDP alone cannot carry the big set: the reply is truncated, TCP has it all.
big_set_needs_tcp() {
  kdig @1.1.1.1 big.propagation.test TXT +notcp +noedns +time=1 +retry=0 | grep -q 'Flags: qr aa tc' &&
    [[ $(kdig @1.1.1.1 big.propagation.test TXT +tcp +short +time=1 +retry=0 | wc -l) == 3 ]]
}
# Closed: nothing listens, so a connected socket hears ICMP port unreachable.
closed_refuses() {
  python3 -c '
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(1)
s.connect((sys.argv[1], 53))
s.send(b"\0" * 12)
try:
    s.recv(512)
except ConnectionRefusedError:
    sys.exit(0)
sys.exit(1)' "$1"
}
silent_times_out() { ! kdig "@$1" propagation.test A +time=1 +retry=0 >/dev/null 2>&1; }
# The tool sets RD; an authoritative server must answer its own zone anyway.
answers_recursive_query() {
  local reply
  reply=$(kdig @1.1.1.1 propagation.test A +rec +time=1 +retry=0)
  grep -q 'status: NOERROR' <<<"$reply" && grep -q 'Flags: qr aa rd' <<<"$reply"
}
refuses_other_zones() {
  local address
  for address in 10.53.0.1 10.53.0.3; do
    kdig "@$address" example.com A +time=1 +retry=0 | grep -q 'status: REFUSED' || return 1
  done
}
# The zone's own servers answer with authority without being asked to
# recurse; the caching resolver recurses and counts the TTL down.
own_servers_answer() {
  local address
  for address in 192.0.2.53 192.0.2.54; do
    kdig "@$address" propagation.test A +norec +time=1 +retry=0 | grep -q 'Flags: qr aa;' || return 1
  done
}
cache_counts_down() {
  local first second
  first=$(kdig @10.53.0.3 propagation.test A +noall +answer | awk 'NR == 1 {print $2}')
  sleep 2.2
  second=$(kdig @10.53.0.3 propagation.test A +noall +answer | awk 'NR == 1 {print $2}')
  kdig @10.53.0.3 propagation.test A +time=1 +retry=0 | grep -q 'Flags: qr rd ra;' &&
    ((second < first && first <= 12))
}
rewind_caches_the_old_version() {
  "$E2E_WORLD_SCRIPT" rewind "$E2E_WORLD" "$E2E_WORLD_DIR" &&
    [[ $(kdig @10.53.0.3 propagation.test A +short) == 192.0.2.1 ]] &&
    "$E2E_WORLD_SCRIPT" publish "$E2E_WORLD" "$E2E_WORLD_DIR" ns1 &&
    all_serve 2024020101 192.0.2.53 && all_serve 2024010101 192.0.2.54 &&
    [[ $(kdig @10.53.0.3 propagation.test A +short) == 192.0.2.1 ]]
}

old=(1.1.1.1 8.8.8.8 9.9.9.9 208.67.222.222 94.140.14.14)
new=(4.2.2.2 84.200.69.80 8.26.56.26 10.53.0.1 10.53.0.2 10.53.0.3
  2606:4700:4700::1111 2001:4860:4860::8888 2620:fe::fe 2620:119:35::35 2a10:50c0::ad1:ff
  2001:1608:10:25::1c04:b12f fd53::1)

check "only lo inside" only_lo
check "no route out" no_route_out
check "no IPv6 route out" no_ipv6_route_out
check "resolv.conf names the three local resolvers and one IPv6 one" own_resolv_conf
check "old addresses serve the old zone" all_serve 2024010101 "${old[@]}"
check "new addresses serve the new zone" all_serve 2024020101 "${new[@]}"
check "RD queries get authoritative answers" answers_recursive_query
check "other zones are refused" refuses_other_zones
check "the big record set needs TCP" big_set_needs_tcp
check "a closed address refuses" closed_refuses 10.53.9.11
check "a silent address times out" silent_times_out 10.53.8.2
check "ns1 and ns2 serve the new zone" all_serve 2024020101 192.0.2.53 192.0.2.54
check "ns1 and ns2 answer with authority" own_servers_answer
check "the caching resolver counts its TTLs down" cache_counts_down
check "rewind caches the old version; publish reaches one server" rewind_caches_the_old_version
check "converge succeeds" "$E2E_WORLD_SCRIPT" converge "$E2E_WORLD" "$E2E_WORLD_DIR"
# The caching resolver is left out: the rewind check above left ns2 on the
# old version, so what it serves depends on which server it happens to ask.
servers=()
for address in "${old[@]}" "${new[@]}"; do [[ $address == 10.53.0.3 ]] || servers+=("$address"); done
check "after converge every server address serves the new zone" all_serve 2024020101 "${servers[@]}"

((failures == 0))
