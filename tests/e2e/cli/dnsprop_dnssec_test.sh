#!/usr/bin/env bash
# dnsprop's EDNS, DNSSEC and identity measurements in the signed delegation
# world (run by run_in_delegation_world.sh --signed, with the dnsprop binary
# as the argument): validated answers marked; broken.test a "(DNSSEC
# failure)" at the validating cache while a cache that does not validate
# answers, and the view naming the DS key that matches nothing; the retry
# without EDNS against a server from before it; the NSID of ns1.prop.test;
# a client subnet's scope from the ECS fake; and each resolver's identity.
set -euo pipefail

dnsprop=$1
world() { "$E2E_WORLD_SCRIPT" "$1" "$E2E_WORLD" "$E2E_WORLD_DIR" "${@:2}"; }
# The validating cache and one that does not validate, and no other.
pair=(--no-public --no-local --resolver Validating=10.53.0.4 --resolver Plain=10.53.0.1)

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

# Runs dnsprop, keeping its output in $out and its exit status in $status.
run() {
  status=0
  out=$("$dnsprop" "$@" 2>&1) || status=$?
  echo "$out" | sed 's/^/  | /'
}
# A member of the JSON document: json EXPRESSION, on $out.
json() { python3 -c "import json, sys; d = json.load(sys.stdin); print($1)" <<<"$out"; }

validated_answers_are_marked() {
  run "${pair[@]}" www.signed.test
  ((status == 0)) &&
    grep -qE '^Validating +10\.53\.0\.4 +198\.51\.100\.61 +ttl [0-9]+ +validated ' <<<"$out" &&
    ! grep -qE '^Plain .* validated' <<<"$out" &&
    grep -q '^DNSSEC: the DS at the parent of signed.test matches the key that signs its keys' <<<"$out" &&
    run --json "${pair[@]}" www.signed.test &&
    [[ $(json '[r["validated"] for r in d["results"]]') == "[True, False]" ]] &&
    [[ $(json '[r["edns"] for r in d["results"]]') == "[True, True]" ]] &&
    [[ $(json 'd["authoritative"]["dnssec"]["servers"][0]["status"]') == secure ]]
}

signatures_come_back_with_dnssec() {
  run --dnssec "${pair[@]}" www.signed.test
  grep -qE '^Validating .* validated, signed ' <<<"$out" &&
    grep -qE '^Plain .* signed ' <<<"$out" &&
    run --dnssec "${pair[@]}" www.prop.test &&
    grep -qE '^Plain .* unsigned ' <<<"$out" &&
    run --json --dnssec "${pair[@]}" www.signed.test &&
    [[ $(json '[r["signed"] for r in d["results"]]') == "[True, True]" ]] &&
    # The signatures are not part of the answer the resolvers are compared by.
    [[ $(json 'd["results"][0]["answers"]') == "['198.51.100.61']" ]]
}

broken_chain_is_a_dnssec_failure() {
  local tag
  tag=$(dig +norec +short @192.0.2.1 broken.test DS | awk '{print $1}')
  [[ -n $tag ]] || return 1
  run "${pair[@]}" www.broken.test
  ((status == 1)) &&
    grep -qE '^Validating +10\.53\.0\.4 +server failure — DNS(KEY missing \(EDE 9\)|SEC bogus \(EDE 6\))' <<<"$out" &&
    grep -qE '^Plain +10\.53\.0\.1 +198\.51\.100\.62 ' <<<"$out" &&
    grep -qxF "1×  (DNSSEC failure)" <<<"$out" &&
    grep -qxF "1×  198.51.100.62  (current)" <<<"$out" &&
    grep -qxF "DNSSEC: no DS at the parent matches a key the zone signs with (DS key $tag, algorithm 13): validating resolvers will fail." <<<"$out" &&
    # From the cache the second time: the same failure, and its code.
    run --json "${pair[@]}" www.broken.test &&
    ((status == 1)) &&
    [[ $(json 'd["results"][0]["ede"][0]["code"] in (6, 9)') == True ]] &&
    [[ $(json 'd["results"][0]["ede"][0]["name"] in ("DNSSEC Bogus", "DNSKEY Missing")') == True ]] &&
    [[ $(json '[g["answer"] for g in d["verdict"]["groups"]]') == "['(DNSSEC failure)', '198.51.100.62']" ]] &&
    [[ $(json '[g["current"] for g in d["verdict"]["groups"]]') == "[False, True]" ]] &&
    [[ $(json 'd["authoritative"]["dnssec"]["ds"][0]["key_tag"]') == "$tag" ]] &&
    [[ $(json 'd["authoritative"]["dnssec"]["servers"][0]["status"]') == broken ]]
}

# Every resolver that answers fails validation alike: never an agreement.
every_failure_alike_is_no_agreement() {
  run --no-public --no-local --no-authoritative @10.53.0.4 www.broken.test
  ((status == 2)) && grep -q '^No resolver answered' <<<"$out"
}

formerr_is_asked_again_without_edns() {
  local fake
  fake=$(world fake no-edns)
  run --no-public --no-local --no-authoritative "@$fake" www.old.test
  ((status == 0)) &&
    grep -qE "^$fake +$fake +198\.51\.100\.71 +ttl [0-9]+ +no EDNS " <<<"$out" &&
    run --json --no-public --no-local --no-authoritative "@$fake" www.old.test &&
    [[ $(json 'd["results"][0]["edns"], d["results"][0]["answers"]') == "False ['198.51.100.71']" ]] &&
    run --json --no-edns --no-public --no-local --no-authoritative "@$fake" www.old.test &&
    [[ $(json 'd["results"][0]["edns"], d["results"][0]["ok"]') == "None True" ]]
}

nsid_names_the_instance() {
  run --nsid --no-public --no-local --no-authoritative @192.0.2.11 @192.0.2.12 www.prop.test
  grep -qE '^192\.0\.2\.11 +192\.0\.2\.11 +site\.cdn\.test +ttl [0-9]+ +ns1\.prop\.test ' <<<"$out" &&
    run --json --no-public --no-local --no-authoritative @192.0.2.11 @192.0.2.12 www.prop.test &&
    [[ $(json '[r["nsid"] for r in d["results"]]') == "['ns1.prop.test', None]" ]]
}

subnet_scope_is_read() {
  local fake
  fake=$(world fake ecs)
  run --subnet 203.0.113.0/24 --no-public --no-local --no-authoritative "@$fake" www.geo.test
  grep -qE "^$fake +$fake +198\.51\.100\.72 +ttl [0-9]+ +scope /24 " <<<"$out" &&
    run --json --subnet 2001:db8:aa::/56 --no-public --no-local --no-authoritative "@$fake" www.geo.test &&
    [[ $(json 'd["results"][0]["subnet"]') == "{'prefix': '2001:db8:aa::/56', 'scope': 56}" ]] &&
    # Off by default: no subnet sent, none read.
    run --json --no-public --no-local --no-authoritative "@$fake" www.geo.test &&
    [[ $(json 'd["results"][0]["subnet"]') == None ]]
}

identify_asks_each_resolver() {
  local id
  id=$(kdig +short +time=2 @10.53.0.1 id.server CH TXT | tr -d '"')
  [[ -n $id ]] || return 1
  run --identify --no-public --no-local --no-authoritative @10.53.0.1 www.prop.test
  grep -qE "^10\.53\.0\.1 .*  $id +[0-9.]+ ms\$" <<<"$out" &&
    run --json --identify --no-public --no-local --no-authoritative @10.53.0.1 www.prop.test &&
    [[ $(json 'd["results"][0]["identity"]') == "$id" ]]
}

check "validated answers are marked, and the chain of signed.test holds" validated_answers_are_marked
check "--dnssec marks whether signatures came back" signatures_come_back_with_dnssec
check "broken.test: a DNSSEC failure at the validating cache, an answer at the other" broken_chain_is_a_dnssec_failure
check "a DNSSEC failure everywhere is no agreement" every_failure_alike_is_no_agreement
check "FORMERR without OPT is asked again without EDNS" formerr_is_asked_again_without_edns
check "--nsid names ns1.prop.test" nsid_names_the_instance
check "--subnet sends the prefix and reads the scope" subnet_scope_is_read
check "--identify shows what each resolver says it is" identify_asks_each_resolver

((failures == 0))
