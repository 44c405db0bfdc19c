#!/usr/bin/env bash
# Times `vistrak -C -t` on a COFF object holding COUNT real C++ names
# beside llvm-cxxfilt on the same names.
#
#   bench/demangle_bench.sh [BUILD_DIR [WORK_DIR [COUNT]]]
#
# BUILD_DIR (build) must have vistrak and the bench target built
# (cmake --build BUILD_DIR --target bench).  The names are the "_Z" names
# of the dynamic symbol tables (llvm-nm -D) of the host's C++ runtime,
# compiler and a few other C++ libraries, without symbol versions, COUNT
# (100000) of them chosen with a fixed seed; they go into
# WORK_DIR/names.o, one symbol each.  Every command runs three times and
# the best wall-clock time counts; vistrak -t without -C and the bare
# demangling driver show where the time goes.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=${2:-/tmp/vistrak-demangle-bench}
count=${3:-100000}
mkdir -p "$work"

libs=(/usr/lib/x86_64-linux-gnu/libstdc++.so.6 /usr/lib/x86_64-linux-gnu/libc++.so.1
      /usr/lib/x86_64-linux-gnu/libLLVM-1[0-9].so.1 /usr/lib/llvm-1[0-9]/lib/libclang-cpp.so.1[0-9]
      /usr/lib/x86_64-linux-gnu/libicu{i18n,uc}.so.[0-9]* /usr/lib/x86_64-linux-gnu/libprotobuf.so.[0-9]*
      /usr/lib/x86_64-linux-gnu/libprotoc.so.[0-9]* /usr/lib/x86_64-linux-gnu/libgrpc.so.[0-9]*
      /usr/lib/x86_64-linux-gnu/libgrpc++.so.[0-9]* /usr/lib/x86_64-linux-gnu/libspdlog.so.[0-9]*)
for lib in "${libs[@]}"; do
  [ -f "$lib" ] && llvm-nm -D "$lib" 2>/dev/null | awk '{print $NF}'
done | sed 's/@.*//' | grep '^_Z' | LC_ALL=C sort -u >"$work/all-names"
available=$(wc -l <"$work/all-names")
if [ "$available" -lt "$count" ]; then
  echo "only $available names found; timing those" >&2
  count=$available
fi
shuf -n "$count" --random-source=<(yes vistrak) "$work/all-names" >"$work/names"
"$build/bench/bench_demangle_driver" -o "$work/names.o" <"$work/names"

# best INPUT COMMAND...: the least wall-clock seconds of three runs of
# COMMAND with standard input from INPUT (/dev/null for none), standard
# output discarded.
best() {
  local input=$1 least=
  shift
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    "$@" <"$input" >/dev/null
    end=$(date +%s.%N)
    least=$(echo "$start $end ${least:-1e9}" | awk '{d = $2 - $1; print (d < $3 ? d : $3)}')
  done
  echo "$least"
}

vistrak_c=$(best /dev/null "$build/vistrak" -C -t "$work/names.o")
vistrak_t=$(best /dev/null "$build/vistrak" -t "$work/names.o")
driver=$(best "$work/names" "$build/bench/bench_demangle_driver")
cxxfilt=$(best "$work/names" llvm-cxxfilt)
printf '%d names, %d bytes of names\n' "$count" "$(wc -c <"$work/names")"
printf '  %-44s %8.3f s\n' "vistrak -C -t names.o" "$vistrak_c" \
  "llvm-cxxfilt < names" "$cxxfilt" \
  "vistrak -t names.o (no demangling)" "$vistrak_t" \
  "bench_demangle_driver < names (demangling)" "$driver"
awk -v ours="$vistrak_c" -v theirs="$cxxfilt" \
  'BEGIN { printf "  vistrak -C -t takes %.2f times the time of llvm-cxxfilt\n", ours / theirs }'
