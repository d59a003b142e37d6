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
        else if contains -- $word -t --type -x -p --resolver --timeout --subnet --expect --root --root-hints \
                --file --concurrency --rate --atlas-measurement --probes --from --atlas-wait \
                --atlas-key-file --atlas-api --atlas-ca-file --report --report-from
            # Its value is the next word; -x, --file and --report-from stand
            # for DOMAIN and TYPE both, and -t for the type.
            set skip 1
            contains -- $word -x --file --report-from; and set count (math $count + 2)
            contains -- $word -t --type; and set typed 1
        else if string match -q -- '-t?*' $word
            set typed 1
        else if not string match -q -- '-*' $word; and not string match -q -- '@*' $word; and not string match -q -- '+*' $word
            set count (math $count + 1)
        end
    end
    # With -t the type is given: nothing is left to offer after DOMAIN.
    test $typed -eq 1 -a $count -ge 1; and set count 2
    echo $count
end

complete -c dnsprop -f
complete -c dnsprop -l utf8 -d "On Windows, write UTF-8 to a pipe instead of the console's code page"
complete -c dnsprop -l watch -d 'Look up again every SECONDS until every resolver gives the current answer'
complete -c dnsprop -l expect -r -d 'Take VALUE as the current answer, once per record'
complete -c dnsprop -l no-authoritative -d 'Do not ask the authoritative servers'
complete -c dnsprop -l root -x -d 'Begin the walk from the root at the root server at ADDRESS'
complete -c dnsprop -l root-hints -r -F -d "Begin the walk at the root servers of FILE (named.root's format)"
complete -c dnsprop -s t -x -a 'A AAAA MX TXT NS CNAME SOA CAA PTR SRV DS DNSKEY CDS CDNSKEY HTTPS SVCB TLSA NAPTR SSHFP' -d 'The record type (or TYPEnnn), in place of TYPE'
complete -c dnsprop -l type -x -a 'A AAAA MX TXT NS CNAME SOA CAA PTR SRV DS DNSKEY CDS CDNSKEY HTTPS SVCB TLSA NAPTR SSHFP' -d 'The record type (or TYPEnnn), in place of TYPE'
complete -c dnsprop -s x -x -d 'Look up the PTR record of an IPv4 or IPv6 address'
complete -c dnsprop -s h -l help -d 'Show the help text'
complete -c dnsprop -l version -d 'Show the version'
complete -c dnsprop -l json -d 'Write the run as one JSON document'
complete -c dnsprop -l short -d 'One line per distinct answer, then the verdict'
complete -c dnsprop -l color -d 'Colour the output: --color=auto, always or never'
complete -c dnsprop -l wide -d 'Keep long answers whole on a terminal'
complete -c dnsprop -l resolver -x -d 'Also ask the resolver at [NAME=]ADDRESS'
complete -c dnsprop -l no-public -d 'Leave out the public resolvers'
complete -c dnsprop -l no-local -d "Leave out this machine's own resolvers"
complete -c dnsprop -s 4 -d 'Ask IPv4 resolvers only (with -6, both)'
complete -c dnsprop -s 6 -d 'Ask IPv6 resolvers only (with -4, both)'
complete -c dnsprop -l save-resolvers -d "Make the @ and --resolver resolvers the resolvers file's list"
complete -c dnsprop -s p -x -d 'Ask on PORT every resolver without a port of its own'
complete -c dnsprop -l timeout -x -d "Each resolver's time limit in seconds"
complete -c dnsprop -l sequential -d 'Ask one resolver after another'
complete -c dnsprop -l tcp -d 'Ask over TCP only'
complete -c dnsprop -s T -d 'Ask over TCP only'
complete -c dnsprop -l no-tcp -d 'Do not ask again over TCP when a reply is truncated'
complete -c dnsprop -l no-edns -d 'Send the plain query instead, without EDNS'
complete -c dnsprop -l dnssec -d 'Also set DO and show whether signatures came back'
complete -c dnsprop -l nsid -d 'Show the NSID of the instance that answered'
complete -c dnsprop -l identify -d 'Also ask each resolver who it is (CHAOS TXT id.server)'
complete -c dnsprop -l subnet -x -d 'Send PREFIX as the client subnet and show the scope'
complete -c dnsprop -l file -r -F -d 'Check every domain of FILE (- for standard input)'
complete -c dnsprop -l concurrency -x -d 'Questions in flight at most, over a list'
complete -c dnsprop -l rate -x -d 'Questions a second to any one server, over a list (0: no limit)'
complete -c dnsprop -l atlas -d 'Also ask from RIPE Atlas probes (a one-off measurement; costs credits)'
complete -c dnsprop -l atlas-only -d "Ask from RIPE Atlas probes alone, without this machine's resolvers"
complete -c dnsprop -l atlas-measurement -x -d 'Read the results of an existing RIPE Atlas measurement'
complete -c dnsprop -l probes -x -d 'The probes to ask (default 50)'
complete -c dnsprop -l from -x -a 'WW West North-Central South-Central North-East South-East' -d 'Where the probes are: area, country code or AS number'
complete -c dnsprop -l atlas-wait -x -d 'Wait at most SECONDS for the probes (default 300)'
complete -c dnsprop -l atlas-key-file -r -F -d 'Read the RIPE Atlas API key from FILE'
complete -c dnsprop -l atlas-api -x -d 'The RIPE Atlas API base URL'
complete -c dnsprop -l atlas-ca-file -r -F -d "Verify the API's certificate against FILE"
complete -c dnsprop -l dry-run -d 'Print the measurement --atlas would create, and create nothing'
complete -c dnsprop -l report -r -F -d 'With --watch, write the report to FILE (.html page, .json data)'
complete -c dnsprop -l report-from -r -F -d 'Draw the report in the JSON FILE again to each --report FILE'
complete -c dnsprop -n 'test (__dnsprop_arguments_before) -eq 0' -a '(__fish_print_hostnames)' -d Domain
complete -c dnsprop -n 'test (__dnsprop_arguments_before) -eq 1' -a 'A AAAA MX TXT NS CNAME SOA CAA PTR SRV DS DNSKEY CDS CDNSKEY HTTPS SVCB TLSA NAPTR SSHFP' -d 'Record type (or TYPEnnn)'
