# The delegation world's servers: how each program (knotd, NSD, BIND named,
# unbound) is configured from its template, started inside the namespace,
# waited for and told to reload. Sourced by delegation_world.sh, whose NAME,
# DIR, FILES, server table (ROLES, PROGRAM, ADDRESSES, ZONES) and helpers
# (die, alive, in_world, signs) it uses.
# shellcheck shell=bash disable=SC2153 # the table is the sourcing script's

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

# Waits, bounded, until something has bound UDP port 53 on every given
# address. Asking before then would cost a whole query time-out: nothing
# answers, and kdig does not hear the ICMP error on its unconnected socket.
await_bound() {
  local i bound address missing
  for ((i = 0; i < 200; i++)); do
    bound=$(in_world ss -Hlun 'sport = :53' | awk '{print $4}')
    missing=0
    for address in "$@"; do
      [[ $address == *:* ]] && address="[$address]"
      grep -qxF "$address:53" <<<"$bound" || { missing=1 && break; }
    done
    ((missing)) || return 0
    sleep 0.05
  done
  echo "delegation_world.sh: nothing listens on $address" >&2
  return 1
}

# Waits, bounded, until every given address serves ZONE with SERIAL.
await_serial() {
  local zone=$1 serial=$2 address i
  shift 2
  await_bound "$@" || return 1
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
      knot)
        zones+="  - domain: $zone"$'\n'"    file: $(zone_file_name "$zone")"$'\n'
        signs "$zone" && zones+="    dnssec-signing: on"$'\n'"    dnssec-policy: world"$'\n'
        ;;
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
      local options=""
      [[ $role == prop-knot ]] && options='    nsid: "ns1.prop.test"'
      fill "$FILES/knot.conf.in" "$home/knot.conf" HOME="$home" LISTEN="$listen" ZONES="$zones" \
        SERVER_OPTIONS="$options"
      ip netns exec "$NAME" knotd -c "$home/knot.conf" </dev/null >"$home/log" 2>&1 &
      ;;
    nsd)
      fill "$FILES/nsd.conf.in" "$home/nsd.conf" HOME="$home" LISTEN="$listen" ZONES="$zones"
      # -d: in the foreground. The process started goes on as NSD's xfrd and
      # forks the main process and a server; down stops those through the
      # namespace's list of processes.
      ip netns exec "$NAME" nsd -d -c "$home/nsd.conf" </dev/null >"$home/log" 2>&1 &
      ;;
    bind)
      # Each named gets a control port of its own on the namespace's lo.
      local i
      for i in "${!ROLES[@]}"; do
        [[ ${ROLES[i]} == "$role" ]] && echo $((9530 + i)) >"$home/rndc.port"
      done
      # The key is readable by root alone from the moment it exists.
      (umask 077 && tsig-keygen -a hmac-sha256 rndc-key >"$home/rndc.key")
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
      { cat "$DIR/$role/log" >&2; exit 1; }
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
  local address=$1 home do_ip6=no modules=iterator validation=""
  home=$(cache_home "$address")
  mkdir -p "$home"
  ipv6_on && do_ip6=yes
  if [[ $address == "$VALIDATING" ]]; then
    modules="validator iterator"
    validation="    trust-anchor-file: \"$DIR/root.key\""$'\n'"    ede: yes"$'\n'"    val-log-level: 2"
  fi
  fill "$FILES/unbound.conf.in" "$home/unbound.conf" HOME="$home" ADDRESS="$address" \
    DO_IP6="$do_ip6" ROOT_HINTS="$DIR/root.hints" MODULES="$modules" VALIDATION="$validation"
  ip netns exec "$NAME" unbound -d -c "$home/unbound.conf" </dev/null >"$home/log" 2>&1 &
  echo $! >"$home/pid"
}

# Waits until the cache on ADDRESS answers. localhost is one of unbound's
# own local zones: asking for it asks nobody and caches nothing.
await_cache() {
  local address=$1 home i
  home=$(cache_home "$address")
  await_bound "$address" || { cat "$home/log" >&2; exit 1; }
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

# Waits until every address of ROLE serves ZONE signed: its DNSKEY set with
# a signature over it.
await_signed() {
  local role=$1 zone=$2 address i
  # shellcheck disable=SC2086 # a list of addresses
  await_bound ${ADDRESSES[$role]} || die "$role did not start"
  for address in ${ADDRESSES[$role]}; do
    for ((i = 0; ; i++)); do
      in_world kdig "@$address" "${zone%.}." DNSKEY +norec +dnssec +noall +answer +time=1 +retry=0 2>/dev/null |
        awk '$4 == "RRSIG"' | grep -q . && break
      if ((i == 200)); then
        cat "$DIR/$role/log" >&2
        die "$address does not serve $zone signed"
      fi
      sleep 0.05
    done
  done
}

# The DS record (SHA-256, RFC 4509) of each KSK that ROLE's knotd made for
# ZONE.
ds_of() {
  keymgr -c "$DIR/$1/knot.conf" "${2%.}." ds | awk '$2 == "DS" && $5 == 2'
}

# The DS of a key made for ZONE and never given to it.
unused_ds() {
  local kasp="$DIR/unused-key"
  mkdir -p "$kasp"
  keymgr -D "$kasp" "$1." generate algorithm=13 ksk=yes >/dev/null
  keymgr -D "$kasp" "$1." ds | awk '$2 == "DS" && $5 == 2'
}
