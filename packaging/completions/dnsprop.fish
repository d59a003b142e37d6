# fish completion for dnsprop: the options, then a host name for DOMAIN
# (from fish's own list), then the record type. Every option of
# `dnsprop --help` has a line here, and nothing else (tests/packaging checks
# it).

# How many arguments that are not options come before the cursor; after
# "--" every word is one.
function __dnsprop_arguments_before
    set -l count 0
    set -l options_end 0
    set -l skip 0
    set -l typed 0
    for word in (commandline -opc)[2..-1]
        if test $options_end -eq 1
            set count (math $count + 1)
        else if test "$word" = --
            set options_end 1
        else if test $skip -eq 1
            set skip 0
        else if contains -- $word -t -x --resolver --timeout --subnet --expect --file --concurrency --rate
            # Its value is the next word; -x and --file stand for DOMAIN and
            # TYPE both, and -t for the type.
            set skip 1
            contains -- $word -x --file; and set count (math $count + 2)
            test "$word" = -t; and set typed 1
        else if not string match -q -- '-*' $word; and not string match -q -- '@*' $word
            set count (math $count + 1)
        end
    end
    # With -t the type is given: nothing is left to offer after DOMAIN.
    test $typed -eq 1 -a $count -ge 1; and set count 2
    echo $count
end

complete -c dnsprop -f
complete -c dnsprop -l json -d 'Write the run as one JSON document'
complete -c dnsprop -l watch -d 'Look up again every SECONDS until every resolver gives the current answer'
complete -c dnsprop -l expect -r -d 'Take VALUE as the current answer, once per record'
complete -c dnsprop -l no-authoritative -d 'Do not ask the authoritative servers'
complete -c dnsprop -s t -x -a 'A AAAA MX TXT NS CNAME SOA CAA PTR SRV DS DNSKEY CDS CDNSKEY HTTPS SVCB TLSA NAPTR SSHFP' -d 'The record type (or TYPEnnn), in place of TYPE'
complete -c dnsprop -s x -x -d 'Look up the PTR record of an IPv4 or IPv6 address'
complete -c dnsprop -s h -l help -d 'Show the help text'
complete -c dnsprop -l version -d 'Show the version'
complete -c dnsprop -l resolver -x -d 'Also ask the resolver at [NAME=]ADDRESS'
complete -c dnsprop -l no-public -d 'Leave out the public resolvers'
complete -c dnsprop -l no-local -d "Leave out this machine's own resolvers"
complete -c dnsprop -s 6 -d 'Also ask over IPv6'
complete -c dnsprop -s 4 -d 'Ask IPv4 addresses only'
complete -c dnsprop -l save-resolvers -d "Make the @ and --resolver resolvers the resolvers file's list"
complete -c dnsprop -l timeout -x -d "Each resolver's time limit in seconds"
complete -c dnsprop -l sequential -d 'Ask one resolver after another'
complete -c dnsprop -l no-tcp -d 'Do not ask again over TCP when a reply is truncated'
complete -c dnsprop -l no-edns -d 'Send the plain query instead, without EDNS'
complete -c dnsprop -l dnssec -d 'Also set DO and show whether signatures came back'
complete -c dnsprop -l nsid -d 'Show the NSID of the instance that answered'
complete -c dnsprop -l identify -d 'Also ask each resolver who it is (CHAOS TXT id.server)'
complete -c dnsprop -l subnet -x -d 'Send PREFIX as the client subnet and show the scope'
complete -c dnsprop -l file -r -F -d 'Check every domain of FILE (- for standard input)'
complete -c dnsprop -l concurrency -x -d 'Questions in flight at most, over a list'
complete -c dnsprop -l rate -x -d 'Questions a second to any one server, over a list (0: no limit)'
complete -c dnsprop -n 'test (__dnsprop_arguments_before) -eq 0' -a '(__fish_print_hostnames)' -d Domain
complete -c dnsprop -n 'test (__dnsprop_arguments_before) -eq 1' -a 'A AAAA MX TXT NS CNAME SOA CAA PTR SRV DS DNSKEY CDS CDNSKEY HTTPS SVCB TLSA NAPTR SSHFP' -d 'Record type (or TYPEnnn)'
