// The front end of vistrak: the listings that run_listings calls for
// every recognised object, and the driver's entry points.
#pragma once
#include <cstdint>
#include <cstdio>

#include "kob/kob.h"
#include "tool/report.h"
#include "tool/run_state.h"

// Start-up of a program of the tool: the locale of characters and
// messages, the message catalogues ("valdrune" the current domain), the
// program name of every message (argv0, else `name`), the library and its
// default target (a fatal error when that cannot be set).
void start_program(const char *argv0, const char *name);
// The version text of the program `name`, on standard output; exits 0.
[[noreturn]] void print_program_version(const char *name);

// The driver: start-up and the command line, then each file in turn.
int vistrak_main(int argc, char **argv);
[[noreturn]] void print_usage(FILE *stream, int status);
void process_input_file(const char *name, const char *target_name);
void examine_object(kob *handle);
void run_listings(kob *handle);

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
