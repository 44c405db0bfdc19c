// A small generator of 68k ELF files (32-bit, big-endian) for tests.  A test
// describes the file in a few lines of text and gets its bytes; the
// generator lays it out as the System V ABI and the 68k psABI say:
// header, program headers, section contents in order (each at its
// alignment), the section header table last.
//
//   elf type=rel
//   section .text type=progbits flags=ax align=2 bytes=4e71 4e75
//   section .data type=progbits flags=wa bytes=00000001
//   section .bss type=nobits flags=wa size=8
//   symbol t.c type=file bind=local section=abs
//   symbol main section=.text value=0 size=4 type=func
//   reloc .text offset=2 symbol=main type=R_68K_PC16 addend=-2
//
// One directive per line; blank lines and text after '#' are ignored.
// Words are key=value pairs or bare words; a value may be quoted ("a b").
// Numbers are decimal, 0x hexadecimal, or negative decimal.
//
// elf     The file header.  type= rel exec dyn core or a number (rel);
//         machine= (4), flags= (e_flags), entry= a number or @SYMBOL (the
//         symbol's value), base= the address of file offset 0 for sections
//         with addr=auto (0x80000000).  Raw overrides for broken files:
//         class= data= identversion= version= ehsize= phoff= phentsize=
//         phnum= shoff= shentsize= shnum= shstrndx=, and size0= link0= info0=
//         (sh_size, sh_link and sh_info of section header 0, which hold the
//         real counts of the extended numbering).
//
// section NAME
//         One section, in file order (index 1, 2, ...).  type= progbits
//         nobits note strtab symtab rela rel dynamic dynsym hash versym
//         verneed verdef group symtab_shndx init_array fini_array or a
//         number (progbits).  flags= letters w a x m s i l g t e (write,
//         alloc, execinstr, merge, strings, info-link, link-order, group,
//         tls, exclude) or a number.  addr= a number, auto (base + file
//         offset) or auto+N.  align= (1), link= and info= a section name or
//         a number, entsize=, bytes= hex (spaces allowed when quoted;
//         following bare hex words are taken too), size= (sh_size; default
//         the byte count or the generated size), offset= (sh_offset; the
//         section's bytes are then not written).
//         A section of a generated type without bytes= gets its contents
//         from the other directives: .symtab/.strtab from symbol, .dynsym
//         and its string table from symbol dynamic, rela/rel from reloc,
//         dynamic from dynamic, hash from the dynamic symbols, versym,
//         verneed and verdef from the version directives, group from group.
//         .symtab, .strtab, .shstrtab and ".rela"+SECTION tables are made at
//         the end when needed and not declared.
//
// symbol NAME
//         One symbol of .symtab (with the word dynamic: of .dynsym).  Local
//         symbols are placed before the others.  section= a section name,
//         undef, abs, common or a number (undef).  value= a number or
//         @SECTION[+N] (the section's address plus N).  size=, bind= local
//         global weak or a number (global), type= notype object func
//         section file common tls or a number (notype), other= (st_other),
//         shndx= (raw st_shndx, overriding section=), name= (raw st_name),
//         version=NAME (a version of verdef or verneed; add the word
//         hidden for the hidden form), versym= (the raw entry).
//
// reloc SECTION offset=N|@SECTION[+N] symbol=NAME|N type=R_68K_NAME|N addend=N
//         One relocation of SECTION in table ".rela"+SECTION (with the word
//         rel: ".rel"+SECTION, without addends), or in table=NAME.  Symbols
//         are looked up in the symbol table the relocation table links to.
//
// group NAME signature=SYMBOL members=A,B [comdat] [flags=N]
//         Fills section NAME (declared with type=group) with its flags word
//         and the indices of its members (names or numbers).
//
// dynamic TAG=VALUE ...
//         Entries of the dynamic section, in order, then DT_NULL.  TAG is a
//         name as ELF tools print it (NEEDED, STRTAB, ...) or a number;
//         VALUE a number, "text" (an offset in the dynamic string table),
//         @SECTION (its address) or #SECTION (its size).
//
// verdef NAME [NAME...]        version definitions; the first is the base
// verneed FILE VERSION [VERSION...]
//         Version definitions (indices 1, 2, ...) and requirements (the
//         indices after them).
//
// segment TYPE sections=A,B [headers] flags=rwx align=N
//         One program header covering the named sections (and, with the
//         word headers, the ELF header and program headers from offset 0).
//         TYPE: load dynamic interp note phdr tls stack relro or a number.
//         Overrides: offset= vaddr= paddr= filesz= memsz=.
//
// A malformed description throws std::runtime_error.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct elf_fixture {
  std::vector<uint8_t> bytes;
  struct section_place {
    std::string name;
    uint32_t index = 0, offset = 0, addr = 0, size = 0, header_pos = 0;
  };
  std::vector<section_place> sections;  // index 0 first
  uint32_t shoff = 0, phoff = 0;

  const section_place &section(const std::string &name) const;
  void put16(uint32_t pos, uint32_t value);
  void put32(uint32_t pos, uint32_t value);
};

elf_fixture elf_build(std::string_view description);
inline std::vector<uint8_t> elf_bytes(std::string_view description) {
  return elf_build(description).bytes;
}
