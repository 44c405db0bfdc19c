// Helpers for the debugging-information tests: feeding stabs entries to the
// parser and printing the store to a string.
#pragma once
#include <string>
#include <vector>

#include "tool/debug_print.h"
#include "tool/debug_read.h"
#include "tool/debug_write.h"
#include "tool/debug_read_stabs.h"

struct stab_entry {
  int type;
  int desc;
  kob_vma value;
  std::string string;
};

struct stabs_result {
  bool parsed = false;   // every entry and the finish succeeded
  bool printed = false;  // the printer succeeded
  std::string out;       // the listing
  std::string err;       // everything written to the error stream
};

// Runs the entries through a fresh parser state (no object, no symbols)
// and prints the store as C declarations or as tags.  The listing is
// printed only when parsing succeeded.
stabs_result run_stabs(const std::vector<stab_entry> &entries, bool as_tags = false,
                       debug_demangler demangler = nullptr);

// Entries of a unit around the given symbol strings: an SO for "t.c", then
// one LSYM entry (value 0) per string.
std::vector<stab_entry> unit_of(const std::vector<std::string> &strings);

// Prints a store built by hand.
std::string print_store(debug_handle *handle, bool as_tags = false, bool *ok = nullptr,
                        debug_demangler demangler = nullptr);

// A printer that records every callback as one line, for checking the
// order of the write walk.
std::vector<std::string> record_walk(debug_handle *handle, bool *ok = nullptr);

// Turns the ".stabs"/".stabn" directives of an assembler listing into
// entries.  Values must be numbers.
std::vector<stab_entry> parse_stab_directives(const std::string &text);

std::string read_text_file(const std::string &path);

// The description (for the COFF fixture generator) of a 68k COFF object
// whose ".stab" section holds one unit of these entries; `extra` lines
// (sections, symbols) come first.
std::string coff_with_stabs(const std::vector<stab_entry> &entries, const std::string &extra = "");
