# Configures the sources without GoogleTest: with the tests on, configure
# must stop and say what is missing and how to do without it; with
# VISTRAK_TESTS=OFF it must succeed.
#
# Arguments: cmake, the source folder, the scratch parent folder, the
# generator, the C++ compiler, the C compiler.
source "$(dirname "$0")/helpers.sh"
cmake=$1 source_dir=$2 scratch_parent=$3 generator=$4 cxx=$5 cc=$6
make_scratch "$scratch_parent"

configure() {
    "$cmake" -S "$source_dir" -B "$scratch/$1" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "${@:2}" 2>&1
}

output=$(configure tests_on)
status=$?
((status != 0)) || fail "configure succeeded with the tests on and no GoogleTest"
grep -q "GoogleTest" <<<"$output" || fail "configure does not name GoogleTest"
grep -q -- "-DVISTRAK_TESTS=OFF" <<<"$output" || fail "configure does not name -DVISTRAK_TESTS=OFF"

output=$(configure tests_off -DVISTRAK_TESTS=OFF)
status=$?
expect_equal "configure status with VISTRAK_TESTS=OFF" 0 "$status"
((status == 0)) || printf '%s\n' "$output" | tail -n 20 >&2
[[ -f $scratch/tests_off/CTestTestfile.cmake ]] && fail "VISTRAK_TESTS=OFF still set up tests"

finish
