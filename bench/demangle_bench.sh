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
# WORK_DIR/names.o, one symbol each.  Every command runs five times and
# the best times count; vistrak -t without -C and the bare demangling
# driver show where the time goes.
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

# best INPUT COMMAND...: the least CPU seconds (user and system) and the
# least wall-clock seconds of five runs of COMMAND with standard input from
# INPUT (/dev/null for none), standard output discarded.  CPU time is the
# figure to compare on a loaded machine.
best() {
  /usr/bin/python3 - "$@" <<'PY'
import os, resource, subprocess, sys, time
source, command = sys.argv[1], sys.argv[2:]
cpu = wall = None
for _ in range(5):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    with open(source, "rb") as stdin, open(os.devnull, "wb") as stdout:
        subprocess.run(command, stdin=stdin, stdout=stdout, check=True)
    elapsed = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    used = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    cpu = used if cpu is None else min(cpu, used)
    wall = elapsed if wall is None else min(wall, elapsed)
print(f"{cpu:.3f} {wall:.3f}")
PY
}

read -r vistrak_c vistrak_c_wall < <(best /dev/null "$build/vistrak" -C -t "$work/names.o")
read -r vistrak_t vistrak_t_wall < <(best /dev/null "$build/vistrak" -t "$work/names.o")
read -r driver driver_wall < <(best "$work/names" "$build/bench/bench_demangle_driver")
read -r cxxfilt cxxfilt_wall < <(best "$work/names" llvm-cxxfilt)
printf '%d names, %d bytes of names; best of five runs, CPU and wall-clock seconds\n' \
  "$count" "$(wc -c <"$work/names")"
printf '  %-44s %7.3f %7.3f\n' "vistrak -C -t names.o" "$vistrak_c" "$vistrak_c_wall" \
  "llvm-cxxfilt < names" "$cxxfilt" "$cxxfilt_wall" \
  "vistrak -t names.o (no demangling)" "$vistrak_t" "$vistrak_t_wall" \
  "bench_demangle_driver < names (demangling)" "$driver" "$driver_wall"
awk -v ours="$vistrak_c" -v theirs="$cxxfilt" \
  'BEGIN { printf "  vistrak -C -t takes %.2f times the CPU time of llvm-cxxfilt\n", ours / theirs }'
