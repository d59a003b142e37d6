# bash completion for dnsprop                              -*- shell-script -*-
# Offers the options, then a host name for DOMAIN (the shell's own list, as
# `compgen -A hostname` keeps it), then the record type; nothing for the
# values of -x, -p, --resolver, --root, --timeout, --subnet, --concurrency,
# --rate and the RIPE Atlas options that take a number or a URL, a file name
# after --file, --root-hints, --report, --report-from, --atlas-key-file and
# --atlas-ca-file, the areas after --from, the types after -t and --type, and
# auto, always and never after --color=. Needs nothing from
# the bash-completion package, which loads it from
# <datadir>/bash-completion/completions/dnsprop when dnsprop is first
# completed. Every option of `dnsprop --help` is in `options`, and nothing
# else (tests/packaging checks it).

_dnsprop() {
  local options="--watch --expect --no-authoritative --root --root-hints -t --type -x -h --help
    --version --json --utf8 --short --color --wide --resolver --no-public --no-local -4 -6
    --save-resolvers -p --timeout --sequential --tcp -T --no-tcp --no-edns --dnssec --nsid
    --identify --subnet --file --concurrency --rate --atlas --atlas-only --atlas-measurement
    --probes --from --atlas-wait --atlas-key-file --atlas-api --atlas-ca-file --dry-run --report
    --report-from"
  # Any other type is typed as TYPEnnn, its number: nothing to offer there.
  local types="A AAAA MX TXT NS CNAME SOA CAA PTR SRV DS DNSKEY CDS CDNSKEY HTTPS SVCB TLSA NAPTR SSHFP"
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  # bash splits --watch=30 into "--watch" "=" "30": nothing to offer for a
  # number of seconds; for --color=, when.
  if [[ $cur == = || $prev == = ]]; then
    local option=${COMP_WORDS[COMP_CWORD - 1]}
    [[ $cur == = ]] || option=${COMP_WORDS[COMP_CWORD - 2]}
    [[ $cur == = ]] && cur=""
    [[ $option == --color ]] && mapfile -t COMPREPLY < <(compgen -W "auto always never" -- "$cur")
    return 0
  fi
  # The value of an option that takes the next word; an expected value is
  # the user's own.
  case $prev in
    -t | --type)
      mapfile -t COMPREPLY < <(compgen -W "$types" -- "${cur^^}")
      return 0
      ;;
    --file | --root-hints | --atlas-key-file | --atlas-ca-file | --report | --report-from)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return 0
      ;;
    --from)
      mapfile -t COMPREPLY < <(compgen -W "WW West North-Central South-Central North-East South-East" -- "$cur")
      return 0
      ;;
    -x | -p | --resolver | --timeout | --subnet | --expect | --root | --concurrency | --rate | \
      --atlas-measurement | --probes | \
      --atlas-wait | --atlas-api) return 0 ;;
  esac

  # The arguments before this one that are not options; after "--" every
  # word is one, even when it begins with "-".
  local i word arguments=0 options_end=0 typed=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((options_end)); then
      ((arguments++))
    elif [[ $word == -- ]]; then
      options_end=1
    elif [[ $word == = ]]; then
      ((i++))
    elif [[ $word == -t || $word == --type || $word == -x || $word == -p || $word == --resolver ||
      $word == --timeout || $word == --subnet || $word == --expect || $word == --root ||
      $word == --root-hints || $word == --file || $word == --concurrency || $word == --rate ||
      $word == --atlas-measurement || $word == --probes || $word == --from ||
      $word == --atlas-wait || $word == --atlas-key-file || $word == --atlas-api ||
      $word == --atlas-ca-file || $word == --report || $word == --report-from ]]; then
      # -x, --file and --report-from stand for DOMAIN and TYPE both, so
      # nothing is offered after them.
      [[ $word == -x || $word == --file || $word == --report-from ]] && arguments=2
      [[ $word == -t || $word == --type ]] && typed=1
      # Its value is the next word, unless it was written after "=".
      [[ ${COMP_WORDS[i + 1]-} == = ]] || ((i++))
    elif [[ $word == -t?* ]]; then
      typed=1
    elif [[ $word != -* && $word != @* && $word != +* ]]; then
      ((arguments++))
    fi
  done

  if ((!options_end)) && [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  elif ((arguments == 0)); then
    mapfile -t COMPREPLY < <(compgen -A hostname -- "$cur")
  elif ((arguments == 1 && !typed)); then
    # The type is read in any case; offer it as the help text spells it.
    mapfile -t COMPREPLY < <(compgen -W "$types" -- "${cur^^}")
  fi
  return 0
}
complete -F _dnsprop dnsprop
