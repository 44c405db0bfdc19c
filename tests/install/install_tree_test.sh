# Installs the build into a scratch prefix, as a user or a packager would,
# and checks that exactly the expected files arrive and that the installed
# program works.  The prefix stays for the tests that use the installed tree
# (translations, completion).
#
# Environment: TEST_CMAKE, TEST_BUILD_DIR, TEST_SOURCE_DIR, TEST_PREFIX,
# TEST_PROGRAMS (space-separated), TEST_BINDIR, TEST_MANDIR, TEST_DATADIR,
# TEST_DOCDIR, TEST_LOCALEDIR (relative to the prefix), TEST_CATALOGUES
# (1 when the translations were built), TEST_SAMPLE (an object file).
source "$(dirname "$0")/helpers.sh"

prefix=$TEST_PREFIX
rm -rf "$prefix"
if ! "$TEST_CMAKE" --install "$TEST_BUILD_DIR" --prefix "$prefix" >"$prefix.log" 2>&1; then
    cat "$prefix.log" >&2
    fail "cmake --install failed"
    finish
fi

expected=()
for program in $TEST_PROGRAMS; do
    expected+=("$TEST_BINDIR/$program" "$TEST_MANDIR/man1/$program.1"
        "$TEST_DATADIR/bash-completion/completions/$program")
    [[ -x $prefix/$TEST_BINDIR/$program ]] || fail "$program is not executable"
done
for doc in README.md LICENSE COPYING; do
    [[ -f $TEST_SOURCE_DIR/$doc ]] && expected+=("$TEST_DOCDIR/$doc")
done
shopt -s nullglob
for po in "$TEST_SOURCE_DIR"/po/*/*.po; do
    language=$(basename "$(dirname "$po")")
    domain=$(basename "$po" .po)
    if [[ $TEST_CATALOGUES == 1 ]]; then
        expected+=("$TEST_LOCALEDIR/$language/LC_MESSAGES/$domain.mo")
    fi
done
[[ $TEST_CATALOGUES == 1 ]] || echo "note: msgfmt was not found at configure time; no catalogue is expected"

expect_equal "the installed files" \
    "$(printf '%s\n' "${expected[@]}" | sort)" \
    "$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)"

cmp -s "$TEST_SOURCE_DIR/README.md" "$prefix/$TEST_DOCDIR/README.md" ||
    fail "the installed README differs from the source's"

# The installed program behaves as the one in the build folder.
for program in $TEST_PROGRAMS; do
    built=$TEST_BUILD_DIR/$program
    installed=$prefix/$TEST_BINDIR/$program
    expect_equal "$program --help" \
        "$(LC_ALL=C "$built" --help 2>&1 | sed "s|$built|PROGRAM|g")" \
        "$(LC_ALL=C "$installed" --help 2>&1 | sed "s|$installed|PROGRAM|g")"
done
vistrak=$prefix/$TEST_BINDIR/vistrak
listing=$(LC_ALL=C "$vistrak" -x -d -r "$TEST_SAMPLE" 2>&1)
status=$?
expect_equal "exit status of the installed vistrak" 0 "$status"
expect_equal "listing of the installed vistrak" \
    "$(LC_ALL=C "$TEST_BUILD_DIR/vistrak" -x -d -r "$TEST_SAMPLE" 2>&1)" "$listing"
[[ $listing == *"Disassembly of section .text:"* ]] ||
    fail "the installed vistrak printed no disassembly"

finish
