#!/usr/bin/env bash
# The delegation world: a network namespace with only `lo` and no route out,
# holding a DNS tree of its own from the root down, and real caching
# resolvers that walk it. Beside world.sh, whose servers stand in for
# resolvers, this one is for walking the delegation from the root.
#   - the root zone, on the thirteen root server addresses of IANA's root
#     hints (and their IPv6 addresses), so a client primed from Debian's
#     root.hints or a built-in copy finds it; DIR/root.hints is the world's
#     own copy, for --root-hints;
#   - the TLD test. on ns1.nic.test and ns2.nic.test, delegating with NS and
#     glue, and once without glue (cdn.test);
#   - the test zones on Knot, NSD and BIND (see delegation/*.zone): prop.test
#     (a change), cdn.test (the end of prop.test's CNAME chain), moved.test
#     (a provider move, old-dns on NSD to new-dns on BIND), sync.test (two
#     servers out of step), lame.test (one server refuses, one port is
#     closed), and nowhere.test, which exists nowhere;
#   - eleven unbound caches, one process and cache each, on the public
#     resolvers' addresses and 10.53.0.1-10.53.0.3 (which resolv.conf names),
#     primed from DIR/root.hints;
#   - ns1.prop.test (knotd) sends an NSID (RFC 5001).
# The signed world (up --signed) has knotd sign the root, test. and
# signed.test (automatic keys, algorithm 13) with DS records all the way,
# writes the root's KSK to DIR/root.key (DNSKEY) and DIR/root.ds (DS) as the
# trust anchor, adds broken.test, whose DS names a key it does not sign with,
# and a twelfth cache on 10.53.0.4 that validates from that anchor and
# returns Extended DNS Errors (RFC 8914).
#
# usage: delegation_world.sh up NAME DIR [--no-ipv6] [--signed]
#        delegation_world.sh change NAME DIR ZONE old|new
#        delegation_world.sh lag NAME DIR ZONE
#        delegation_world.sh move NAME DIR moved.test old|new
#        delegation_world.sh prime NAME DIR ADDRESS... -- QNAME TYPE
#        delegation_world.sh flush NAME DIR ADDRESS...
#        delegation_world.sh ttl NAME DIR ADDRESS QNAME TYPE
#        delegation_world.sh fake NAME DIR no-edns|ecs
#        delegation_world.sh down NAME DIR
#        delegation_world.sh sweep
#
# up      builds the world, serving the old versions with moved.test at
#         old-dns, and returns once every server and cache answers. DIR must
#         not exist yet; it holds each server's config, zones, pid and log.
#         --no-ipv6 switches IPv6 off inside the namespace; --signed builds
#         the signed world.
# change  gives every server of ZONE (prop.test, cdn.test, sync.test) that
#         version and waits until each serves its serial.
# lag     gives ZONE's first server (ns1) the new version and the others
#         the old one, and waits for both serials.
# move    points the TLD's delegation of moved.test at the old or the new
#         provider, with a new TLD serial, and waits until both TLD servers
#         refer there. Both providers go on serving moved.test.
# prime   asks each cache at ADDRESS for QNAME TYPE, so it caches the answer.
# flush   empties the caches at ADDRESS (records, messages and the
#         infrastructure cache of server round trips and lameness).
# ttl     prints the TTL that the cache at ADDRESS has left for the QNAME TYPE
#         record set (or for its cached answer: a CNAME chain, NODATA,
#         NXDOMAIN), from unbound-control dump_cache; nothing when none.
# fake    starts a fake server (if it is not running yet) and prints its
#         address: no-edns answers FORMERR without OPT to a query with EDNS
#         and normally to one without, as servers from before RFC 6891 did;
#         ecs echoes an EDNS Client Subnet option (RFC 7871) with a scope.
# down    stops every process of the world by pid, deletes the namespace,
#         /etc/netns/NAME and DIR. Safe to repeat and on a half-built world.
# sweep   tears down worlds named qdw-PID whose driver PID is gone.
#
# Exit status 77: the namespace cannot be created here (no privilege).
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly HERE FILES="$HERE/delegation"
readonly CACHES=(1.1.1.1 8.8.8.8 9.9.9.9 208.67.222.222 94.140.14.14 4.2.2.2 84.200.69.80 8.26.56.26
  10.53.0.1 10.53.0.2 10.53.0.3)
readonly RESOLV_CONF=(10.53.0.1 10.53.0.2 10.53.0.3)
# The signed world's validating cache.
readonly VALIDATING=10.53.0.4
readonly SIGNED_ZONES=(. test signed.test broken.test)
declare -rA FAKES=([no-edns]=192.0.2.71 [ecs]=192.0.2.72)
# ns3.lame.test: bound, and nothing listens there.
readonly CLOSED=192.0.2.53
readonly FIRST_TLD_SERIAL=2024010101

# The authoritative servers, one process each. A zone written NAME@VERSION
# comes from delegation/NAME.VERSION.zone, a plain NAME from NAME.zone; the
# root and test. are written from their .in templates, and the root has the
# addresses of its servers in root.zone.in. IPv6 addresses are
# left out when the world has no IPv6, the signed role when it is not signed.
#   role       program  addresses                                       zones
readonly SERVERS="
root       knot     (its-servers-in-root.zone.in)                   .
tld        knot     192.0.2.1,192.0.2.2,2001:db8:53::1,2001:db8:53::2 test
prop-knot  knot     192.0.2.11                                      prop.test@old
prop-nsd   nsd      192.0.2.12,192.0.2.52                           prop.test@old
prop-bind  bind     192.0.2.13                                      prop.test@old
cdn        knot     192.0.2.21                                      cdn.test@old
old-dns    nsd      192.0.2.31,192.0.2.32                           old-dns.test,moved.test@old-dns
new-dns    bind     192.0.2.33,192.0.2.34                           new-dns.test,moved.test@new-dns
sync1      knot     192.0.2.41                                      sync.test@old
sync2      knot     192.0.2.42                                      sync.test@old
lame       knot     192.0.2.51                                      lame.test
signed     knot     192.0.2.61,192.0.2.62                           signed.test,broken.test
"

# Starting, waiting for and reloading each program.
# shellcheck source=delegation/servers.sh
source "$FILES/servers.sh"

die() {
  echo "delegation_world.sh: $*" >&2
  exit 1
}

check_args() {
  [[ $1 =~ ^[A-Za-z0-9_.-]+$ ]] || die "bad world name '$1'"
  [[ $2 == /* && $2 != / ]] || die "world directory must be an absolute path: '$2'"
}

# True while PID is a live process (a zombie has already stopped).
alive() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n $state && $state != Z ]]
}

# Stops the given processes, first politely, then for good; only those that
# still run inside namespace NAME, so a recycled pid is never touched. All
# at once: a world has some twenty servers.
stop_pids() {
  local name=$1 pid signal i left
  shift
  local pids=()
  for pid in "$@"; do
    alive "$pid" && [[ $(ip netns identify "$pid" 2>/dev/null) == "$name" ]] && pids+=("$pid")
  done
  for signal in TERM KILL; do
    ((${#pids[@]} > 0)) || return 0
    kill "-$signal" "${pids[@]}" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
      left=()
      for pid in "${pids[@]}"; do
        alive "$pid" && left+=("$pid")
      done
      pids=("${left[@]}")
      ((${#pids[@]} > 0)) || return 0
      sleep 0.05
    done
  done
  echo "delegation_world.sh: processes ${pids[*]} did not stop" >&2
}

has_namespace() {
  ip netns list | awk '{print $1}' | grep -qxF "$NAME"
}

in_world() {
  ip netns exec "$NAME" "$@"
}

ipv6_on() { [[ $(<"$DIR/ipv6") == 1 ]]; }
signed_world() { [[ -f $DIR/dnssec ]]; }

# True when the world signs ZONE.
signs() {
  local zone
  signed_world || return 1
  for zone in "${SIGNED_ZONES[@]}"; do
    [[ $zone == "$1" ]] && return 0
  done
  return 1
}

# The root server addresses, from the root zone itself.
root_addresses() {
  awk '$1 ~ /\.root-servers\.net\.$/ && ($2 == "A" || $2 == "AAAA") {print $3}' "$FILES/root.zone.in"
}

# Reads SERVERS into ROLES (in order) and, by role, PROGRAM, ADDRESSES (the
# ones this world has, space-separated) and ZONES (space-separated).
load_servers() {
  local role program addresses zones address
  ROLES=() && declare -gA PROGRAM=() ADDRESSES=() ZONES=()
  while read -r role program addresses zones; do
    [[ -n $role ]] || continue
    [[ $role == signed ]] && ! signed_world && continue
    [[ $role == root ]] && addresses=$(root_addresses | paste -sd, -)
    ROLES+=("$role") PROGRAM[$role]=$program ZONES[$role]=${zones//,/ } ADDRESSES[$role]=""
    for address in ${addresses//,/ }; do
      [[ $address == *:* ]] && ! ipv6_on && continue
      ADDRESSES[$role]+="${ADDRESSES[$role]:+ }$address"
    done
  done <<<"$SERVERS"
}

# The roles that serve ZONE, in the order of SERVERS (ns1 first).
roles_of() {
  local zone=$1 role entry
  for role in "${ROLES[@]}"; do
    for entry in ${ZONES[$role]}; do
      [[ ${entry%@*} == "$zone" ]] && echo "$role"
    done
  done
  return 0
}

# Writes the root zone (from its template) into the root server's zones,
# with test.'s DS in the signed world.
write_root_zone() {
  local ds=""
  [[ -f $DIR/root/test.ds ]] && ds=$(<"$DIR/root/test.ds")
  fill "$FILES/root.zone.in" "$DIR/root/zones/root.zone" TEST_DS="$ds"
}

# Writes the TLD zone with SERIAL and moved.test delegated to PROVIDER
# (old-dns or new-dns).
write_tld_zone() {
  local serial=$1 provider=$2 signed=""
  [[ -f $DIR/tld/signed ]] && signed=$(<"$DIR/tld/signed")
  fill "$FILES/test.zone.in" "$DIR/tld/zones/test.zone" SERIAL="$serial" SIGNED="$signed" \
    MOVED="moved   NS    ns1.$provider"$'\n'"moved   NS    ns2.$provider"
  echo "$serial" >"$DIR/tld/serial"
}

# The world's own root hints, in the format of named.root, from the root
# zone: every root server, IPv6 addresses included, as IANA's file has them.
write_root_hints() {
  {
    echo "; The delegation world's root hints: its root servers, on the addresses of"
    echo "; IANA's named.root."
    awk '$2 == "NS" && $1 == "." {printf "%-24s 3600000      NS    %s\n", ".", toupper($3)}
      $1 ~ /\.root-servers\.net\.$/ && ($2 == "A" || $2 == "AAAA") {printf "%-24s 3600000      %-5s %s\n", toupper($1), $2, $3}' \
      "$FILES/root.zone.in"
  } >"$DIR/root.hints"
}

# Signs from the bottom up, each parent taking its children's DS from the
# keys that knotd made for them: signed.test and broken.test, test., the
# root. Then writes the root's KSK out as the trust anchor.
sign_chain() {
  start_server signed
  await_signed signed signed.test
  await_signed signed broken.test
  fill "$FILES/test.signed.in" "$DIR/tld/signed" SIGNED_DS="$(ds_of signed signed.test)" \
    BROKEN_DS="$(unused_ds broken.test)"
  write_tld_zone "$FIRST_TLD_SERIAL" old-dns
  start_server tld
  await_signed tld test
  ds_of tld test >"$DIR/root/test.ds"
  write_root_zone
  start_server root
  await_signed root .
  in_world kdig @198.41.0.4 . DNSKEY +norec +noall +answer +time=1 +retry=0 |
    awk '$4 == "DNSKEY" && $5 == 257' >"$DIR/root.key"
  ds_of root . >"$DIR/root.ds"
  [[ -s $DIR/root.key && -s $DIR/root.ds ]] || die "no trust anchor for the root"
}

up() {
  local ipv6=1 signed=0 address role
  while (($# > 0)); do
    case $1 in
      --no-ipv6) ipv6=0 && shift ;;
      --signed) signed=1 && shift ;;
      *) die "usage: delegation_world.sh up NAME DIR [--no-ipv6] [--signed]" ;;
    esac
  done
  [[ ! -e $DIR ]] || die "$DIR already exists"
  ! has_namespace || die "a namespace named $NAME already exists"
  local error
  if ! error=$(ip netns add "$NAME" 2>&1); then
    echo "delegation_world.sh: cannot create a network namespace: $error" >&2
    exit 77
  fi
  # From here on a failure must not leave half a world behind.
  trap 'down' EXIT
  mkdir -p "$DIR"
  echo "$NAME" >"$DIR/name"
  echo "$ipv6" >"$DIR/ipv6"
  ((signed)) && touch "$DIR/dnssec"

  # ICMP errors unlimited inside, so every query to the closed port fails at
  # once. The kernel keeps these settings per namespace.
  in_world sysctl -qw net.ipv4.icmp_ratemask=0 net.ipv6.icmp.ratelimit=0
  if ((!ipv6)); then
    in_world sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1 \
      net.ipv6.conf.lo.disable_ipv6=1
  fi
  load_servers
  ip -n "$NAME" link set lo up
  # nodad: an IPv6 address usable at once, with no duplicate address
  # detection to wait for.
  for role in "${ROLES[@]}"; do
    for address in ${ADDRESSES[$role]}; do
      echo "$address"
    done
  done | cat - <(printf '%s\n' "$CLOSED" "${CACHES[@]}" "${FAKES[@]}") <(signed_world && echo "$VALIDATING") |
    awk '/:/ {print "addr add " $1 "/128 dev lo nodad"; next} {print "addr add " $1 "/32 dev lo"}' |
    ip -n "$NAME" -batch -
  [[ -z $(ip -n "$NAME" route show default) ]] || die "the namespace has a route out"
  [[ -z $(ip -n "$NAME" -6 route show default) ]] || die "the namespace has an IPv6 route out"

  # A world going down at the same moment may remove /etc/netns, now empty,
  # between the two steps of mkdir -p; try again then.
  mkdir -p "/etc/netns/$NAME" 2>/dev/null || mkdir -p "/etc/netns/$NAME"
  printf 'nameserver %s\n' "${RESOLV_CONF[@]}" >"/etc/netns/$NAME/resolv.conf"

  write_root_hints
  mkdir -p "$DIR/root/zones" "$DIR/tld/zones"
  # Everything starts at once, then the waits: on two cores the programs'
  # start-up overlaps. The signed chain alone goes step by step, below the
  # rest.
  local chain=()
  if signed_world; then
    chain=(root tld signed)
  else
    write_root_zone
    write_tld_zone "$FIRST_TLD_SERIAL" old-dns
  fi
  for role in "${ROLES[@]}"; do
    [[ " ${chain[*]} " == *" $role "* ]] || start_server "$role"
  done
  for address in "${CACHES[@]}"; do
    start_cache "$address"
  done
  local caches=("${CACHES[@]}")
  if signed_world; then
    sign_chain
    start_cache "$VALIDATING"
    caches+=("$VALIDATING")
  fi
  local waits=() wait failed=0
  for role in "${ROLES[@]}"; do
    [[ " ${chain[*]} " == *" $role "* ]] && continue
    await_server "$role" &
    waits+=($!)
  done
  for address in "${caches[@]}"; do
    await_cache "$address" &
    waits+=($!)
  done
  for wait in "${waits[@]}"; do
    wait "$wait" || failed=1
  done
  ((failed == 0)) || exit 1
  trap - EXIT
}

# Gives ROLE the VERSION of ZONE and has it read it.
give_version() {
  local role=$1 zone=$2 version=$3
  install_zone "$role" "$zone" "$version"
  reload_zone "$role" "$zone"
}

versioned_zone() {
  local zone=$1
  [[ -f $FILES/$zone.old.zone && -f $FILES/$zone.new.zone ]] ||
    die "$zone has no old and new versions (prop.test, cdn.test and sync.test have)"
}

change() {
  if (($# != 2)) || [[ $2 != old && $2 != new ]]; then
    die "usage: delegation_world.sh change NAME DIR ZONE old|new"
  fi
  local zone=$1 version=$2 role addresses=()
  versioned_zone "$zone"
  for role in $(roles_of "$zone"); do
    give_version "$role" "$zone" "$version"
    # shellcheck disable=SC2206 # a list of addresses
    addresses+=(${ADDRESSES[$role]})
  done
  await_serial "$zone" "$(file_serial "$FILES/$zone.$version.zone")" "${addresses[@]}" || exit 1
}

lag() {
  (($# == 1)) || die "usage: delegation_world.sh lag NAME DIR ZONE"
  local zone=$1 roles version=new role
  versioned_zone "$zone"
  mapfile -t roles < <(roles_of "$zone")
  ((${#roles[@]} >= 2)) || die "$zone has only one server"
  for role in "${roles[@]}"; do
    give_version "$role" "$zone" "$version"
    # shellcheck disable=SC2086 # a list of addresses
    await_serial "$zone" "$(file_serial "$FILES/$zone.$version.zone")" ${ADDRESSES[$role]} || exit 1
    version=old
  done
}

# The name servers that ADDRESS refers moved.test to, one a line, sorted.
referral_at() {
  in_world kdig "@$1" moved.test NS +norec +noall +authority +time=1 +retry=0 2>/dev/null |
    awk '$4 == "NS" {print $5}' | sort
}

move() {
  if (($# != 2)) || [[ $1 != moved.test ]] || [[ $2 != old && $2 != new ]]; then
    die "usage: delegation_world.sh move NAME DIR moved.test old|new"
  fi
  local provider=$2-dns serial served address i
  # A knotd that signs may serve a higher serial than its file's (its
  # serial-policy); the next file must be higher still.
  serial=$(<"$DIR/tld/serial")
  for address in ${ADDRESSES[tld]}; do
    served=$(serial_at "$address" test)
    ((${served:-0} > serial)) && serial=$served
  done
  serial=$((serial + 1))
  write_tld_zone "$serial" "$provider"
  reload_zone tld test
  for address in ${ADDRESSES[tld]}; do
    for ((i = 0; ; i++)); do
      [[ $(referral_at "$address") == "ns1.$provider.test."$'\n'"ns2.$provider.test." ]] && break
      ((i < 200)) || die "$address does not refer moved.test to $provider"
      sleep 0.05
    done
  done
}

prime() {
  local addresses=() address
  while (($# > 0)) && [[ $1 != -- ]]; do
    addresses+=("$1") && shift
  done
  (($# == 3 && ${#addresses[@]} > 0)) || die "usage: delegation_world.sh prime NAME DIR ADDRESS... -- QNAME TYPE"
  for address in "${addresses[@]}"; do
    in_world kdig "@$address" "$2" "$3" +time=3 +retry=1 >/dev/null || die "the cache on $address did not answer"
  done
}

flush() {
  (($# > 0)) || die "usage: delegation_world.sh flush NAME DIR ADDRESS..."
  local address
  for address in "$@"; do
    control_cache "$address" flush_zone . >/dev/null
    control_cache "$address" flush_infra all >/dev/null
    control_cache "$address" flush_bogus >/dev/null
  done
}

# dump_cache lists record sets as "owner TTL class type rdata" and cached
# answers as "msg qname class type flags qdcount TTL ...", TTLs as they are
# left now. A record set is looked for first, then an answer.
ttl() {
  (($# == 3)) || die "usage: delegation_world.sh ttl NAME DIR ADDRESS QNAME TYPE"
  local address=$1 qname=${2,,} type=${3^^}
  [[ $qname == *. ]] || qname+=.
  control_cache "$address" dump_cache | awk -v qname="$qname" -v type="$type" '
    tolower($1) == qname && $3 == "IN" && $4 == type && !rrset {rrset = $2}
    $1 == "msg" && tolower($2) == qname && $3 == "IN" && $4 == type && !msg {msg = $7}
    END {if (rrset != "") print rrset; else if (msg != "") print msg}'
}

fake() {
  if (($# != 1)) || [[ -z ${FAKES[${1:-none}]:-} ]]; then
    die "usage: delegation_world.sh fake NAME DIR no-edns|ecs"
  fi
  local kind=$1 address=${FAKES[$1]} home="$DIR/fake-$1" python i
  if [[ ! -f $home/pid ]] || ! alive "$(<"$home/pid")" ||
    [[ $(ip netns identify "$(<"$home/pid")" 2>/dev/null) != "$NAME" ]]; then
    python=$(command -v python3) || die "python3 is needed for the fake servers"
    [[ -x /usr/bin/python3 ]] && python=/usr/bin/python3
    mkdir -p "$home"
    rm -f "$home/ready"
    # -B: no __pycache__ left in the source tree.
    ip netns exec "$NAME" "$python" -B "$FILES/fake_${kind//-/_}.py" "$address" "$home/ready" \
      </dev/null >"$home/log" 2>&1 &
    echo $! >"$home/pid"
    for ((i = 0; ; i++)); do
      [[ -e $home/ready ]] && break
      if ((i == 200)) || ! alive "$(<"$home/pid")"; then
        cat "$home/log" >&2
        die "the $kind fake did not start on $address"
      fi
      sleep 0.05
    done
  fi
  echo "$address"
}

down() {
  local pids=()
  if [[ -d $DIR ]]; then
    mapfile -t pids < <(cat "$DIR"/*/pid 2>/dev/null)
    stop_pids "$NAME" "${pids[@]}"
  fi
  # Anything else still running inside: a command the driver started, a
  # server's children, or something left behind.
  if has_namespace; then
    mapfile -t pids < <(ip netns pids "$NAME" 2>/dev/null)
    stop_pids "$NAME" "${pids[@]}"
    ip netns del "$NAME"
  fi
  rm -rf "/etc/netns/$NAME"
  rmdir /etc/netns 2>/dev/null || true
  if [[ -f $DIR/name && $(<"$DIR/name") == "$NAME" ]] || [[ -d $DIR && -z $(ls -A "$DIR") ]]; then
    rm -rf "$DIR"
  fi
}

sweep() {
  local name pid
  for name in $(ip netns list | awk '{print $1}'); do
    [[ $name =~ ^qdw-([0-9]+)$ ]] || continue
    pid=${BASH_REMATCH[1]}
    alive "$pid" && continue
    NAME=$name DIR="" down
    rm -rf "/tmp/$name".*
  done
}

case ${1:-} in
  up | change | lag | move | prime | flush | ttl | fake | down)
    (($# >= 3)) || die "usage: delegation_world.sh $1 NAME DIR ..."
    check_args "$2" "$3"
    command=$1 NAME=$2 DIR=$3
    shift 3
    if [[ $command != up && $command != down ]]; then
      [[ -f $DIR/ipv6 ]] || die "no world in $DIR"
      load_servers
    fi
    "$command" "$@"
    ;;
  sweep) sweep ;;
  *) die "usage: delegation_world.sh up|change|lag|move|prime|flush|ttl|fake|down NAME DIR ... | sweep (see the top of this file)" ;;
esac
