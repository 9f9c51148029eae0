# Bash completion for vxtcopy, vxtquery, vsend, vmsg and vquery, installed
# once under each program's name.

_vxt_clients_vxtcopy() {
    local current=${COMP_WORDS[COMP_CWORD]}
    if [[ $current == v* || $current == V* ]] && [[ "vxt://" == "${current,,}"* ]]; then
        COMPREPLY=("vxt://")
        compopt -o nospace
        return
    fi
    # A URL is typed, not completed; anything else is a local file.
    [[ ${current,,} == vxt://* ]] && return
    COMPREPLY=($(compgen -f -- "$current"))
    compopt -o filenames
}

_vxt_clients_vsend() {
    local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
    case $current in
        -p*) COMPREPLY=($(compgen -W "-p1234 -p1236" -- "$current")); return ;;
        -h*) COMPREPLY=($(compgen -P -h -A hostname -- "${current#-h}")); return ;;
        -*) COMPREPLY=($(compgen -W "-h -p" -- "$current")); return ;;
    esac
    case $previous in
        -p) COMPREPLY=($(compgen -W "1234 1236" -- "$current")); return ;;
        -h) COMPREPLY=($(compgen -A hostname -- "$current")); return ;;
    esac
    COMPREPLY=($(compgen -f -- "$current"))
    compopt -o filenames
}

_vxt_clients_vquery() {
    local current=${COMP_WORDS[COMP_CWORD]}
    if [[ $current == -* ]]; then
        COMPREPLY=($(compgen -W "-r" -- "$current"))
    else
        COMPREPLY=($(compgen -A hostname -- "$current"))
    fi
}

_vxt_clients_host_first() {
    # vxtquery and vmsg: a host first; vmsg's message words are free text.
    ((COMP_CWORD == 1)) && COMPREPLY=($(compgen -A hostname -- "${COMP_WORDS[COMP_CWORD]}"))
}

complete -F _vxt_clients_vxtcopy vxtcopy
complete -F _vxt_clients_vsend vsend
complete -F _vxt_clients_vquery vquery
complete -F _vxt_clients_host_first vxtquery vmsg
