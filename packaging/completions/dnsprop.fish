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
    for word in (commandline -opc)[2..-1]
        if test $options_end -eq 1
            set count (math $count + 1)
        else if test "$word" = --
            set options_end 1
        else if test "$skip" = 1
            set skip 0
        else if test "$word" = --expect
            set skip 1
        else if not string match -q -- '-*' $word
            set count (math $count + 1)
        end
    end
    echo $count
end

complete -c dnsprop -f
complete -c dnsprop -l json -d 'Write the run as one JSON document'
complete -c dnsprop -l watch -d 'Look up again every SECONDS until every resolver gives the current answer'
complete -c dnsprop -l expect -r -d 'Take VALUE as the current answer, once per record'
complete -c dnsprop -l no-authoritative -d 'Do not ask the authoritative servers'
complete -c dnsprop -s h -l help -d 'Show the help text'
complete -c dnsprop -l version -d 'Show the version'
complete -c dnsprop -n 'test (__dnsprop_arguments_before) -eq 0' -a '(__fish_print_hostnames)' -d Domain
complete -c dnsprop -n 'test (__dnsprop_arguments_before) -eq 1' -a 'A AAAA MX TXT NS CNAME SOA CAA PTR SRV' -d 'Record type'
