// The ieee target's private records, shared by its reader and its writer.
//
// An IEEE-695 module is a sequence of records: a module beginning, an
// address descriptor, eight W-variable records giving the file offsets of
// the module's parts, then the parts themselves (extension, environment,
// sections, external symbols, debugging records, data, trailer) and a
// module end.  Numbers and names have variable-length encodings; addresses
// and relocation values are postfix expressions.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kob/internal.h"

// Record codes and the item bytes of expressions.
enum : uint8_t {
  IEEE_NUMBER_LONG = 0x80,  // 0x80 + n: the value in the next n bytes
  IEEE_NUMBER_LAST = 0x88,
  IEEE_COMMA = 0x90,        // a relocation's field width follows
  IEEE_OP_PLUS = 0xa5,
  IEEE_OP_MINUS = 0xa6,
  IEEE_RELOC_OPEN_A = 0xba,
  IEEE_RELOC_CLOSE_A = 0xbb,
  IEEE_RELOC_OPEN_B = 0xbc,
  IEEE_RELOC_CLOSE_B = 0xbd,
  IEEE_RELOC_OPEN = 0xbe,
  IEEE_RELOC_CLOSE = 0xbf,
  IEEE_SECTION_ABSOLUTE = 0xc1,    // section type bytes
  IEEE_SECTION_RELOCATABLE = 0xc3,
  IEEE_KIND_DATA = 0xc4,
  IEEE_ITEM_I = 0xc9,       // I-symbol (public) reference
  IEEE_ITEM_L = 0xcc,       // section base
  IEEE_ATTRIBUTE_CE = 0xce, // second byte of attribute and ASN records
  IEEE_ITEM_P = 0xd0,       // the current address: a pc-relative value
  IEEE_KIND_CODE = 0xd0,
  IEEE_ITEM_R = 0xd2,       // section relocation base
  IEEE_KIND_ROM = 0xd2,
  IEEE_ITEM_S = 0xd3,       // section size
  IEEE_SECTION_TYPE_S = 0xd3,
  IEEE_ITEM_X = 0xd8,       // X-symbol (external reference)
  IEEE_NAME_LONG1 = 0xde,   // a name with a one-byte length
  IEEE_NAME_LONG2 = 0xdf,   // a name with a two-byte length
  IEEE_MODULE_BEGIN = 0xe0,
  IEEE_MODULE_END = 0xe1,
  IEEE_E2 = 0xe2,           // first byte of the two-byte records below
  IEEE_LOAD_RELOCATED = 0xe4,
  IEEE_SET_SECTION = 0xe5,
  IEEE_SECTION_TYPE = 0xe6,
  IEEE_SECTION_ALIGNMENT = 0xe7,
  IEEE_PUBLIC = 0xe8,
  IEEE_EXTERNAL = 0xe9,
  IEEE_ADDRESS_DESCRIPTOR = 0xec,
  IEEE_LOAD_CONSTANT = 0xed,
  IEEE_SYMBOL_NAME = 0xf0,
  IEEE_F1 = 0xf1,           // first byte of the attribute records
  IEEE_TYPE = 0xf2,
  IEEE_WEAK_EXTERNAL = 0xf4,
  IEEE_REPEAT = 0xf7,
  IEEE_BLOCK_BEGIN = 0xf8,
  IEEE_BLOCK_END = 0xf9,
};

// Second bytes of the 0xE2 records.
enum : uint8_t {
  IEEE_E2_SIZE_C1 = 0xc1,
  IEEE_E2_BASE_C2 = 0xc2,
  IEEE_E2_IGNORED_C6 = 0xc6,
  IEEE_E2_START = 0xc7,
  IEEE_E2_SYMBOL_VALUE = 0xc9,
  IEEE_E2_BASE_CC = 0xcc,
  IEEE_E2_IGNORED_CD = 0xcd,
  IEEE_E2_ASN = 0xce,
  IEEE_E2_CURRENT_ADDRESS = 0xd0,
  IEEE_E2_IGNORED_D2 = 0xd2,
  IEEE_E2_SIZE_D3 = 0xd3,
  IEEE_E2_W_VARIABLE = 0xd7,
};

// Second bytes of the 0xF1 records of the external part.
enum : uint8_t {
  IEEE_F1_ATTRIBUTE = 0xc9,
  IEEE_F1_CALL_INFO = 0xce,
  IEEE_F1_REFERENCE_INFO = 0xd8,
};

// The parts whose offsets the W variables give, in file order.
enum ieee_part {
  IEEE_PART_EXTENSION,
  IEEE_PART_ENVIRONMENT,
  IEEE_PART_SECTION,
  IEEE_PART_EXTERNAL,
  IEEE_PART_DEBUG,
  IEEE_PART_DATA,
  IEEE_PART_TRAILER,
  IEEE_PART_MODULE_END,
  IEEE_PART_COUNT
};

// The lowest public (I-symbol) and external reference (X-symbol) indices.
inline constexpr uint32_t IEEE_FIRST_PUBLIC = 32;
inline constexpr uint32_t IEEE_FIRST_REFERENCE = 11;
// The index the writer gives its first public symbol.
inline constexpr uint32_t IEEE_FIRST_WRITTEN_PUBLIC = 34;

// A run of decoded section contents: `length` bytes from `offset` that
// repeat the `period` bytes of `pattern`, the run starting `phase` bytes
// into the pattern.  Constant loads point into the module image; repeated
// bytes and relocation fields cost nothing however long they are.
struct ieee_piece {
  kob_size offset;
  kob_size length;
  const uint8_t *pattern;
  kob_size period;
  kob_size phase;
};

// A relocation with the symbol reference of its expression: 'I' or 'X'
// and a symbol index, or no letter for one against a section.
struct ieee_reloc {
  kob_reloc reloc;
  char letter;
  uint32_t index;
  kob_section *section;  // without a letter: the expression's section
};

// The format's data of one section (its `format_data`).
struct ieee_section_data {
  // Reading: the decoded contents, sorted and without overlaps, and the
  // relocations in the order of the data part.
  ieee_piece *pieces;
  size_t piece_count;
  ieee_reloc *relocs;
  unsigned reloc_count;
  bool absolute;  // its type record says it is at a fixed address
  // Writing: the bytes given by write_section_contents.
  uint8_t *buffer;
};

// A symbol of an IEEE-695 handle: the generic record and its index.
struct ieee_symbol {
  kob_symbol symbol;
  uint32_t index;
};

struct ieee_private {
  // The module image and the part offsets of its W variables.
  const uint8_t *module;
  size_t module_size;
  const char *module_name;
  const char *processor;
  uint64_t bits_per_mau;
  uint64_t maus_per_address;
  uint64_t part_offset[IEEE_PART_COUNT];

  // Sections by their index in the module (null where none is declared).
  kob_section **section_table;
  size_t section_table_size;

  // The external symbols, decoded on first request.
  bool symbols_decoded;
  bool symbols_failed;
  ieee_symbol *publics;
  size_t public_made;
  ieee_symbol *references;
  size_t reference_made;
  uint32_t public_count;     // highest public index - 32 + 1, or 0
  uint32_t reference_count;  // highest reference index - 11 + 1, or 0
  bool table_has_gaps;
  ieee_symbol *empty;        // the entry of every index no record gave
  // Slot of index i in the symbol array: i + base.
  int64_t public_base;
  int64_t reference_base;
  unsigned relocation_count;
};

inline ieee_private *ieee_data(const kob *handle) {
  return static_cast<ieee_private *>(handle->private_data);
}
inline ieee_section_data *ieee_section(const kob_section *section) {
  return static_cast<ieee_section_data *>(section->format_data);
}

// The relocation types, indexed by ieee_howto_index.
extern const reloc_howto ieee_howtos[6];
// "abs32", "abs16", "abs8" (0 to 2), "rel32", "rel16", "rel8" (3 to 5) for a
// field of 4, 2 or 1 bytes.
unsigned ieee_howto_index(unsigned width, bool pc_relative);

// The writer (the output side of the target).
bool ieee_init_object(kob *handle);
bool ieee_write_file(kob *handle);
bool ieee_write_section_contents(kob *handle, kob_section *section, const void *data,
                                 kob_file_pos offset, kob_size count);
