# bash completion for pagelight-cli

_pagelight_cli_files()
{
    # PDF files and folders; bash-completion's helper matches the extension in any case.
    if declare -F _filedir >/dev/null; then
        _filedir pdf
    else
        local IFS=$'\n'
        COMPREPLY+=($(compgen -o plusdirs -f -X '!*.[pP][dD][fF]' -- "$1"))
    fi
}

_pagelight_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local cli=${COMP_WORDS[0]}
    COMPREPLY=()

    if [[ $COMP_CWORD -eq 1 ]]; then
        COMPREPLY=($(compgen -W 'inspect info convert extract --help --version --formats' -- "$cur"))
        return
    fi

    local command=${COMP_WORDS[1]} options
    case $command in
    inspect) options='--help --version' ;;
    info) options='--password --help --version' ;;
    convert)
        options='-o -f -r -q -p --password --max-pixels --size --unit -j --quiet --name
                 --report --files-from -0 -R --scale-to --scale-to-x --scale-to-y --help
                 --version'
        ;;
    extract) options='-o -p --password --help --version' ;;
    *) return ;;
    esac

    case $prev in
    -f)
        [[ $command == convert ]] &&
            COMPREPLY=($(compgen -W "$("$cli" --formats 2>/dev/null)" -- "$cur"))
        return
        ;;
    --unit)
        COMPREPLY=($(compgen -W 'percent pixel mm cm inch' -- "$cur"))
        return
        ;;
    -p)
        COMPREPLY=($(compgen -W 'All Odd Even' -- "$cur"))
        return
        ;;
    -o)
        if [[ $command == convert ]]; then
            local IFS=$'\n'
            COMPREPLY=($(compgen -d -- "$cur"))
        else
            _pagelight_cli_files "$cur"
        fi
        return
        ;;
    --report | --files-from)
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
    -r | -q | -j | --password | --max-pixels | --size | --name | --scale-to | --scale-to-x | \
        --scale-to-y)
        return
        ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    _pagelight_cli_files "$cur"
}

complete -F _pagelight_cli pagelight-cli
