// Copying one object into an output handle through the library's own
// operations, as a converting program does: the architecture, the start
// address and the file flags; each section that is kept, with its name,
// flags, size, addresses and alignment; the symbols and relocations that
// the output format holds; the targets' private-data copy operations; and
// then the contents.  Closing the output handle writes the file.
//
// The input's own records are handed over where they can be: its sections
// become the output sections' input sections (output_section, offset 0),
// its symbol array (COFF symbols bring their native entries and line
// tables along) and its relocations, read with that array.  What the
// output format cannot hold is left out, and the kinds left out are
// reported (losses), so that a program can say so.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kob/kob.h"

// What a copy left out because the output format cannot hold it.
enum copy_loss : uint32_t {
  LOST_SYMBOLS = 0x1,
  LOST_LOCAL_SYMBOLS = 0x2,
  LOST_UNDEFINED_SYMBOLS = 0x4,
  LOST_DEBUGGING_SYMBOLS = 0x8,
  LOST_SYMBOLS_OF_DROPPED_SECTIONS = 0x10,
  LOST_RELOCS = 0x20,
  LOST_START_ADDRESS = 0x40,
  LOST_SECTIONS_WITHOUT_CONTENTS = 0x80,
  LOST_UNALLOCATED_SECTIONS = 0x100,
  LOST_LOAD_ADDRESSES = 0x200,
  LOST_RUN_ADDRESSES = 0x400,
  LOST_ADDRESSES = 0x800,
  LOST_KIND_COUNT = 12,
};

struct copy_settings {
  // Sections named here are the only ones copied (none named: all); those
  // named in removed_sections are not copied.
  std::vector<std::string> only_sections;
  std::vector<std::string> removed_sections;
  // Added to every section's addresses and to the start address.
  kob_vma address_change = 0;
  // The start address of the output, instead of the input's moved one.
  bool start_given = false;
  kob_vma start = 0;
  bool strip_all = false;    // no symbols, no relocations
  bool strip_debug = false;  // no debugging sections, no debugging symbols
  // The architecture of an input that names none; null: none.
  const kob_arch_info *architecture = nullptr;
  // A COFF file holds no alignment (its reader gives every section 2**2)
  // and a COFF writer pads each section to its alignment.  Unless this is
  // set, a section copied into COFF gets the largest alignment up to its
  // own that its size already has, so that the copy keeps its sizes.
  bool keep_alignment = false;
  // Relocations that the library cannot read fail the copy, unless this is
  // set: such a section is then copied without relocations.
  bool skip_unreadable_relocations = false;
};

class object_copy {
 public:
  // Sets up `out`, an output handle of format object, from the recognised
  // object `in`; false with a description in error() and the library's
  // error code left set.  Both handles, and this object, must outlive the
  // copy until `out` is closed.
  bool copy(kob *in, kob *out, const copy_settings &settings);
  bool copy(kob *in, kob *out) { return copy(in, out, copy_settings{}); }
  // The kinds of copy_loss that the output format could not hold.
  uint32_t losses() const { return losses_; }
  // What failed: the part of the object and the reason.
  const std::string &error() const { return error_; }
  // The input's symbol array, as read for the copy.
  const std::vector<kob_symbol *> &symbols() const { return symbols_; }

 private:
  bool fail(const std::string &part);
  bool fail_with(const std::string &message);
  bool copy_sections(kob *in, kob *out, const copy_settings &how);
  bool choose_symbols(kob *in, kob *out, const copy_settings &how);
  bool copy_relocs(kob *in, kob *out, const copy_settings &how);
  bool copy_contents(kob *in, kob *out);
  bool fold_addends(kob *in, kob_section *section, const std::vector<kob_reloc *> &relocs,
                    uint8_t *contents);
  kob_section *output_of(const kob_section *section) const;

  struct kept_section {
    kob_section *input;
    kob_section *output;
  };
  std::vector<kept_section> sections_;
  std::unordered_map<const kob_section *, kob_section *> output_sections_;
  // Sections the settings left out (their symbols go quietly).
  std::unordered_set<const kob_section *> removed_;
  std::vector<kob_symbol *> symbols_;        // the input's array, null-terminated
  std::vector<kob_symbol *> out_symbols_;    // handed to the output, null-terminated
  std::unordered_set<const kob_symbol *> handed_;    // in out_symbols_
  std::unordered_set<const kob_symbol *> held_back_; // the output cannot hold them
  std::vector<std::vector<kob_reloc *>> relocs_;     // per kept section
  std::deque<kob_reloc> reloc_copies_;       // relocations given another symbol
  std::deque<kob_symbol *> symbol_slots_;    // what those copies refer to
  std::unordered_map<const kob_section *, kob_symbol **> section_symbols_;
  bool symbols_read_ = false;
  bool relocs_written_ = false;
  uint32_t losses_ = 0;
  std::string error_;
};
