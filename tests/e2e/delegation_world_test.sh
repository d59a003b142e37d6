#!/usr/bin/env bash
# Checks the delegation world from inside it (run by
# run_in_delegation_world.sh), the way one would by hand: referrals with
# dig +norec from the root down, a walk from the root hints with kdig +norec
# and one with dig +trace, the zones on three server programs, the caches
# counting down, and what change, move, lag and flush do to servers and
# caches.
set -euo pipefail

world() { "$E2E_WORLD_SCRIPT" "$1" "$E2E_WORLD" "$E2E_WORLD_DIR" "${@:2}"; }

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

# "NAME TYPE RDATA" lines of one section of a +norec reply from SERVER.
section() {
  local server=$1 qname=$2 type=$3 part=$4
  dig +norec +time=1 +tries=1 "@$server" "$qname" "$type" +noall "+$part" | awk '{print $1, $4, $5}' | sort
}
# The header flags of SERVER's reply; RD clear unless +rec follows.
flags() {
  local server=$1
  shift
  dig +norec +time=1 +tries=1 "@$server" "$@" | sed -n 's/^;; flags: \([a-z ]*\);.*/\1/p'
}
status() { dig +time=1 +tries=1 "@$1" "$2" "$3" | sed -n 's/.*status: \([A-Z]*\),.*/\1/p'; }
answer() { kdig "@$1" "$2" "$3" +short +time=2 +retry=1; }
ipv6_world() { [[ -n $(ip -6 addr show dev lo 2>/dev/null) ]]; }

only_lo() { [[ $(ip -o link show | awk -F': ' '{print $2}') == lo ]]; }
no_route_out() {
  [[ -z $(ip route show default) && -z $(ip -6 route show default 2>/dev/null) ]] &&
    ! ip route get 198.51.100.1 >/dev/null 2>&1
}
own_resolv_conf() {
  [[ $(grep '^nameserver' /etc/resolv.conf) == $'nameserver 10.53.0.1\nnameserver 10.53.0.2\nnameserver 10.53.0.3' ]]
}

# Every address of a root hints file answers for the root with authority.
hints_addresses() {
  awk '$3 == "A" || ($3 == "AAAA" && v6) {print $4}' v6="$(ipv6_world && echo 1)" "$1" | sort
}
root_on_every_hint() {
  local address count=0
  for address in $(hints_addresses "$1"); do
    [[ $(flags "$address" . SOA) == "qr aa" ]] || { echo "  no root at $address"; return 1; }
    count=$((count + 1))
  done
  ((count >= 13))
}
# The world's own hints name the same servers as IANA's, as Debian ships them.
same_hints_as_debian() {
  [[ ! -f /usr/share/dns/root.hints ]] ||
    diff <(hints_addresses /usr/share/dns/root.hints) <(hints_addresses "$E2E_ROOT_HINTS")
}

# At the root, a referral to test. with glue (no aa, no answer).
root_refers_to_test() {
  [[ $(flags 198.41.0.4 www.prop.test A) == qr ]] &&
    [[ $(section 170.247.170.2 www.prop.test A authority) == $'test. NS ns1.nic.test.\ntest. NS ns2.nic.test.' ]] &&
    section 198.41.0.4 www.prop.test A additional | grep -qx 'ns1.nic.test. A 192.0.2.1' &&
    section 198.41.0.4 www.prop.test A additional | grep -qx 'ns2.nic.test. A 192.0.2.2'
}
tld_refers_to_prop_with_glue() {
  [[ $(flags 192.0.2.1 www.prop.test A) == qr ]] &&
    [[ $(section 192.0.2.1 www.prop.test A authority) == \
      $'prop.test. NS ns1.prop.test.\nprop.test. NS ns2.prop.test.\nprop.test. NS ns3.prop.test.' ]] &&
    [[ $(section 192.0.2.2 www.prop.test A additional) == \
      $'ns1.prop.test. A 192.0.2.11\nns2.prop.test. A 192.0.2.12\nns3.prop.test. A 192.0.2.13' ]]
}
cdn_is_glueless() {
  [[ $(section 192.0.2.1 edge.cdn.test A authority) == 'cdn.test. NS cdn-ns.prop.test.' ]] &&
    [[ -z $(section 192.0.2.1 edge.cdn.test A additional) ]]
}

# Walks from the first root server of the world's hints to QNAME TYPE, RD
# clear at every step, as dig +trace does: follows referrals (looking up a
# glueless server's name from the root again) and CNAMEs. Prints each server
# asked on stderr and the final records on stdout.
walk() {
  local qname=$1 type=$2 server step reply target ns glue
  server=$(awk '$3 == "A" {print $4; exit}' "$E2E_ROOT_HINTS")
  for ((step = 0; step < 12; step++)); do
    # Each record as "section owner type rdata".
    reply=$(kdig +norec +time=1 +retry=0 "@$server" "$qname" "$type" |
      awk '/^;; [A-Z]+ SECTION:/ {section = $2} /^[^;]/ && NF >= 5 {print section, $1, $4, $5}')
    echo "  $qname $type @$server" >&2
    if awk -v t="$type" '$1 == "ANSWER" && $3 == t' <<<"$reply" | grep -q .; then
      awk -v t="$type" '$1 == "ANSWER" && $3 == t {print $4}' <<<"$reply"
      return 0
    fi
    target=$(awk '$1 == "ANSWER" && $3 == "CNAME" {print $4; exit}' <<<"$reply")
    if [[ -n $target ]]; then
      walk "$target" "$type"
      return
    fi
    ns=$(awk '$1 == "AUTHORITY" && $3 == "NS" {print $4; exit}' <<<"$reply")
    [[ -n $ns ]] || return 1
    glue=$(awk -v ns="$ns" '$1 == "ADDITIONAL" && $2 == ns && $3 == "A" {print $4; exit}' <<<"$reply")
    [[ -n $glue ]] || glue=$(walk "$ns" A | head -1)
    [[ -n $glue ]] || return 1
    server=$glue
  done
  return 1
}
walk_reaches_the_answer() {
  local trail
  [[ $(walk www.prop.test A 2>"$E2E_WORLD_DIR/walk") == 203.0.113.10 ]] || return 1
  trail=$(<"$E2E_WORLD_DIR/walk")
  echo "$trail"
  # The root, the TLD, prop.test, the root again for cdn.test, its server.
  grep -q '@192.0.2.21$' <<<"$trail" && grep -q '^  site.cdn.test. A @198.41.0.4$' <<<"$trail"
}
# dig +trace takes the root NS set from resolv.conf's first resolver, then
# walks with RD clear; the last step is the CDN's own server.
dig_trace_reaches_the_cdn() {
  dig +trace +time=1 +tries=1 edge.cdn.test A | grep -qE '^;; Received .* from 192\.0\.2\.21#53\(cdn-ns\.prop\.test\)' &&
    dig +trace edge.cdn.test A | grep -qE '^edge\.cdn\.test\.\s+6\s+IN\s+A\s+203\.0\.113\.10$'
}

three_programs() {
  [[ $(kdig @192.0.2.11 version.bind CH TXT +short) == '"Knot DNS '* ]] &&
    [[ $(kdig @192.0.2.12 version.bind CH TXT +short) == '"NSD '* ]] &&
    [[ $(kdig @192.0.2.13 version.bind CH TXT +short) == '"9.18'* ]]
}
# Knot, NSD and BIND give the same status and answer for each case.
reply_at() { dig +norec +time=1 +tries=1 "@$1" "$2" "$3" | sed -n 's/.*status: \([A-Z]*\),.*/\1/p;/^;; ANSWER SECTION/,/^$/p' | sort; }
programs_agree() {
  local case qname type server expected
  for case in "prop.test SOA" "changed.prop.test A" "nodata.prop.test AAAA" "anything.wild.prop.test A" \
    "ent.prop.test A" "leaf.ent.prop.test A" "deleted.prop.test TXT" "absent.prop.test A" "www.prop.test A"; do
    read -r qname type <<<"$case"
    expected=$(reply_at 192.0.2.11 "$qname" "$type")
    for server in 192.0.2.12 192.0.2.13; do
      [[ $(reply_at $server "$qname" "$type") == "$expected" ]] || { echo "  $case differs at $server"; return 1; }
    done
  done
}
zone_cases() {
  [[ $(status 192.0.2.12 nodata.prop.test AAAA) == NOERROR && -z $(answer 192.0.2.12 nodata.prop.test AAAA) ]] &&
    [[ $(status 192.0.2.13 ent.prop.test A) == NOERROR && -z $(answer 192.0.2.13 ent.prop.test A) ]] &&
    [[ $(answer 192.0.2.11 anything.wild.prop.test A) == 198.51.100.50 ]] &&
    [[ $(status 192.0.2.11 absent.prop.test A) == NXDOMAIN ]] &&
    [[ $(status 192.0.2.1 nowhere.test A) == NXDOMAIN ]] &&
    [[ $(section 192.0.2.21 site.cdn.test A answer) == $'edge.cdn.test. A 203.0.113.10\nsite.cdn.test. CNAME edge.cdn.test.' ]]
}

# NSID (RFC 5001) from ns1.prop.test, which knotd is told to send, and from
# no other server of the zone.
nsid_on_one_server() {
  [[ $(kdig +nsid @192.0.2.11 prop.test SOA | sed -n 's/^;; NSID: [0-9A-F]* "\(.*\)"$/\1/p') == ns1.prop.test ]] &&
    ! kdig +nsid @192.0.2.12 prop.test SOA | grep -q NSID &&
    ! kdig +nsid @192.0.2.13 prop.test SOA | grep -q NSID
}

# The fakes: a server from before EDNS, and one echoing Client Subnet with
# a scope of its own.
no_edns_fake() {
  local address reply
  address=$(world fake no-edns)
  reply=$(kdig "@$address" x.test A +edns +time=1 +retry=0)
  grep -q 'status: FORMERR' <<<"$reply" && ! grep -q 'EDNS PSEUDOSECTION' <<<"$reply" &&
    [[ $(kdig "@$address" x.test A +noedns +short) == 198.51.100.71 ]]
}
subnet_echo() { kdig "@$1" x.test A "+subnet=$2" | sed -n 's/^;; CLIENT-SUBNET: //p'; }
ecs_fake() {
  local address
  address=$(world fake ecs)
  [[ $(world fake ecs) == "$address" ]] &&
    [[ $(subnet_echo "$address" 198.51.100.0/25) == 198.51.100.0/25/24 ]] &&
    [[ $(subnet_echo "$address" 198.51.96.0/20) == 198.51.96.0/20/20 ]] &&
    [[ $(subnet_echo "$address" 2001:db8:1::/64) == 2001:db8:1::/64/56 ]] &&
    [[ $(kdig "@$address" x.test A +subnet=198.51.100.0/24 +short) == 198.51.100.72 ]] &&
    ! kdig "@$address" x.test A +noedns | grep -q 'EDNS PSEUDOSECTION' &&
    # A /32 source with no address bytes (RFC 7871 section 6).
    kdig "@$address" x.test A +ednsopt=8:00012000 | grep -q 'status: FORMERR'
}

# A cache resolves from the root: recursion available, no authority, the
# whole chain, and a TTL that counts down in its own dump.
cache_resolves() {
  [[ $(flags 1.1.1.1 www.prop.test A +rec) == 'qr rd ra' ]] &&
    [[ $(answer 1.1.1.1 www.prop.test A | tail -1) == 203.0.113.10 ]]
}
cache_counts_down() {
  local first second
  first=$(world ttl 1.1.1.1 www.prop.test CNAME)
  sleep 2.2
  second=$(world ttl 1.1.1.1 www.prop.test CNAME)
  echo "  www.prop.test CNAME at 1.1.1.1: $first, then $second"
  [[ -n $first && -n $second ]] && ((second < first && first <= 20))
}
caches_are_independent() {
  [[ -z $(world ttl 8.8.8.8 www.prop.test CNAME) ]] && world prime 8.8.8.8 -- www.prop.test A &&
    [[ -n $(world ttl 8.8.8.8 www.prop.test CNAME) ]]
}
dump_is_empty_after_flush() {
  world flush 1.1.1.1 && [[ -z $(world ttl 1.1.1.1 www.prop.test CNAME) && -z $(world ttl 1.1.1.1 . NS) ]] &&
    [[ $(answer 1.1.1.1 www.prop.test A | tail -1) == 203.0.113.10 ]]
}

# A change: the three servers move to the new serial; a primed cache keeps
# the old address for its TTL, a fresh one has the new data.
change_reaches_servers_not_primed_caches() {
  world prime 9.9.9.9 -- changed.prop.test A && world change prop.test new &&
    for server in 192.0.2.11 192.0.2.12 192.0.2.13; do
      [[ $(kdig +norec @$server prop.test SOA +short | awk '{print $3}') == 2024020101 ]] || return 1
    done &&
    [[ $(answer 9.9.9.9 changed.prop.test A) == 198.51.100.10 ]] &&
    [[ $(answer 208.67.222.222 changed.prop.test A) == 198.51.100.11 ]] &&
    [[ $(status 208.67.222.222 deleted.prop.test A) == NXDOMAIN ]] &&
    [[ $(answer 208.67.222.222 _acme-challenge.prop.test TXT) == '"9ihDbjYfTExAYeDs4DBUeuTo18KBzwvTEjUnSwd32-c"' ]] &&
    [[ $(kdig @208.67.222.222 lowered.prop.test A +noall +answer | awk '{print $2}') == 4 ]]
}

# A move: the TLD refers to new-dns; a cache that holds the old NS set still
# asks old-dns, even for a name it has not cached, and a fresh one asks
# new-dns.
move_steers_by_cached_ns() {
  world prime 4.2.2.2 -- moved.test A && [[ $(answer 4.2.2.2 moved.test A) == 198.51.100.100 ]] &&
    world move moved.test new &&
    [[ $(section 192.0.2.2 moved.test A authority) == $'moved.test. NS ns1.new-dns.test.\nmoved.test. NS ns2.new-dns.test.' ]] &&
    [[ $(answer 4.2.2.2 www.moved.test A) == 198.51.100.100 ]] &&
    [[ $(answer 84.200.69.80 www.moved.test A) == 198.51.100.200 ]] &&
    [[ $(answer 84.200.69.80 moved.test TXT) == '"served by new-dns"' ]]
}

lag_leaves_ns2_behind() {
  world lag sync.test &&
    [[ $(kdig +norec @192.0.2.41 sync.test SOA +short | awk '{print $3}') == 2024020101 ]] &&
    [[ $(kdig +norec @192.0.2.42 sync.test SOA +short | awk '{print $3}') == 2024010101 ]]
}

lame_servers() {
  [[ $(status 192.0.2.52 lame.test SOA) == REFUSED ]] &&
    [[ $(dig +time=1 +tries=1 @192.0.2.53 lame.test SOA 2>&1) == *'connection refused'* ]] &&
    [[ $(flags 192.0.2.51 lame.test SOA) == 'qr aa' ]] &&
    [[ $(answer 94.140.14.14 lame.test A) == 198.51.100.80 ]]
}

nowhere_is_nxdomain_at_a_cache() { [[ $(status 8.26.56.26 nowhere.test A) == NXDOMAIN ]]; }

check "only lo inside" only_lo
check "no route out" no_route_out
check "resolv.conf names 10.53.0.1-10.53.0.3" own_resolv_conf
check "the root answers on every address of the world's hints" root_on_every_hint "$E2E_ROOT_HINTS"
if [[ -f /usr/share/dns/root.hints ]]; then
  check "the root answers on every address of Debian's root.hints" root_on_every_hint /usr/share/dns/root.hints
fi
check "the world's hints name the addresses Debian's name" same_hints_as_debian
check "the root refers test. to its servers, with glue" root_refers_to_test
check "the TLD refers prop.test to three servers, with glue" tld_refers_to_prop_with_glue
check "the TLD refers cdn.test without glue" cdn_is_glueless
check "a walk from the root hints with RD clear reaches the answer" walk_reaches_the_answer
check "dig +trace reaches cdn.test's own server" dig_trace_reaches_the_cdn
check "prop.test is on Knot, NSD and BIND" three_programs
check "the three programs give the same replies" programs_agree
check "NODATA, an empty non-terminal, a wildcard, NXDOMAIN, the CNAME chain" zone_cases
check "a cache resolves the chain from the root" cache_resolves
check "a cache's TTL counts down" cache_counts_down
check "each cache has its own" caches_are_independent
check "flush empties a cache" dump_is_empty_after_flush
check "change reaches the servers; a primed cache keeps the old answer" change_reaches_servers_not_primed_caches
check "move: a primed cache follows its cached NS set, a fresh one the TLD" move_steers_by_cached_ns
check "lag: ns1 newer than ns2" lag_leaves_ns2_behind
check "lame.test: one refuses, one is closed, one answers, a cache copes" lame_servers
check "nowhere.test does not exist" nowhere_is_nxdomain_at_a_cache
check "ns1.prop.test alone sends an NSID" nsid_on_one_server
check "the no-EDNS fake: FORMERR without OPT to EDNS, an answer without" no_edns_fake
check "the ECS fake echoes the subnet with a scope" ecs_fake

((failures == 0))
