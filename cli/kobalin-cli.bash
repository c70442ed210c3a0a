# bash completion for kobalin-cli: its commands and their options, a directory after --dir,
# and the tables of the built-in data after seed (asked of the program itself).

# The words that may follow a command: its subcommands and its options. One line a command.
_kobalin_cli_words()
{
    case "$1" in
    "") echo "config init migrate restore undo snapshots check seed --dir --trace --quiet --help --version" ;;
    config) echo "show set --help" ;;
    "config show") echo "--help" ;;
    "config set") echo "--server --database --user --password-stdin --help" ;;
    init | migrate | restore) echo "--dry-run --json --no-snapshot --help" ;;
    undo) echo "--help" ;;
    snapshots) echo "--all --json --help" ;;
    check) echo "--json --help" ;;
    seed) echo "--list --help" ;;
    esac
}

_kobalin_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    case "$prev" in
    --dir)
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return
        ;;
    --server | --database | --user) return ;;
    esac

    # The command given so far: the words that name a subcommand of the words before them.
    local command="" word i
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case "$word" in
        --dir | --server | --database | --user) ((i++)) ;;
        -*) ;;
        *)
            if [[ " $(_kobalin_cli_words "$command") " == *" $word "* ]]; then
                command=${command:+$command }$word
            fi
            ;;
        esac
    done

    local words
    words=$(_kobalin_cli_words "$command")
    if [[ $command == seed ]]; then
        words+=" $("${COMP_WORDS[0]}" seed --list 2>/dev/null)"
    fi
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}

complete -F _kobalin_cli kobalin-cli
