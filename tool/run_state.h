// The state of one run of the front end: the settings of the command line,
// the exit status, the program name and the symbol tables of the object
// being listed.  The driver fills them, the listings read them.
#pragma once
#include <cstdint>

#include "kob/kob.h"

// Every setting of the command line, filled by the option loop.
struct vistrak_settings {
  const char *target_name = nullptr;           // -b
  const char *machine_name = nullptr;          // -m
  char *disassembler_options = nullptr;        // -M, joined with ","
  const char **section_names = nullptr;        // -j; null when no -j was given
  unsigned section_name_count = 0;
  unsigned section_name_capacity = 0;
  const char **include_dirs = nullptr;         // -I
  unsigned include_dir_count = 0;
  kob_endian endian = KOB_ENDIAN_UNKNOWN;      // -E, --endian
  kob_vma start_address = 0xffffffff;          // all bits set: not given
  kob_vma stop_address = 0xffffffff;
  kob_vma adjust_vma = 0;
  int show_raw_insn = 0;                       // +1 / -1

  bool all_headers = false;        // -x
  bool private_headers = false;    // -p
  bool archive_headers = false;    // -a
  bool debugging = false;          // -g
  bool debugging_tags = false;     // -e
  bool demangle = false;           // -C
  bool disassemble = false;        // -d
  bool disassemble_all = false;    // -D
  bool disassemble_zeroes = false; // -z
  bool dynamic_relocs = false;     // -R
  bool dynamic_syms = false;       // -T
  bool file_headers = false;       // -f
  bool file_start_context = false;
  bool full_contents = false;      // -s
  bool section_headers = false;    // -h
  bool info = false;               // -i
  bool line_numbers = false;       // -l
  bool prefix_addresses = false;
  bool relocs = false;             // -r
  bool source = false;             // -S
  bool special_syms = false;
  bool stabs = false;              // -G
  bool syms = false;               // -t
  bool version = false;            // -v, -V
  bool wide = false;               // -w
};

extern vistrak_settings settings;
// 0, or 1 once any file could not be listed.
extern int exit_status;
// The first word of the command line as typed; every message starts with it.
extern const char *program_name;

// The symbol tables of the object being listed: read at the start of
// run_listings and released at its end, so that every listing of one
// object shares them.
struct listing_symbols {
  kob_symbol **table = nullptr;
  int32_t count = 0;
  kob_symbol **dynamic_table = nullptr;
  int32_t dynamic_count = 0;
  kob_symbol *synthetic = nullptr;
  int32_t synthetic_count = 0;
};
extern listing_symbols object_symbols;

// True when the section was named by -j, or when no -j was given.
bool section_selected(const char *name);

// Frees the three tables and resets their counts.
void release_object_symbols(void);
