// The front end of vistrak: the settings of one run and the listings that
// run_listings calls for every recognised object.
#pragma once
#include <cstdint>
#include <cstdio>

#include "kob/kob.h"
#include "support/intl.h"

#define _(text) tr_front(text)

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
extern int exit_status;
extern const char *program_name;

// Symbol tables of the object being listed; they live while run_listings
// runs and are freed at its end.
extern kob_symbol **syms;
extern int32_t symcount;
extern kob_symbol **dynsyms;
extern int32_t dynsymcount;
extern kob_symbol *synthsyms;
extern int32_t synthcount;

// Reporting helpers: every message starts with the program name.
void report_library_error(const char *subject);
void note_failure(const char *subject);
void warn(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void fatal_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void fatal_library_error(const char *subject);
void print_candidate_formats(char **names);
[[noreturn]] void print_usage(FILE *stream, int status);

int vistrak_main(int argc, char **argv);
void process_input_file(const char *name, const char *target_name);
void examine_object(kob *handle);
void run_listings(kob *handle);

// True when the section was named by -j, or when no -j was given.
bool section_selected(const char *name);

// Header listings.
void dump_archive_header(kob *handle);
void dump_file_header(kob *handle);
void dump_private_header(kob *handle);
void dump_section_headers(kob *handle);

// Symbol, relocation, contents and raw-stabs listings.
kob_symbol **read_symbol_table(kob *handle, int32_t *count);
kob_symbol **read_dynamic_symbol_table(kob *handle, int32_t *count);
void dump_symbols(kob *handle, bool dynamic);
void dump_stabs(kob *handle);
void dump_relocs(kob *handle);
void dump_dynamic_relocs(kob *handle);
void dump_contents(kob *handle);

// Disassembly of the code sections.
void disassemble_object(kob *handle);

// Debugging information (-g, -e): reads and prints it; false when the
// printer reported a failure.
bool dump_debugging(kob *handle, bool as_tags);

// Demangling of symbol names for every listing: a new string the caller
// frees.
char *demangle_symbol_name(kob *handle, const char *name);

// The target and architecture listing (-i); answers the exit status.
int display_info(void);
void print_supported_targets(const char *name, FILE *stream);
void print_supported_archs(const char *name, FILE *stream);
void print_disassembler_usage(FILE *stream);
