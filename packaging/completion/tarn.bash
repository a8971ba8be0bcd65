# bash completion for tarn(1)                               -*- shell-script -*-
# Installed as bash-completion/completions/tarn; needs the bash-completion
# helpers (_init_completion, _known_hosts_real), which load it on demand.

_tarn()
{
    local cur prev words cword split
    _init_completion -s -n : || return

    case $prev in
    -i | --interval | --push-interval)
        # Seconds; any positive number, these are the usual ones.
        mapfile -t COMPREPLY < <(compgen -W '0.25 0.5 1 2 5' -- "$cur")
        return
        ;;
    -l | --listen)
        mapfile -t COMPREPLY < <(compgen -W '7331' -- "$cur")
        return
        ;;
    -r | --remote)
        # HOST[:PORT]: complete the host until a port is being typed.
        [[ $cur == *:* ]] && return
        _known_hosts_real -- "$cur"
        return
        ;;
    -b | --bind)
        mapfile -t COMPREPLY < <(compgen -W '0.0.0.0 127.0.0.1' -- "$cur")
        return
        ;;
    --push)
        # http://HOST[:PORT]/PATH: the scheme first, then the host.
        if [[ $cur != http://* ]]; then
            mapfile -t COMPREPLY < <(compgen -W 'http://' -- "$cur")
            compopt -o nospace 2>/dev/null
        elif [[ $cur != http://*[:/]* ]]; then
            _known_hosts_real -p http:// -- "${cur#http://}"
            __ltrim_colon_completions "$cur"
        fi
        return
        ;;
    --name)
        # The host's own name is the default; anything else is the user's.
        mapfile -t COMPREPLY < <(compgen -W "$(hostname 2>/dev/null)" -- "$cur")
        return
        ;;
    -t | --token | --push-token)
        # A secret: nothing to offer.
        return
        ;;
    esac
    $split && return

    # tarn takes no operands: offer the options whatever has been typed.
    local opts='-h -? --help -V --version -i --interval -f --fallback
        -l --listen --serve --no-serve -r --remote -t --token -b --bind
        -d --headless --push --push-token --push-interval --no-push --name
        --selftest --gen-token --write-config --public'
    mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
} &&
    complete -F _tarn tarn

# ex: filetype=sh
