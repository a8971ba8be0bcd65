#!/usr/bin/env bash
# Loads tarn's zsh completion in zsh and checks that it describes every
# option of the program's help, with an argument exactly where the option
# takes one. Usage: zsh_completion_test.sh COMPLETION_FILE TARN
set -uo pipefail

file=$(realpath "$1")
tarn=$(realpath "$2")
fail() {
    echo "zsh completion: FAIL: $*"
    exit 1
}

zsh -n "$file" || fail "syntax"
# Autoloaded from fpath as a completion function, it registers for tarn.
got=$(zsh -fc 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -d "$2"; print -r -- ${_comps[tarn]}' \
    zsh "$(dirname "$file")" "$(mktemp -u)")
[[ $got == _tarn ]] || fail "compinit does not bind _tarn to tarn (got '$got')"

# The option specs: every -x/--name with "+" or "=" when it takes a value.
specs=$(grep -oE "[{,'\")]-(-[a-z][a-z-]*=?|\\\\?[a-zA-Z?]\+?)" "$file" | sed -E "s/^.//; s/\\\\//" | sort -u)
# The same from --help: the options of a line take a value when an upper-case
# word follows them ("-b, --bind ADDR").
want=$("$tarn" --help | sed -n '/^Options:/,/^$/p' | awk '
    /^ +-/ {
        n = split($0, w, /[ ,]+/); arg = 0; k = 0
        for (i = 1; i <= n; i++) {
            if (w[i] ~ /^-/) opt[++k] = w[i]
            else if (w[i] ~ /^[A-Z]/ && k > 0) { arg = 1; break }
            else if (w[i] != "") break
        }
        for (i = 1; i <= k; i++) print opt[i] (arg ? (opt[i] ~ /^--/ ? "=" : "+") : "")
    }' | sort -u)
[[ -n $want ]] || fail "no options in --help"
[[ $specs == "$want" ]] || fail "options differ from --help:
$(diff <(echo "$want") <(echo "$specs"))"
echo "zsh completion: all $(wc -l <<<"$want") options described"
