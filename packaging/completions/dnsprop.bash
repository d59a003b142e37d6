# bash completion for dnsprop                              -*- shell-script -*-
# Offers the options, then a host name for DOMAIN (the shell's own list, as
# `compgen -A hostname` keeps it), then the record type; nothing for the
# values of -x, --resolver, --timeout, --subnet, --concurrency and --rate, a file name
# after --file, and the types after -t. Needs nothing from
# the bash-completion package, which loads it from
# <datadir>/bash-completion/completions/dnsprop when dnsprop is first
# completed. Every option of `dnsprop --help` is in `options`, and nothing
# else (tests/packaging checks it).

_dnsprop() {
  local options="--json --watch --expect --no-authoritative -t -x -h --help --version --resolver
    --no-public --no-local -6 -4 --save-resolvers --timeout --sequential --no-tcp --no-edns
    --dnssec --nsid --identify --subnet --file --concurrency --rate"
  # Any other type is typed as TYPEnnn, its number: nothing to offer there.
  local types="A AAAA MX TXT NS CNAME SOA CAA PTR SRV DS DNSKEY CDS CDNSKEY HTTPS SVCB TLSA NAPTR SSHFP"
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  # bash splits --watch=30 into "--watch" "=" "30": nothing to offer for a
  # number of seconds.
  [[ $cur == = || $prev == = ]] && return 0
  # The value of an option that takes the next word; an expected value is
  # the user's own.
  case $prev in
    -t)
      mapfile -t COMPREPLY < <(compgen -W "$types" -- "${cur^^}")
      return 0
      ;;
    --file)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return 0
      ;;
    -x | --resolver | --timeout | --subnet | --expect | --concurrency | --rate) return 0 ;;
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
    elif [[ $word == -t || $word == -x || $word == --resolver || $word == --timeout ||
      $word == --subnet || $word == --expect || $word == --file || $word == --concurrency ||
      $word == --rate ]]; then
      # -x and --file stand for DOMAIN and TYPE both, so nothing is offered
      # after them.
      [[ $word == -x || $word == --file ]] && arguments=2
      [[ $word == -t ]] && typed=1
      # Its value is the next word, unless it was written after "=".
      [[ ${COMP_WORDS[i + 1]-} == = ]] || ((i++))
    elif [[ $word != -* && $word != @* ]]; then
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
