#!/usr/bin/env bash
# The end-to-end test world: a network namespace with only `lo`, the eight
# public resolver addresses and three "local" resolver addresses bound to it,
# the namespace's own resolv.conf naming the local three, and real DNS
# servers for propagation.test (RFC 6761 reserves .test):
#   - an "old" knotd on the first five public addresses and a "new" one on
#     the other three and the first two local ones: servers that stand in
#     for resolvers, always giving their version's full TTL. The new one also
#     serves on the public resolvers' six IPv6 addresses and on one local
#     IPv6 address, fd53::1, which resolv.conf names after the IPv4 three;
#   - the zone's own authoritative servers, ns1 (192.0.2.53) and ns2
#     (192.0.2.54), each a knotd of its own on the address the zone's NS
#     records and glue name, serving the new version;
#   - a real caching resolver, Debian's unbound, on the third local address,
#     asking only ns1 and ns2: its TTLs count down;
#   - a root zone of the world's own (world/root.zone) on the thirteen IPv4
#     addresses of IANA's root hints, delegating propagation.test to ns1 and
#     ns2, so that dnsprop's walk from the root finds the zone as it would
#     on the Internet; no other name exists under it.
# Besides, eleven addresses where nothing listens (a query there gets ICMP
# port unreachable at once) and two whose port 53 is held by a socket that
# never reads (a query there times out). Nothing here can reach another
# machine: the namespace has no interface but lo and no route.
#
# usage: world.sh up NAME DIR [--hold ADDRESS] [--no-ipv6]
#        world.sh converge NAME DIR
#        world.sh rewind NAME DIR
#        world.sh publish NAME DIR [ns1|ns2]
#        world.sh down NAME DIR
#        world.sh sweep
#
# up        builds the world and returns once every address answers. DIR must
#           not exist yet; it holds each server's config, zone, pid and log.
#           --hold takes ADDRESS away from knotd and holds its UDP port 53 with
#           a socket that never reads, so a query there really times out.
#           --no-ipv6 switches IPv6 off inside the namespace (a machine
#           without IPv6): no IPv6 address is bound, ::1 included, while
#           resolv.conf still names fd53::1.
# converge  gives the old server the new zone version and waits until its
#           addresses answer with the new serial.
# rewind    gives ns1 and ns2 the old zone version and restarts the caching
#           resolver with an empty cache: asking it now caches the old answers.
# publish   gives ns1 and ns2 (or only the one named, as when a zone transfer
#           is still under way) the new version again, and waits for its serial.
# down      stops every process of the world by pid, deletes the namespace,
#           /etc/netns/NAME and DIR. Safe to repeat and on a half-built world.
# sweep     tears down worlds named qe2e-PID whose driver PID is gone (a driver
#           killed with SIGKILL cannot run its own teardown).
#
# Exit status 77: the namespace cannot be created here (no privilege).
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly HERE
readonly PUBLIC=(1.1.1.1 8.8.8.8 9.9.9.9 208.67.222.222 94.140.14.14 4.2.2.2 84.200.69.80 8.26.56.26)
readonly LOCAL=(10.53.0.1 10.53.0.2 10.53.0.3)
readonly PUBLIC_IPV6=(2606:4700:4700::1111 2001:4860:4860::8888 2620:fe::fe 2620:119:35::35
  2a10:50c0::ad1:ff 2001:1608:10:25::1c04:b12f)
readonly LOCAL_IPV6=(fd53::1)
readonly CLOSED=(10.53.9.1 10.53.9.2 10.53.9.3 10.53.9.4 10.53.9.5 10.53.9.6 10.53.9.7 10.53.9.8
  10.53.9.9 10.53.9.10 10.53.9.11)
readonly SILENT=(10.53.8.1 10.53.8.2)
readonly OLD_ADDRESSES=("${PUBLIC[@]:0:5}")
readonly NEW_ADDRESSES=("${PUBLIC[@]:5:3}" "${LOCAL[@]:0:2}")
readonly CACHE_ADDRESS=${LOCAL[2]}
readonly NS1=192.0.2.53 NS2=192.0.2.54
# IANA's root server addresses (named.root), where the world's root answers.
readonly ROOT=(198.41.0.4 170.247.170.2 192.33.4.12 199.7.91.13 192.203.230.10 192.5.5.241
  192.112.36.4 198.97.190.53 192.36.148.17 192.58.128.30 193.0.14.129 199.7.83.42 202.12.27.33)
readonly ZONE=propagation.test
readonly OLD_SERIAL=2024010101
readonly NEW_SERIAL=2024020101

die() {
  echo "world.sh: $*" >&2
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

# Stops PID, first politely, then for good; only if it still runs inside
# namespace NAME, so a recycled pid is never touched.
stop_pid() {
  local name=$1 pid=$2 i
  alive "$pid" || return 0
  [[ $(ip netns identify "$pid" 2>/dev/null) == "$name" ]] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do
    alive "$pid" || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do
    alive "$pid" || return 0
    sleep 0.1
  done
  echo "world.sh: process $pid did not stop" >&2
}

has_namespace() {
  ip netns list | awk '{print $1}' | grep -qxF "$NAME"
}

in_world() {
  ip netns exec "$NAME" "$@"
}

# The serial that ADDRESS serves for the zone, or nothing when it does not
# answer. RD is set, as the tool sets it: an authoritative server must still
# answer for its own zone.
serial_at() {
  in_world kdig "@$1" "$ZONE" SOA +short +time=1 +retry=0 2>/dev/null | awk 'NR == 1 {print $3}'
}

# Waits, bounded, until every given address serves SERIAL.
await_serial() {
  local serial=$1 address i
  shift
  for address in "$@"; do
    for ((i = 0; ; i++)); do
      [[ $(serial_at "$address") == "$serial" ]] && break
      ((i < 100)) || die "$address does not serve $ZONE serial $serial"
      sleep 0.05
    done
  done
}

# Waits, bounded, until every root address refers propagation.test to ns1.
await_root() {
  local address i
  for address in "${ROOT[@]}"; do
    for ((i = 0; ; i++)); do
      in_world kdig "@$address" propagation.test NS +norec +time=1 +retry=0 2>/dev/null |
        grep -q 'ns1\.propagation\.test' && break
      ((i < 100)) || die "the root does not answer on $address"
      sleep 0.05
    done
  done
}

# Gives the knotd of ROLE the zone VERSION and waits until ADDRESS serves it.
reload_knot() {
  local role=$1 version=$2 address=$3 serial home="$DIR/$1"
  [[ -f $home/knot.conf ]] || die "no $role server in $DIR"
  cp "$HERE/world/$ZONE.$version.zone" "$home/zones/$ZONE.zone"
  in_world knotc -c "$home/knot.conf" -b zone-reload "$ZONE." >/dev/null
  serial=$OLD_SERIAL
  [[ $version == new ]] && serial=$NEW_SERIAL
  await_serial "$serial" "$address"
}

# Starts unbound in the namespace on the caching resolver's address.
start_unbound() {
  local home="$DIR/cache" i
  mkdir -p "$home"
  sed -e "s|@HOME@|$home|g" -e "s|@ADDRESS@|$CACHE_ADDRESS|" \
    -e "s|@STUBS@|    stub-addr: $NS1\n    stub-addr: $NS2|" \
    "$HERE/world/unbound.conf.in" >"$home/unbound.conf"
  # -d, and `ip netns exec` execs in place: $! is unbound itself.
  ip netns exec "$NAME" unbound -d -c "$home/unbound.conf" </dev/null >"$home/unbound.log" 2>&1 &
  echo $! >"$home/pid"
  # Ready once it refuses a name outside the test zone; that asks nobody.
  for ((i = 0; i < 100; i++)); do
    in_world kdig "@$CACHE_ADDRESS" example.com A +time=1 +retry=0 2>/dev/null |
      grep -q 'status: REFUSED' && return 0
    alive "$(<"$home/pid")" || break
    sleep 0.05
  done
  cat "$home/unbound.log" >&2
  die "unbound did not start on $CACHE_ADDRESS"
}

# Starts one knotd in the namespace for ROLE on the given addresses, serving
# ZONE (with its final dot) from world/SOURCE, kept as zones/ZONE.zone
# (root.zone for the root), where a reload finds the next version.
start_knot() {
  local home="$DIR/$1" zone=$2 source=$3 listen="" address stored
  shift 3
  (($# > 0)) || return 0
  for address in "$@"; do
    listen+="${listen:+, }$address@53"
  done
  stored=${zone%.}.zone
  [[ $zone == . ]] && stored=root.zone
  mkdir -p "$home/run" "$home/db" "$home/zones"
  cp "$HERE/world/$source" "$home/zones/$stored"
  sed -e "s|@HOME@|$home|g" -e "s|@LISTEN@|$listen|" -e "s|@ZONE@|$zone|" \
    -e "s|@FILE@|$stored|" "$HERE/world/knot.conf.in" >"$home/knot.conf"
  # `ip netns exec` execs in place, so $! is knotd itself (not so through a
  # shell function, which runs in a subshell of its own).
  ip netns exec "$NAME" knotd -c "$home/knot.conf" </dev/null >"$home/knotd.log" 2>&1 &
  echo $! >"$home/pid"
}

# Holds port 53 of every given address in one process of its own, named
# ROLE in DIR.
start_holder() {
  local home="$DIR/$1" i python
  shift
  python=$(command -v python3) || die "python3 is needed to hold a port"
  [[ -x /usr/bin/python3 ]] && python=/usr/bin/python3
  mkdir -p "$home"
  ip netns exec "$NAME" "$python" "$HERE/hold_port.py" "$home/ready" "$@" </dev/null >"$home/log" 2>&1 &
  echo $! >"$home/pid"
  for ((i = 0; i < 100; i++)); do
    [[ -e $home/ready ]] && return 0
    alive "$(<"$home/pid")" || break
    sleep 0.05
  done
  cat "$home/log" >&2
  die "could not hold port 53 of $*"
}

without() {
  local drop=$1 address
  shift
  for address in "$@"; do
    [[ $address == "$drop" ]] || echo "$address"
  done
}

up() {
  local hold="" ipv6=1 address old new
  while (($# > 0)); do
    case $1 in
      --hold)
        (($# >= 2)) || die "usage: world.sh up NAME DIR [--hold ADDRESS] [--no-ipv6]"
        hold=$2
        [[ " ${PUBLIC[*]} ${LOCAL[*]} " == *" $hold "* ]] || die "$hold is not a resolver address of the world"
        shift 2
        ;;
      --no-ipv6) ipv6=0 && shift ;;
      *) die "usage: world.sh up NAME DIR [--hold ADDRESS] [--no-ipv6]" ;;
    esac
  done
  [[ ! -e $DIR ]] || die "$DIR already exists"
  ! has_namespace || die "a namespace named $NAME already exists"
  local error
  if ! error=$(ip netns add "$NAME" 2>&1); then
    echo "world.sh: cannot create a network namespace: $error" >&2
    exit 77
  fi
  # From here on a failure must not leave half a world behind.
  trap 'down' EXIT
  mkdir -p "$DIR"
  echo "$NAME" >"$DIR/name"

  # ICMP errors unlimited inside, so that many closed-port queries a second
  # (the benchmarks send them) each still fail at once. The kernel keeps
  # these settings per namespace.
  in_world sysctl -qw net.ipv4.icmp_ratemask=0 net.ipv6.icmp.ratelimit=0
  if ((!ipv6)); then
    in_world sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1 \
      net.ipv6.conf.lo.disable_ipv6=1
  fi
  ip -n "$NAME" link set lo up
  for address in "${PUBLIC[@]}" "${LOCAL[@]}" "$NS1" "$NS2" "${CLOSED[@]}" "${SILENT[@]}" "${ROOT[@]}"; do
    ip -n "$NAME" addr add "$address/32" dev lo
  done
  if ((ipv6)); then
    for address in "${PUBLIC_IPV6[@]}" "${LOCAL_IPV6[@]}"; do
      # nodad: usable at once, with no duplicate address detection to wait for.
      ip -n "$NAME" addr add "$address/128" dev lo nodad
    done
  fi
  [[ -z $(ip -n "$NAME" route show default) ]] || die "the namespace has a route out"
  [[ -z $(ip -n "$NAME" -6 route show default) ]] || die "the namespace has an IPv6 route out"

  # A world going down at the same moment may remove /etc/netns, now empty,
  # between the two steps of mkdir -p; try again then.
  mkdir -p "/etc/netns/$NAME" 2>/dev/null || mkdir -p "/etc/netns/$NAME"
  printf 'nameserver %s\n' "${LOCAL[@]}" "${LOCAL_IPV6[@]}" >"/etc/netns/$NAME/resolv.conf"

  mapfile -t old < <(without "$hold" "${OLD_ADDRESSES[@]}")
  mapfile -t new < <(without "$hold" "${NEW_ADDRESSES[@]}")
  ((ipv6)) && new+=("${PUBLIC_IPV6[@]}" "${LOCAL_IPV6[@]}")
  start_knot old "$ZONE." "$ZONE.old.zone" "${old[@]}"
  start_knot new "$ZONE." "$ZONE.new.zone" "${new[@]}"
  start_knot ns1 "$ZONE." "$ZONE.new.zone" "$NS1"
  start_knot ns2 "$ZONE." "$ZONE.new.zone" "$NS2"
  start_knot root . root.zone "${ROOT[@]}"
  [[ -z $hold ]] || start_holder hold "$hold"
  start_holder silent "${SILENT[@]}"

  await_serial "$OLD_SERIAL" "${old[@]}"
  await_serial "$NEW_SERIAL" "${new[@]}" "$NS1" "$NS2"
  await_root
  [[ $hold == "$CACHE_ADDRESS" ]] || start_unbound
  trap - EXIT
}

rewind() {
  reload_knot ns1 old "$NS1"
  reload_knot ns2 old "$NS2"
  [[ -f $DIR/cache/pid ]] || die "no caching resolver in $DIR"
  stop_pid "$NAME" "$(<"$DIR/cache/pid")"
  start_unbound
}

publish() {
  local only=${1:-}
  [[ -z $only || $only == ns1 || $only == ns2 ]] || die "usage: world.sh publish NAME DIR [ns1|ns2]"
  [[ -n $only && $only != ns1 ]] || reload_knot ns1 new "$NS1"
  [[ -n $only && $only != ns2 ]] || reload_knot ns2 new "$NS2"
}

converge() {
  local home="$DIR/old" old
  [[ -f $home/knot.conf ]] || die "no old server in $DIR"
  cp "$HERE/world/$ZONE.new.zone" "$home/zones/$ZONE.zone"
  in_world knotc -c "$home/knot.conf" -b zone-reload "$ZONE." >/dev/null
  mapfile -t old < <(sed -n 's/^    listen: \[ \(.*\) \]$/\1/p' "$home/knot.conf" | tr -d ' ' | tr ',' '\n' | sed 's/@53$//')
  await_serial "$NEW_SERIAL" "${old[@]}"
}

down() {
  local pidfile pid
  if [[ -d $DIR ]]; then
    for pidfile in "$DIR"/*/pid; do
      [[ -f $pidfile ]] && stop_pid "$NAME" "$(<"$pidfile")"
    done
  fi
  # Anything else still running inside: a command the driver started, or
  # something that command left behind.
  if has_namespace; then
    for pid in $(ip netns pids "$NAME" 2>/dev/null); do
      stop_pid "$NAME" "$pid"
    done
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
    [[ $name =~ ^qe2e-([0-9]+)$ ]] || continue
    pid=${BASH_REMATCH[1]}
    alive "$pid" && continue
    NAME=$name DIR="" down
    rm -rf "/tmp/$name".*
  done
}

case ${1:-} in
  up | converge | rewind | publish | down)
    (($# >= 3)) || die "usage: world.sh $1 NAME DIR"
    check_args "$2" "$3"
    command=$1 NAME=$2 DIR=$3
    shift 3
    "$command" "$@"
    ;;
  sweep) sweep ;;
  *) die "usage: world.sh up NAME DIR [--hold ADDRESS] [--no-ipv6] | converge|rewind|down NAME DIR | publish NAME DIR [ns1|ns2] | sweep" ;;
esac
