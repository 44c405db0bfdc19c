# Bash completion for vistrak.
#
# The options, their arguments, the object formats, the architectures and the
# demangling styles are read from the --help text of the program being
# completed, so the completion follows that program, whatever its version.
# A program whose --help has the same layout can share it:
#   complete -F _vistrak_complete other-program
# Section names for -j come from the section table of the files already on
# the line; anything else completes as a file name.
#
# A program that reads its files as vistrak does but lists no sections
# itself (vistrak-convert) calls _vistrak_complete with these set:
#   _vistrak_lister          the vistrak that lists the sections of the files
#   _vistrak_format_options  the options that name the files' format
#   _vistrak_output_options  the options that offer only the formats of the
#                            "output targets" line of --help

# Reads the C-locale --help of program $1 into
#   _vistrak_options  every option word to offer ("-b", "--target=", ...)
#   _vistrak_argument option -> the name of its argument (KOBNAME, MACHINE...)
#   _vistrak_separate option -> 1 when its argument may be the next word
#   _vistrak_values   option -> its literal values (--endian: big little)
#   _vistrak_targets, _vistrak_output_targets, _vistrak_architectures,
#   _vistrak_styles
_vistrak_read_help() {
    local program=$1 line short long name argument optional rest
    _vistrak_options=()
    _vistrak_targets=()
    _vistrak_output_targets=()
    _vistrak_architectures=()
    _vistrak_styles=()
    declare -gA _vistrak_argument=() _vistrak_separate=() _vistrak_values=()
    while IFS= read -r line; do
        case $line in
        *": supported targets:"*)
            read -ra _vistrak_targets <<<"${line#*: supported targets:}"
            continue ;;
        *": output targets:"*)
            read -ra _vistrak_output_targets <<<"${line#*: output targets:}"
            continue ;;
        *": supported architectures:"*)
            read -ra _vistrak_architectures <<<"${line#*: supported architectures:}"
            continue ;;
        esac
        # A continuation line of a description: the styles are quoted there.
        if [[ $line =~ ^\ {20,}(.*) ]]; then
            rest=${BASH_REMATCH[1]}
            while [[ $rest =~ \`([^\']+)\'(.*) ]]; do
                _vistrak_styles+=("${BASH_REMATCH[1]}")
                rest=${BASH_REMATCH[2]}
            done
            continue
        fi
        [[ $line =~ ^\ \ (-[[:alpha:]]+)?[,\ ]*(--[^[:space:]]+)? ]] || continue
        short=${BASH_REMATCH[1]}
        long=${BASH_REMATCH[2]}
        [[ -n $short || -n $long ]] || continue
        argument='' optional=''
        if [[ $long =~ ^(--[^=[]*(\[[^]=]*\][^=[]*)?)(\[?=)([^]]*)\]?$ ]]; then
            name=${BASH_REMATCH[1]}
            argument=${BASH_REMATCH[4]}
            [[ ${BASH_REMATCH[3]} == "[=" ]] && optional=1
        else
            name=$long
        fi
        # --[section-]headers, --[no-]show-raw-insn: both spellings.
        local names=()
        if [[ $name =~ ^--\[([^]]*)\](.*)$ ]]; then
            names=("--${BASH_REMATCH[2]}" "--${BASH_REMATCH[1]}${BASH_REMATCH[2]}")
        elif [[ -n $name ]]; then
            names=("$name")
        fi
        local option
        if [[ -z $argument ]]; then
            [[ -n $short ]] && _vistrak_options+=("$short")
            _vistrak_options+=("${names[@]}")
        elif [[ $argument == *[[:lower:]]* ]]; then
            # A literal value, as in "-EB --endian=big".
            [[ -n $short ]] && _vistrak_options+=("$short")
            for option in "${names[@]}"; do
                _vistrak_options+=("$option=$argument")
                _vistrak_argument[$option]=VALUES
                _vistrak_separate[$option]=1
                _vistrak_values[$option]+=" $argument"
            done
        else
            if [[ -n $short ]]; then
                _vistrak_options+=("$short")
                # A short option takes the argument of its long form, except
                # where the argument is optional: -C takes none.
                if [[ -z $optional ]]; then
                    _vistrak_argument[$short]=$argument
                    _vistrak_separate[$short]=1
                fi
            fi
            for option in "${names[@]}"; do
                if [[ -n $optional ]]; then
                    _vistrak_options+=("$option" "$option=")
                else
                    _vistrak_options+=("$option=")
                    _vistrak_separate[$option]=1
                fi
                _vistrak_argument[$option]=$argument
            done
        fi
    done < <(LC_ALL=C LANGUAGE= "$program" --help 2>/dev/null)
}

# The section names of the files on the line, read with the object format
# given on the line, if any.
_vistrak_section_names() {
    local program=$1 target=$2
    shift 2
    (($# > 0)) || return
    local index name size rest
    declare -A seen=()
    while read -r index name size rest; do
        [[ $index =~ ^[0-9]+$ && $size =~ ^[0-9a-f]{8}$ ]] || continue
        [[ -n ${seen[$name]} ]] && continue
        seen[$name]=1
        printf '%s\n' "$name"
    done < <(LC_ALL=C LANGUAGE= "$program" ${target:+-b "$target"} -h -- "$@" 2>/dev/null)
}

# Offers the candidates of $2... that begin with the word $1.  Bash replaces
# only the part of the word after its last word-break character (the "=" of
# --target=, the ":" of m68k:68020), so that much is cut off each answer.
_vistrak_reply() {
    local word=$1 candidate keep=0 i
    shift
    for ((i = ${#word}; i > 0; i--)); do
        if [[ $COMP_WORDBREAKS == *"${word:i-1:1}"* ]]; then
            keep=$i
            break
        fi
    done
    COMPREPLY=()
    for candidate in "$@"; do
        [[ $candidate == "$word"* ]] && COMPREPLY+=("${candidate:keep}")
    done
}

# Whether option $1 names the format of the files on the line.
_vistrak_names_format() {
    if [[ -n $_vistrak_format_options ]]; then
        [[ " $_vistrak_format_options " == *" $1 "* ]]
    else
        [[ ${_vistrak_argument[$1]} == KOBNAME ]]
    fi
}

_vistrak_complete() {
    local line=${COMP_LINE:0:COMP_POINT}
    local -a before words
    read -ra before <<<"$line"
    read -ra words <<<"$COMP_LINE"
    local current='' previous='' count=${#before[@]}
    if [[ -z $line || $line =~ [[:space:]]$ ]]; then
        ((count > 1)) && previous=${before[count - 1]}
    else
        current=${before[count - 1]}
        ((count > 2)) && previous=${before[count - 2]}
    fi
    local current_index=$count
    [[ -n $current ]] && current_index=$((count - 1))

    local program=${1:-${words[0]}}
    program=${program/#\~/$HOME}
    _vistrak_read_help "$program"

    # The option whose argument is being completed, and what was typed of it.
    local option='' prefix='' value=''
    if [[ $current == --*=* ]]; then
        option=${current%%=*}
        prefix=$option=
        value=${current#*=}
    elif [[ -n $previous && -n ${_vistrak_separate[$previous]} ]]; then
        option=$previous
        value=$current
    elif [[ $current =~ ^(-[[:alpha:]])(.+)$ && -n ${_vistrak_separate[${BASH_REMATCH[1]}]} &&
        ${_vistrak_argument[${BASH_REMATCH[1]}]} != VALUES ]]; then
        option=${BASH_REMATCH[1]}
        prefix=$option
        value=${BASH_REMATCH[2]}
    fi

    if [[ -n $option && -n ${_vistrak_argument[$option]+set} ]]; then
        local -a candidates=()
        case ${_vistrak_argument[$option]} in
        KOBNAME)
            if [[ " $_vistrak_output_options " == *" $option "* ]]; then
                candidates=("${_vistrak_output_targets[@]}")
            else
                candidates=("${_vistrak_targets[@]}")
            fi ;;
        MACHINE) candidates=("${_vistrak_architectures[@]}") ;;
        STYLE) candidates=("${_vistrak_styles[@]}") ;;
        VALUES) read -ra candidates <<<"${_vistrak_values[$option]}" ;;
        NAME)
            # The files and the format named elsewhere on the line.
            local -a files=()
            local target='' i word after_options=''
            for ((i = 1; i < ${#words[@]}; i++)); do
                ((i == current_index)) && continue
                word=${words[i]}
                if [[ -z $after_options && $word == -* ]]; then
                    if [[ $word == -- ]]; then
                        after_options=1
                    elif [[ $word == --*=* ]]; then
                        _vistrak_names_format "${word%%=*}" && target=${word#*=}
                    elif [[ -n ${_vistrak_separate[$word]} ]]; then
                        _vistrak_names_format "$word" && target=${words[i + 1]}
                        ((i++))
                    elif [[ $word =~ ^(-[[:alpha:]])(.+)$ ]] &&
                        _vistrak_names_format "${BASH_REMATCH[1]}"; then
                        target=${BASH_REMATCH[2]}
                    fi
                elif [[ -f $word ]]; then
                    files+=("$word")
                fi
            done
            mapfile -t candidates < <(_vistrak_section_names "${_vistrak_lister:-$program}" \
                "$target" "${files[@]}")
            ;;
        DIR)
            compopt -o filenames 2>/dev/null
            mapfile -t candidates < <(compgen -d -- "$value")
            ;;
        esac
        _vistrak_reply "$current" "${candidates[@]/#/$prefix}"
        return 0
    fi

    if [[ $current == -* ]]; then
        _vistrak_reply "$current" "${_vistrak_options[@]}"
        if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *= ]]; then
            compopt -o nospace 2>/dev/null
        fi
        return 0
    fi

    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$current")
    return 0
}

complete -F _vistrak_complete vistrak
