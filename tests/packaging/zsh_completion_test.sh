#!/usr/bin/env bash
# Loads tarn's zsh completion in zsh and checks that it describes every
# option of the program's help, with an argument exactly where the option
# takes one, then presses Tab in an interactive zsh (in tmux) and reads what
# it offers. Usage: zsh_completion_test.sh COMPLETION_FILE TARN
set -uo pipefail

file=$(realpath "$1")
tarn=$(realpath "$2")
work=$(mktemp -d)
sock="tarn-zsh-$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
fail() {
    echo "zsh completion: FAIL: $*"
    exit 1
}

zsh -n "$file" || fail "syntax"
# Autoloaded from fpath as a completion function, it registers for tarn.
got=$(zsh -fc 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -d "$2"; print -r -- ${_comps[tarn]}' \
    zsh "$(dirname "$file")" "$work/dump")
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

# And as a person meets it: an interactive zsh in tmux, Tab pressed.
cat >"$work/.zshrc" <<RC
fpath=('$(dirname "$file")' \$fpath)
autoload -Uz compinit && compinit -u -d '$work/.zcompdump'
PS1='zsh%% '
RC
tmux -L "$sock" -f /dev/null new-session -d -x 120 -y 20 \
    "env -i HOME='$work' ZDOTDIR='$work' TERM=xterm PATH='$(dirname "$tarn"):/usr/bin:/bin' zsh -i"
screen() { tmux -L "$sock" capture-pane -p 2>/dev/null; }
# Waits (up to 20 s) until the screen holds the extended regular expression.
expect() {
    for _ in $(seq 200); do
        grep -qE -- "$1" <<<"$(screen)" && return 0
        sleep 0.1
    done
    fail "no '$1' on the screen after: $2
$(screen)"
}
expect '^zsh%\s*$' "start"
tmux -L "$sock" send-keys 'tarn --pus' Tab
expect '^zsh% tarn --push\s*$' "tarn --pus<Tab>"
tmux -L "$sock" send-keys Tab
for o in '--push ' --push-interval --push-token; do
    expect "^$o +-- [A-Za-z]" "tarn --push<Tab>"
done
tmux -L "$sock" send-keys C-c
expect '^zsh%\s*$' "C-c"
tmux -L "$sock" send-keys 'tarn -i ' Tab
expect '^0\.25 +0\.5 +1 +2 +5' "tarn -i <Tab>"
echo "zsh completion: all $(wc -l <<<"$want") options described; Tab offers them in zsh"
