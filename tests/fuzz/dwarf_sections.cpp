// Feeds arbitrary debugging sections to the DWARF line and function lookup
// and asks it about addresses of a code section, as "vistrak -d -l" would,
// walking the inlined callers of every answer.
//
// Input: nine 4-byte big-endian sizes, then the sections in this order:
// .debug_info, .debug_abbrev, .debug_line, .debug_str, .debug_str_offsets,
// .debug_addr, .debug_rnglists, .debug_line_str, .debug_ranges (a size past
// the input takes what is left).  tools/dwarf_fuzz_seeds.py makes seeds of
// this shape from the debugging sections of real objects.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kob/dwarf.h"
#include "kob/kob.h"
#include "kob/targets.h"

static void quiet_handler(const char *, ...) {}

static const char *const section_names[] = {
    ".debug_info",        ".debug_abbrev", ".debug_line",     ".debug_str",   ".debug_str_offsets",
    ".debug_addr",        ".debug_rnglists", ".debug_line_str", ".debug_ranges"};
constexpr size_t section_count = sizeof section_names / sizeof section_names[0];

static kob_section *add_section(kob *handle, const char *name, uint32_t flags, const uint8_t *bytes,
                                size_t size) {
  kob_section *section =
      kob_make_section_with_flags(handle, name, flags | SEC_CONTENTS | SEC_IN_MEMORY);
  if (!section) return nullptr;
  section->size = static_cast<kob_size>(size);
  section->contents = static_cast<uint8_t *>(kob_alloc(handle, size ? size : 1));
  if (size) memcpy(section->contents, bytes, size);
  return section;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool started = false;
  if (!started) {
    kob_set_error_handler(quiet_handler);
    kob_init();
    started = true;
  }
  if (size < 4 * section_count) return 0;
  kob *handle = kob_new_handle();
  if (!handle) return 0;
  if (!kob_choose_target("coff-m68k", handle)) {
    kob_release_handle(handle);
    return 0;
  }
  handle->filename = "fuzz.o";
  handle->direction = KOB_DIRECTION_READ;
  handle->format = KOB_FORMAT_OBJECT;
  static const uint8_t code[0x40] = {};
  kob_section *text = add_section(handle, ".text", SEC_CODE | SEC_ALLOC | SEC_LOAD, code, sizeof code);
  const uint8_t *at = data + 4 * section_count;
  size_t left = size - 4 * section_count;
  for (size_t i = 0; i < section_count; i++) {
    const uint8_t *n = data + 4 * i;
    size_t wanted = size_t(n[0]) << 24 | size_t(n[1]) << 16 | size_t(n[2]) << 8 | n[3];
    size_t taken = std::min(wanted, left);
    if (wanted != 0) add_section(handle, section_names[i], SEC_DEBUGGING, at, taken);
    at += taken;
    left -= taken;
  }
  dwarf_state *state = nullptr;
  // Every other address of the first 1 KiB, as a disassembly asks them,
  // then addresses in steps that reach the end of the address space.
  for (uint64_t address = 0; address < 0x100000000ull;
       address = address < 0x400 ? address + 2 : address * 3 + 1) {
    const char *file, *function;
    unsigned line;
    kob_dwarf_lookup_line(handle, text, nullptr, static_cast<kob_vma>(address), &file, &function,
                          &line, 0, &state);
    for (int depth = 0; depth < 64; depth++)
      if (!kob_dwarf_inline_caller(handle, &file, &function, &line, &state)) break;
  }
  kob_close(handle);
  return 0;
}
