# Extracts the messages of the sources afresh and checks that the committed
# templates po/<domain>.pot hold every one of them, so a message added to
# the code cannot miss the translators.  Messages left in a template after
# the code dropped them are only reported.
#
# Arguments: cmake, the source folder, the scratch parent folder, the
# version, the address for problem reports.
source "$(dirname "$0")/helpers.sh"
cmake=$1 source_dir=$2 scratch_parent=$3 version=$4 address=$5

command -v xgettext >/dev/null || skip "xgettext (GNU gettext) is not installed"
command -v msgcmp >/dev/null || skip "msgcmp (GNU gettext) is not installed"
make_scratch "$scratch_parent"

"$cmake" -DSOURCE_DIR="$source_dir" -DOUTPUT_DIR="$scratch" -DXGETTEXT="$(command -v xgettext)" \
    -DVERSION="$version" -DBUG_ADDRESS="$address" -P "$source_dir/po/extract_messages.cmake" \
    >/dev/null || { fail "extracting the messages failed"; finish; }

# The msgid of the entry that holds line $2 of the file $1.
message_at() {
    awk -v line="$2" '/^msgid/ { start = NR; text = "" }
        start && !/^msgstr/ { text = text $0 " " }
        /^msgstr/ && start <= line && NR >= line - 1 { print text; exit }
        /^msgstr/ { start = 0 }' "$1"
}

for domain in valdrune kob tavrik; do
    committed=$source_dir/po/$domain.pot
    fresh=$scratch/$domain.pot
    [[ -f $committed ]] || { fail "po/$domain.pot is missing"; continue; }
    grep -q '^msgid "[^"]' "$fresh" || fail "no message of the domain $domain was found in the sources"
    report=$(msgcmp --use-untranslated --no-fuzzy-matching "$committed" "$fresh" 2>&1)
    status=$?
    # msgcmp names the places in the fresh template; show the messages.
    while IFS=: read -r file line rest; do
        [[ $file == "$fresh" && $rest == *"used but not defined"* ]] || continue
        fail "po/$domain.pot lacks: $(message_at "$fresh" "$line")"
    done <<<"$report"
    if ((status != 0)); then
        fail "po/$domain.pot is out of date: run cmake --build <build> --target pot"
    fi
    unused=$(grep -c "warning: this message is not used" <<<"$report")
    ((unused > 0)) && echo "note: po/$domain.pot holds $unused message(s) the code no longer uses"
done

finish
