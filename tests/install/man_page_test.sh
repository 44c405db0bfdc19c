# Checks a manual page against its program: every option of --help has an
# entry, every entry is an option of --help, the formats and architectures
# are those of -i, every environment variable the sources read is described,
# the address for problem reports is the one --help prints, and groff
# renders the page without a warning.
#
# Arguments: the program, its manual page (as configured), the source folder
# (for the README and the environment variables read by the sources), the
# address for problem reports.
source "$(dirname "$0")/helpers.sh"
program=$1 page=$2 source_dir=$3 address=$4
[[ -x $program ]] || { fail "no program $program"; finish; }
[[ -f $page ]] || { fail "no manual page $page"; finish; }

# The tags of the option and format lists: the line after each .TP.
tags=$(awk '/^\.TP/ { getline; print }' "$page" |
    sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/^\.\(B\|BR\) //')
section() { # the text of one section, from its .SH to the next
    awk -v name="$1" '/^\.SH/ { inside = ($0 == ".SH " name || $0 == ".SH \"" name "\"") ; next } inside' "$page" |
        sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/^\.\(B\|I\|BR\|RB\|IR\|RI\) //'
}

for name in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT "EXIT STATUS" EXAMPLES "REPORTING BUGS"; do
    grep -qx "\.SH \"\?$name\"\?" "$page" || fail "no section $name"
done

help=$(LC_ALL=C "$program" --help 2>&1)

# Every option line of --help: "  -b, --target=KOBNAME   ...", "  -EB --endian=big",
# "      --[no-]show-raw-insn".  Its short form and each spelling of its long
# form, with the argument, must share one entry of the page.
help_long_names=()
while IFS= read -r line; do
    [[ $line =~ ^\ \ (-[[:alpha:]]+)?[,\ ]*(--[^[:space:]]+)? ]] || continue
    short=${BASH_REMATCH[1]} long=${BASH_REMATCH[2]}
    [[ -n $short || -n $long ]] || continue
    spellings=()
    if [[ $long =~ ^--\[([^]]*)\](.*)$ ]]; then
        spellings=("--${BASH_REMATCH[2]}" "--${BASH_REMATCH[1]}${BASH_REMATCH[2]}")
    elif [[ -n $long ]]; then
        spellings=("$long")
    fi
    for spelling in "${spellings[@]}"; do
        name=${spelling%%[=[]*}
        help_long_names+=("$name")
    done
    found=''
    while IFS= read -r tag; do
        ok=1
        short_pattern="(^|[ ,])$short(,| |\$)"
        if [[ -n $short && ! $tag =~ $short_pattern ]]; then ok=''; fi
        for spelling in "${spellings[@]}"; do
            [[ $tag == *"$spelling"* ]] || ok=''
        done
        [[ -n $ok ]] && { found=1; break; }
    done <<<"$tags"
    [[ -n $found ]] || fail "no entry in the manual page for: $line"
done < <(sed -n '/^  -\|^      --/p' <<<"$help")
((${#help_long_names[@]} > 8)) || fail "too few options read from --help"

# Every long option the page describes is one of --help.
while IFS= read -r name; do
    printf '%s\n' "${help_long_names[@]}" | grep -qx -- "$name" ||
        fail "the manual page describes $name, which --help does not list"
done < <(grep -o -- '--[a-z][a-z-]*' <<<"$tags" | sort -u)

# The formats, in the order of -i, each with the byte orders and
# architectures that -i shows for it (for a program that has -i).
if grep -q -- "--info" <<<"$help"; then
    targets_section=$(section "TARGETS AND ARCHITECTURES")
    listing=$(LC_ALL=C "$program" -i 2>&1 | sed '/^$/,$d')
    page_targets=$(awk '/^\.SH "?TARGETS AND ARCHITECTURES/ { inside = 1; next } /^\.SH/ { inside = 0 }
        inside && /^\.TP/ { getline; sub(/^\.B /, ""); gsub(/\\-/, "-"); print }' "$page")
    listed_targets=$(awk 'NR > 1 && /^[^ ]/ { print }' <<<"$listing")
    expect_equal "the formats of the manual page" "$listed_targets" "$page_targets"
    while IFS= read -r target; do
        orders=$(awk -v t="$target" '$0 == t { getline; sub(/^ /, ""); print; exit }' <<<"$listing")
        architectures=$(awk -v t="$target" '$0 == t { getline; while ((getline line) > 0 && line ~ /^  /) { sub(/^  /, "", line); printf "%s%s", sep, line; sep = ", " } exit }' <<<"$listing")
        if [[ -z $architectures ]]; then
            description="$orders, no architecture."
        elif [[ $architectures == *,* ]]; then
            description="$orders, architectures $architectures."
        else
            description="$orders, architecture $architectures."
        fi
        entry=$(awk -v t="$target" '/^\.TP/ { getline; sub(/^\.B /, ""); gsub(/\\-/, "-"); if ($0 == t) { getline; print; exit } }' "$page")
        expect_equal "the manual page's line for $target" "$description" "$entry"
    done <<<"$listed_targets"
    architectures=$(sed -n 's/^.*: supported architectures: //p' <<<"$help")
    [[ -n $architectures ]] || fail "--help lists no architecture"
    for architecture in $architectures; do
        grep -Eq "(^| )$architecture( ?[,.]|$)" <<<"$targets_section" ||
            fail "the manual page does not list the architecture $architecture"
    done
fi

# The environment variables that the sources read by name.
environment=$(section ENVIRONMENT)
variables=$(grep -rhoE 'getenv\("[A-Za-z_]+"\)' "$source_dir"/{support,kob,disasm,tool} |
    sed -E 's/getenv\("(.*)"\)/\1/' | sort -u)
[[ -n $variables ]] || fail "no getenv call found in the sources"
for variable in $variables; do
    grep -Eq "(^|[ ,\"])$variable([ ,\"]|$)" <<<"$environment" ||
        fail "ENVIRONMENT does not describe $variable"
done

# One address for problem reports: --help, the page and the README.
report="Report bugs to <$address>."
expect_equal "the last line of --help" "$report" "$(tail -n 1 <<<"$help")"
expect_equal "REPORTING BUGS" "$report" "$(section "REPORTING BUGS" | sed '/^\./d')"
grep -qF "<$address>" "$source_dir/README.md" ||
    fail "the README does not give the address <$address>"

if command -v groff >/dev/null; then
    warnings=$(groff -man -ww -z "$page" 2>&1)
    expect_equal "groff -man -ww -z" "" "$warnings"
else
    echo "note: groff is not installed; the rendering check is skipped"
fi

finish
