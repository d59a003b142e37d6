#!/usr/bin/env bash
# Checks the signed delegation world from inside it (run by
# run_in_delegation_world.sh --signed) as one would with kdig +dnssec: the
# root, test. and signed.test signed with algorithm 13 and linked by DS
# records, the trust anchor the world wrote, broken.test's DS naming no key
# of its own, and the validating cache's answers and Extended DNS Errors.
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

# "section owner type rdata..." for each record of a reply, DO set.
records() {
  kdig +dnssec +time=1 +retry=0 "$@" |
    awk '/^;; [A-Z]+ SECTION:/ {section = $2} /^[^;]/ && NF >= 5 {$2 = $3 = ""; print section, $0}' | tr -s ' '
}
# "STATUS flags" of a reply, DO set.
header() { kdig +dnssec +time=1 +retry=0 "$@" | sed -n 's/.*status: \([A-Z]*\);.*/\1/p;s/^;; Flags: \([a-z ]*\);.*/\1/p' | paste -sd' ' -; }
# The key tags of ZONE's KSKs, as dig +multi notes them.
ksk_tags() { dig +norec +multi "@$1" "$2" DNSKEY | sed -n 's/.*; KSK; alg = ECDSAP256SHA256 ; key id = \([0-9]*\)$/\1/p' | sort; }
ds_tags() { dig +norec "@$1" "$2" DS +short | awk '{print $1}' | sort; }

# The anchor is the root's KSK as every root server serves it.
anchor_is_the_root_ksk() {
  local anchor served
  anchor=$(awk '$4 == "DNSKEY" && $5 == 257 && $7 == 13 {print $8}' "$E2E_TRUST_ANCHOR")
  [[ -n $anchor ]] || return 1
  for server in 198.41.0.4 170.247.170.2 202.12.27.33; do
    served=$(records +norec "@$server" . DNSKEY | awk '$1 == "ANSWER" && $3 == "DNSKEY" && $4 == 257 {print $7}')
    [[ $served == "$anchor" ]] || return 1
  done
  [[ $(awk '$2 == "DS" {print $3}' "$E2E_WORLD_DIR/root.ds") == $(ksk_tags 198.41.0.4 .) ]]
}
root_is_signed() {
  records +norec @198.41.0.4 . DNSKEY | grep -q '^ANSWER \. RRSIG DNSKEY 13 0 '
}
# Each referral down the chain carries the child's DS and its signature.
referrals_carry_ds() {
  records +norec @198.41.0.4 www.signed.test A | grep -q '^AUTHORITY test\. DS [0-9]* 13 2 ' &&
    records +norec @198.41.0.4 www.signed.test A | grep -q '^AUTHORITY test\. RRSIG DS 13 1 ' &&
    records +norec @192.0.2.1 www.signed.test A | grep -q '^AUTHORITY signed\.test\. DS [0-9]* 13 2 ' &&
    records +norec @192.0.2.2 www.signed.test A | grep -q '^AUTHORITY signed\.test\. RRSIG DS 13 2 '
}
# An unsigned zone's referral proves with NSEC that it has no DS.
insecure_referral_has_nsec() {
  records +norec @192.0.2.1 www.prop.test A | grep -q '^AUTHORITY prop\.test\. NSEC ' &&
    ! records +norec @192.0.2.1 www.prop.test A | grep -q ' DS '
}
ds_match_keys() {
  [[ $(ds_tags 198.41.0.4 test) == $(ksk_tags 192.0.2.1 test) ]] &&
    [[ $(ds_tags 192.0.2.1 signed.test) == $(ksk_tags 192.0.2.61 signed.test) ]]
}
broken_ds_names_no_key() {
  local ds keys
  ds=$(ds_tags 192.0.2.1 broken.test)
  keys=$(dig +norec +multi @192.0.2.62 broken.test DNSKEY | sed -n 's/.*key id = \([0-9]*\)$/\1/p')
  [[ -n $ds && -n $keys ]] && ! grep -qxF "$ds" <<<"$keys"
}

# The validating cache: authenticated data for the signed chain, none for
# an insecure zone, an authenticated denial, SERVFAIL with EDE 9 for
# broken.test (checking disabled brings the data), where a cache that does
# not validate just answers.
validates_signed() { [[ $(header @10.53.0.4 www.signed.test A) == 'NOERROR qr rd ra ad' ]]; }
insecure_is_not_ad() { [[ $(header @10.53.0.4 www.prop.test A) == 'NOERROR qr rd ra' ]]; }
denial_is_authenticated() { [[ $(header @10.53.0.4 nowhere.test A) == 'NXDOMAIN qr rd ra ad' ]]; }
broken_is_bogus_with_ede() {
  local reply
  reply=$(kdig +dnssec +time=2 +retry=0 @10.53.0.4 www.broken.test A)
  echo "$reply" | grep -E 'status|EDE' | sed 's/^/  /'
  grep -q 'status: SERVFAIL' <<<"$reply" && grep -q '^;; EDE: 9 (DNSKEY Missing)' <<<"$reply" &&
    [[ $(kdig +cd @10.53.0.4 www.broken.test A +short) == 198.51.100.62 ]] &&
    [[ $(kdig @1.1.1.1 www.broken.test A +short) == 198.51.100.62 ]]
}
# A move re-signs the TLD; the validating cache follows it.
move_resigns_the_tld() {
  world move moved.test new &&
    records +norec @192.0.2.2 moved.test A | grep -q '^AUTHORITY moved\.test\. NS ns1\.new-dns\.test\.' &&
    records +norec @192.0.2.2 test SOA | grep -q '^ANSWER test\. RRSIG SOA 13 1 ' &&
    [[ $(kdig @10.53.0.4 www.moved.test A +short) == 198.51.100.200 ]]
}

check "the trust anchor is the root's KSK (DNSKEY and DS)" anchor_is_the_root_ksk
check "the root's DNSKEY set is signed with algorithm 13" root_is_signed
check "referrals carry signed DS records" referrals_carry_ds
check "an unsigned zone's referral proves it has no DS" insecure_referral_has_nsec
check "each DS names its child's KSK" ds_match_keys
check "broken.test's DS names none of its keys" broken_ds_names_no_key
check "the validating cache authenticates signed.test" validates_signed
check "an insecure zone is not authenticated" insecure_is_not_ad
check "NXDOMAIN from the signed TLD is authenticated" denial_is_authenticated
check "broken.test is bogus, with EDE 9; +cd and a plain cache answer" broken_is_bogus_with_ede
check "move in the signed world" move_resigns_the_tld

((failures == 0))
