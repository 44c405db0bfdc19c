# Shared by the install-tree test scripts: failures are collected and
# reported together, so one run shows every problem.
failures=0

fail() {
    printf 'FAIL: %s\n' "$*" >&2
    failures=$((failures + 1))
}

# Exit status 77 marks a test as skipped (SKIP_RETURN_CODE).
skip() {
    printf 'SKIP: %s\n' "$*"
    exit 77
}

# expect_equal DESCRIPTION EXPECTED ACTUAL
expect_equal() {
    if [[ $2 != "$3" ]]; then
        fail "$1"
        diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | head -n 40 >&2
    fi
}

finish() {
    if ((failures > 0)); then
        printf '%d check(s) failed\n' "$failures" >&2
        exit 1
    fi
    echo "all checks passed"
    exit 0
}

# Makes a fresh scratch folder below $1, named in $scratch and removed at
# exit.
make_scratch() {
    scratch=$(mktemp -d "$1/scratch.XXXXXX") || exit 1
    trap 'rm -rf "$scratch"' EXIT
}
