#!/bin/sh
# Fails when disasm/m68k_opcodes.cpp is not what tools/gen_m68k_table.py
# writes, so that an edit of one without the other is caught.
#   tools/check_m68k_table.sh [SOURCE_TREE]
set -eu
tree=${1:-$(dirname "$0")/..}
python=$(command -v python3 || true)
if [ -z "$python" ]; then
  echo "check_m68k_table: python3 is not installed" >&2
  exit 1
fi
fresh=$(mktemp "${TMPDIR:-/tmp}/m68k_opcodes.XXXXXX")
trap 'rm -f "$fresh"' EXIT
"$python" "$tree/tools/gen_m68k_table.py" > "$fresh"
if ! cmp -s "$fresh" "$tree/disasm/m68k_opcodes.cpp"; then
  echo "disasm/m68k_opcodes.cpp differs from what tools/gen_m68k_table.py writes:" >&2
  diff -u "$tree/disasm/m68k_opcodes.cpp" "$fresh" | head -40 >&2
  echo "regenerate it: python3 tools/gen_m68k_table.py > disasm/m68k_opcodes.cpp" >&2
  exit 1
fi
echo "m68k opcode table matches its generator"
