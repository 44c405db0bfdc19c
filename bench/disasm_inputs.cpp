// Writes a large 68k COFF object of real code for timing the disassembly,
// and the same code as an assembler file for a peer disassembler:
//
//   bench_disasm_inputs DIR [ARCHIVE [MIB]]
//
// The .text sections of the COFF members of ARCHIVE (the corpus tilemap.a
// by default) are repeated until MIB mebibytes (8) of code are reached, in
// sections of at most 1 MiB (.text, .text1, ...: a COFF section counts its
// relocations and line numbers in 16 bits).  Each copy of a member keeps its
// labels (renamed per copy) and relocations (against undefined symbols of
// the original names), and gets a function symbol with ".bf"/".ef" entries
// and a line number every 32 octets, so that -d -l -r has work to do.
//
// DIR/code.o     the COFF object
// DIR/code.text  the code alone
// DIR/code.s     an assembler file with the same labels at the same
//                offsets around the same code (.incbin of DIR/mN.bin, the
//                code of member N), for, in DIR,
//                llvm-mc -triple=m68k -filetype=obj code.s -o code.elf
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

unsigned be16(const uint8_t *p) { return unsigned(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t *p) { return uint32_t(be16(p)) << 16 | be16(p + 2); }
// Appends the low 16 bits of v, high octet first, and drops whatever lies above them: 0x150
// becomes 01 50. put32 builds on this by passing the two halves in order.
void put16(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
void put32(std::vector<uint8_t> &out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xffff);
}

// What read_member takes from one archive member. Offsets of labels and relocations count from the
// start of text, not from the section's address in the object, so main can place a copy anywhere
// by adding the address of that copy.
struct member_code {
  std::string name;
  std::vector<uint8_t> text;
  std::vector<std::pair<std::string, uint32_t>> labels;  // name, offset in text
  struct reloc {
    uint32_t offset;
    std::string symbol;
    unsigned type;
  };
  std::vector<reloc> relocs;
};

// A symbol entry holds a name of up to 8 octets in place, with no terminator when all 8 are used.
// If the first octet is zero, octets 4 to 7 give an offset into the string table instead. That
// offset counts the table's own 4-octet size field, so values below 4 name nothing and yield an
// empty string.
std::string entry_name(const uint8_t *entry, const uint8_t *strings, size_t string_size) {
  if (entry[0] != 0) {
    size_t n = 0;
    while (n < 8 && entry[n]) n++;
    return std::string(reinterpret_cast<const char *>(entry), n);
  }
  uint32_t offset = be32(entry + 4);
  if (!strings || offset < 4 || offset >= string_size) return "";
  const char *s = reinterpret_cast<const char *>(strings + offset);
  // strnlen keeps the read inside the object when the last string lacks its terminator.
  return std::string(s, strnlen(s, string_size - offset));
}

// The .text of one COFF object, with its symbols and relocations; false for
// anything that is not a well-formed 68k COFF object.
bool read_member(const uint8_t *obj, size_t size, member_code &m) {
  if (size < 20 || be16(obj) != 0x150) return false;
  const unsigned sections = be16(obj + 2);
  const uint32_t symptr = be32(obj + 8), nsyms = be32(obj + 12);
  // The section headers follow the 20-octet file header and the optional header, whose size stands
  // at octet 16.
  const size_t table = 20 + be16(obj + 16);
  // The product is taken in 64 bits because nsyms * 18 can exceed 32 bits, and a wrapped product
  // would pass the test.
  if (symptr > size || uint64_t(nsyms) * 18 > size - symptr) return false;
  const uint8_t *strings = obj + symptr + size_t(nsyms) * 18;
  size_t string_size = size - (symptr + size_t(nsyms) * 18);
  if (string_size < 4) strings = nullptr;
  for (unsigned i = 0; i < sections; i++) {
    const size_t h = table + size_t(i) * 40;
    if (h + 40 > size) return false;
    // 0x20 is the flag of a text section. The first section that has it ends the search, so
    // further text sections of the same object are not read.
    if (!(be32(obj + h + 36) & 0x20)) continue;
    const uint32_t vma = be32(obj + h + 12), length = be32(obj + h + 16), at = be32(obj + h + 20);
    const uint32_t relptr = be32(obj + h + 24);
    const unsigned nreloc = be16(obj + h + 32);
    if (at > size || length > size - at || relptr > size || nreloc * 10u > size - relptr) return false;
    m.text.assign(obj + at, obj + at + length);
    for (uint32_t s = 0; s < nsyms; s++) {
      const uint8_t *e = obj + symptr + size_t(s) * 18;
      // Section numbers are signed and count from 1. The special values 0, -1 and -2 therefore
      // match no i + 1.
      const int scnum = int16_t(be16(e + 12));
      const unsigned sclass = e[16];
      // Classes 2 (external) and 6 (label) become labels; other classes, such as the static
      // symbols that name sections, are passed over.
      if (scnum == int(i + 1) && (sclass == 2 || sclass == 6)) {
        std::string name = entry_name(e, strings, string_size);
        // Unsigned arithmetic: a symbol below the section's address wraps to a huge value and
        // fails the same test against length as one beyond the end.
        uint32_t value = be32(e + 8) - vma;
        if (!name.empty() && value < length) m.labels.emplace_back(name, value);
      }
      // Skips the auxiliary entries, which take up table slots of the same size and would
      // otherwise be read as symbols.
      s += e[17];
    }
    // Each relocation is 10 octets: address, symbol index and type (4, 4 and 2). The target is
    // kept by name, since its index means nothing in the symbol table that main builds.
    for (unsigned r = 0; r < nreloc; r++) {
      const uint8_t *e = obj + relptr + size_t(r) * 10;
      const int32_t index = int32_t(be32(e + 4));
      std::string target = "__absolute";
      if (index >= 0 && uint32_t(index) < nsyms) target = entry_name(obj + symptr + size_t(index) * 18, strings, string_size);
      // Nameless targets and section symbols such as .data get a name made from their index, for
      // example __section_4, so that they can stand as undefined symbols in the output.
      if (target.empty() || target[0] == '.') target = "__section_" + std::to_string(index);
      const uint32_t offset = be32(e) - vma;
      if (offset < length) m.relocs.push_back({offset, target, be16(e + 8)});
    }
    return !m.text.empty();
  }
  return false;
}

std::vector<member_code> read_archive(const std::string &path) {
  std::vector<uint8_t> file;
  if (FILE *f = fopen(path.c_str(), "rb")) {
    for (int c; (c = fgetc(f)) != EOF;) file.push_back(uint8_t(c));
    fclose(f);
  }
  std::vector<member_code> members;
  if (file.size() < 8 || memcmp(file.data(), "!<arch>\n", 8) != 0) return members;
  for (size_t at = 8; at + 60 <= file.size();) {
    const uint8_t *header = file.data() + at;
    // The size is a 10-character decimal field padded with blanks and has no terminator, so it is
    // copied to a string before conversion.
    const size_t length = strtoul(std::string(reinterpret_cast<const char *>(header) + 48, 10).c_str(), nullptr, 10);
    at += 60;
    if (length > file.size() - at) break;
    // Names that start with a slash belong to the symbol map and the long-name table; members
    // whose long names are stored in that table start the same way and are skipped too.
    if (header[0] != '/') {
      member_code m;
      m.name = std::string(reinterpret_cast<const char *>(header), 16);
      // Cuts the name at its first slash, dot or blank: "tilemap.o/" becomes "tilemap", which can
      // serve in a symbol name.
      m.name = m.name.substr(0, m.name.find_first_of("/. "));
      if (read_member(file.data() + at, length, m)) members.push_back(std::move(m));
    }
    // Members start at even offsets, so one of odd length is followed by a padding octet that its
    // size does not count.
    at += length + (length & 1);
  }
  return members;
}

bool write_file(const std::string &path, const void *data, size_t size) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  // fclose comes first so that the file is closed even after a short write, and because buffered
  // data may fail to reach the disk only then.
  return fclose(f) == 0 && ok;
}

// One symbol of the output. scnum counts sections from 1, with 0 for undefined and -2 for
// debugging entries; each element of aux must be exactly 18 octets, since it is written as a table
// slot of its own.
struct symbol_entry {
  std::string name;
  uint32_t value;
  int scnum;
  unsigned type, sclass;
  std::vector<std::vector<uint8_t>> aux;
};

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s DIR [ARCHIVE [MIB]]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  std::string archive = argc > 2 ? argv[2] : "";
  if (archive.empty()) {
    const char *corpus = getenv("VISTRAK_CORPUS");
    archive = std::string(corpus ? corpus : "../shared/corpus") + "/tilemap.a";
  }
  // MIB is shifted into octets: 8 becomes 8388608. Members are copied whole, so the code may run
  // past this total by part of the last one.
  const uint32_t total = (argc > 3 ? uint32_t(strtoul(argv[3], nullptr, 0)) : 8u) << 20;
  const std::vector<member_code> members = read_archive(archive);
  if (members.empty()) {
    fprintf(stderr, "%s: no COFF code found\n", archive.c_str());
    return 1;
  }

  // At one line record per 32 octets, a full section has about 32768 of them besides the one that
  // opens each function, against the 65535 that a 16-bit count can hold.
  constexpr uint32_t SECTION_LIMIT = 1u << 20;
  constexpr uint32_t LINE_STEP = 32;
  struct section_build {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> relocs, lines;
    unsigned nreloc = 0, nlnno = 0;
    uint32_t vma = 0;
  };
  std::vector<section_build> sections(1);
  std::vector<symbol_entry> symbols;
  std::map<std::string, uint32_t> externals;  // name -> index among the externals
  std::vector<std::string> external_names;
  // Function symbols and their line records, patched once indices are known.
  struct function_ref {
    // Indices and octet positions rather than pointers, because the vectors they refer to still
    // grow and may move their elements.
    size_t section, line_pos;
    size_t symbol;
  };
  std::vector<function_ref> functions;
  std::string assembler = "\t.text\n";
  uint32_t code_size = 0;
  symbols.push_back({".file", 0, -2, 0, 103, {std::vector<uint8_t>(18, 0)}});
  memcpy(symbols[0].aux[0].data(), "bench.c", 7);

  // Ends because read_member rejects empty text, so each copied member raises code_size.
  for (unsigned copy = 0; code_size < total; copy++) {
    for (const member_code &m : members) {
      if (code_size >= total) break;
      if (sections.back().bytes.size() + m.text.size() > SECTION_LIMIT) {
        sections.emplace_back();
        // The new section starts where the previous one ended, so addresses run on across sections
        // and equal the offsets in code.text.
        sections.back().vma = code_size;
      }
      // Taken only after a section may have been added, since emplace_back can move the sections
      // and would leave an earlier reference dangling.
      section_build &s = sections.back();
      const uint32_t offset = uint32_t(s.bytes.size());
      const uint32_t address = s.vma + offset;
      // The position of m in members, which needs m to be a reference into the vector. The same
      // number names the mN.bin file written at the end.
      const size_t member = static_cast<size_t>(&m - members.data());
      const std::string suffix = "_" + std::to_string(member) + "_" + std::to_string(copy);
      const std::string piece = "m" + std::to_string(member) + ".bin";

      // The function: a symbol, its .bf and .ef, and line records.
      const size_t fn = symbols.size();
      std::vector<uint8_t> fcn_aux(18, 0);
      symbols.push_back({m.name + suffix, address, int(sections.size()), 0x20, 2, {fcn_aux}});
      std::vector<uint8_t> bf_aux(18, 0);
      bf_aux[4] = 0, bf_aux[5] = 1;  // x_lnno: the function's first line is 1
      symbols.push_back({".bf", address, int(sections.size()), 0, 101, {bf_aux}});
      std::vector<uint8_t> ef_aux(18, 0);
      const uint32_t last_line = 1 + uint32_t(m.text.size()) / LINE_STEP;
      ef_aux[4] = uint8_t(last_line >> 8), ef_aux[5] = uint8_t(last_line);
      symbols.push_back({".ef", address + uint32_t(m.text.size()) - 2, int(sections.size()), 0, 101, {ef_aux}});
      functions.push_back({sections.size() - 1, s.lines.size(), fn});
      put32(s.lines, 0);  // l_symndx, patched below
      put16(s.lines, 0);
      s.nlnno++;
      for (uint32_t at = LINE_STEP, line = 2; at < m.text.size(); at += LINE_STEP, line++) {
        put32(s.lines, address + at);
        put16(s.lines, line);
        s.nlnno++;
      }

      for (const auto &[name, value] : m.labels)
        symbols.push_back({name + suffix, address + value, int(sections.size()), 0, 6, {}});
      for (const auto &r : m.relocs) {
        // emplace leaves an existing entry alone, so relocations against the same name share one
        // undefined symbol, numbered in order of first appearance.
        auto [it, fresh] = externals.emplace(r.symbol, uint32_t(external_names.size()));
        if (fresh) external_names.push_back(r.symbol);
        put32(s.relocs, address + r.offset);
        put32(s.relocs, it->second);  // an external's index, patched below
        put16(s.relocs, r.type);
        s.nreloc++;
      }

      // The same labels for the assembler, around the same bytes.
      std::vector<std::pair<uint32_t, std::string>> marks = {{0, m.name + suffix}};
      for (const auto &[name, value] : m.labels) marks.emplace_back(value, name + suffix);
      // The sort must be stable so that the function's own name stays ahead of labels that are
      // also at offset 0.
      std::stable_sort(marks.begin(), marks.end(),
                       [](const auto &a, const auto &b) { return a.first < b.first; });
      uint32_t done = 0;
      for (const auto &[value, name] : marks) {
        // Labels at the same offset get no empty .incbin between them. With labels at 0 and 16 in
        // 40 octets, the pieces are 0,16 and 16,24.
        if (value > done) {
          assembler += "\t.incbin \"" + piece + "\"," + std::to_string(done) + "," +
                       std::to_string(value - done) + "\n";
          done = value;
        }
        assembler += "\t.globl " + name + "\n\t.type " + name + ",@function\n" + name + ":\n";
      }
      // The rest is never empty, because read_member keeps only labels that lie below the text's
      // length.
      assembler += "\t.incbin \"" + piece + "\"," + std::to_string(done) + "," +
                   std::to_string(m.text.size() - done) + "\n";

      s.bytes.insert(s.bytes.end(), m.text.begin(), m.text.end());
      code_size += uint32_t(m.text.size());
    }
  }

  // Entry indices: the defined symbols with their aux entries, then the
  // externals.
  std::vector<uint32_t> index_of(symbols.size());
  uint32_t entries = 0;
  for (size_t i = 0; i < symbols.size(); i++) {
    // Auxiliary entries take up index numbers too: .file is 0, the first function 2, its .bf 4,
    // its .ef 6, and the first label after them 8.
    index_of[i] = entries;
    entries += 1 + uint32_t(symbols[i].aux.size());
  }
  const uint32_t first_external = entries;
  // Externals go after all defined symbols, so the indices already computed and the positions held
  // in functions stay valid.
  for (const std::string &name : external_names) symbols.push_back({name, 0, 0, 0, 2, {}});
  entries += uint32_t(external_names.size());

  // Layout: headers, contents, relocations, line numbers, symbols, strings.
  uint32_t position = 20 + 40 * uint32_t(sections.size());
  std::vector<uint32_t> scnptr, relptr, lnnoptr;
  // These three passes fix the file positions, and the contents must later be written in the same
  // order: code of all sections, then all relocations, then all line records.
  for (const section_build &s : sections) scnptr.push_back(position), position += uint32_t(s.bytes.size());
  for (const section_build &s : sections) relptr.push_back(position), position += uint32_t(s.relocs.size());
  for (const section_build &s : sections) lnnoptr.push_back(position), position += uint32_t(s.lines.size());
  const uint32_t symptr = position;

  for (section_build &s : sections)
    for (size_t at = 0; at < s.relocs.size(); at += 10) {
      // Reads back the index among the externals stored earlier and turns it into an entry index.
      // This must happen just once per record, as the field is overwritten in place.
      const uint32_t external = be32(&s.relocs[at + 4]);
      const uint32_t index = first_external + external;
      for (int k = 0; k < 4; k++) s.relocs[at + 4 + k] = uint8_t(index >> (24 - 8 * k));
    }
  for (const function_ref &f : functions) {
    std::vector<uint8_t> &lines = sections[f.section].lines;
    const uint32_t index = index_of[f.symbol];
    for (int k = 0; k < 4; k++) lines[f.line_pos + k] = uint8_t(index >> (24 - 8 * k));
    // The function's aux: its size and the position of its line records.
    std::vector<uint8_t> &aux = symbols[f.symbol].aux[0];
    // A position in the whole file, not within the section: the start of this section's line
    // records plus the function's offset among them.
    const uint32_t pointer = lnnoptr[f.section] + uint32_t(f.line_pos);
    for (int k = 0; k < 4; k++) aux[8 + k] = uint8_t(pointer >> (24 - 8 * k));
  }

  std::vector<uint8_t> out;
  put16(out, 0x150);
  put16(out, uint32_t(sections.size()));
  put32(out, 0);
  put32(out, symptr);
  put32(out, entries);
  // No optional header, so the section headers start right at octet 20, as the layout above
  // assumes.
  put16(out, 0);
  put16(out, 0);
  for (size_t i = 0; i < sections.size(); i++) {
    char name[9] = {};
    snprintf(name, sizeof name, i == 0 ? ".text" : ".text%zu", i);
    // The field is 8 octets, zero-padded and without room for a terminator; ".text999" just fills
    // it.
    out.insert(out.end(), name, name + 8);
    put32(out, sections[i].vma);
    put32(out, sections[i].vma);
    put32(out, uint32_t(sections[i].bytes.size()));
    put32(out, scnptr[i]);
    put32(out, sections[i].nreloc ? relptr[i] : 0);
    put32(out, lnnoptr[i]);
    put16(out, sections[i].nreloc);
    put16(out, sections[i].nlnno);
    put32(out, 0x20);
  }
  for (const section_build &s : sections) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  for (const section_build &s : sections) out.insert(out.end(), s.relocs.begin(), s.relocs.end());
  for (const section_build &s : sections) out.insert(out.end(), s.lines.begin(), s.lines.end());
  std::string strings;
  for (const symbol_entry &e : symbols) {
    if (e.name.size() <= 8) {
      char name[8] = {};
      memcpy(name, e.name.data(), e.name.size());
      out.insert(out.end(), name, name + 8);
    } else {
      put32(out, 0);
      // Offsets include the 4-octet size field in front of the strings, so the first long name is
      // at 4.
      put32(out, uint32_t(4 + strings.size()));
      strings += e.name + '\0';
    }
    put32(out, e.value);
    // The casts keep the sign in two's complement: -2 is written as fffe.
    put16(out, uint32_t(uint16_t(int16_t(e.scnum))));
    put16(out, e.type);
    out.push_back(uint8_t(e.sclass));
    out.push_back(uint8_t(e.aux.size()));
    for (const auto &aux : e.aux) out.insert(out.end(), aux.begin(), aux.end());
  }
  // The table's size counts its own four octets. It directly follows the symbols, which is where
  // readers look for it.
  put32(out, uint32_t(4 + strings.size()));
  out.insert(out.end(), strings.begin(), strings.end());

  std::vector<uint8_t> code;
  for (const section_build &s : sections) code.insert(code.end(), s.bytes.begin(), s.bytes.end());
  bool pieces = true;
  for (size_t i = 0; i < members.size(); i++)
    pieces = pieces && write_file(dir + "/m" + std::to_string(i) + ".bin", members[i].text.data(), members[i].text.size());
  if (!pieces || !write_file(dir + "/code.o", out.data(), out.size()) ||
      !write_file(dir + "/code.text", code.data(), code.size()) ||
      !write_file(dir + "/code.s", assembler.data(), assembler.size())) {
    perror(dir.c_str());
    return 1;
  }
  size_t relocs = 0, lines = 0;
  for (const section_build &s : sections) relocs += s.nreloc, lines += s.nlnno;
  printf("%s/code.o: %u octets of code in %zu sections, %u symbol entries, %zu relocations, %zu line numbers\n",
         dir.c_str(), code_size, sections.size(), entries, relocs, lines);
  return 0;
}
