// The IEEE-695 writer: the bytes of its records, and modules written
// through the library and read back, from handles built here and from the
// COFF objects of the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kob/kob.h"
#include "tests/kob/ieee_test_util.h"

using namespace ieee_test;

namespace {

using bytes = std::vector<uint8_t>;

// Messages caught by capture_handler, oldest first. The vector is shared by the tests below and is
// not emptied by the handler, so a test that counts messages must clear it before the step it
// checks.
std::vector<std::string> diagnostics;

// Stands in for the library's error handler: it formats the message and stores it instead of
// printing it. vsnprintf cuts the text at 999 characters, so an expected message must be shorter
// than that to compare equal.
void capture_handler(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char text[1000];
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  diagnostics.push_back(text);
}

// ---- a model of an object --------------------------------------------------

enum : int { IN_UNDEFINED = -1, IN_ABSOLUTE = -2, IN_COMMON = -3 };

// Size and contents are separate on purpose: a section may have a size and no contents, and
// write_model then never hands over bytes for it. Contents shorter than the size count as zeros in
// the rest, which is how predict pads them.
struct model_section {
  std::string name;
  uint32_t flags;
  kob_vma vma = 0, lma = 0;
  kob_size size = 0;
  unsigned align_power = 0;
  bytes contents;  // empty: none written
};

// The value is an offset into the section for a real section, as predict shows by adding the
// section's vma for executables. The special places are negative, so a test for section >= 0 picks
// out the symbols that have an entry in model::sections.
struct model_symbol {
  std::string name;
  int section;  // an index into the sections, or IN_UNDEFINED ...
  kob_vma value;
  uint32_t flags;
};

// The address is an offset within the section. The howto is held by pointer and not copied, so it
// must outlive the model; for a model taken from a read handle, that handle has to stay open.
struct model_reloc {
  int section;
  kob_size address;
  const reloc_howto *howto;
  int symbol;  // an index into the symbols, or -1 for none
  kob_vma addend;
};

// One description serves three uses: write_model turns it into a file, predict computes what
// should come back, and model_of builds one from a handle that was read. Relocations name sections
// and symbols by index, so reordering either vector means renumbering the relocations.
struct model {
  unsigned long mach = KOB_MACH_M68000;
  uint32_t flags = 0;  // EXEC_P or not
  kob_vma start = 0;
  std::vector<model_section> sections;
  std::vector<model_symbol> symbols;
  std::vector<model_reloc> relocs;
  // With the default, readback_of compares the whole symbol vector. model_of sets it to the length
  // of the symbol table before it appends symbols found through relocations, which are needed as
  // targets but are no part of the table.
  size_t table_size = SIZE_MAX;  // symbols beyond it are section symbols of relocations
};

// Relocation types of the kind the writer accepts from any format.
const reloc_howto abs32 = {1, 0, 2, 32, false, 0, OVERFLOW_BITFIELD, nullptr, "32", true, 0xffffffff, 0xffffffff, false};
// The third member is a size code, not a byte count: 0, 1 and 2 stand for 1, 2 and 4 bytes, as
// field_bytes decodes it. Here code 1 goes with 16 bits.
const reloc_howto abs16 = {2, 0, 1, 16, false, 0, OVERFLOW_BITFIELD, nullptr, "16", true, 0xffff, 0xffff, false};
const reloc_howto abs8 = {3, 0, 0, 8, false, 0, OVERFLOW_BITFIELD, nullptr, "8", true, 0xff, 0xff, false};
// PC-relative without pc_rel_offset: predict adds the relocation's address to the expected addend
// for this type.
const reloc_howto pc16 = {4, 0, 1, 16, true, 0, OVERFLOW_SIGNED, nullptr, "DISP16", true, 0xffff, 0xffff, false};
// The opposite case to pc16: the source mask is 0, so the old field value does not count, and
// pc_rel_offset is true, so the address is not added. An addend of 2 is expected back as 2
// wherever the field lies.
const reloc_howto pc32_offset = {5, 0, 2, 32, true, 0, OVERFLOW_SIGNED, nullptr, "rel", true, 0, 0xffffffff, true};
const reloc_howto pc8 = {6, 0, 0, 8, true, 0, OVERFLOW_SIGNED, nullptr, "DISP8", true, 0xff, 0xff, false};

// Writes the model through the library as an IEEE-695 module.
bool write_model(const model &m, const std::string &path) {
  // The handle refers to the name it is given, so names go through kept_name, which stores them
  // for the life of the program; a temporary string would leave the handle with a dangling
  // pointer.
  kob *h = kob_open_write(kept_name(path), "ieee");
  if (!h) return false;
  EXPECT_TRUE(kob_set_output_format(h, KOB_FORMAT_OBJECT));
  EXPECT_TRUE(h->target->set_architecture(h, KOB_ARCH_M68K, m.mach));
  if (m.flags) {
    EXPECT_TRUE(kob_set_flags(h, m.flags));
  }
  kob_set_entry_address(h, m.start);
  // Parallel to m.sections: entry i is the library's section for model section i, which lets
  // symbols, relocations and contents be attached by index further down.
  std::vector<kob_section *> sections;
  for (const model_section &s : m.sections) {
    kob_section *section = kob_make_section_with_flags(h, kept_name(s.name), s.flags);
    EXPECT_NE(section, nullptr) << s.name;
    // A null section would be dereferenced below and would shift the indices, so the function
    // gives up here and releases the handle without writing a file.
    if (!section) {
      kob_close_no_write(h);
      return false;
    }
    kob_set_section_size(h, section, s.size);
    section->vma = s.vma;
    section->lma = s.lma;
    section->align_power = s.align_power;
    sections.push_back(section);
  }
  // One slot more than there are symbols, for the closing null. Relocations later hold addresses
  // of slots in this array, so it must neither move nor be freed before the close.
  auto *symbols = static_cast<kob_symbol **>(kob_alloc(h, (m.symbols.size() + 1) * sizeof(kob_symbol *)));
  for (size_t i = 0; i < m.symbols.size(); i++) {
    const model_symbol &ms = m.symbols[i];
    kob_symbol *symbol = h->target->new_symbol(h);
    symbol->name = kept_name(ms.name);
    symbol->value = ms.value;
    symbol->flags = ms.flags;
    // The three special places map to the library's shared sections; other values index the
    // sections made above, so a model must not name a section it does not have.
    if (ms.section == IN_UNDEFINED) {
      symbol->section = &kob_und_section;
    } else if (ms.section == IN_ABSOLUTE) {
      symbol->section = &kob_abs_section;
    } else if (ms.section == IN_COMMON) {
      symbol->section = &kob_com_section;
    } else {
      symbol->section = sections[static_cast<size_t>(ms.section)];
    }
    symbols[i] = symbol;
  }
  symbols[m.symbols.size()] = nullptr;
  // The count leaves out the closing null.
  EXPECT_TRUE(kob_set_output_symbols(h, symbols, static_cast<unsigned>(m.symbols.size())));
  for (size_t si = 0; si < sections.size(); si++) {
    std::vector<kob_reloc *> list;
    for (const model_reloc &mr : m.relocs) {
      // Picks out this section's relocations in model order. They may reach the writer unsorted by
      // address, whereas predict sorts its expectation, so a round trip also checks the order in
      // which they come back.
      if (mr.section != static_cast<int>(si)) continue;
      auto *r = static_cast<kob_reloc *>(kob_alloc_zeroed(h, sizeof(kob_reloc)));
      r->address = mr.address;
      r->howto = mr.howto;
      r->addend = mr.addend;
      // A reference is the address of a slot in the symbol array, not the symbol itself. A model
      // symbol of -1 becomes a null reference, a relocation against no symbol.
      r->symbol_ref = mr.symbol < 0 ? nullptr : &symbols[mr.symbol];
      list.push_back(r);
    }
    if (list.empty()) continue;
    auto *array = static_cast<kob_reloc **>(kob_alloc(h, list.size() * sizeof(kob_reloc *)));
    std::copy(list.begin(), list.end(), array);
    kob_set_output_relocs(h, sections[si], array, static_cast<unsigned>(list.size()));
    // The flag is set by hand next to the relocations; model_of skips the relocations of a section
    // that lacks it.
    sections[si]->flags |= SEC_RELOC;
  }
  for (size_t si = 0; si < sections.size(); si++) {
    // Empty contents mean that no write call is made, even if the section has a size. The zeros
    // test relies on this for its .unwritten section.
    if (m.sections[si].contents.empty()) continue;
    EXPECT_TRUE(kob_set_section_contents(h, sections[si], m.sections[si].contents.data(), 0,
                                         static_cast<kob_size>(m.sections[si].contents.size())))
        << m.sections[si].name;
  }
  // A close that fails keeps the handle: it is released without writing.
  if (kob_close(h)) return true;
  // The reason for the failure is saved across the release and put back, because the callers read
  // kob_get_error after this function has returned false.
  const kob_error error = kob_get_error();
  kob_close_no_write(h);
  kob_set_error(error);
  return false;
}

// The model of a handle that was read: its sections, its symbol table and
// the relocations of every section.
model model_of(kob *h, bool readable_relocs_only = false) {
  // The flags member stays 0 here: a caller that wants to write the model again as an executable
  // must set EXEC_P itself, as round_trip_coff does.
  model m;
  m.mach = kob_machine_of(h);
  m.start = h->start_address;
  // Turns section pointers of the handle into positions in m.sections, since the model must not
  // depend on library pointers for its links.
  std::map<const kob_section *, int> index;
  for (kob_section *s = h->sections; s; s = s->next) {
    index[s] = static_cast<int>(m.sections.size());
    model_section ms{s->name, s->flags, s->vma, s->lma, s->size, s->align_power, {}};
    if (s->flags & SEC_CONTENTS) {
      ms.contents.resize(s->size);
      EXPECT_TRUE(kob_read_section(h, s, ms.contents.data(), 0, s->size)) << s->name;
    }
    m.sections.push_back(ms);
  }
  // Undefined and common sections are recognised first. A null section, the absolute one, or one
  // that is not in the handle's list becomes IN_ABSOLUTE; the count test comes before index[s]
  // because operator[] would insert an entry with index 0 for an unknown pointer.
  auto section_of = [&](const kob_section *s) {
    if (kob_is_und_section(s)) return static_cast<int>(IN_UNDEFINED);
    if (kob_is_com_section(s)) return static_cast<int>(IN_COMMON);
    if (!s || kob_is_abs_section(s) || !index.count(s)) return static_cast<int>(IN_ABSOLUTE);
    return index[s];
  };
  std::vector<kob_symbol *> symbols = symbols_of(h);
  // Keyed by the symbol pointer, so that a relocation which refers to a symbol of the table finds
  // the same model entry. This works because the relocations are read against this very vector of
  // symbols.
  std::map<const kob_symbol *, int> symbol_index;
  for (kob_symbol *s : symbols) {
    symbol_index[s] = static_cast<int>(m.symbols.size());
    m.symbols.push_back({s->name, section_of(s->section), s->value, s->flags});
  }
  // Must be taken before the relocation loop, which may append symbols to m.symbols.
  m.table_size = m.symbols.size();
  for (kob_section *s = h->sections; s; s = s->next) {
    if (!(s->flags & SEC_RELOC)) continue;
    if (readable_relocs_only) {
      // Relocations another reader cannot read, or reads only with
      // placeholders for types it does not know, are left out of the copy.
      std::vector<kob_reloc *> probe(static_cast<size_t>(std::max(kob_section_relocs_size(h, s), 0)) / sizeof(kob_reloc *) + 1);
      // The table is handed over with a closing null, which is taken off again so that it does not
      // count as a symbol.
      symbols.push_back(nullptr);
      // Clears an error left by an earlier call; otherwise the check after the read would drop
      // relocations that were read without trouble.
      kob_set_error(KOB_ERR_NONE);
      const int32_t count = kob_read_section_relocs(h, s, probe.data(), symbols.data());
      symbols.pop_back();
      // Both signs of trouble count: a negative result, and a result that came with an error set.
      // The section itself stays in the model, just without relocations.
      if (count < 0 || kob_get_error() != KOB_ERR_NONE) continue;
    }
    std::vector<kob_reloc *> relocs = relocs_of(h, s, symbols);
    for (kob_reloc *r : relocs) {
      int symbol = -1;
      if (r->symbol_ref && *r->symbol_ref) {
        kob_symbol *target = *r->symbol_ref;
        if (symbol_index.count(target)) {
          symbol = symbol_index[target];
        } else {
          // A section's own symbol, outside the table.
          symbol_index[target] = symbol = static_cast<int>(m.symbols.size());
          m.symbols.push_back({target->name, section_of(target->section), target->value, target->flags});
        }
      }
      m.relocs.push_back({index[s], r->address, r->howto, symbol, r->addend});
    }
  }
  return m;
}

// ---- what a module reads back as ---------------------------------------------

struct readback_reloc {
  // Sections and targets are held by name instead of index, because the module read back may have
  // its symbols in another order and may lack some sections and symbols of the model.
  std::string section;
  kob_size address;
  unsigned size;
  bool pc_relative;
  std::string target;
  kob_vma addend;
  bool operator==(const readback_reloc &) const = default;
};

// Lets a failed comparison print the relocation in readable form. The stream is set back to
// decimal at the end, since hex would otherwise stick for whatever is printed next.
std::ostream &operator<<(std::ostream &out, const readback_reloc &r) {
  return out << r.section << "+0x" << std::hex << r.address << " size " << r.size << (r.pc_relative ? " pc " : " ")
             << r.target << "+0x" << r.addend << std::dec;
}

// The value is relative to the named section. For "*ABS*" it is the plain number, and for "*COM*"
// it is the value the common symbol was given.
struct readback_symbol {
  std::string name, section;
  kob_vma value;
  bool operator==(const readback_symbol &) const = default;
};

std::ostream &operator<<(std::ostream &out, const readback_symbol &s) {
  return out << s.name << " " << s.section << "+0x" << std::hex << s.value << std::dec;
}

// The common form in which both sides of a round trip meet: readback_of fills it from the module
// that was read, predict from the model that was written, and expect_same compares the two.
struct readback {
  std::vector<section_view> sections;
  std::vector<readback_symbol> symbols;
  std::vector<readback_reloc> relocs;
  kob_vma start;
};

// Size code 0 gives 1 byte, 1 gives 2, and anything else gives 4, so a type with a wider field
// would be mishandled as 4 bytes; the types defined above use codes 0 to 2.
unsigned field_bytes(const reloc_howto *howto) { return howto->size == 0 ? 1 : howto->size == 1 ? 2 : 4; }

// The starred names stand for the special places. Other values are used as an index without a
// check, so they must be valid for this model.
std::string section_name(const model &m, int section) {
  switch (section) {
    case IN_UNDEFINED: return "*UND*";
    case IN_ABSOLUTE: return "*ABS*";
    case IN_COMMON: return "*COM*";
    default: return m.sections[static_cast<size_t>(section)].name;
  }
}

// What a read module holds, in the terms the prediction uses.
readback readback_of(const model &m) {
  // Copies without working anything out: what the reader delivered is compared as it is, and the
  // rules of the format are applied in predict alone.
  readback r;
  for (const model_section &s : m.sections)
    r.sections.push_back({s.name, s.flags, s.vma, s.lma, s.size, s.align_power, s.contents});
  for (size_t i = 0; i < m.symbols.size() && i < m.table_size; i++)
    r.symbols.push_back({m.symbols[i].name, section_name(m, m.symbols[i].section), m.symbols[i].value});
  for (const model_reloc &x : m.relocs) {
    // Looks in the full symbol vector, also past table_size, because a relocation may refer to a
    // section symbol that model_of appended.
    std::string target = x.symbol < 0 ? "*ABS*" : m.symbols[static_cast<size_t>(x.symbol)].name;
    r.relocs.push_back({m.sections[static_cast<size_t>(x.section)].name, x.address, field_bytes(x.howto),
                        x.howto->pc_relative, target, x.addend});
  }
  r.start = m.start;
  return r;
}

// What the model reads back as once written: the parts of it that the
// format holds.  Relocation fields are written as expressions, so their
// bytes read back as zeros and their old value is part of the addend.
readback predict(const model &m) {
  // EXEC_P decides two things below: whether sections keep an address, and whether public symbols
  // become plain numbers instead of offsets in a section.
  const bool executable = m.flags & EXEC_P;
  readback r;
  r.start = m.start;
  std::vector<bytes> contents;
  for (const model_section &s : m.sections) {
    // Brings the bytes to the section's full size, with zeros for what the model leaves out. The
    // fields of relocations are blanked in this copy, while old field values are still read from
    // the model's own bytes.
    bytes c = s.contents;
    c.resize(s.size);
    contents.push_back(c);
  }
  std::vector<bool> has_relocs(m.sections.size());
  for (const model_reloc &x : m.relocs) {
    const auto si = static_cast<size_t>(x.section);
    has_relocs[si] = true;
    const bytes &c = m.sections[si].contents;
    const unsigned n = field_bytes(x.howto);
    kob_vma field = 0;
    // A field that is not wholly inside the given contents counts as 0, as for a section without
    // contents.
    if (c.size() >= x.address + n) {
      if (n == 1) field = static_cast<kob_vma>(static_cast<int8_t>(c[x.address]));
      if (n == 2) field = static_cast<kob_vma>(kob_get_be_signed16(&c[x.address]));
      if (n == 4) field = kob_get_be32(&c[x.address]);
    }
    // The old field value, cut to the source mask, joins the addend. In the relocatable model
    // below, pc16 at address 7 covers bytes 0x88 0x99: the masked field 0x8899 plus addend 0 plus
    // address 7 gives 0x88a0.
    kob_vma value = (field & x.howto->source_mask) + x.addend;
    if (x.howto->pc_relative && !x.howto->pc_rel_offset) value += x.address;
    std::string target = "*ABS*";
    if (x.symbol >= 0) {
      const model_symbol &s = m.symbols[static_cast<size_t>(x.symbol)];
      // Undefined, common and global symbols are expected back under their own name. A local
      // symbol is not written, so its relocation comes back against its section with the symbol's
      // value added: pc8 at 13 against "loop" has field 0xee, plus address 13 gives 0xfb, plus
      // value 0x10 gives .text+0x10b.
      if (s.section == IN_UNDEFINED || s.section == IN_COMMON || (s.flags & SYM_GLOBAL && s.section >= 0)) {
        target = s.name;
      } else if (s.section >= 0) {
        target = m.sections[static_cast<size_t>(s.section)].name;
        value += s.value;
      }
    }
    r.relocs.push_back({m.sections[si].name, x.address, n, x.howto->pc_relative, target, value});
    // Needs the field to lie inside the section's size, since the copy is exactly that long.
    std::fill(contents[si].begin() + x.address, contents[si].begin() + x.address + n, 0);
  }
  // Section by section, each in address order.
  auto section_index = [&](const std::string &name) {
    // Finds the first section of that name, so the sort needs section names that differ within a
    // model.
    for (size_t i = 0; i < m.sections.size(); i++)
      if (m.sections[i].name == name) return i;
    return m.sections.size();
  };
  // A stable sort, so relocations at the same address keep their model order.
  std::stable_sort(r.relocs.begin(), r.relocs.end(), [&](const readback_reloc &a, const readback_reloc &b) {
    const size_t sa = section_index(a.section), sb = section_index(b.section);
    return sa != sb ? sa < sb : a.address < b.address;
  });

  // Debugging sections are expected back as one section at the end, named ".debug" whatever its
  // name was, made from the first of them. It is left out if its size is 0.
  const model_section *debug = nullptr;
  for (size_t i = 0; i < m.sections.size(); i++) {
    const model_section &s = m.sections[i];
    if (s.flags & SEC_DEBUGGING) {
      if (!debug) debug = &s;
      continue;
    }
    // The format keeps three kinds. Code alone stays code, ROM with or without data becomes ROM
    // data, and everything else becomes data: a .bss flagged just SEC_ALLOC reads back with
    // SEC_DATA added.
    const uint32_t kind = s.flags & (SEC_CODE | SEC_DATA | SEC_ROM);
    uint32_t flags = SEC_ALLOC | (kind == SEC_CODE                                ? SEC_CODE
                                  : kind == SEC_ROM || kind == (SEC_ROM | SEC_DATA) ? SEC_ROM | SEC_DATA
                                                                                   : SEC_DATA);
    // SEC_LOAD and a size decide this, not SEC_CONTENTS: a loadable section whose bytes were never
    // set reads back with contents of zeros, while an empty one loses SEC_LOAD.
    const bool loaded = (s.flags & SEC_LOAD) && s.size > 0;
    if (loaded) flags |= SEC_LOAD | SEC_CONTENTS;
    if (has_relocs[i]) flags |= SEC_RELOC;
    // The load address is expected in both vma and lma. A relocatable module holds no addresses,
    // so both are 0 there.
    const kob_vma address = executable ? s.lma : 0;
    r.sections.push_back({s.name, flags, address, address, s.size, s.align_power, loaded ? contents[i] : bytes{}});
  }
  if (debug && debug->size)
    r.sections.push_back({".debug", SEC_DEBUGGING | SEC_CONTENTS, 0, 0, debug->size, 0, debug->contents});

  // Public symbols first, by the indices the writer gives (from 34), then
  // references and commons (from 11).
  std::vector<readback_symbol> publics, references;
  const bool has_reloc = !m.relocs.empty();
  for (const model_symbol &s : m.symbols) {
    // An undefined symbol's own value is not kept; it reads back as 0. The undefined and common
    // cases come before the SYM_GLOBAL test, because a common symbol may carry that flag too, as
    // _buffer does.
    if (s.section == IN_UNDEFINED) {
      references.push_back({s.name, "*UND*", 0});
    } else if (s.section == IN_COMMON) {
      references.push_back({s.name, "*COM*", s.value});
    } else if (s.flags & SYM_GLOBAL) {
      // In a relocatable module a public symbol stays tied to its section and keeps its offset.
      if (s.section >= 0 && !executable) {
        publics.push_back({s.name, m.sections[static_cast<size_t>(s.section)].name, s.value});
        continue;
      }
      // In an executable the offset becomes an address: _start, at 4 in .text at 0x1000, is
      // written as 0x1004.
      kob_vma value = s.section >= 0 ? s.value + m.sections[static_cast<size_t>(s.section)].vma : s.value;
      readback_symbol p{s.name, "*ABS*", value};
      // An absolute value lands in the absolute section that holds it.
      if (executable && !has_reloc)
        for (const section_view &v : r.sections)
          if (!(v.flags & SEC_DEBUGGING) && value >= v.vma && value - v.vma < v.size) {
            // Back to an offset: _port, absolute at 0x2010, lands at .data+0x10. _data_end is
            // 0x2000 + 300 = 0x212c, one past the last byte of .data, so no section matches and it
            // stays absolute. Modules with relocations skip this search.
            p = {s.name, v.name, value - v.vma};
            break;
          }
      publics.push_back(p);
    }
  }
  // The reader's table of public symbols starts at index 32 and the writer's numbering at 34, so
  // slots 32 and 33 come back as two fillers. Without public symbols there are no fillers. Local
  // symbols appear nowhere in the result.
  if (!publics.empty()) r.symbols = {{" ieee empty", "*ABS*", 0}, {" ieee empty", "*ABS*", 0}};
  r.symbols.insert(r.symbols.end(), publics.begin(), publics.end());
  r.symbols.insert(r.symbols.end(), references.begin(), references.end());
  return r;
}

// Compares the four parts separately, so a failure shows which of them differs.
void expect_same(const readback &got, const readback &expected, const std::string &what) {
  EXPECT_EQ(got.sections, expected.sections) << what;
  EXPECT_EQ(got.symbols, expected.symbols) << what;
  EXPECT_EQ(got.relocs, expected.relocs) << what;
  EXPECT_EQ(got.start, expected.start) << what;
}

// Writes, reads back and compares with the prediction.
void round_trip(const model &m, const std::string &path, const std::string &what) {
  // A failed write or open ends the helper here, as the steps after it need the handle.
  ASSERT_TRUE(write_model(m, path)) << what << ": " << kob_error_text(kob_get_error());
  kob *h = open_as(path);
  ASSERT_NE(h, nullptr) << what << ": " << kob_error_text(kob_get_error());
  EXPECT_STREQ(kob_target_name(h), "ieee");
  // HAS_SYMS is expected even for a module without symbols, and EXEC_P is not expected back even
  // for one written as an executable.
  EXPECT_EQ(kob_flags_of(h), HAS_SYMS | (m.relocs.empty() ? 0u : HAS_RELOC)) << what;
  expect_same(readback_of(model_of(h)), predict(m), what);
  kob_close(h);
}

// ---- the bytes of the records ------------------------------------------------

struct written {
  // A written file with the offsets of its eight parts, counted from the start of the file. An
  // offset of 0 means that the module does not have the part.
  bytes file;
  uint32_t part[8];
  // A part ends where the next one in the file begins, so the end is the smallest offset above its
  // own, with part 7 as the limit. If parts 3 and 4 are 0, as in the first test, part 2 runs up to
  // part 5. An absent part gives no bytes.
  bytes part_bytes(int p) const {
    uint32_t end = part[7];
    for (int q = 0; q < 8; q++)
      if (part[q] > part[p] && part[q] < end) end = part[q];
    return part[p] ? bytes(file.begin() + part[p], file.begin() + end) : bytes{};
  }
};

// Reads the W variables of a module the writer made: they follow the
// module beginning and the address descriptor, 0x84 and four bytes each.
written parts_of(const bytes &file) {
  // Skips the first byte, then two names, by one length byte and that many characters each, then
  // the three descriptor bytes. This needs a path shorter than 128 characters, since longer names
  // take a longer length form. Reads go through at(), so a file cut short throws instead of
  // reading past the end.
  written w{file, {}};
  size_t at = 1;
  at += 1 + file.at(at);
  at += 1 + file.at(at);
  at += 3;
  for (int p = 0; p < 8; p++, at += 8) {
    EXPECT_EQ(file.at(at), 0xe2);
    EXPECT_EQ(file.at(at + 1), 0xd7);
    EXPECT_EQ(file.at(at + 2), p);
    EXPECT_EQ(file.at(at + 3), 0x84);
    w.part[p] = kob_get_be32(&file.at(at + 4));
  }
  return w;
}

bytes text(const std::string &s) { return bytes(s.begin(), s.end()); }
// Joins byte lists, so that expected records can mix hex bytes with names spelled out through
// text().
bytes cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The smallest loadable module: four bytes of code at 0x1000, aligned to 1 << 2. The caller passes
// EXEC_P or 0, and that choice alone changes which records come out.
model one_text_section(uint32_t flags) {
  model m;
  m.flags = flags;
  m.sections.push_back({".text", SEC_CODE | SEC_ALLOC | SEC_LOAD | SEC_CONTENTS, 0x1000, 0x1000, 4, 2,
                        {0x4e, 0x71, 0x4e, 0x75}});
  return m;
}

// Checks the file byte for byte, part by part, so a change in the writer shows up even if the
// reader would accept it.
TEST(IeeeWrite, TheRecordsOfARelocatableModule) {
  scratch_dir dir;
  const std::string path = dir.path() + "/m.o";
  model m = one_text_section(0);
  m.sections[0].vma = m.sections[0].lma = 0;
  ASSERT_TRUE(write_model(m, path));
  written w = parts_of(read_file_bytes(path));
  // The module beginning names the processor and the module (the file).
  EXPECT_EQ(bytes(w.file.begin(), w.file.begin() + 7), cat({{0xe0, 5}, text("68000")}));
  // The module name is the path, with its length in one byte; the descriptor follows directly
  // after it, at 8 plus that length.
  EXPECT_EQ(w.file.at(7), path.size());
  EXPECT_EQ(bytes(w.file.begin() + 8 + static_cast<long>(path.size()), w.file.begin() + 11 + static_cast<long>(path.size())),
            (bytes{0xec, 0x08, 0x04}));
  EXPECT_EQ(w.part_bytes(0), (bytes{0xf0, 0x20, 0x00, 0xf1, 0xce, 0x20, 0x00, 0x25, 0x03, 0x03, 0xf1,
                                    0xce, 0x20, 0x00, 0x27, 0x02, 0xf1, 0xce, 0x20, 0x00, 0x26, 0x02}));
  const bytes environment = w.part_bytes(1);
  ASSERT_GT(environment.size(), 20u);
  // Just the first 20 bytes are compared; what follows them is left open.
  EXPECT_EQ(bytes(environment.begin(), environment.begin() + 20),
            (bytes{0xf0, 0x21, 0x00, 0xf1, 0xce, 0x21, 0x00, 0x34, 0x00, 0xf1, 0xce, 0x21, 0x00, 0x35, 0x03,
                   0xf1, 0xce, 0x21, 0x00, 0x32}));
  EXPECT_EQ(w.part_bytes(2), (bytes{0xe6, 0x01, 0xc3, 0xd0, 0x05, 0x2e, 0x74, 0x65, 0x78, 0x74, 0xe7, 0x01,
                                    0x04, 0xe2, 0xd3, 0x01, 0x04}));
  // The model has no symbols and no debugging section, so these two offsets are 0.
  EXPECT_EQ(w.part[3], 0u);
  EXPECT_EQ(w.part[4], 0u);
  EXPECT_EQ(w.part_bytes(5), (bytes{0xe5, 0x01, 0xe2, 0xd0, 0x01, 0xd2, 0x01, 0xed, 0x04, 0x4e, 0x71, 0x4e, 0x75}));
  EXPECT_EQ(w.part[6], w.part[7]);  // no start address: an empty trailer
  // Part 7 is the single closing byte 0xe1.
  EXPECT_EQ(w.part[7] + 1, w.file.size());
  EXPECT_EQ(w.file.back(), 0xe1);
}

TEST(IeeeWrite, TheRecordsOfAnExecutableModule) {
  scratch_dir dir;
  const std::string path = dir.path() + "/m.x";
  model m = one_text_section(EXEC_P);
  m.start = 0x400;
  ASSERT_TRUE(write_model(m, path));
  written w = parts_of(read_file_bytes(path));
  // The last byte of this part tells the two kinds of module apart: 0x01 here, 0x02 in the
  // relocatable one.
  EXPECT_EQ(w.part_bytes(0).back(), 0x01);
  // Compared with the relocatable module, the section type differs and a record with the address
  // is added. Numbers from 0x80 up are written as 0x80 plus a byte count and then the bytes, so
  // 0x1000 is 0x82 0x10 0x00.
  EXPECT_EQ(w.part_bytes(2), (bytes{0xe6, 0x01, 0xc1, 0xd3, 0xd0, 0x05, 0x2e, 0x74, 0x65, 0x78, 0x74, 0xe7, 0x01,
                                    0x04, 0xe2, 0xd3, 0x01, 0x04, 0xe2, 0xcc, 0x01, 0x82, 0x10, 0x00}));
  EXPECT_EQ(w.part_bytes(5),
            (bytes{0xe5, 0x01, 0xe2, 0xd0, 0x01, 0x82, 0x10, 0x00, 0xed, 0x04, 0x4e, 0x71, 0x4e, 0x75}));
  // The start address 0x400, as 0x82 0x04 0x00. With a start address of 0 this part is empty, as
  // the relocatable module shows.
  EXPECT_EQ(w.part_bytes(6), (bytes{0xe2, 0xc7, 0xbe, 0x82, 0x04, 0x00, 0xbf}));
}

TEST(IeeeWrite, ZerosAreWrittenAsARepeat) {
  scratch_dir dir;
  const std::string path = dir.path() + "/z.o";
  model m;
  // Sixteen zeros shrink to a repeat count of 0x10 and a one-byte data record. The third section
  // has no contents set but is loadable and has a size, so it gets three zeros the same way; its
  // number stays 3 although section 2 leaves no data.
  m.sections.push_back({".bss", SEC_DATA | SEC_ALLOC | SEC_LOAD | SEC_CONTENTS, 0, 0, 16, 0, bytes(16, 0)});
  m.sections.push_back({".data", SEC_DATA | SEC_ALLOC | SEC_LOAD | SEC_CONTENTS, 0, 0, 0, 0, {}});
  m.sections.push_back({".unwritten", SEC_DATA | SEC_ALLOC | SEC_LOAD, 0, 0, 3, 0, {}});
  ASSERT_TRUE(write_model(m, path));
  written w = parts_of(read_file_bytes(path));
  // A section of no size has no data records.
  EXPECT_EQ(w.part_bytes(5), (bytes{0xe5, 0x01, 0xe2, 0xd0, 0x01, 0xd2, 0x01, 0xf7, 0x10, 0xed, 0x01, 0x00,
                                    0xe5, 0x03, 0xe2, 0xd0, 0x03, 0xd2, 0x03, 0xf7, 0x03, 0xed, 0x01, 0x00}));
}

TEST(IeeeWrite, SymbolsGetTheirIndicesAndRelocationsReferToThem) {
  scratch_dir dir;
  const std::string path = dir.path() + "/r.o";
  model m;
  m.sections.push_back({".text", SEC_CODE | SEC_ALLOC | SEC_LOAD | SEC_CONTENTS, 0, 0, 8, 1, bytes(8, 0)});
  m.symbols.push_back({"_printf", IN_UNDEFINED, 0, 0});
  // Two fields against one symbol: the four-byte one leaves its size out of the expression, the
  // two-byte one states it as 0x02. Bytes 6 and 7 belong to no field and follow as ordinary data.
  m.relocs.push_back({0, 0, &abs32, 0, 0});
  m.relocs.push_back({0, 4, &abs16, 0, 0});
  ASSERT_TRUE(write_model(m, path));
  written w = parts_of(read_file_bytes(path));
  // The first reference gets index 0x0b, that is 11, and the relocation expressions name it by
  // that number.
  EXPECT_EQ(w.part_bytes(3), cat({{0xe9, 0x0b, 0x07}, text("_printf")}));
  EXPECT_EQ(w.part_bytes(5), (bytes{0xe5, 0x01, 0xe2, 0xd0, 0x01, 0xd2, 0x01, 0xe4, 0xbe, 0xd8, 0x0b, 0xbf, 0xbe,
                                    0xd8, 0x0b, 0x02, 0xbf, 0x02, 0x00, 0x00}));
}

TEST(IeeeWrite, WrittenSymbolsTakeTheirIndexAsValue) {
  // A handle in memory, written and read back in place.
  scratch_dir dir;
  // This handle just lends its format to the one created from it, and is released without writing.
  kob *like = kob_open_write(kept_name(dir.path() + "/like.o"), "ieee");
  ASSERT_NE(like, nullptr);
  kob *h = kob_create_handle("v.o", like);
  kob_close_no_write(like);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(kob_to_memory_output(h));
  ASSERT_TRUE(h->target->set_architecture(h, KOB_ARCH_M68K, 0));
  kob_section *text_section = kob_make_section_with_flags(h, ".text", SEC_CODE | SEC_ALLOC);
  kob_symbol *symbols[4];
  const char *names[4] = {"_f", "_g", "_c", "_local"};
  kob_section *sections[4] = {&kob_und_section, text_section, &kob_com_section, text_section};
  const uint32_t flags[4] = {0, SYM_GLOBAL, 0, SYM_LOCAL};
  for (int i = 0; i < 4; i++) {
    symbols[i] = h->target->new_symbol(h);
    symbols[i]->name = names[i];
    symbols[i]->section = sections[i];
    symbols[i]->flags = flags[i];
    // All four start with the same value, so a changed value afterwards must come from the writer.
    symbols[i]->value = 8;
  }
  ASSERT_TRUE(kob_set_output_symbols(h, symbols, 4));
  // Writes the module into memory and turns the handle round for reading. The writer changes the
  // symbols of this array on the way, which is what the next checks look at.
  ASSERT_TRUE(kob_memory_output_to_input(h));
  // References and commons share one count from 11, so _f gets 11 and _c gets 12, while the public
  // _g starts the other count at 34.
  EXPECT_EQ(symbols[0]->value, 11u);
  EXPECT_EQ(symbols[1]->value, 34u);
  EXPECT_EQ(symbols[2]->value, 12u);
  EXPECT_EQ(symbols[3]->value, 8u);  // not written
  // The handle is now the module read back from memory.
  EXPECT_STREQ(kob_target_name(h), "ieee");
  EXPECT_EQ(kob_format_of(h), KOB_FORMAT_OBJECT);
  EXPECT_EQ(kob_flags_of(h), FILE_IN_MEMORY | HAS_SYMS);
  auto table = symbols_of(h);
  // Two fillers for indices 32 and 33, then the three written symbols, public ones first.
  ASSERT_EQ(table.size(), 5u);
  EXPECT_STREQ(table[2]->name, "_g");
  EXPECT_STREQ(table[3]->name, "_f");
  EXPECT_STREQ(table[4]->name, "_c");
  // The common symbol's original value is in the file, although the symbol in memory now holds its
  // index 12.
  EXPECT_EQ(table[4]->value, 8u);
  kob_close(h);
}

TEST(IeeeWrite, LongNamesTakeTheLongForms) {
  scratch_dir dir;
  // The lengths sit on both sides of the two limits: 127 is the last to fit a single length byte,
  // 254 the last for the form 0xde with one byte, and from 255 on it is 0xdf with two. So 200 is
  // 0xde 0xc8 and 1000 is 0xdf 0x03 0xe8.
  for (size_t length : {size_t{127}, size_t{128}, size_t{200}, size_t{254}, size_t{255}, size_t{1000}}) {
    const std::string path = dir.path() + "/n.o";
    model m;
    const std::string name(length, 's');
    m.sections.push_back({name, SEC_DATA | SEC_ALLOC, 0, 0, 0, 0, {}});
    ASSERT_TRUE(write_model(m, path));
    written w = parts_of(read_file_bytes(path));
    bytes part = w.part_bytes(2);
    bytes form = length < 128 ? bytes{static_cast<uint8_t>(length)}
                 : length < 255 ? bytes{0xde, static_cast<uint8_t>(length)}
                                : bytes{0xdf, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    // Four bytes of the section record come before the name, so the length form starts at offset
    // 4.
    ASSERT_GE(part.size(), 4 + form.size());
    EXPECT_EQ(bytes(part.begin() + 4, part.begin() + 4 + static_cast<long>(form.size())), form) << length;
    kob *h = open_as(path);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->sections->name, name);
    kob_close(h);
  }
}

TEST(IeeeWrite, WhatCannotBeWrittenFailsTheClose) {
  scratch_dir dir;
  // The handler is global to the library, so the old one is kept and put back at the end of the
  // test.
  kob_error_handler previous = kob_set_error_handler(capture_handler);
  struct {
    const char *what;
    model m;
    std::string message;
    kob_error error;
  } cases[] = {
      {"a name too long", {}, "string too long (70000 chars, max 65535)", KOB_ERR_INVALID_OPERATION},
      {"a symbol of no known kind", {}, "unrecognized symbol `_odd' flags 0x0", KOB_ERR_INVALID_OPERATION},
      {"overlapping relocations", {}, "relocations overlap at 0x2 in section .text", KOB_ERR_BAD_VALUE},
      {"a relocation beyond its section", {}, "relocation at 0x6 lies beyond the end of section .text",
       KOB_ERR_BAD_VALUE},
  };
  const model_section code{".text", SEC_CODE | SEC_ALLOC | SEC_LOAD | SEC_CONTENTS, 0, 0, 8, 0, bytes(8, 1)};
  // 70000 is above 65535, the largest length that the two-byte form can hold.
  cases[0].m.sections.push_back({std::string(70000, 'x'), SEC_DATA | SEC_ALLOC, 0, 0, 0, 0, {}});
  cases[1].m.sections.push_back(code);
  // The symbol lies in a real section but has no flags at all, so it is neither global nor local.
  cases[1].m.symbols.push_back({"_odd", 0, 0, 0});
  cases[1].m.relocs.push_back({0, 0, &abs32, 0, 0});
  cases[2].m.sections.push_back(code);
  // The first field covers bytes 0 to 3 and the second bytes 2 and 3; the message names the
  // address of the second.
  cases[2].m.relocs.push_back({0, 0, &abs32, -1, 0});
  cases[2].m.relocs.push_back({0, 2, &abs16, -1, 0});
  cases[3].m.sections.push_back(code);
  // Four bytes from 6 would end at 10, and the section has 8.
  cases[3].m.relocs.push_back({0, 6, &abs32, -1, 0});
  for (auto &c : cases) {
    // Drops the messages of the case before, so that exactly one is expected for this one.
    diagnostics.clear();
    const std::string path = dir.path() + "/bad.o";
    EXPECT_FALSE(write_model(c.m, path)) << c.what;
    EXPECT_EQ(kob_get_error(), c.error) << c.what;
    ASSERT_EQ(diagnostics.size(), 1u) << c.what;
    EXPECT_EQ(diagnostics[0], kept_name(path) + std::string(": ") + c.message) << c.what;
  }
  kob_set_error_handler(previous);
}

// ---- round trips -------------------------------------------------------------

TEST(IeeeWrite, ModulesReadBackAsTheyWereWritten) {
  scratch_dir dir;
  const uint32_t loaded = SEC_ALLOC | SEC_LOAD | SEC_CONTENTS;
  bytes code(40);
  // Bytes that differ from their neighbours make a misplaced or swapped field visible. Values wrap
  // at 256: the sixteenth byte is 0x110 cut to 0x10.
  for (size_t i = 0; i < code.size(); i++) code[i] = static_cast<uint8_t>(0x11 * (i + 1));
  bytes big(300);
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<uint8_t>(i * 7 + 1);

  // Relocatable: every relocation kind against every kind of symbol, data
  // runs longer than one record, sections of every kind.
  model relocatable;
  relocatable.mach = KOB_MACH_CPU32;
  relocatable.start = 0x22;
  relocatable.sections = {
      {".text", SEC_CODE | loaded, 0, 0, 40, 2, code},
      {".data", SEC_DATA | loaded, 0, 0, 300, 3, big},
      {".rodata", SEC_ROM | SEC_DATA | loaded, 0, 0, 4, 0, {1, 2, 3, 4}},
      {".bss", SEC_ALLOC, 0, 0, 64, 4, {}},
      {".zero", SEC_DATA | loaded, 0, 0, 8, 0, bytes(8, 0)},
      {".debug", SEC_DEBUGGING | SEC_CONTENTS, 0, 0, 3, 0, {0xf8, 0x03, 0x00}},
  };
  // Relocations name these by position, so new symbols belong at the end. "loop" and ".data" are
  // local: they are absent from the table read back and show up through their sections.
  relocatable.symbols = {
      {"_main", 0, 4, SYM_GLOBAL | SYM_FUNCTION},
      {"_printf", IN_UNDEFINED, 0, 0},
      {"_table", 1, 0x100, SYM_GLOBAL},
      {"_buffer", IN_COMMON, 0x80, SYM_GLOBAL},
      {"_limit", IN_ABSOLUTE, 0x7fff, SYM_GLOBAL},
      {"loop", 0, 0x10, SYM_LOCAL},
      {".data", 1, 0, SYM_SECTION | SYM_LOCAL},
      {"_exit", IN_UNDEFINED, 0, 0},
  };
  // In the order section, address, type, symbol, addend. Many fields abut, such as 4 to 5, 6, and
  // 7 to 8, and the last one ends exactly at the section's 40 bytes. The entry for section 1
  // stands before one for section 0, so the order has to be restored by section. The addend
  // 0xffffffff makes the 32-bit sum wrap.
  relocatable.relocs = {
      {0, 0, &abs32, 1, 0},      {0, 4, &abs16, 2, 6},      {0, 6, &abs8, 4, 1},
      {0, 7, &pc16, 7, 0},       {0, 9, &pc32_offset, 1, 2}, {0, 13, &pc8, 5, 0},
      {0, 14, &abs32, 6, 0x20},  {0, 18, &abs32, 3, 0},     {0, 22, &abs32, -1, 0x1234},
      {0, 26, &pc16, 0, 0},      {1, 200, &abs32, 5, 0},    {0, 36, &abs32, 2, 0xffffffff},
  };
  round_trip(relocatable, dir.path() + "/rel.o", "relocatable");

  // Executable: absolute sections, values as numbers, symbols placed in the
  // section that holds them.
  model executable;
  executable.mach = KOB_MACH_M68040;
  executable.flags = EXEC_P;
  executable.start = 0x1004;
  executable.sections = {
      {".text", SEC_CODE | loaded, 0x1000, 0x1000, 40, 1, code},
      {".data", SEC_DATA | loaded, 0x2000, 0x2000, 300, 1, big},
      {".bss", SEC_ALLOC, 0x3000, 0x3000, 16, 1, {}},
  };
  // The values cover an offset in a section, the first address past a section, an absolute number
  // that falls inside one, and a local symbol that must not come back.
  executable.symbols = {
      {"_start", 0, 4, SYM_GLOBAL},
      {"_data_end", 1, 300, SYM_GLOBAL},  // the end of .data is in no section
      {"_port", IN_ABSOLUTE, 0x2010, SYM_GLOBAL},
      {"_hidden", 0, 8, SYM_LOCAL},
  };
  round_trip(executable, dir.path() + "/abs.x", "executable");

  // Nothing but an empty section.
  model empty;
  empty.mach = KOB_MACH_M68010;
  // With size 0 the section comes back without SEC_LOAD, although it is written with it.
  empty.sections = {{".text", SEC_CODE | SEC_ALLOC | SEC_LOAD, 0, 0, 0, 0, {}}};
  round_trip(empty, dir.path() + "/empty.o", "empty");
}

TEST(IeeeWrite, TheArchitectureIsWrittenAsAProcessorName) {
  struct {
    unsigned long mach;
    const char *read_back;  // null: written as a name no reader takes
  } cases[] = {
      {0, "m68k:68020"},  {KOB_MACH_M68000, "m68k:68000"}, {KOB_MACH_M68008, nullptr},
      {KOB_MACH_M68010, "m68k:68010"}, {KOB_MACH_M68020, "m68k:68020"}, {KOB_MACH_M68030, "m68k:68030"},
      {KOB_MACH_M68040, "m68k:68040"}, {KOB_MACH_M68060, "m68k:68060"}, {KOB_MACH_CPU32, "m68k:cpu32"},
      {KOB_MACH_MCF5200, "m68k:5200"}, {KOB_MACH_MCF5206E, "m68k:5206e"}, {KOB_MACH_MCF5307, "m68k:5307"},
      {KOB_MACH_MCF5407, "m68k:5407"}, {KOB_MACH_MCF528X, "m68k:528x"}, {KOB_MACH_MCFV4E, "m68k:68020"},
      {KOB_MACH_MCF548X, "m68k:68020"},
  };
  scratch_dir dir;
  for (const auto &c : cases) {
    model m;
    m.mach = c.mach;
    const std::string path = dir.path() + "/a.o";
    ASSERT_TRUE(write_model(m, path));
    kob *h = open_as(path);
    if (!c.read_back) {
      // The write succeeds even for this processor; it is the recognition on reading that refuses
      // the name.
      EXPECT_EQ(h, nullptr) << c.mach;
      if (h) kob_close(h);
      continue;
    }
    ASSERT_NE(h, nullptr) << c.mach;
    EXPECT_STREQ(kob_arch_display_name(h), c.read_back) << c.mach;
    kob_close(h);
  }
}

// A COFF object read, written as IEEE-695 and read again.  A section whose
// relocations the COFF reader cannot read whole is copied without them.  The
// model is taken once: the COFF reader keeps the relocations it read, with
// references into the symbol table it was given first.
unsigned round_trip_coff(kob *coff, const std::string &path, const std::string &what) {
  // Taken with readable_relocs_only, so sections whose relocations fail or raise an error lose
  // them. The model points to howtos of the reader, so the COFF handle must stay open through the
  // round trip.
  model m = model_of(coff, true);
  m.flags = kob_flags_of(coff) & EXEC_P;
  // The limit is 2 because predict puts two fillers in front of public symbols; a larger table
  // means that at least one real symbol is compared.
  EXPECT_GT(predict(m).symbols.size(), 2u) << what << ": public symbols are written";
  round_trip(m, path, what);
  return static_cast<unsigned>(m.relocs.size());
}

TEST(IeeeWrite, CorpusObjectsReadBackAsIeeeModules) {
  REQUIRE_CORPUS_FILE(gray, "gray.o");
  REQUIRE_CORPUS_FILE(tilemap, "tilemap.a");
  scratch_dir dir;
  // Messages that the COFF reader raises while relocations are probed are collected instead of
  // printed; this test does not look at them.
  kob_error_handler previous_handler = kob_set_error_handler(capture_handler);
  kob *h = open_as(gray, KOB_FORMAT_OBJECT, "coff-m68k");
  ASSERT_NE(h, nullptr);
  round_trip_coff(h, dir.path() + "/gray.ieee", "gray.o");
  kob_close(h);

  kob *archive = open_as(tilemap, KOB_FORMAT_ARCHIVE, "coff-m68k");
  ASSERT_NE(archive, nullptr);
  unsigned members = 0, relocations = 0;
  kob *previous = nullptr;
  for (;;) {
    // The search goes on from the member before, so that one is closed only after the next has
    // been found; closing it earlier would pass a released handle.
    kob *member = kob_next_member(archive, previous);
    if (!member) break;
    ASSERT_TRUE(kob_recognise(member, KOB_FORMAT_OBJECT)) << kob_filename(member);
    relocations += round_trip_coff(member, dir.path() + "/member.ieee", kob_filename(member));
    members++;
    if (previous) kob_close(previous);
    previous = member;
  }
  if (previous) kob_close(previous);
  kob_close(archive);
  kob_set_error_handler(previous_handler);
  // The exact count shows that the loop reached the end of the archive, and the relocation total
  // that the probing did not drop nearly everything.
  EXPECT_EQ(members, 80u);
  EXPECT_GT(relocations, 100u);
}

}  // namespace
