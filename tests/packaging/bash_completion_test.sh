#!/usr/bin/env bash
# Drives the bash completion function of tarn the way bash does on Tab and
# checks what it offers. Usage: bash_completion_test.sh COMPLETION_FILE TARN
set -uo pipefail

script=$(realpath "$1")
tarn=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A known host list and nothing from the user's own files.
export HOME=$work HOSTFILE=$work/hosts
printf '192.0.2.7 relay-one\n192.0.2.8 relay-two\n198.51.100.3 backup\n' >"$HOSTFILE"
# Files in the current folder must never be offered.
cd "$work" && touch -- 0.3 -file-option --push-file relay-file

# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion || exit 1
# shellcheck disable=SC1090
source "$script" || exit 1
[[ $(complete -p tarn 2>/dev/null) == 'complete -F _tarn tarn' ]] || {
    echo "FAIL: the script does not register _tarn for tarn: $(complete -p tarn 2>&1)"
    exit 1
}

# What _tarn offers for the command line typed so far (the cursor at its end),
# one entry per line, sorted. The words are split as bash splits them, at
# blanks and at the word-break characters ":" and "=".
offers() {
    local line=$1 split
    split=$(sed -E 's/([:=]+)/ \1 /g' <<<"$line")
    read -r -a COMP_WORDS <<<"$split"
    [[ $line == *" " || $line == *[:=] ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _tarn tarn "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort
}

failed=0
passed=0
check() {
    local line=$1 want got
    want=$(printf '%s\n' "${@:2}" | sed '/^$/d' | sort)
    got=$(offers "$line")
    if [[ $got == "$want" ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf 'FAIL: "%s"\n  want: %s\n  got:  %s\n' "$line" "$(echo $want)" "$(echo $got)"
    fi
}

# Options by prefix.
check 'tarn --p' --public --push --push-interval --push-token
check 'tarn --push-t' --push-token
check 'tarn -' -h -? --help -V --version -i --interval -f --fallback -l --listen --serve \
    --no-serve -r --remote -t --token -b --bind -d --headless --push --push-token \
    --push-interval --no-push --name --selftest --gen-token --write-config --public
check 'tarn --no' --no-serve --no-push
check 'tarn --zz'
check 'tarn -d --se' --selftest --serve
# Option arguments: values, hosts, never files.
check 'tarn -i ' 0.25 0.5 1 2 5
check 'tarn -i 0.' 0.25 0.5
check 'tarn --interval=' 0.25 0.5 1 2 5
check 'tarn --push-interval 1' 1
check 'tarn -l ' 7331
check 'tarn -b ' 0.0.0.0 127.0.0.1
check 'tarn -t '
check 'tarn --push-token '
check 'tarn -r relay' relay-one relay-two
check 'tarn --remote b' backup
check 'tarn -r relay-one:'
check 'tarn --push ' http://
# bash's word here is "//relay" (":" breaks words): the offers replace it.
check 'tarn --push http://relay' //relay-one //relay-two
# After an option's argument, options again.
check 'tarn -i 0.5 --he' --headless --help
check 'tarn -r backup -' -h -? --help -V --version -i --interval -f --fallback -l --listen \
    --serve --no-serve -r --remote -t --token -b --bind -d --headless --push --push-token \
    --push-interval --no-push --name --selftest --gen-token --write-config --public

# Every option the program's help lists is offered, and nothing else.
help_opts=$("$tarn" --help | sed -n '/^Options:/,/^$/p' | grep -oE '(^|[ ,])-(-[a-z][a-z-]*|[a-zA-Z?])' |
    tr -d ' ,' | sort -u)
offered=$(offers 'tarn -' | sort -u)
if [[ -n $help_opts && $help_opts == "$offered" ]]; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
    printf 'FAIL: the options of --help and of the completion differ:\n%s\n' \
        "$(diff <(echo "$help_opts") <(echo "$offered"))"
fi

if ((failed)); then echo "bash completion: $failed of $((passed + failed)) cases wrong"; else echo "bash completion: all $passed cases right"; fi
((failed == 0))
