# Sources the installed bash completion in a plain bash and checks what it
# offers on a few lines: options, formats, architectures, demangling styles,
# section names of the file on the line, directories and files.
#
# Environment: TEST_PREFIX, TEST_BINDIR, TEST_DATADIR, TEST_SAMPLE,
# TEST_SCRATCH_PARENT.
source "$(dirname "$0")/helpers.sh"

vistrak=$TEST_PREFIX/$TEST_BINDIR/vistrak
completions_dir=$TEST_PREFIX/$TEST_DATADIR/bash-completion/completions
for program in vistrak vistrak-convert; do
    [[ -f $completions_dir/$program ]] || { fail "no completion installed at $completions_dir/$program"; finish; }
done

make_scratch "$TEST_SCRATCH_PARENT"
cd "$scratch" || exit 1
cp "$TEST_SAMPLE" prog.o
printf 'text\n' >notes.txt
mkdir src

# Prints the sorted answers of the completion for a line, one a line; a "^"
# in the line marks the cursor (else it is at the end).  The first word names
# the installed program; its own completion script is loaded, as bash does.
completions() {
    local line=$1 point=${#1} program=${1%% *}
    if [[ $line == *^* ]]; then
        point=${line%%^*}
        point=${#point}
        line=${line/^/}
    fi
    bash --norc --noprofile -c '
        source "$1" || exit 1
        COMP_LINE=$3
        COMP_POINT=$4
        read -ra COMP_WORDS <<<"${COMP_LINE:0:COMP_POINT}"
        [[ ${COMP_LINE:0:COMP_POINT} == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMPREPLY=()
        function=$(complete -p "$5" | sed -n "s/.*-F \([^ ]*\).*/\1/p")
        [[ -n $function ]] || { echo "$5 has no completion function"; exit 1; }
        "$function" "$2" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort' completion "$completions_dir/$program" \
        "$TEST_PREFIX/$TEST_BINDIR/$program" "$line" "$point" "$program"
}

help=$(LC_ALL=C "$vistrak" --help)
all_targets=$(sed -n 's/^.*: supported targets: //p' <<<"$help" | tr ' ' '\n' | sort)
[[ -n $all_targets ]] || fail "--help lists no format"

# line | answers (separated by blanks)
while IFS='|' read -r line answers; do
    expect_equal "completing \"$line\"" "$(tr ' ' '\n' <<<"$answers" | sed '/^$/d' | sort)" \
        "$(completions "$line")"
done <<'CASES'
vistrak --tar|--target=
vistrak --disassemble|--disassemble --disassemble-all --disassemble-zeroes --disassembler-options=
vistrak --sec|--section-headers --section=
vistrak --no|--no-show-raw-insn
vistrak -E|-EB -EL
vistrak --target=s|srec symbolsrec
vistrak --target s|srec symbolsrec
vistrak -b i|ieee ihex
vistrak -bt|-btekhex
vistrak -m m68k:52|5200 5206e 5249 528x 521x
vistrak --architecture=m68k:cf|cfv4e
vistrak --demangle=|auto zeb lucid arm hp edg zeb-v3 java vard
vistrak --demangle=z|zeb zeb-v3
vistrak --endian=|big little
vistrak -d prog.o -j |.text .data .bss
vistrak -j .^ prog.o|.text .data .bss
vistrak -d prog.o --section=.d|.data
vistrak -b binary -d prog.o -j |.data
vistrak --target=binary -j .^ prog.o|.data
vistrak -d notes.txt -j |
vistrak -d pro|prog.o
vistrak -I |src
vistrak -C no|notes.txt
vistrak-convert --out|--output-target=
vistrak-convert -O s|srec symbolsrec
vistrak-convert -O v|
vistrak-convert --output-target=t|tekhex
vistrak-convert --input-target=v|versados
vistrak-convert -B m68k:52|5200 5206e 5249 528x 521x
vistrak-convert --strip|--strip-all --strip-debug
vistrak-convert prog.o -j |.text .data .bss
vistrak-convert -O binary prog.o -R .d|.data
vistrak-convert -I binary prog.o -j |.data
vistrak-convert --input-target=binary -j .^ prog.o|.data
vistrak-convert pro|prog.o
CASES

expect_equal "completing \"vistrak -b \"" "$all_targets" "$(completions "vistrak -b ")"
options=$(completions "vistrak -")
for option in -d -D -x -b -j -C --disassemble --target= --demangle --demangle= --help; do
    grep -qx -- "$option" <<<"$options" || fail "\"vistrak -\" does not offer $option"
done

finish
