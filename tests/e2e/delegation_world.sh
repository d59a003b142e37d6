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
#     primed from DIR/root.hints.
#
# usage: delegation_world.sh up NAME DIR [--no-ipv6]
#        delegation_world.sh change NAME DIR ZONE old|new
#        delegation_world.sh lag NAME DIR ZONE
#        delegation_world.sh move NAME DIR moved.test old|new
#        delegation_world.sh prime NAME DIR ADDRESS... -- QNAME TYPE
#        delegation_world.sh flush NAME DIR ADDRESS...
#        delegation_world.sh ttl NAME DIR ADDRESS QNAME TYPE
#        delegation_world.sh down NAME DIR
#        delegation_world.sh sweep
#
# up      builds the world, serving the old versions with moved.test at
#         old-dns, and returns once every server and cache answers. DIR must
#         not exist yet; it holds each server's config, zones, pid and log.
#         --no-ipv6 switches IPv6 off inside the namespace.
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
# ns3.lame.test: bound, and nothing listens there.
readonly CLOSED=192.0.2.53
readonly FIRST_TLD_SERIAL=2024010101

# The authoritative servers, one process each. A zone written NAME@VERSION
# comes from delegation/NAME.VERSION.zone, a plain NAME from NAME.zone; the
# root and test. are written from their .in templates, and the root has the
# addresses of its servers in root.zone.in. IPv6 addresses are
# left out when the world has no IPv6.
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
"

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

# Writes TEMPLATE to OUT with each @KEY@ replaced (arguments KEY=VALUE).
fill() {
  local template=$1 out=$2 text pair
  shift 2
  text=$(<"$template")
  for pair in "$@"; do
    text=${text//"@${pair%%=*}@"/"${pair#*=}"}
  done
  printf '%s\n' "$text" >"$out"
}

ipv6_on() { [[ $(<"$DIR/ipv6") == 1 ]]; }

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

# The file name a zone has in a server's zones folder.
zone_file_name() {
  if [[ $1 == . ]]; then echo root.zone; else echo "$1.zone"; fi
}

# The SOA serial written in zone FILE.
file_serial() {
  awk '{for (i = 1; i < NF; i++) if ($i == "SOA") {print $(i + 3); exit}}' "$1"
}

# The serial that ADDRESS serves for ZONE, or nothing when it does not answer.
serial_at() {
  in_world kdig "@$1" "$2" SOA +norec +short +time=1 +retry=0 2>/dev/null | awk 'NR == 1 {print $3}'
}

# Waits, bounded, until every given address serves ZONE with SERIAL.
await_serial() {
  local zone=$1 serial=$2 address i
  shift 2
  for address in "$@"; do
    for ((i = 0; ; i++)); do
      [[ $(serial_at "$address" "$zone") == "$serial" ]] && break
      if ((i == 200)); then
        echo "delegation_world.sh: $address does not serve $zone serial $serial" >&2
        return 1
      fi
      sleep 0.05
    done
  done
}

# Copies ZONE in VERSION (empty: the zone's only file) into ROLE's zones.
install_zone() {
  local role=$1 zone=$2 version=$3 source
  source="$FILES/$zone.zone"
  [[ -z $version ]] || source="$FILES/$zone.$version.zone"
  [[ -f $source ]] || die "no file $source"
  cp "$source" "$DIR/$role/zones/$(zone_file_name "$zone")"
}

# Writes the root zone (from its template) into the root server's zones.
write_root_zone() {
  fill "$FILES/root.zone.in" "$DIR/root/zones/root.zone" TEST_DS=""
}

# Writes the TLD zone with SERIAL and moved.test delegated to PROVIDER
# (old-dns or new-dns).
write_tld_zone() {
  local serial=$1 provider=$2
  fill "$FILES/test.zone.in" "$DIR/tld/zones/test.zone" SERIAL="$serial" SIGNED="" \
    MOVED="moved   NS    ns1.$provider"$'\n'"moved   NS    ns2.$provider"
  echo "$serial" >"$DIR/tld/serial"
}

# Starts ROLE's server, in the background; `ip netns exec` execs in place,
# so $! is the server itself.
start_server() {
  local role=$1 home="$DIR/$1" program=${PROGRAM[$1]} zone version address zones="" listen=""
  mkdir -p "$home/zones"
  for zone in ${ZONES[$role]}; do
    version=""
    [[ $zone == *@* ]] && version=${zone#*@} zone=${zone%@*}
    [[ $zone == . || $zone == test ]] || install_zone "$role" "$zone" "$version"
    case $program in
      knot) zones+="  - domain: $zone"$'\n'"    file: $(zone_file_name "$zone")"$'\n' ;;
      nsd) zones+="zone:"$'\n'"    name: $zone"$'\n'"    zonefile: $(zone_file_name "$zone")"$'\n' ;;
      bind) zones+="zone \"$zone\" { type primary; file \"zones/$(zone_file_name "$zone")\"; };"$'\n' ;;
    esac
  done
  for address in ${ADDRESSES[$role]}; do
    case $program in
      knot) listen+="${listen:+, }$address@53" ;;
      nsd) listen+="${listen:+$'\n'}    ip-address: $address" ;;
      bind) listen+="$address; " ;;
    esac
  done
  case $program in
    knot)
      mkdir -p "$home/run" "$home/db"
      fill "$FILES/knot.conf.in" "$home/knot.conf" HOME="$home" LISTEN="$listen" ZONES="$zones"
      ip netns exec "$NAME" knotd -c "$home/knot.conf" </dev/null >"$home/log" 2>&1 &
      ;;
    nsd)
      fill "$FILES/nsd.conf.in" "$home/nsd.conf" HOME="$home" LISTEN="$listen" ZONES="$zones"
      # -d: in the foreground, so the pid is NSD's main process, which stops
      # its own children.
      ip netns exec "$NAME" nsd -d -c "$home/nsd.conf" </dev/null >"$home/log" 2>&1 &
      ;;
    bind)
      # Each named gets a control port of its own on the namespace's lo.
      local i
      for i in "${!ROLES[@]}"; do
        [[ ${ROLES[i]} == "$role" ]] && echo $((9530 + i)) >"$home/rndc.port"
      done
      tsig-keygen -a hmac-sha256 rndc-key >"$home/rndc.key"
      chmod 600 "$home/rndc.key"
      fill "$FILES/named.conf.in" "$home/named.conf" HOME="$home" LISTEN="$listen" ZONES="$zones" \
        CONTROL_PORT="$(<"$home/rndc.port")"
      # -g: in the foreground, logging to stderr; -4: the servers have IPv4
      # addresses only, and named probes for nothing else.
      ip netns exec "$NAME" named -g -4 -n 1 -c "$home/named.conf" </dev/null >"$home/log" 2>&1 &
      ;;
  esac
  echo $! >"$home/pid"
}

# Waits until every address of ROLE serves each of its zones as written.
await_server() {
  local role=$1 zone
  for zone in ${ZONES[$role]}; do
    zone=${zone%@*}
    # shellcheck disable=SC2086 # a list of addresses
    await_serial "$zone" "$(file_serial "$DIR/$role/zones/$(zone_file_name "$zone")")" ${ADDRESSES[$role]} ||
      { cat "$DIR/$role/log" "$DIR/$role"/*.log >&2 2>/dev/null; exit 1; }
  done
}

# Makes ROLE's server read ZONE's file again.
reload_zone() {
  local role=$1 zone=$2 home="$DIR/$1"
  case ${PROGRAM[$role]} in
    knot) in_world knotc -c "$home/knot.conf" -b zone-reload "$zone." >/dev/null ;;
    nsd) in_world nsd-control -c "$home/nsd.conf" reload "$zone" >/dev/null ;;
    bind)
      in_world rndc -k "$home/rndc.key" -s 127.0.0.1 -p "$(<"$home/rndc.port")" reload "$zone" >/dev/null
      ;;
  esac
}

cache_home() { echo "$DIR/cache-$1"; }

# Starts the unbound cache on ADDRESS, in the background.
start_cache() {
  local address=$1 home do_ip6=no
  home=$(cache_home "$address")
  mkdir -p "$home"
  ipv6_on && do_ip6=yes
  fill "$FILES/unbound.conf.in" "$home/unbound.conf" HOME="$home" ADDRESS="$address" \
    DO_IP6="$do_ip6" ROOT_HINTS="$DIR/root.hints"
  ip netns exec "$NAME" unbound -d -c "$home/unbound.conf" </dev/null >"$home/log" 2>&1 &
  echo $! >"$home/pid"
}

# Waits until the cache on ADDRESS answers. localhost is one of unbound's
# own local zones: asking for it asks nobody and caches nothing.
await_cache() {
  local address=$1 home i
  home=$(cache_home "$address")
  for ((i = 0; i < 200; i++)); do
    in_world kdig "@$address" localhost A +short +time=1 +retry=0 2>/dev/null | grep -qx 127.0.0.1 && return 0
    alive "$(<"$home/pid")" || break
    sleep 0.05
  done
  cat "$home/log" >&2
  die "the cache on $address did not start"
}

control_cache() {
  local address=$1 home
  shift
  home=$(cache_home "$address")
  [[ -f $home/unbound.conf ]] || die "no cache on $address in $DIR"
  unbound-control -c "$home/unbound.conf" "$@"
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

up() {
  local ipv6=1 address role
  while (($# > 0)); do
    case $1 in
      --no-ipv6) ipv6=0 && shift ;;
      *) die "usage: delegation_world.sh up NAME DIR [--no-ipv6]" ;;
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
  done | cat - <(printf '%s\n' "$CLOSED" "${CACHES[@]}") |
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
  write_root_zone
  write_tld_zone "$FIRST_TLD_SERIAL" old-dns
  # Everything starts at once, then the waits: on two cores the programs'
  # start-up overlaps.
  for role in "${ROLES[@]}"; do
    start_server "$role"
  done
  for address in "${CACHES[@]}"; do
    start_cache "$address"
  done
  local waits=() wait failed=0
  for role in "${ROLES[@]}"; do
    await_server "$role" &
    waits+=($!)
  done
  for address in "${CACHES[@]}"; do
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
  local provider=$2-dns serial address i
  serial=$(($(<"$DIR/tld/serial") + 1))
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
  up | change | lag | move | prime | flush | ttl | down)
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
  *) die "usage: delegation_world.sh up|change|lag|move|prime|flush|ttl|down NAME DIR ... | sweep (see the top of this file)" ;;
esac
