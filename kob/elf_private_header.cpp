// The private header of a 68k ELF file (-p): its program headers, its
// dynamic section, its symbol versions and its e_flags, in the layout users
// of ELF tools know.
#include <cstring>

#include "kob/elf_format.h"
#include "kob/internal.h"

namespace {

// Known types come back as literals and leave the buffer untouched. Any other type is formatted
// into the caller's buffer, so that result lives only as long as the buffer does.
const char *segment_type_name(uint32_t type, char *buffer, size_t size) {
  switch (type) {
    case PT_NULL: return "NULL";
    case PT_LOAD: return "LOAD";
    case PT_DYNAMIC: return "DYNAMIC";
    case PT_INTERP: return "INTERP";
    case PT_NOTE: return "NOTE";
    case PT_SHLIB: return "SHLIB";
    case PT_PHDR: return "PHDR";
    case PT_TLS: return "TLS";
    case PT_GNU_EH_FRAME: return "EH_FRAME";
    case PT_GNU_STACK: return "STACK";
    case PT_GNU_RELRO: return "RELRO";
    default: snprintf(buffer, size, "0x%lx", static_cast<unsigned long>(type)); return buffer;
  }
}

// The power of two of an alignment, rounded up.
unsigned alignment_power(uint32_t align) {
  // Counts up until the power reaches the alignment: 4096 gives 12, 6 gives 3, and both 0 and 1
  // give 0. An alignment above 2**31 stops at the bound of 32.
  unsigned power = 0;
  while (power < 32 && (uint64_t{1} << power) < align) power++;
  return power;
}

void print_segments(FILE *f, const elf_private *data) {
  if (data->segment_count == 0) return;
  fputs(_("\nProgram Header:\n"), f);
  for (uint32_t i = 0; i < data->segment_count; i++) {
    const elf_program_header &p = data->segments[i];
    char name[24];
    fprintf(f, "%8s off    0x%08lx vaddr 0x%08lx paddr 0x%08lx align 2**%u\n",
            segment_type_name(p.type, name, sizeof name), static_cast<unsigned long>(p.offset),
            static_cast<unsigned long>(p.vaddr), static_cast<unsigned long>(p.paddr),
            alignment_power(p.align));
    fprintf(f, "         filesz 0x%08lx memsz 0x%08lx flags %c%c%c",
            static_cast<unsigned long>(p.filesz), static_cast<unsigned long>(p.memsz),
            (p.flags & PF_R) ? 'r' : '-', (p.flags & PF_W) ? 'w' : '-',
            (p.flags & PF_X) ? 'x' : '-');
    // Bits beyond the three permissions follow in hex so that none is lost: flags 0x100005 print
    // as "r-x 100000".
    if (p.flags & ~uint32_t{PF_R | PF_W | PF_X})
      fprintf(f, " %lx", static_cast<unsigned long>(p.flags & ~uint32_t{PF_R | PF_W | PF_X}));
    fputc('\n', f);
  }
}

struct tag_name {
  uint32_t tag;
  const char *name;
  bool string;  // the value is an offset into the dynamic string table
};

// print_dynamic scans the whole table for each entry, so the order of the rows does not matter,
// but a repeated tag would resolve to its last row. A tag without a row, such as 31, is printed in
// hex.
constexpr tag_name dynamic_tags[] = {
    {1, "NEEDED", true},
    {2, "PLTRELSZ", false},
    {3, "PLTGOT", false},
    {4, "HASH", false},
    {5, "STRTAB", false},
    {6, "SYMTAB", false},
    {7, "RELA", false},
    {8, "RELASZ", false},
    {9, "RELAENT", false},
    {10, "STRSZ", false},
    {11, "SYMENT", false},
    {12, "INIT", false},
    {13, "FINI", false},
    {14, "SONAME", true},
    {15, "RPATH", true},
    {16, "SYMBOLIC", false},
    {17, "REL", false},
    {18, "RELSZ", false},
    {19, "RELENT", false},
    {20, "PLTREL", false},
    {21, "DEBUG", false},
    {22, "TEXTREL", false},
    {23, "JMPREL", false},
    {24, "BIND_NOW", false},
    {25, "INIT_ARRAY", false},
    {26, "FINI_ARRAY", false},
    {27, "INIT_ARRAYSZ", false},
    {28, "FINI_ARRAYSZ", false},
    {29, "RUNPATH", true},
    {30, "FLAGS", false},
    {32, "PREINIT_ARRAY", false},
    {33, "PREINIT_ARRAYSZ", false},
    {34, "SYMTAB_SHNDX", false},
    {0x6ffffef5, "GNU_HASH", false},
    {0x6ffffff0, "VERSYM", false},
    {0x6ffffff9, "RELACOUNT", false},
    {0x6ffffffa, "RELCOUNT", false},
    {0x6ffffffb, "FLAGS_1", false},
    {0x6ffffffc, "VERDEF", false},
    {0x6ffffffd, "VERDEFNUM", false},
    {0x6ffffffe, "VERNEED", false},
    {0x6fffffff, "VERNEEDNUM", false},
    {0x7ffffffd, "AUXILIARY", true},
    {0x7fffffff, "FILTER", true},
};

void print_dynamic(kob *handle, FILE *f, elf_private *data) {
  // Section header 0 is the reserved null entry, so index 0 can stand for a file without a dynamic
  // section.
  if (!data->dynamic_index) return;
  const elf_section_record &r = data->sections[data->dynamic_index];
  const elf_section_header &h = r.header;
  // The division drops a partial entry at the end: a size of 20 gives 2 entries, and the last 4
  // bytes are not read.
  const uint32_t entries = h.size / ELF_DYNAMIC_SIZE;
  const uint8_t *bytes =
      h.type == SHT_NOBITS || entries == 0
          ? nullptr
          : elf_read_block(handle, h.offset, uint64_t{entries} * ELF_DYNAMIC_SIZE, false);
  // An empty section is passed over silently. With entries but no bytes there is a warning instead
  // of the table, and the caller still goes on to the versions and flags.
  if (!bytes) {
    if (entries)
      kob_diagnostic(_("%B: warning: the dynamic section %s cannot be read: %s"), handle, r.name,
                     kob_error_text(kob_get_error()));
    return;
  }
  fputs(_("\nDynamic Section:\n"), f);
  for (uint32_t i = 0; i < entries; i++) {
    const uint32_t tag = kob_get_be32(bytes + size_t{i} * ELF_DYNAMIC_SIZE);
    const uint32_t value = kob_get_be32(bytes + size_t{i} * ELF_DYNAMIC_SIZE + 4);
    // A zero tag ends the dynamic array by the ELF rules; slots after it are spare and are not
    // listed.
    if (tag == 0) break;
    const tag_name *known = nullptr;
    for (const tag_name &t : dynamic_tags)
      if (t.tag == tag) known = &t;
    char unknown[24];
    const char *name = known ? known->name : unknown;
    // name already points at this buffer when the tag is unknown, so it must be filled before the
    // fprintf below.
    if (!known) snprintf(unknown, sizeof unknown, "0x%lx", static_cast<unsigned long>(tag));
    fprintf(f, "  %-20s ", name);
    // sh_link of the dynamic section names its string table. When the offset or the index is out
    // of range the string is null, and the raw value is printed as for any other tag.
    const char *text = known && known->string ? elf_string_at(handle, h.link, value) : nullptr;
    if (text)
      fputs(text, f);
    else
      fprintf(f, "0x%08lx", static_cast<unsigned long>(value));
    fputc('\n', f);
  }
}

void print_versions(kob *handle, FILE *f, elf_private *data) {
  // This call fills the lists and counts used below, so it has to come first.
  if (!elf_load_versions(handle)) return;
  // The section index decides, not the count, so the heading appears even when the list is empty.
  if (data->verdef_index) {
    fputs(_("\nVersion definitions:\n"), f);
    for (uint32_t i = 0; i < data->definition_count; i++) {
      const elf_version_definition &d = data->definitions[i];
      fprintf(f, "%d 0x%02x 0x%08lx %s\n", int{d.index}, unsigned{d.flags},
              static_cast<unsigned long>(d.hash), d.name_count ? d.names[0] : "<corrupt>");
      // Names after the first are the versions this one inherits from; they go on a tabbed line of
      // their own.
      if (d.name_count > 1) {
        fputc('\t', f);
        for (uint32_t k = 1; k < d.name_count; k++) fprintf(f, "%s ", d.names[k]);
        fputc('\n', f);
      }
    }
  }
  if (data->verneed_index) {
    fputs(_("\nVersion References:\n"), f);
    for (uint32_t i = 0; i < data->requirement_count; i++) {
      const elf_version_requirement &r = data->requirements[i];
      fprintf(f, _("  required from %s:\n"), r.file);
      for (uint32_t k = 0; k < r.entry_count; k++) {
        const elf_version_needed_entry &e = r.entries[k];
        fprintf(f, "    0x%08lx 0x%02x %02d %s\n", static_cast<unsigned long>(e.hash),
                unsigned{e.flags}, int{e.other}, e.name);
      }
    }
  }
}

// Writes one line, with a bracketed word for each field recognised. Flags 0x65 give "private flags
// = 65: [isa B] [float] [emac]": 5 selects the ISA, 0x40 the float bit and 0x20 the MAC field.
void print_flags(FILE *f, uint32_t flags) {
  fprintf(f, _("private flags = %lx:"), static_cast<unsigned long>(flags));
  // The masked field is compared whole, since EF_M68K_CPU32 itself has two bits set. A mixture of
  // architecture values matches no case and adds no word; the hex value still shows it.
  switch (flags & EF_M68K_ARCH_MASK) {
    case EF_M68K_M68000: fputs(" [m68000]", f); break;
    case EF_M68K_CPU32: fputs(" [cpu32]", f); break;
    case EF_M68K_FIDO: fputs(" [fido]", f); break;
    case EF_M68K_CFV4E: fputs(" [cfv4e]", f); break;
    default: break;
  }
  // Indexed by the ISA field, so the order must follow the EF_M68K_CF_ISA_ values. Entry 0 is
  // never reached because a zero field is skipped, and the values 8 to 15, which the mask allows
  // but the table lacks, print as numbers.
  static const char *const isa_names[] = {nullptr,   "A:nodiv", "A", "A+",
                                          "B:nousp", "B",       "C", "C:nodiv"};
  const uint32_t isa = flags & EF_M68K_CF_ISA_MASK;
  if (isa) {
    if (isa < sizeof isa_names / sizeof isa_names[0])
      fprintf(f, " [isa %s]", isa_names[isa]);
    else
      fprintf(f, " [isa %lu]", static_cast<unsigned long>(isa));
  }
  if (flags & EF_M68K_CF_FLOAT) fputs(" [float]", f);
  // A two-bit number, not two separate flags: 0x30 is EMAC_B and not MAC together with EMAC, so
  // testing the bits one by one would print the wrong words.
  switch (flags & EF_M68K_CF_MAC_MASK) {
    case EF_M68K_CF_MAC: fputs(" [mac]", f); break;
    case EF_M68K_CF_EMAC: fputs(" [emac]", f); break;
    case EF_M68K_CF_EMAC_B: fputs(" [emac_b]", f); break;
    default: break;
  }
  fputc('\n', f);
}

}  // namespace

// Returns true in every case: a table that cannot be read is left out of the listing, and a handle
// without private data prints nothing.
bool elf_print_private_header(kob *handle, FILE *stream) {
  elf_private *data = elf_data(handle);
  if (!data) return true;
  print_segments(stream, data);
  print_dynamic(handle, stream, data);
  print_versions(handle, stream, data);
  // The flags stand apart from the tables above them.
  if (data->segment_count || data->dynamic_index || data->verdef_index || data->verneed_index)
    fputc('\n', stream);
  // Printed even for a file with none of the tables, such as a plain relocatable object, where
  // this line is the whole output.
  print_flags(stream, data->header.flags);
  return true;
}
