#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build on its seeds for a while.
#
#   tools/run_fuzzers.sh BUILD_DIR [SECONDS_EACH]
#
# BUILD_DIR is a build configured with clang, -DVISTRAK_FUZZ=ON and
# -DVISTRAK_SANITIZE=ON, in which the target "fuzzers" was built.  The seeds
# are made afresh in BUILD_DIR/fuzz-seeds from files of the tree (and the
# corpus when it is there); what a run finds new is left in
# BUILD_DIR/fuzz-work/<target>.  A crash, a leak or a sanitizer report ends
# the script with the fuzzer's status; the input that caused it is kept in
# BUILD_DIR/fuzz-work as crash-* (or leak-*, timeout-*).
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-5}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
corpus=${VISTRAK_CORPUS:-$source_dir/../shared/corpus}
seeds=$build/fuzz-seeds
work=$build/fuzz-work
rm -rf "$seeds"
mkdir -p "$seeds" "$work"

add() {  # add TARGET FILE...: copies the files that exist into the seeds
  local target=$1
  shift
  mkdir -p "$seeds/$target"
  for f in "$@"; do [ -f "$f" ] && cp "$f" "$seeds/$target/"; done
  return 0
}

data=$source_dir/tests/data
formats=("$data"/formats/prog*)
archives=("$data"/archives/*.a "$data"/elf/objects.a)
coff=("$build/sample.o" "$data/coff/program.coff" "$corpus/gray.o")
elf=("$data"/elf/relocs.o "$data"/elf/shapes-*.o "$data"/elf/lz4-O2.o)
add coff_reader "${coff[@]}"
add object_formats "${formats[@]}" "${coff[@]}" "${archives[@]}" "${elf[@]}"
add archive_walk "${archives[@]}" "$corpus/tilemap.a"
add elf_reader "${elf[@]}" "$data/elf/objects.a"
add m68k_decode "${coff[@]}"

# One mangled name a file, after a byte that asks for parameters and ANSI
# qualifiers in the automatic style.
mkdir -p "$seeds/demangle"
n=0
while IFS= read -r name; do
  [ -n "$name" ] || continue
  printf '\x30%s' "$name" > "$seeds/demangle/name$((n += 1))"
done < "$source_dir/tools/demangle_crosscheck_names.txt"

# The strings of the stabs a real compiler wrote: one a file, and each
# whole file as one input.
mkdir -p "$seeds/stabs_types"
for f in "$source_dir"/tests/data/stabs/*.stabs; do
  base=$(basename "$f" .stabs)
  sed -n 's/^[[:space:]]*\.stabs[[:space:]]*"\(.*\)",.*/\1/p' "$f" > "$seeds/stabs_types/$base-all"
  split -l 1 -d -a 3 "$seeds/stabs_types/$base-all" "$seeds/stabs_types/$base-"
done

# The debugging-information targets get their seeds from the tests' data
# through the generator program of the build.
if command -v python3 >/dev/null; then
  python3 "$source_dir/tests/fuzz/make_seeds.py" "$build" "$seeds" ||
    echo "tests/fuzz/make_seeds.py failed: some targets start from fewer seeds" >&2
fi

status=0
for fuzzer in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  target=${fuzzer##*/fuzz_}
  mkdir -p "$work/$target" "$seeds/$target"
  options=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -close_fd_mask=3
           -artifact_prefix="$work/")
  dict=$source_dir/tests/fuzz/$target.dict
  [ -f "$dict" ] && options+=(-dict="$dict")
  log=$work/$target.log
  if "$fuzzer" "${options[@]}" "$work/$target" "$seeds/$target" > "$log" 2>&1; then
    runs=$(grep -o 'Done [0-9]* runs' "$log" | tail -1 || true)
    echo "fuzz_$target: ${runs:-done} in ${seconds}s"
  else
    status=$?
    echo "fuzz_$target: FAILED (status $status); see $log" >&2
    tail -40 "$log" >&2
  fi
done
exit $status
