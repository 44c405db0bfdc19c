# Bash completion for vistrak-convert.
#
# It uses the functions of the completion of vistrak, loaded from the same
# folder when bash has not loaded them yet: the options, their arguments, the
# formats and the architectures come from the --help text of the program
# being completed; -O offers the formats it can write; the section names for
# -j and -R are those of the input file, listed by the vistrak installed
# beside the program, in the format that -I names.

if ! declare -F _vistrak_complete >/dev/null; then
    _vistrak_convert_folder=${BASH_SOURCE[0]%/*}
    [[ $_vistrak_convert_folder == "${BASH_SOURCE[0]}" ]] && _vistrak_convert_folder=.
    for _vistrak_convert_file in "$_vistrak_convert_folder/vistrak" \
        "$_vistrak_convert_folder/vistrak.bash"; do
        if [[ -f $_vistrak_convert_file ]]; then
            source "$_vistrak_convert_file"
            break
        fi
    done
    unset _vistrak_convert_folder _vistrak_convert_file
fi

_vistrak_convert_complete() {
    declare -F _vistrak_complete >/dev/null || return 1
    local -a words
    read -ra words <<<"$COMP_LINE"
    local program=${1:-${words[0]}}
    program=${program/#\~/$HOME}
    # vistrak-convert, /opt/m68k/bin/vistrak-convert: the vistrak beside it.
    local _vistrak_lister=${program%-convert}
    [[ $_vistrak_lister == "$program" ]] && _vistrak_lister=vistrak
    local _vistrak_format_options="-I --input-target"
    local _vistrak_output_options="-O --output-target"
    _vistrak_complete "$@"
}

complete -F _vistrak_convert_complete vistrak-convert
