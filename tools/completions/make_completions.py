#!/usr/bin/env python3
"""Writes bash and zsh completions for infsetup from the program's own --help.

  make_completions.py PROGRAM BASH_OUT ZSH_OUT

Every command's options, the values an option takes from a fixed set
({sdl,headless}), and whether an option or argument names a directory or a
file come from the help texts the program prints, so the completions
cannot drift from the options the program has.
"""
import re
import subprocess
import sys


def run_help(program, words):
    out = subprocess.run([program, *words, "--help"], capture_output=True, text=True, check=True)
    return out.stdout


def parse_help(text):
    """Options and positionals of one command's help: a dict with
    options: [(names, kind, values)], positionals: [kind], subcommands: [name]."""
    options, positionals, subcommands = [], [], []
    section = None
    for line in text.splitlines():
        if re.match(r"^\S.*:$", line):
            section = line[:-1]
            continue
        if not line.startswith("  ") or line.startswith("   "):
            continue
        # The names and type fill the first 28 columns; a head that fills
        # them is followed by one space only.
        if len(line) > 30 and line[29] == " ":
            head = line[2:29].strip()
        else:
            head = re.split(r"\s{2,}", line.strip(), maxsplit=1)[0]
        if section == "Options":
            names_part, _, type_part = head.partition(" ")
            names = [n for n in names_part.split(",") if n.startswith("-")]
            if not names:
                continue
            values = []
            m = re.search(r"\{([^}]*)\}", type_part)
            if m:
                values = [v for v in m.group(1).split(",") if v]
            options.append((names, value_kind(names, type_part), values))
        elif section == "Positionals":
            name, _, type_part = head.partition(" ")
            positionals.append(value_kind([name], type_part) or "file")
        elif section == "Subcommands":
            subcommands.extend(n.strip() for n in head.split(","))
    return {"options": options, "positionals": positionals, "subcommands": subcommands}


def value_kind(names, type_part):
    """None for a flag; else 'dir', 'file', 'values' or 'word'."""
    if not type_part.strip():
        return None
    if "{" in type_part:
        return "values"
    kind = type_part.split("=")[0].upper()
    if "=" in type_part and re.match(r"[A-Z]=", type_part):
        return "word"  # X=DIR: a drive letter first
    if re.search(r"\bDIR\b", kind) or set(names) & {"--prefix", "--directory", "-d"}:
        return "dir"
    if re.search(r"FILE|IMAGE|DISK|ARCHIVE|\bINF\b|LAUNCHER", kind):
        return "file"
    return "word"


def commands_of(program):
    top = run_help(program, [])
    m = re.search(r"Commands: ([^.]*)\.", top)
    names = [re.sub(r"\s*\(.*\)", "", c).strip() for c in m.group(1).split(",")] if m else []
    commands = {"": parse_help(top)}
    for name in names:
        if name == "install":
            commands[name] = commands[""]
            continue
        commands[name] = parse_help(run_help(program, [name]))
        for sub in commands[name]["subcommands"]:
            commands[name + " " + sub] = parse_help(run_help(program, [name, sub]))
    return names, commands


def bash_words(words):
    return " ".join(words)


def write_bash(names, commands, out):
    lines = [
        "# bash completion for infsetup (made from the program's --help at build time)",
        "_infsetup() {",
        "  local cur prev cmd i",
        "  cur=${COMP_WORDS[COMP_CWORD]}",
        "  prev=${COMP_WORDS[COMP_CWORD-1]}",
        "  cmd=",
        "  for ((i = 1; i < COMP_CWORD; i++)); do",
        "    case ${COMP_WORDS[i]} in",
        "      -*) ;;",
        "      *)",
        "        if [ -z \"$cmd\" ]; then",
        "          case ${COMP_WORDS[i]} in " + "|".join(names) + ") cmd=${COMP_WORDS[i]} ;; *) break ;; esac",
        "        elif [ \"$cmd\" = lzh ]; then",
        "          case ${COMP_WORDS[i]} in "
        + "|".join(s for s in commands.get("lzh", {}).get("subcommands", []))
        + ") cmd=\"lzh ${COMP_WORDS[i]}\" ;; esac",
        "          break",
        "        else",
        "          break",
        "        fi",
        "        ;;",
        "    esac",
        "  done",
        "  case $cmd in",
    ]
    for key, info in commands.items():
        pattern = '""' if key == "" else '"' + key + '"'
        opts = [n for names_, _, _ in info["options"] for n in names_]
        lines.append("    " + pattern + ")")
        value_cases = []
        for names_, kind, values in info["options"]:
            if kind is None:
                continue
            if kind == "values":
                action = 'COMPREPLY=($(compgen -W "' + bash_words(values) + '" -- "$cur"))'
            elif kind == "dir":
                action = 'COMPREPLY=($(compgen -d -- "$cur"))'
            elif kind == "file":
                action = 'COMPREPLY=($(compgen -f -- "$cur"))'
            else:
                action = "COMPREPLY=()"
            value_cases.append("        " + "|".join(names_) + ") " + action + "; return ;;")
        if value_cases:
            lines.append("      case $prev in")
            lines.extend(value_cases)
            lines.append("      esac")
        words = list(opts)
        if key == "":
            words = names + words
        if info["subcommands"]:
            words = info["subcommands"] + words
        lines.append('      if [[ $cur == -* ]]; then')
        lines.append('        COMPREPLY=($(compgen -W "' + bash_words(opts) + '" -- "$cur"))')
        if info["subcommands"] or key == "":
            lines.append("      else")
            extra = bash_words(info["subcommands"] if info["subcommands"] else names)
            lines.append('        COMPREPLY=($(compgen -W "' + extra + '" -- "$cur") $(compgen -f -- "$cur"))')
        elif info["positionals"]:
            lines.append("      else")
            if all(k == "word" for k in info["positionals"]):
                lines.append("        COMPREPLY=()")
            else:
                lines.append('        COMPREPLY=($(compgen -f -- "$cur"))')
        lines.append("      fi")
        lines.append("      ;;")
    lines += ["  esac", "}", "complete -o filenames -F _infsetup infsetup", ""]
    with open(out, "w") as f:
        f.write("\n".join(lines))


def zsh_quote(text):
    return text.replace("'", "'\\''")


def zsh_arguments(info):
    args = []
    for names_, kind, values in info["options"]:
        action = ""
        if kind == "values":
            action = ":value:(" + " ".join(values) + ")"
        elif kind == "dir":
            action = ":directory:_files -/"
        elif kind == "file":
            action = ":file:_files"
        elif kind == "word":
            action = ":value: "
        if len(names_) > 1:
            args.append("'(" + " ".join(names_) + ")'{" + ",".join(names_) + "}'" + zsh_quote(action) + "'")
        else:
            args.append("'" + names_[0] + zsh_quote(action) + "'")
    return args


def write_zsh(names, commands, out):
    lines = [
        "#compdef infsetup",
        "# zsh completion for infsetup (made from the program's --help at build time)",
        "_infsetup() {",
        "  local -a commands",
        "  commands=(" + " ".join(names) + ")",
        "  if (( CURRENT == 2 )) && [[ $words[2] != -* ]]; then",
        "    _describe command commands",
        "    _files",
        "    return",
        "  fi",
        "  local cmd=$words[2]",
        "  if [[ $cmd == lzh && CURRENT -gt 3 ]]; then cmd=\"lzh $words[3]\"; fi",
        "  if (( ${commands[(Ie)${words[2]}]} == 0 )); then cmd=''; fi",
        "  case $cmd in",
    ]
    for key, info in commands.items():
        lines.append("    " + ("''" if key == "" else "'" + key + "'") + ")")
        arguments = zsh_arguments(info)
        if info["subcommands"]:
            arguments.append("'1:subcommand:(" + " ".join(info["subcommands"]) + ")'")
        else:
            arguments.append("'*:file:_files'")
        lines.append("      _arguments -s " + " ".join(arguments))
        lines.append("      ;;")
    lines += ["  esac", "}", '_infsetup "$@"', ""]
    with open(out, "w") as f:
        f.write("\n".join(lines))


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: make_completions.py PROGRAM BASH_OUT ZSH_OUT")
    names, commands = commands_of(sys.argv[1])
    if not names:
        sys.exit("make_completions.py: the program's --help names no commands")
    write_bash(names, commands, sys.argv[2])
    write_zsh(names, commands, sys.argv[3])


if __name__ == "__main__":
    main()
