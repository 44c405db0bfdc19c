# Runs the installed vistrak in German and checks that the texts of all
# three layers come from the installed catalogues: the usage text and the
# file messages of the front end, the option errors of the support library,
# and the error texts of the object-file library.
#
# Environment: TEST_PREFIX, TEST_BINDIR, TEST_LOCALEDIR, TEST_SAMPLE,
# TEST_BUG_ADDRESS, TEST_SCRATCH_PARENT.
source "$(dirname "$0")/helpers.sh"

vistrak=$TEST_PREFIX/$TEST_BINDIR/vistrak
[[ -f $TEST_PREFIX/$TEST_LOCALEDIR/de/LC_MESSAGES/valdrune.mo ]] ||
    skip "no German catalogue was installed (msgfmt was not found at configure time)"

# The message language only applies under a locale other than C; any UTF-8
# locale will do, since the language itself comes from LANGUAGE.
command -v locale >/dev/null || skip "the locale program is not available"
utf8_locale=''
while IFS= read -r name; do
    case $name in
    C.UTF-8 | C.utf8) utf8_locale=$name; break ;;
    *.UTF-8 | *.utf8) [[ -n $utf8_locale ]] || utf8_locale=$name ;;
    esac
done < <(locale -a 2>/dev/null)
[[ -n $utf8_locale ]] || skip "this machine has no UTF-8 locale (locale -a)"
echo "running under LC_ALL=$utf8_locale LANGUAGE=de"

make_scratch "$TEST_SCRATCH_PARENT"
cd "$scratch" || exit 1
printf 'not an object file\n' >notes.txt

german() { LC_ALL=$utf8_locale LANGUAGE=de "$@"; }

err=$(german "$vistrak" 2>&1 >/dev/null)
expect_equal "exit status without a switch" 2 "$?"
expect_equal "the start of the short usage" \
    "Aufruf: $vistrak <Option(en)> <Datei(en)>
 Zeigt Informationen aus Objekt-<Datei(en)> an.
 Mindestens einer der folgenden Schalter muss angegeben werden:
  -a, --archive-headers    Die Köpfe der Archivmitglieder anzeigen" \
    "$(head -n 4 <<<"$err")"

err=$(german "$vistrak" -f missing.o 2>&1 >/dev/null)
expect_equal "exit status for a missing file" 1 "$?"
expect_equal "a missing file" "$vistrak: 'missing.o': Datei nicht gefunden" "$err"

err=$(german "$vistrak" -f notes.txt 2>&1 >/dev/null)
expect_equal "exit status for an unknown format" 1 "$?"
expect_equal "an unknown format (object-file library)" \
    "$vistrak: notes.txt: Dateiformat nicht erkannt" "$err"

err=$(german "$vistrak" --no-such-option 2>&1 >/dev/null)
expect_equal "exit status for an unknown option" 1 "$?"
expect_equal "an unknown option (option parser)" \
    "$vistrak: unbekannte Option \`--no-such-option'" "$(head -n 1 <<<"$err")"

out=$(german "$vistrak" --help 2>/dev/null)
expect_equal "the report line of --help" \
    "Fehler bitte an <$TEST_BUG_ADDRESS> melden." "$(tail -n 1 <<<"$out")"

# Listings are not translated: the same bytes as under C.
expect_equal "a listing in German" \
    "$(LC_ALL=C "$vistrak" -h -t "$TEST_SAMPLE")" "$(german "$vistrak" -h -t "$TEST_SAMPLE")"

# Under C the language is ignored, so scripts can rely on the English texts.
err=$(LC_ALL=C LANGUAGE=de "$vistrak" -f missing.o 2>&1 >/dev/null)
expect_equal "LANGUAGE under the C locale" "$vistrak: 'missing.o': No such file" "$err"

# A link elsewhere to the installed program still finds its catalogues.
ln -s "$vistrak" linked_vistrak
err=$(german ./linked_vistrak -f missing.o 2>&1 >/dev/null)
expect_equal "through a symbolic link" "./linked_vistrak: 'missing.o': Datei nicht gefunden" "$err"

finish
