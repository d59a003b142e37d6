#!/usr/bin/env python3
"""Checks that the manual page and the shell completions follow `dnsprop --help`.

usage: docs_follow_help.py DNSPROP man PAGE
       docs_follow_help.py DNSPROP bash|zsh|fish COMPLETION

`dnsprop --help` is the one list of options. In every section of it headed
"...options:", each entry line (two blanks, then the entry) names one or more
options before its description: "-h, --help", "--watch[=SECONDS]" give -h,
--help and --watch. Its sentence "TYPE is one of A, AAAA, ..." gives the
record types.

man   Each option has a .TP entry under .SH OPTIONS whose tag line (the line
      after .TP) names it, and no tag line names an option that --help lacks;
      the page's own "TYPE is one of" sentence names the same types; man
      renders the page without a warning.
bash, zsh, fish
      Completing "dnsprop -" offers exactly the options of --help, and once a
      domain is typed every record type of --help is offered (a few more are
      allowed: the completions may run ahead of the program).

Exit status 0 when everything follows, 1 with one line per difference that
names the file and what to add or remove, 77 when the shell or man is not
installed.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

OPTION = re.compile(r"(?<![\w-])(-{1,2}[A-Za-z0-9][A-Za-z0-9-]*|@[A-Z][A-Z0-9_]*)")
TYPE_SENTENCE = re.compile(r"TYPE is one of (.+?)(?:\s*\(|;|\.(?:\s|$))", re.S)
RECORD_TYPE = re.compile(r"\b[A-Z][A-Z0-9]*\b")


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(77)


def help_text(dnsprop):
    run = subprocess.run([dnsprop, "--help"], capture_output=True, text=True, check=False)
    if run.returncode != 0:
        sys.exit(f"FAILED: dnsprop --help exited with {run.returncode}: {run.stderr}")
    return run.stdout


def help_options(text):
    """The options of --help in their order, each once."""
    options = []
    in_section = False
    for line in text.splitlines():
        if line and not line[0].isspace():
            in_section = line.rstrip().lower().endswith("options:")
            continue
        stripped = line.strip()
        indent = len(line) - len(line.lstrip())
        if not in_section or not stripped or indent > 4:
            continue  # a blank, or a description running on
        tag = re.split(r"\s{2,}", stripped, maxsplit=1)[0]
        named = OPTION.findall(tag)
        if not named:
            sys.exit(f"FAILED: no option can be read from this line of dnsprop --help: {line!r} "
                     "(spell each option out, as in '-h, --help' or '--watch[=SECONDS]')")
        options += [o for o in named if o not in options]
    if not options:
        sys.exit("FAILED: found no options in dnsprop --help (entry lines under a heading "
                 "ending in 'options:')")
    return options


def record_types(text, where):
    match = TYPE_SENTENCE.search(" ".join(text.split()))
    if not match:
        sys.exit(f"FAILED: {where} has no sentence 'TYPE is one of A, AAAA, ...'")
    return RECORD_TYPE.findall(match.group(1))


def dash_options(options):
    return [o for o in options if o.startswith("-")]


def compare(path, offered, wanted, verb, hint):
    """One line per difference; returns how many."""
    faults = []
    for option in wanted:
        if option not in offered:
            faults.append(f"{path} does not {verb} {option}, which dnsprop --help lists: {hint}")
    for option in offered:
        if option not in wanted:
            faults.append(f"{path} {verb}s {option}, which dnsprop --help does not list: remove it")
    for fault in faults:
        print(f"FAILED: {fault}")
    return len(faults)


def covers(path, offered, types, where):
    missing = [t for t in types if t not in offered]
    if missing:
        print(f"FAILED: {path} does not offer the record type(s) {', '.join(missing)} "
              f"({where}); offered: {' '.join(offered) or 'nothing'}")
    return len(missing)


# The manual page


def unroff(line):
    line = re.sub(r"^\.[A-Z]{1,2}\s*", "", line)  # .B, .BR, .BI, ...
    line = re.sub(r"\\f(\(..|\[[^]]*\]|.)", "", line)
    return line.replace("\\-", "-").replace('"', "")


def man_options(source):
    options = []
    lines = source.splitlines()
    in_options = False
    for i, line in enumerate(lines):
        if line.startswith(".SH"):
            in_options = line.split(None, 1)[1:] == ["OPTIONS"]
        elif in_options and line.strip() == ".TP" and i + 1 < len(lines):
            options += [o for o in OPTION.findall(unroff(lines[i + 1])) if o not in options]
    return options


def check_man(page, text):
    if not shutil.which("man"):
        skip("man is not installed (Debian: man-db)")
    with open(page, encoding="utf-8") as f:
        source = f.read()
    faults = compare(page, man_options(source), help_options(text), "document",
                     "add a .TP entry under .SH OPTIONS")
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="10000")
    render = subprocess.run(["man", "--warnings", "--no-hyphenation", "--no-justification",
                             "-E", "UTF-8", "-l", page],
                            capture_output=True, text=True, env=env, check=False)
    if render.returncode != 0 or render.stderr.strip():
        print(f"FAILED: man renders {page} with complaints:\n{render.stderr}")
        faults += 1
    page_types = record_types(render.stdout, page)
    help_types = record_types(text, "dnsprop --help")
    if page_types != help_types:
        print(f"FAILED: {page} names the record types {' '.join(page_types)}, "
              f"dnsprop --help names {' '.join(help_types)}")
        faults += 1
    return faults


# The shells. Each case is the words of a command line, the last one being the
# word under the cursor, and what to expect: "options" (exactly --help's),
# "types" (every type of --help, and no option), the single word to offer, or
# nothing at all.

CASES = [
    ("options after the name", ["dnsprop", "-"], "options"),
    ("types after the domain", ["dnsprop", "example.com", ""], "types"),
    ("types after an option and the domain", ["dnsprop", "--json", "example.com", ""], "types"),
    ("types after a domain that follows --", ["dnsprop", "--", "-odd.example", ""], "types"),
    ("a lower-case type", ["dnsprop", "example.com", "aa"], "AAAA"),
    ("nothing after the type", ["dnsprop", "example.com", "A", ""], None),
]
# bash splits --watch=30 at the "=" into three words.
BASH_CASES = CASES + [
    ("types after --watch=SECONDS", ["dnsprop", "--watch", "=", "30", "example.com", ""], "types"),
    ("nothing for the seconds", ["dnsprop", "--watch", "=", ""], None),
]
FISH_CASES = CASES + [
    ("types after --watch=SECONDS", ["dnsprop", "--watch=30", "example.com", ""], "types"),
]


HINTS = {"bash": "add it to the options in _dnsprop", "fish": "add a complete line for it"}


def judge(path, hint, name, offered, expect, options, types):
    where = f"completing {name}"
    if expect == "options":
        return compare(path, offered, dash_options(options), "offer", hint)
    if expect == "types":
        stray = [o for o in offered if o.startswith("-")]
        if stray:
            print(f"FAILED: {path} offers options {' '.join(stray)} {where}")
        return covers(path, offered, types, where) + len(stray)
    wanted = [] if expect is None else [expect]
    if offered != wanted:
        print(f"FAILED: {path} offers {' '.join(offered) or 'nothing'} {where}; "
              f"expected {' '.join(wanted) or 'nothing'}")
        return 1
    return 0


def bash_offers(script, cases):
    """What the script's completion function puts in COMPREPLY, per case."""
    program = [f"source {shlex.quote(script)}",
               "spec=$(complete -p dnsprop) || exit 3",
               "[[ $spec =~ -F\\ ([^ ]+) ]] || exit 4",
               "fn=${BASH_REMATCH[1]}"]
    for _, words, _ in cases:
        line = " ".join(words)
        program += [f"COMP_WORDS=({' '.join(shlex.quote(w) for w in words)})",
                    f"COMP_CWORD={len(words) - 1} COMP_LINE={shlex.quote(line)}",
                    "COMP_POINT=${#COMP_LINE} COMPREPLY=()",
                    f"$fn dnsprop {shlex.quote(words[-1])} {shlex.quote(words[-2])}",
                    "printf '%s\\n' \"${COMPREPLY[@]}\"", "echo '\x1e'"]
    run = subprocess.run(["bash", "--norc", "--noprofile", "-c", "\n".join(program)],
                         capture_output=True, text=True, check=False)
    if run.returncode != 0:
        sys.exit(f"FAILED: bash could not load {script} (status {run.returncode}): {run.stderr}")
    return [[w for w in block.split("\n") if w] for block in run.stdout.split("\x1e\n")[:-1]]


def zsh_specs(script):
    """The specs the script gives _arguments, from a zsh where _arguments only
    prints them: a zsh completion function cannot run outside a completion."""
    program = (f"fpath=({shlex.quote(os.path.dirname(os.path.abspath(script)))} $fpath)\n"
               f"autoload -Uz {shlex.quote(os.path.basename(script))}\n"
               "_arguments() { print -rl -- \"$@\" }\n"
               f"{shlex.quote(os.path.basename(script))}")
    run = subprocess.run(["zsh", "-f", "-c", program], capture_output=True, text=True,
                         check=False)
    if run.returncode != 0:
        sys.exit(f"FAILED: zsh could not run {script} (status {run.returncode}): {run.stderr}")
    args = run.stdout.splitlines()
    return args[args.index(":") + 1:] if ":" in args else [a for a in args if a[:1] != "-"
                                                           or "[" in a]


def zsh_options_and_words(specs):
    options, words = [], []
    for spec in specs:
        spec = re.sub(r"^\([^)]*\)", "", spec).lstrip("*")
        option = re.match(r"-{1,2}[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?", spec)
        if option:
            options.append(option.group(0))
            continue
        action = re.search(r":\(([^()]*)\)$", spec)
        if action:
            words += action.group(1).split()
    return options, words


def fish_offers(script, cases):
    home = tempfile.mkdtemp()
    try:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home, XDG_DATA_HOME=home)
        program = [f"source {shlex.quote(script)}"]
        for _, words, _ in cases:
            line = " ".join(words)
            program += [f"complete -C {shlex.quote(line)}", "echo \\x1e"]
        run = subprocess.run(["fish", "-c", "\n".join(program)], capture_output=True,
                             text=True, env=env, check=False)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    if run.returncode != 0:
        sys.exit(f"FAILED: fish could not load {script} (status {run.returncode}): {run.stderr}")
    blocks = run.stdout.split("\x1e\n")[:-1]
    return [[w.split("\t")[0] for w in block.split("\n") if w] for block in blocks]


def check_shell(shell, script, text):
    if not shutil.which(shell):
        skip(f"{shell} is not installed (Debian: {shell})")
    options, types = help_options(text), record_types(text, "dnsprop --help")
    if shell == "zsh":
        offered, words = zsh_options_and_words(zsh_specs(script))
        return (compare(script, offered, dash_options(options), "offer",
                        "add a spec for it to _arguments") +
                covers(script, words, types, "in the actions of _arguments"))
    cases = BASH_CASES if shell == "bash" else FISH_CASES
    results = bash_offers(script, cases) if shell == "bash" else fish_offers(script, cases)
    return sum(judge(script, HINTS[shell], name, offered, expect, options, types)
               for (name, _, expect), offered in zip(cases, results))


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in ("man", "bash", "zsh", "fish"):
        sys.exit(__doc__)
    dnsprop, what, path = sys.argv[1:]
    text = help_text(dnsprop)
    faults = check_man(path, text) if what == "man" else check_shell(what, path, text)
    if faults:
        sys.exit(1)
    print(f"ok: {path} follows dnsprop --help ({' '.join(help_options(text))})")


if __name__ == "__main__":
    main()
