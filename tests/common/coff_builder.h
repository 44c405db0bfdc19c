// A small generator of 68k COFF files for tests.  A test describes the file
// in a few lines of text and gets its bytes (big-endian throughout):
//
//   file magic=0x150 flags=0 timdat=0 entry=0x1000
//   section .text vma=0 bytes=4e71 4e75
//   section .data vma=0x100 bytes=00000001
//   section .bss vma=0x104 size=8
//   symbol .file class=file
//   aux file name=hello.c
//   symbol _main section=.text value=0 class=ext type=func
//   aux fcn tagndx=0 fsize=4 lnnoptr=0 endndx=@_next
//   symbol a_very_long_name section=.data value=0x100 class=stat
//   reloc .text addr=2 symbol=_main type=DISP16
//   line .text func=_main 1:0 2:2
//   stab type=N_SO value=0 "file.c"
//
// One directive per line; blank lines and text after '#' are ignored
// (a '#' inside a quoted string is kept).  Words are key=value pairs; a value
// may be quoted ("a b", with \" \\ \n \t and \xNN escapes).  Numbers are
// decimal, 0x hexadecimal or negative decimal.
//
// file    The file header and the optional header.  magic (0x150), flags (0),
//         timdat (0).  entry=N or opthdr=N adds an optional header: opthdr
//         gives f_opthdr (28 by default when entry is given; the header's
//         bytes are written up to that length, at most 28), entry its entry
//         point, omagic (0x10b) its magic.  nscns=, symptr=, nsyms= override
//         the computed header fields; strsize= overrides the string table's
//         size field (the table is then always written).
//
// section NAME
//         One section header, in file order (section number 1, 2, ...).
//         flags= a number or names joined with '|': text data bss info noload
//         pad lib lit; by default ".text" is text, ".data" data, ".bss" bss,
//         ".comment", ".debug*" and ".stab*" info, everything else 0.
//         vma= (0), lma= (the vma), bytes= hex digits (spaces between groups
//         allowed when quoted; consecutive bare hex words after bytes= are
//         also taken), size= s_size (default: the number of bytes).  A section
//         with bytes gets a data offset; one without gets s_scnptr 0.
//         scnptr=, relptr=, lnnoptr=, nreloc=, nlnno= override the header.
//
// symbol NAME
//         One symbol-table entry (NAME may be a quoted "" for an empty inline
//         name).  section= a section name, a number, or undef (0), abs (-1),
//         debug (-2); default undef.  value= n_value (0), or @NAME for the
//         entry index of the first symbol named NAME (the chain of file
//         symbols).  class= a number
//         or one of null auto ext stat reg extdef label ulabel mos arg strtag
//         mou untag tpdef ustatic entag moe regparm field block fcn eos file
//         line alias hidden weakext efcn; default ext.  type= a number or
//         func (0x20); default 0.  numaux= overrides n_numaux (the aux
//         directives written are not changed).  strx=N forces the name into
//         the string-table form with offset N.  longname puts the name in the
//         string table even when it fits.  Names longer than 8 characters go
//         to the string table.
//
// aux KIND ...
//         One auxiliary entry after the last symbol (its n_numaux counts it).
//         aux file name=NAME        (names longer than 14 go to the string table)
//         aux section scnlen= nreloc= nlnno=
//         aux fcn tagndx= fsize= lnnoptr= endndx=
//         aux sym tagndx= lnno= size= dimen=a,b,c,d  (or lnnoptr= endndx=)
//         aux bytes=HEX             (the 18 bytes, zero padded)
//         tagndx= and endndx= take a number or @NAME, the entry index of the
//         first symbol named NAME.
//
// reloc SECTION addr=N symbol=S type=T
//         One relocation record of SECTION.  addr is r_vaddr as stored.
//         symbol: a symbol name, or a number (raw r_symndx, -1 for none).
//         type: 8 16 32 DISP8 DISP16 DISP32 -32 (r_type 15..20, 69) or
//         type=#N for any raw number N.
//
// line SECTION [func=S] [N:ADDR ...]
//         Line-number records of SECTION, in order.  func=S writes a function
//         start (l_symndx the entry index of symbol S, or a raw number, line 0);
//         each N:ADDR writes line N at address ADDR.
//
// stab [type=T] [other=N] [desc=N] [value=N] ["STRING"]
//         One 12-byte stab in ".stab", its string in ".stabstr" (both made at
//         the end of the section list unless declared).  type: a number or
//         N_SO, N_SOL, N_FUN, N_SLINE, N_LSYM, N_GSYM, N_STSYM, N_LCSYM,
//         N_PSYM, N_RSYM, N_LBRAC, N_RBRAC, N_BINCL, N_EINCL, N_EXCL, N_OPT,
//         N_UNDF (0).  A type-0 stab starts a unit: the strings of each unit
//         are counted from the unit's own first byte (which is always a NUL),
//         and a type-0 stab given without desc= or value= gets the number of
//         stabs of its unit and the size of its unit's strings.  A stab with
//         no string has n_strx 0.
//
// Layout: file header, optional header, section headers, then the data of
// every section in order, then the relocations of every section, the line
// numbers of every section, the symbol table and the string table (written
// only when it holds a name, or when strsize= is given).  f_symptr is 0 when
// there are no symbols.  A malformed description, or a section with more
// than 65535 relocations or line numbers (the header fields have 16 bits)
// without nreloc=/nlnno=, throws std::runtime_error.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct coff_fixture_section {
  std::string name;
  uint32_t header_pos = 0;  // offset of its 40-byte header
  uint32_t scnptr = 0, relptr = 0, lnnoptr = 0;
  uint32_t size = 0;
};

struct coff_fixture {
  std::vector<uint8_t> bytes;
  uint32_t symptr = 0;       // f_symptr as written
  uint32_t nsyms = 0;        // entries written, aux entries included
  uint32_t strtab_pos = 0;   // where the string table starts (end of the symbols)
  std::vector<coff_fixture_section> sections;

  // The entry index of the first symbol named `name`; throws when none.
  uint32_t symbol_index(const std::string &name) const;
  // The file offset of symbol-table entry `index`.
  uint32_t entry_pos(uint32_t index) const { return symptr + 18 * index; }
  const coff_fixture_section &section(const std::string &name) const;

  // Byte patches for making broken files from good ones.
  void put16(uint32_t pos, uint32_t value);
  void put32(uint32_t pos, uint32_t value);
  void cut(uint32_t length) { bytes.resize(length); }

  std::vector<std::pair<std::string, uint32_t>> symbols;  // name and entry index, in order
};

coff_fixture coff_build(std::string_view description);
inline std::vector<uint8_t> coff_bytes(std::string_view description) {
  return coff_build(description).bytes;
}
