# bash completion for kobalin-cli: its commands and their options, each offered until it is
# given, a directory after --dir, the tables of the built-in data after seed and the
# snapshot ids after undo (both asked of the program itself).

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

# Whether a word the command line holds is refused there: --json of a run goes only with
# --dry-run; seed --list takes no table.
_kobalin_cli_refused()
{
    local word=$1 command=$2 given=$3 operands=$4
    case "$word" in
    --json) [[ $command =~ ^(init|migrate|restore)$ && $given != *" --dry-run "* ]] ;;
    --list) ((operands > 0)) ;;
    *) false ;;
    esac
}

# The ids of the snapshots undo may put back: those of the database system.cfg names.
_kobalin_cli_snapshot_ids()
{
    "$@" snapshots --json 2>/dev/null | grep -o '"id": "[^"]*"' | sed 's/^"id": "//; s/"$//'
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

    # The command given so far (the words that name a subcommand of the words before them),
    # the options given, the words given to the command itself, and the installation.
    local command="" given=" " operands=0 word i
    local -a program=("${COMP_WORDS[0]}")
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case "$word" in
        -q) given+="--quiet " ;;
        -V) given+="--version " ;;
        -h) given+="--help " ;;
        --dir)
            given+="--dir "
            ((i++))
            program+=(--dir "${COMP_WORDS[i]/#\~\//$HOME/}")
            ;;
        --dir=*)
            given+="--dir "
            program+=("$word")
            ;;
        --server | --database | --user)
            given+="$word "
            ((i++))
            ;;
        -*) given+="${word%%=*} " ;;
        *)
            if [[ " $(_kobalin_cli_words "$command") " == *" $word "* ]]; then
                command=${command:+$command }$word
            else
                ((operands++))
            fi
            ;;
        esac
    done

    local words="" candidate
    for candidate in $(_kobalin_cli_words "$command"); do
        [[ $given == *" $candidate "* ]] && continue
        _kobalin_cli_refused "$candidate" "$command" "$given" "$operands" && continue
        words+=" $candidate"
    done
    if ((operands == 0)); then
        case "$command" in
        seed) [[ $given == *" --list "* ]] || words+=" $("${COMP_WORDS[0]}" seed --list 2>/dev/null)" ;;
        undo) words+=" $(_kobalin_cli_snapshot_ids "${program[@]}")" ;;
        esac
    fi
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}

complete -F _kobalin_cli kobalin-cli
