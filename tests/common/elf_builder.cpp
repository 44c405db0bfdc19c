/*
 * Turns a line-based text description into the bytes of a 32-bit big-endian ELF file, together
 * with the place of each section in it. The constructor of builder parses the text into
 * description records and leaves names and references as text, because they may point at things
 * declared further down. build() then adds the tables that are needed, fixes string tables and
 * sizes, lays out offsets and addresses, and fills in generated contents and headers last. The
 * order matters: sizes must be known before layout, and symbol values, relocations and dynamic
 * entries can be computed only after it. A malformed description ends in std::runtime_error with
 * the line number where there is one.
 */
#include "tests/common/elf_builder.h"

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace {

// Throws, so callers need no return value after it. Lines count from 1; build() passes 0 for
// problems that belong to no particular line.
[[noreturn]] void fail(int line, const std::string &what) {
  throw std::runtime_error("elf fixture line " + std::to_string(line) + ": " + what);
}

// One word of a line, split at its first unquoted '='.
struct token {
  std::string key, value;  // key empty for a bare word
};

// Splits on unquoted white space. Quotes may open and close inside a word, so name="a b" is one
// token with key name and value a b, and "" alone is a bare word with an empty value.
std::vector<token> tokens_of(const std::string &text, int line) {
  std::vector<token> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) i++;
    // A '#' starts a comment only where a word would begin. Inside a word it is kept, which is
    // what lets value=#.data through as a size reference.
    if (i >= text.size() || text[i] == '#') break;
    token t;
    std::string *into = &t.value;
    bool quoted = false;
    while (i < text.size() && (quoted || !isspace(static_cast<unsigned char>(text[i])))) {
      const char c = text[i++];
      if (c == '"') {
        quoted = !quoted;
      } else if (quoted && c == '\\' && i < text.size()) {
        // Inside quotes \n, \t and \0 become control characters; after a backslash any other
        // character, such as a quote or a second backslash, stands for itself.
        const char e = text[i++];
        *into += e == 'n' ? '\n' : e == 't' ? '\t' : e == '0' ? '\0' : e;
      } else if (c == '=' && !quoted && t.key.empty() && into == &t.value) {
        // What was collected so far was the key. With a key set, later '=' characters fall through
        // to the value, so a=b=c gives key a and value b=c.
        t.key = t.value;
        t.value.clear();
      } else {
        *into += c;
      }
    }
    if (quoted) fail(line, "unterminated quote");
    out.push_back(t);
  }
  return out;
}

// Base 0 lets stoull choose by prefix: 0x10 is 16, 010 is octal 8 and 10 is ten. The whole text
// has to be used up, so 12z fails instead of giving 12.
int64_t number_of(const std::string &text, int line) {
  if (text.empty()) fail(line, "empty number");
  try {
    size_t used = 0;
    int64_t v;
    if (text[0] == '-') {
      v = -static_cast<int64_t>(std::stoull(text.substr(1), &used, 0));
      // Counts the '-' that was cut off before conversion: for -5 stoull uses 1 character, and 2
      // then equals the length of the text.
      used++;
    } else {
      v = static_cast<int64_t>(std::stoull(text, &used, 0));
    }
    if (used != text.size()) fail(line, "bad number " + text);
    // The errors of stoull are logic errors and are caught below, while fail() throws a runtime
    // error, which passes this handler untouched.
    return v;
  } catch (const std::logic_error &) {
    fail(line, "bad number " + text);
  }
}

// Also decides in parse() whether a bare word continues a bytes= value; an empty word does not.
bool is_hex_word(const std::string &s) {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](char c) { return isxdigit(static_cast<unsigned char>(c)); });
}

// White space is dropped before digits are paired, so "4e71 4e75" gives the four bytes 4e 71 4e
// 75. Only the total number of digits has to be even.
std::vector<uint8_t> hex_of(const std::string &text, int line) {
  std::string digits;
  for (char c : text)
    if (!isspace(static_cast<unsigned char>(c))) digits += c;
  if (digits.size() % 2) fail(line, "odd number of hex digits");
  std::vector<uint8_t> out;
  for (size_t i = 0; i < digits.size(); i += 2) {
    if (!is_hex_word(digits.substr(i, 2))) fail(line, "bad hex " + digits);
    out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Writes v big-endian at offset at, growing b with zeros when the field ends past it. A field
// narrower than v keeps the low bytes: 0x12345 in 2 bytes is stored as 23 45.
void put_be(std::vector<uint8_t> &b, size_t at, uint64_t v, int bytes) {
  if (b.size() < at + bytes) b.resize(at + bytes);
  // Wider fields than 8 bytes are runs of zeros with the value at their end.
  for (int i = 0; i < bytes; i++) {
    const int shift = 8 * (bytes - 1 - i);
    // Shifting a 64-bit value by 64 or more is undefined in C++, hence the test; in a 20-byte
    // field the first shift would be 152.
    b[at + i] = static_cast<uint8_t>(shift < 64 ? v >> shift : 0);
  }
}
// The field starts at the current end, so put_be() grows b by exactly this many bytes.
void add_be(std::vector<uint8_t> &b, uint64_t v, int bytes) { put_be(b, b.size(), v, bytes); }

// The System V ABI symbol hash, which the hash section and the version records must share with
// whoever reads the file. The top four bits are folded back and cleared at each step, so the
// result fits 28 bits. For "ab": 0x61, then 0x610 + 0x62 = 0x672.
uint32_t elf_hash(const std::string &name) {
  uint32_t h = 0;
  // Going through unsigned char keeps bytes above 0x7f from being added as negative numbers.
  for (unsigned char c : name) {
    h = (h << 4) + c;
    const uint32_t g = h & 0xf0000000u;
    if (g) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

// An ELF string table that starts with the NUL every table needs, so offset 0 is the empty string.
// Into a fresh table ".text" goes at 1 and the next new string at 7. A repeated string returns its
// old offset and adds nothing, and build() relies on this: it collects strings before layout and
// asks for their offsets again afterwards without changing the size.
struct string_table {
  std::vector<uint8_t> bytes{0};
  std::map<std::string, uint32_t> at;
  uint32_t add(const std::string &s) {
    if (s.empty()) return 0;
    auto it = at.find(s);
    if (it != at.end()) return it->second;
    const uint32_t offset = static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
    at[s] = offset;
    return offset;
  }
};

// A section as declared, or as made by ensure() or a reloc line. The optional size, offset and
// entsize tell "not given" from a given 0, which still overrides the computed value.
struct section_description {
  std::string name;
  int line = 0;
  uint32_t type = 1, flags = 0, align = 1, entsize = 0;
  std::optional<uint32_t> entsize_given, size_given, offset_given, type_number;
  // Kept as text until build(), since link and info may name sections declared later and addr may
  // be "auto", which depends on the offset.
  std::string addr = "0", link, info;
  bool has_bytes = false;
  std::vector<uint8_t> bytes;
  // Layout.
  uint32_t offset = 0, addr_value = 0, size = 0, link_value = 0, info_value = 0;
  uint32_t occupancy = 0;  // bytes written to the file
};

// By default a global symbol (bind 1) that is undefined. Binding 0 makes it local, which also
// moves it to the front of its table in ordered().
struct symbol_description {
  std::string name, section = "undef", value = "0", version;
  int line = 0;
  bool dynamic = false, hidden = false;
  uint32_t size = 0, bind = 1, type = 0, other = 0;
  // Raw values that replace what would be derived from section, name and version, so a test can
  // write indices or offsets that match nothing.
  std::optional<uint32_t> shndx, name_offset, versym;
};

// The table is the name of the relocation section that takes the record. When the line gives none,
// parse() derives it from the target section.
struct reloc_description {
  std::string table, symbol, type, offset = "0";
  int line = 0;
  int64_t addend = 0;
};

// The first character of value decides its meaning: '@', '#', '-' or a digit makes it a number for
// value_of(), other text a string whose offset in the dynamic string table is stored.
struct dynamic_description {
  uint32_t tag = 0;
  std::string value;
  int line = 0;
};

// By default a readable load segment (type 1, flags 4). Its extent runs from the first listed
// section to the last one; those between are not looked at.
struct segment_description {
  uint32_t type = 1, flags = 4, align = 1;
  std::vector<std::string> sections;
  bool headers = false;
  int line = 0;
  // Numbers from key=value words that parse() has no case for. build() looks up offset, vaddr,
  // paddr, filesz and memsz here.
  std::map<std::string, uint32_t> overrides;
};

// The section must also be declared with the group type to receive these contents. The signature
// is a symbol name and the members are section names or numbers, resolved in build().
struct group_description {
  std::string section, signature;
  std::vector<std::string> members;
  uint32_t flags = 0;
  int line = 0;
};

// Takes a name from the table or else a number, so types without a name here can still be written.
uint32_t section_type_of(const std::string &s, int line) {
  static const std::map<std::string, uint32_t> names = {{"null", 0},
                                                        {"progbits", 1},
                                                        {"symtab", 2},
                                                        {"strtab", 3},
                                                        {"rela", 4},
                                                        {"hash", 5},
                                                        {"dynamic", 6},
                                                        {"note", 7},
                                                        {"nobits", 8},
                                                        {"rel", 9},
                                                        {"dynsym", 11},
                                                        {"init_array", 14},
                                                        {"fini_array", 15},
                                                        {"group", 17},
                                                        {"symtab_shndx", 18},
                                                        {"verdef", 0x6ffffffd},
                                                        {"verneed", 0x6ffffffe},
                                                        {"versym", 0x6fffffff}};
  auto it = names.find(s);
  return it != names.end() ? it->second : static_cast<uint32_t>(number_of(s, line));
}

// A leading digit means a raw number; otherwise each letter adds one bit, so "ax" is 0x2 | 0x4 =
// 6. An empty text gives 0.
uint32_t section_flags_of(const std::string &s, int line) {
  if (!s.empty() && isdigit(static_cast<unsigned char>(s[0])))
    return static_cast<uint32_t>(number_of(s, line));
  uint32_t f = 0;
  for (char c : s) {
    switch (c) {
      case 'w': f |= 0x1; break;
      case 'a': f |= 0x2; break;
      case 'x': f |= 0x4; break;
      case 'm': f |= 0x10; break;
      case 's': f |= 0x20; break;
      case 'i': f |= 0x40; break;
      case 'l': f |= 0x80; break;
      case 'g': f |= 0x200; break;
      case 't': f |= 0x400; break;
      case 'e': f |= 0x80000000u; break;
      default: fail(line, std::string("bad section flag ") + c);
    }
  }
  return f;
}

// The position in the array is the relocation number, so R_68K_PC32 is 4 and entries must not be
// reordered or removed. Text without the prefix is read as a number.
uint32_t reloc_type_of(const std::string &s, int line) {
  static const char *const names[] = {
      "NONE",        "32",        "16",        "8",        "PC32",         "PC16",
      "PC8",         "GOT32",     "GOT16",     "GOT8",     "GOT32O",       "GOT16O",
      "GOT8O",       "PLT32",     "PLT16",     "PLT8",     "PLT32O",       "PLT16O",
      "PLT8O",       "COPY",      "GLOB_DAT",  "JMP_SLOT", "RELATIVE",     "GNU_VTINHERIT",
      "GNU_VTENTRY", "TLS_GD32",  "TLS_GD16",  "TLS_GD8",  "TLS_LDM32",    "TLS_LDM16",
      "TLS_LDM8",    "TLS_LDO32", "TLS_LDO16", "TLS_LDO8", "TLS_IE32",     "TLS_IE16",
      "TLS_IE8",     "TLS_LE32",  "TLS_LE16",  "TLS_LE8",  "TLS_DTPMOD32", "TLS_DTPREL32",
      "TLS_TPREL32"};
  if (s.rfind("R_68K_", 0) == 0) {
    // The prefix R_68K_ is six characters long, so substr(6) is the bare name that the array
    // holds.
    for (uint32_t i = 0; i < sizeof names / sizeof names[0]; i++)
      if (s.substr(6) == names[i]) return i;
    fail(line, "unknown relocation " + s);
  }
  return static_cast<uint32_t>(number_of(s, line));
}

// A tag that is not in the table is read as a number, so arbitrary tags can be written.
uint32_t dynamic_tag_of(const std::string &s, int line) {
  static const std::map<std::string, uint32_t> names = {{"NULL", 0},
                                                        {"NEEDED", 1},
                                                        {"PLTRELSZ", 2},
                                                        {"PLTGOT", 3},
                                                        {"HASH", 4},
                                                        {"STRTAB", 5},
                                                        {"SYMTAB", 6},
                                                        {"RELA", 7},
                                                        {"RELASZ", 8},
                                                        {"RELAENT", 9},
                                                        {"STRSZ", 10},
                                                        {"SYMENT", 11},
                                                        {"INIT", 12},
                                                        {"FINI", 13},
                                                        {"SONAME", 14},
                                                        {"RPATH", 15},
                                                        {"SYMBOLIC", 16},
                                                        {"REL", 17},
                                                        {"RELSZ", 18},
                                                        {"RELENT", 19},
                                                        {"PLTREL", 20},
                                                        {"DEBUG", 21},
                                                        {"TEXTREL", 22},
                                                        {"JMPREL", 23},
                                                        {"BIND_NOW", 24},
                                                        {"RUNPATH", 29},
                                                        {"FLAGS", 30},
                                                        {"VERSYM", 0x6ffffff0},
                                                        {"RELACOUNT", 0x6ffffff9},
                                                        {"FLAGS_1", 0x6ffffffb},
                                                        {"VERDEF", 0x6ffffffc},
                                                        {"VERDEFNUM", 0x6ffffffd},
                                                        {"VERNEED", 0x6ffffffe},
                                                        {"VERNEEDNUM", 0x6fffffff}};
  auto it = names.find(s);
  return it != names.end() ? it->second : static_cast<uint32_t>(number_of(s, line));
}

// Splits at commas. An empty text gives an empty list and a trailing comma adds no item, but
// "a,,b" keeps an empty one in the middle.
std::vector<std::string> list_of(const std::string &s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(item);
  return out;
}

// Holds the parsed description and builds the file from it. parse() runs in the constructor, so a
// builder that exists has a description whose syntax was accepted; references between its parts
// are mostly checked in build().
class builder {
 public:
  explicit builder(std::string_view description) { parse(description); }
  elf_fixture build();

 private:
  // Words of the elf directive, kept as text and converted when the header is written. A key given
  // twice keeps its later value.
  std::map<std::string, std::string> header_;
  // The ELF index of an element is its position plus one, because entry 0 of the section header
  // table is the null section.
  std::vector<section_description> sections_;  // without index 0
  std::vector<symbol_description> symbols_;
  std::vector<reloc_description> relocs_;
  std::vector<dynamic_description> dynamic_;
  std::vector<segment_description> segments_;
  std::vector<group_description> groups_;
  std::vector<std::string> verdefs_;
  // A needed file and the versions required from it, in declaration order.
  std::vector<std::pair<std::string, std::vector<std::string>>> verneeds_;
  // Filled by build() before contents are generated; the version table and the requirement records
  // must agree on these numbers.
  std::map<std::string, uint16_t> version_index_;
  // Address of file offset 0 for sections with addr=auto, and the default address of segments that
  // list no sections.
  uint32_t base_ = 0x80000000u;

  void parse(std::string_view description);
  // Points into sections_, so the result is invalid once a section is added.
  section_description *find(const std::string &name) {
    for (auto &s : sections_)
      if (s.name == name) return &s;
    return nullptr;
  }
  section_description &need(const std::string &name, int line) {
    section_description *s = find(name);
    if (!s) fail(line, "no section " + name);
    return *s;
  }
  // Adds a missing section at the end, where it does not shift the indices of the others. The
  // reference lasts only until the next section is added.
  section_description &ensure(const std::string &name, uint32_t type) {
    if (section_description *s = find(name)) return *s;
    section_description s;
    s.name = name;
    s.type = type;
    sections_.push_back(s);
    return sections_.back();
  }
  // Empty text means 0, the null section, and a leading digit a raw index that is not checked
  // against the list. Since names are looked up at build time, a relocation table inserted in the
  // middle does no harm to them.
  uint32_t index_of(const std::string &name, int line) {
    if (name.empty()) return 0;
    if (isdigit(static_cast<unsigned char>(name[0])))
      return static_cast<uint32_t>(number_of(name, line));
    for (size_t i = 0; i < sections_.size(); i++)
      if (sections_[i].name == name) return static_cast<uint32_t>(i + 1);
    fail(line, "no section " + name);
  }
  // Local symbols come first, then the others, each group in declaration order. ELF requires this,
  // because sh_info of a symbol table marks the index of its first non-local entry. The pointers
  // stay good as long as symbols_ is not changed.
  std::vector<const symbol_description *> ordered(bool dynamic) const {
    std::vector<const symbol_description *> out;
    for (const auto &s : symbols_)
      if (s.dynamic == dynamic && s.bind == 0) out.push_back(&s);
    for (const auto &s : symbols_)
      if (s.dynamic == dynamic && s.bind != 0) out.push_back(&s);
    return out;
  }
  // Searches the order in which the table is written, plus one for the null entry. Of several
  // symbols with the same name the first in that order wins, so a local one comes before a global
  // one.
  uint32_t symbol_index(bool dynamic, const std::string &name, int line) const {
    if (name.empty()) return 0;
    if (isdigit(static_cast<unsigned char>(name[0])))
      return static_cast<uint32_t>(number_of(name, line));
    auto list = ordered(dynamic);
    for (size_t i = 0; i < list.size(); i++)
      if (list[i]->name == name) return static_cast<uint32_t>(i + 1);
    fail(line, "no symbol " + name);
  }
  // "@.data+4" is the address of .data plus 4, "#.data" its size, anything else a plain number cut
  // to 32 bits. Addresses and sizes are 0 until layout has run, so results are final only after
  // it.
  uint32_t value_of(const std::string &text, int line) {
    if (!text.empty() && (text[0] == '@' || text[0] == '#')) {
      std::string name = text.substr(1);
      int64_t plus = 0;
      if (auto p = name.find('+'); p != std::string::npos) {
        // The addend goes through number_of(), so a negative one is written "@.text+-4".
        plus = number_of(name.substr(p + 1), line);
        name = name.substr(0, p);
      }
      const section_description &s = need(name, line);
      return static_cast<uint32_t>((text[0] == '@' ? s.addr_value : s.size) + plus);
    }
    return static_cast<uint32_t>(number_of(text, line));
  }
  std::vector<uint8_t> symbol_table(bool dynamic, string_table &strings);
};

// Reads one directive per line into the description records. Most names are only stored here;
// numbers, type names and flags are converted at once, so their errors carry the right line.
void builder::parse(std::string_view description) {
  std::string text(description);
  std::stringstream in(text);
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    // Counted before blank lines are skipped, so messages match the lines of the description.
    line++;
    auto words = tokens_of(raw, line);
    if (words.empty()) continue;
    const std::string directive = words[0].value;
    // Gives the i-th word if it is a bare one, and an empty text when it is missing or has a key.
    auto bare = [&](size_t i) {
      return i < words.size() && words[i].key.empty() ? words[i].value : std::string();
    };
    if (directive == "elf") {
      for (size_t i = 1; i < words.size(); i++) header_[words[i].key] = words[i].value;
      // Converted here rather than in build(), so a bad base is reported with its line.
      if (header_.count("base")) base_ = static_cast<uint32_t>(number_of(header_["base"], line));
    } else if (directive == "section") {
      section_description s;
      s.name = bare(1);
      s.line = line;
      for (size_t i = 2; i < words.size(); i++) {
        const auto &w = words[i];
        if (w.key == "type")
          s.type = section_type_of(w.value, line);
        else if (w.key == "flags")
          s.flags = section_flags_of(w.value, line);
        else if (w.key == "addr")
          s.addr = w.value;
        else if (w.key == "align")
          s.align = static_cast<uint32_t>(number_of(w.value, line));
        else if (w.key == "link")
          s.link = w.value;
        else if (w.key == "info")
          s.info = w.value;
        else if (w.key == "entsize")
          s.entsize_given = static_cast<uint32_t>(number_of(w.value, line));
        else if (w.key == "size")
          s.size_given = static_cast<uint32_t>(number_of(w.value, line));
        else if (w.key == "offset")
          s.offset_given = static_cast<uint32_t>(number_of(w.value, line));
        else if (w.key == "bytes") {
          // Set even for an empty bytes=. Given contents take precedence over generated ones, so a
          // symbol table or hash section can be written by hand.
          s.has_bytes = true;
          s.bytes = hex_of(w.value, line);
          // Unquoted groups arrive as separate words. In "bytes=4e71 4e75 align=4" the loop takes
          // 4e75 and stops at align=4, which has a key; a bare word that is not hex is then
          // rejected as unknown.
          while (i + 1 < words.size() && words[i + 1].key.empty() &&
                 is_hex_word(words[i + 1].value)) {
            auto more = hex_of(words[++i].value, line);
            s.bytes.insert(s.bytes.end(), more.begin(), more.end());
          }
        } else
          fail(line, "unknown section word " + w.key + w.value);
      }
      // Names must be unique because find() and index_of() stop at the first match.
      if (find(s.name)) fail(line, "section declared twice: " + s.name);
      sections_.push_back(s);
    } else if (directive == "symbol") {
      symbol_description s;
      s.name = bare(1);
      s.line = line;
      for (size_t i = 2; i < words.size(); i++) {
        const auto &w = words[i];
        if (w.key.empty() && w.value == "dynamic")
          s.dynamic = true;
        else if (w.key.empty() && w.value == "hidden")
          s.hidden = true;
        else if (w.key == "section")
          s.section = w.value;
        else if (w.key == "value")
          s.value = w.value;
        else if (w.key == "size")
          s.size = static_cast<uint32_t>(number_of(w.value, line));
        else if (w.key == "bind") {
          // A binding that has no name here is given as a number and ends up in the high four bits
          // of st_info.
          static const std::map<std::string, uint32_t> b = {
              {"local", 0}, {"global", 1}, {"weak", 2}};
          s.bind =
              b.count(w.value) ? b.at(w.value) : static_cast<uint32_t>(number_of(w.value, line));
        } else if (w.key == "type") {
          static const std::map<std::string, uint32_t> t = {
              {"notype", 0}, {"object", 1}, {"func", 2}, {"section", 3},
              {"file", 4},   {"common", 5}, {"tls", 6}};
          s.type =
              t.count(w.value) ? t.at(w.value) : static_cast<uint32_t>(number_of(w.value, line));
        } else if (w.key == "other")
          s.other = static_cast<uint32_t>(number_of(w.value, line));
        else if (w.key == "shndx")
          s.shndx = static_cast<uint32_t>(number_of(w.value, line));
        else if (w.key == "name")
          s.name_offset = static_cast<uint32_t>(number_of(w.value, line));
        else if (w.key == "version")
          s.version = w.value;
        else if (w.key == "versym")
          s.versym = static_cast<uint32_t>(number_of(w.value, line));
        else
          fail(line, "unknown symbol word " + w.key + w.value);
      }
      symbols_.push_back(s);
    } else if (directive == "reloc") {
      reloc_description r;
      r.line = line;
      // The section to which the relocations apply. It is used only to derive the table when
      // table= is absent.
      const std::string target = bare(1);
      bool rel = false;
      for (size_t i = 2; i < words.size(); i++) {
        const auto &w = words[i];
        if (w.key.empty() && w.value == "rel")
          rel = true;
        else if (w.key == "offset")
          r.offset = w.value;
        else if (w.key == "symbol")
          r.symbol = w.value;
        else if (w.key == "type")
          r.type = w.value;
        else if (w.key == "addend")
          r.addend = number_of(w.value, line);
        else if (w.key == "table")
          r.table = w.value;
        else
          fail(line, "unknown reloc word " + w.key + w.value);
      }
      // Without table=, relocations of .text go to .rela.text, or to .rel.text with the word rel.
      // The first such line creates the section; later ones find it. A description that declares
      // that section itself must do so before this line, or the declaration fails as a duplicate.
      if (r.table.empty()) {
        r.table = (rel ? ".rel" : ".rela") + target;
        if (!find(r.table)) {
          section_description t;
          t.name = r.table;
          t.type = rel ? 9 : 4;
          // 0x40 is the flag written 'i' in flags=: it says that sh_info holds a section index,
          // here that of the target.
          t.flags = 0x40;
          t.align = 4;
          // This link also makes build() create .symtab when the description has none.
          t.link = ".symtab";
          t.info = target;
          t.line = line;
          // Placed after its target, as assemblers do.
          auto it = std::find_if(sections_.begin(), sections_.end(),
                                 [&](const section_description &s) { return s.name == target; });
          if (it == sections_.end()) fail(line, "no section " + target);
          // Shifts the sections behind it by one, so raw section numbers in a description count
          // with this table included.
          sections_.insert(it + 1, t);
        }
      }
      relocs_.push_back(r);
    } else if (directive == "group") {
      group_description g;
      g.section = bare(1);
      g.line = line;
      for (size_t i = 2; i < words.size(); i++) {
        const auto &w = words[i];
        // Words apply from left to right: comdat adds bit 0 while flags= replaces the value, so
        // "flags=2 comdat" gives 3 and "comdat flags=2" gives 2.
        if (w.key.empty() && w.value == "comdat")
          g.flags |= 1;
        else if (w.key == "flags")
          g.flags = static_cast<uint32_t>(number_of(w.value, line));
        else if (w.key == "signature")
          g.signature = w.value;
        else if (w.key == "members")
          g.members = list_of(w.value);
        else
          fail(line, "unknown group word " + w.key + w.value);
      }
      groups_.push_back(g);
    } else if (directive == "dynamic") {
      // Each NAME=value word is one entry, kept in order, and repeated tags stay separate, as
      // several NEEDED entries must.
      for (size_t i = 1; i < words.size(); i++)
        dynamic_.push_back({dynamic_tag_of(words[i].key, line), words[i].value, line});
    } else if (directive == "verdef") {
      // Definitions are numbered across lines in this order, and the first of them is marked as
      // the base definition.
      for (size_t i = 1; i < words.size(); i++) verdefs_.push_back(words[i].value);
    } else if (directive == "verneed") {
      // The first word is the file name and those after it are the versions needed from it.
      std::vector<std::string> versions;
      for (size_t i = 2; i < words.size(); i++) versions.push_back(words[i].value);
      verneeds_.push_back({bare(1), versions});
    } else if (directive == "segment") {
      segment_description g;
      g.line = line;
      static const std::map<std::string, uint32_t> types = {
          {"null", 0}, {"load", 1}, {"dynamic", 2},        {"interp", 3},        {"note", 4},
          {"phdr", 6}, {"tls", 7},  {"stack", 0x6474e551}, {"relro", 0x6474e552}};
      const std::string type = bare(1);
      g.type = types.count(type) ? types.at(type) : static_cast<uint32_t>(number_of(type, line));
      for (size_t i = 2; i < words.size(); i++) {
        const auto &w = words[i];
        if (w.key.empty() && w.value == "headers")
          g.headers = true;
        else if (w.key == "sections")
          g.sections = list_of(w.value);
        else if (w.key == "align")
          g.align = static_cast<uint32_t>(number_of(w.value, line));
        else if (w.key == "flags") {
          // Clears the default so that only the letters given count: "rx" is 4 | 1 = 5. Letters
          // other than r, w and x add nothing.
          g.flags = 0;
          for (char c : w.value) g.flags |= c == 'r' ? 4 : c == 'w' ? 2 : c == 'x' ? 1 : 0;
        } else
          g.overrides[w.key] = static_cast<uint32_t>(number_of(w.value, line));
      }
      segments_.push_back(g);
    } else {
      fail(line, "unknown directive " + directive);
    }
  }
}

// Produces the 16-byte entries of one table in the order of ordered() and adds the names to
// strings. build() calls it twice: before layout just to collect names, when the values are not
// final, and after layout for the real contents.
std::vector<uint8_t> builder::symbol_table(bool dynamic, string_table &strings) {
  // Entry 0 is the null symbol, 16 zero bytes.
  std::vector<uint8_t> out(16, 0);
  for (const symbol_description *s : ordered(dynamic)) {
    // An explicit shndx= wins over section=. The special names map to the reserved indices 0,
    // 0xfff1 (absolute) and 0xfff2 (common); other text is a section name or number.
    uint32_t shndx = 0;
    if (s->shndx)
      shndx = *s->shndx;
    else if (s->section == "undef")
      shndx = 0;
    else if (s->section == "abs")
      shndx = 0xfff1;
    else if (s->section == "common")
      shndx = 0xfff2;
    else
      shndx = index_of(s->section, s->line);
    const uint32_t name = s->name_offset ? *s->name_offset : strings.add(s->name);
    add_be(out, name, 4);
    add_be(out, value_of(s->value, s->line), 4);
    add_be(out, s->size, 4);
    // Binding in the high half and type in the low half: a global function is 1 << 4 | 2 = 0x12.
    out.push_back(static_cast<uint8_t>((s->bind << 4) | (s->type & 15)));
    out.push_back(static_cast<uint8_t>(s->other));
    add_be(out, shndx, 2);
  }
  return out;
}

// Runs the steps in dependency order: missing sections, version numbers, string tables, sizes,
// layout, contents, then the file with its headers. A change that adds a string or a section after
// the sizes are taken would make the layout wrong.
elf_fixture builder::build() {
  const int hl = 0;
  auto header_number = [&](const char *key, int64_t fallback) {
    auto it = header_.find(key);
    return it == header_.end() ? fallback : number_of(it->second, hl);
  };
  uint32_t file_type = 1;
  if (header_.count("type")) {
    static const std::map<std::string, uint32_t> t = {
        {"rel", 1}, {"exec", 2}, {"dyn", 3}, {"core", 4}};
    file_type = t.count(header_["type"]) ? t.at(header_["type"])
                                         : static_cast<uint32_t>(number_of(header_["type"], hl));
  }

  // Tables that are made when the description needs them.
  bool have_static = false, have_dynamic = false;
  // Each symbol sets one of the two flags, chosen by the conditional expression, which yields the
  // variable itself.
  for (const auto &s : symbols_) (s.dynamic ? have_dynamic : have_static) = true;
  // A relocation table linked to .symtab needs that table even when no static symbol is declared,
  // otherwise its link could not be resolved.
  for (const auto &r : relocs_)
    if (section_description *t = find(r.table); t && (t->link.empty() || t->link == ".symtab"))
      have_static = true;
  if (have_static && !find(".symtab")) {
    section_description &s = ensure(".symtab", 2);
    s.link = ".strtab";
    s.align = 4;
  }
  if (find(".symtab")) {
    section_description &s = need(".symtab", 0);
    // A declared .symtab without link= gets the usual string table, which the next step creates if
    // it is missing.
    if (s.link.empty()) s.link = ".strtab";
    // ensure() may grow sections_ and leave s dangling, so s must not be used after this. It
    // copies the name before adding the section, which makes passing s.link here work.
    ensure(s.link, 3);
  }
  // The dynamic symbol table is not made automatically, so its place among the sections has to
  // come from the description.
  if (have_dynamic && !find(".dynsym")) fail(0, "dynamic symbols need a declared .dynsym");
  // Created last, so that its own name and those of the sections made above are in the list when
  // names are collected.
  if (!find(".shstrtab")) ensure(".shstrtab", 3);

  // Version indices: definitions first, then requirements.
  uint16_t next_version = 1;
  for (const auto &d : verdefs_) version_index_[d] = next_version++;
  // Indices 0 and 1 are reserved for local and global symbols, so without definitions the
  // requirements start at 2. With two definitions, numbered 1 and 2, they start at 3.
  if (next_version == 1) next_version = 2;
  for (const auto &n : verneeds_)
    for (const auto &v : n.second) version_index_[v] = next_version++;

  // String tables whose contents are known from names alone.
  string_table shstrtab, strtab, dynstr;
  // No section is added after this point, so the table already has its final size for layout.
  for (auto &s : sections_) shstrtab.add(s.name);
  const section_description *dynsym = find(".dynsym");
  // Empty when there is no .dynsym; otherwise the section it links to, with .dynstr as the
  // default.
  const std::string dynstr_name = dynsym ? (dynsym->link.empty() ? ".dynstr" : dynsym->link) : "";
  // Collects string values such as library names. The test must match the one used when the
  // dynamic entries are written: a string added only there would make the table longer than the
  // space laid out for it.
  for (const auto &d : dynamic_)
    if (!d.value.empty() && !isdigit(static_cast<unsigned char>(d.value[0])) && d.value[0] != '@' &&
        d.value[0] != '#' && d.value[0] != '-')
      dynstr.add(d.value);
  for (const auto &n : verneeds_) {
    dynstr.add(n.first);
    for (const auto &v : n.second) dynstr.add(v);
  }
  for (const auto &d : verdefs_) dynstr.add(d);
  {
    // Sizes of the symbol tables first (the values come after layout).
    std::vector<uint8_t> probe = symbol_table(false, strtab);
    (void)probe;
    // The entries are thrown away; the call is made for the names it puts into the string table.
    // The later call finds the same strings and adds none.
    probe = symbol_table(true, dynstr);
  }

  // Generated contents that do not depend on addresses, and sizes of those
  // that do.
  const auto dynamic_order = ordered(true);
  // Size in bytes of a section whose contents are generated, or no value when the description must
  // supply them. Each size has to equal what the matching case of the contents switch writes,
  // because layout reserves exactly this much.
  auto generated_size = [&](section_description &s) -> std::optional<uint32_t> {
    switch (s.type) {
      // One more than the symbols for the null entry: three symbols take 16 * 4 = 64 bytes.
      case 2: return static_cast<uint32_t>(16 * (ordered(false).size() + 1));
      case 11: return static_cast<uint32_t>(16 * (dynamic_order.size() + 1));
      case 3:
        if (s.name == ".shstrtab") return static_cast<uint32_t>(shstrtab.bytes.size());
        if (s.name == dynstr_name) return static_cast<uint32_t>(dynstr.bytes.size());
        // Any other string table is recognised by being the one .symtab links to, whatever its
        // name.
        if (find(".symtab") && find(".symtab")->link == s.name)
          return static_cast<uint32_t>(strtab.bytes.size());
        return std::nullopt;
      case 4:
      case 9: {
        uint32_t n = 0;
        // Adds 1 for each relocation that belongs to this table. A record has 12 bytes with an
        // addend and 8 without, so two take 24 or 16.
        for (const auto &r : relocs_) n += r.table == s.name;
        return n * (s.type == 4 ? 12u : 8u);
      }
      // One 8-byte entry more than declared, for the terminating null entry.
      case 6: return static_cast<uint32_t>(8 * (dynamic_.size() + 1));
      case 5: {
        const uint32_t n = static_cast<uint32_t>(dynamic_order.size() + 1);
        // Two count words, the buckets and one chain word per symbol. Five dynamic symbols make n
        // = 6 and 3 buckets, so 4 * (2 + 3 + 6) = 44 bytes.
        return 4 * (2 + std::max<uint32_t>(1, n / 2) + n);
      }
      case 0x6fffffff: return static_cast<uint32_t>(2 * (dynamic_order.size() + 1));
      case 0x6ffffffe: {
        uint32_t n = 0;
        // A 16-byte record for the file and 16 bytes for each of its versions.
        for (const auto &v : verneeds_) n += 16 + 16 * static_cast<uint32_t>(v.second.size());
        return n;
      }
      // A 20-byte definition followed by its single 8-byte name record.
      case 0x6ffffffd: return static_cast<uint32_t>(28 * verdefs_.size());
      case 17:
        // One flag word and one word for each member.
        for (const auto &g : groups_)
          if (g.section == s.name) return static_cast<uint32_t>(4 * (1 + g.members.size()));
        return std::nullopt;
      default: return std::nullopt;
    }
  };

  // Layout.
  const uint32_t phnum = static_cast<uint32_t>(segments_.size());
  // Contents start after the 52-byte file header and one 32-byte program header per segment.
  uint32_t at = 52 + 32 * phnum;
  for (auto &s : sections_) {
    // Sections with bytes= are not asked, so their contents stay as written.
    const std::optional<uint32_t> made = s.has_bytes ? std::nullopt : generated_size(s);
    const bool generated = made.has_value();
    const uint32_t generated_bytes = made.value_or(0);
    // size= changes only the size in the header when there are bytes. A plain section with size=
    // and no bytes occupies that many zero bytes in the file.
    s.size = s.size_given ? *s.size_given
             : generated  ? generated_bytes
                          : static_cast<uint32_t>(s.bytes.size());
    const uint32_t align = std::max<uint32_t>(s.align, 1);
    // Rounds up to a multiple of align: with one segment at is 84, and an alignment of 16 gives
    // (84 + 15) / 16 * 16 = 96. The minimum of 1 avoids a division by zero for align=0, while the
    // header still gets the 0.
    at = (at + align - 1) / align * align;
    s.offset = s.offset_given ? *s.offset_given : at;
    // A section placed by offset= points wherever it says; its bytes are
    // not written.
    s.occupancy = s.type == 8 || s.offset_given ? 0
                  : s.has_bytes                 ? static_cast<uint32_t>(s.bytes.size())
                  : generated                   ? generated_bytes
                                                : s.size;
    // Sections of type nobits and those placed by offset= take no room, so the next section
    // follows as if they were not there.
    if (!s.offset_given) at += s.occupancy;
    if (s.addr.rfind("auto", 0) == 0) {
      // Address and file offset then differ by the same base in each auto section: offset 0x60
      // becomes 0x80000060 with the default base.
      s.addr_value = base_ + s.offset;
      if (s.addr.size() > 4)
        s.addr_value += static_cast<uint32_t>(number_of(s.addr.substr(5), s.line));
    } else {
      s.addr_value = static_cast<uint32_t>(number_of(s.addr, s.line));
    }
  }
  for (auto &s : sections_) {
    // Names are resolved now that the list is complete. Empty texts give 0, which the cases below
    // replace where a table needs something else.
    s.link_value = index_of(s.link, s.line);
    s.info_value = index_of(s.info, s.line);
    // The index of the first non-local symbol, unless info= is given: the null entry plus two
    // local symbols gives 3.
    if (s.type == 2 && s.info.empty()) {
      uint32_t locals = 1;
      for (const auto *p : ordered(false)) locals += p->bind == 0;
      s.info_value = locals;
    }
    if (s.type == 11 && s.info.empty()) {
      uint32_t locals = 1;
      for (const auto *p : dynamic_order) locals += p->bind == 0;
      s.info_value = locals;
    }
    if (s.type == 11 && s.link.empty()) s.link_value = index_of(dynstr_name, s.line);
    // An entsize= of 0 is honoured too. Types without a known record size keep 0.
    if (s.entsize_given)
      s.entsize = *s.entsize_given;
    else if (s.type == 2 || s.type == 11)
      s.entsize = 16;
    else if (s.type == 4)
      s.entsize = 12;
    else if (s.type == 9 || s.type == 6)
      s.entsize = 8;
    else if (s.type == 5)
      s.entsize = 4;
    else if (s.type == 0x6fffffff)
      s.entsize = 2;
    else if (s.type == 17)
      s.entsize = 4;
  }

  // Contents now that addresses are known.
  for (auto &s : sections_) {
    // The layout is fixed, so generated bytes must fill exactly the size computed there; given
    // contents are left alone.
    if (s.has_bytes || !generated_size(s)) continue;
    std::vector<uint8_t> &b = s.bytes;
    b.clear();
    switch (s.type) {
      case 2: b = symbol_table(false, strtab); break;
      case 11: b = symbol_table(true, dynstr); break;
      case 3:
        if (s.name == ".shstrtab")
          b = shstrtab.bytes;
        else if (s.name == dynstr_name)
          b = dynstr.bytes;
        else
          b = strtab.bytes;
        break;
      case 4:
      case 9:
        for (const auto &r : relocs_) {
          if (r.table != s.name) continue;
          // Symbol numbers differ between the two symbol tables, so the one that the relocation
          // table links to decides. The link may have been written as a name or as a number, hence
          // both tests.
          const bool dynamic_table =
              s.link == ".dynsym" || (dynsym && s.link_value == index_of(".dynsym", 0));
          const uint32_t symbol =
              r.symbol.empty() ? 0 : symbol_index(dynamic_table, r.symbol, r.line);
          add_be(b, value_of(r.offset, r.line), 4);
          // r_info holds the symbol index above an 8-bit type: symbol 3 with type 4 is 0x304.
          add_be(b, (uint64_t{symbol} << 8) | reloc_type_of(r.type, r.line), 4);
          // Records of type rel have no addend field, so an addend= on such a line is not stored.
          if (s.type == 4) add_be(b, static_cast<uint32_t>(r.addend), 4);
        }
        break;
      case 6:
        for (const auto &d : dynamic_) {
          add_be(b, d.tag, 4);
          uint32_t v;
          // The same split as when the strings were collected. An empty value takes the string
          // branch and gives 0, as add() returns 0 for an empty string.
          if (!d.value.empty() &&
              (d.value[0] == '@' || d.value[0] == '#' ||
               isdigit(static_cast<unsigned char>(d.value[0])) || d.value[0] == '-'))
            v = value_of(d.value, d.line);
          else
            v = dynstr.add(d.value);
          add_be(b, v, 4);
        }
        // The null entry that ends the dynamic section, counted in its size.
        add_be(b, 0, 8);
        break;
      case 5: {
        const uint32_t n = static_cast<uint32_t>(dynamic_order.size() + 1);
        const uint32_t buckets = std::max<uint32_t>(1, n / 2);
        std::vector<uint32_t> bucket(buckets, 0), chain(n, 0);
        // Goes from the last symbol to the first and puts each at the head of its bucket, so
        // chains run in ascending order. Index 0, the null symbol, ends a chain. Without symbols n
        // is 1 and the loop does not run.
        for (uint32_t i = n - 1; i >= 1; i--) {
          const uint32_t h = elf_hash(dynamic_order[i - 1]->name) % buckets;
          chain[i] = bucket[h];
          bucket[h] = i;
        }
        add_be(b, buckets, 4);
        add_be(b, n, 4);
        for (uint32_t v : bucket) add_be(b, v, 4);
        for (uint32_t v : chain) add_be(b, v, 4);
        break;
      }
      case 0x6fffffff:
        // The table runs parallel to .dynsym, so it begins with a value for the null symbol.
        add_be(b, 0, 2);
        for (const symbol_description *p : dynamic_order) {
          uint32_t v;
          // An explicit versym= wins, then a named version. A symbol with neither gets 0 (local)
          // when undefined and 1 (global) otherwise.
          if (p->versym)
            v = *p->versym;
          else if (!p->version.empty()) {
            // Checked first because operator[] would silently add an unknown version with index 0.
            if (!version_index_.count(p->version)) fail(p->line, "no version " + p->version);
            // The top bit marks a hidden version: index 2 becomes 0x8002.
            v = version_index_[p->version] | (p->hidden ? 0x8000 : 0);
          } else
            v = p->section == "undef" ? 0 : 1;
          add_be(b, v, 2);
        }
        break;
      case 0x6ffffffe:
        for (size_t k = 0; k < verneeds_.size(); k++) {
          const auto &n = verneeds_[k];
          const bool last = k + 1 == verneeds_.size();
          add_be(b, 1, 2);
          add_be(b, n.second.size(), 2);
          add_be(b, dynstr.add(n.first), 4);
          add_be(b, 16, 4);
          // Distance to the next file record, past this one and its versions: 16 + 16 * 2 = 48 for
          // two versions. The last record has 0, which ends the list.
          add_be(b, last ? 0 : 16 + 16 * n.second.size(), 4);
          for (size_t j = 0; j < n.second.size(); j++) {
            add_be(b, elf_hash(n.second[j]), 4);
            add_be(b, 0, 2);
            // The number by which the version table refers to this requirement, taken from the
            // same map.
            add_be(b, version_index_[n.second[j]], 2);
            add_be(b, dynstr.add(n.second[j]), 4);
            add_be(b, j + 1 == n.second.size() ? 0 : 16, 4);
          }
        }
        break;
      case 0x6ffffffd:
        for (size_t k = 0; k < verdefs_.size(); k++) {
          add_be(b, 1, 2);
          // Flag 1 marks the first definition as the base one, which names the file itself.
          add_be(b, k == 0 ? 1 : 0, 2);
          // Gives the definitions the numbers 1, 2, ... that version_index_ assigned them, so both
          // must follow the order of verdefs_.
          add_be(b, k + 1, 2);
          add_be(b, 1, 2);
          add_be(b, elf_hash(verdefs_[k]), 4);
          // The name record follows directly, 20 bytes from the start of the definition; the next
          // definition is 28 bytes away, or 0 after the last.
          add_be(b, 20, 4);
          add_be(b, k + 1 == verdefs_.size() ? 0 : 28, 4);
          add_be(b, dynstr.add(verdefs_[k]), 4);
          add_be(b, 0, 4);
        }
        break;
      case 17:
        for (const auto &g : groups_) {
          if (g.section != s.name) continue;
          add_be(b, g.flags, 4);
          // Members are stored as section indices, so a member that is not in the section list
          // fails with the line of the group.
          for (const auto &m : g.members) add_be(b, index_of(m, g.line), 4);
          // For a group section, info is the symbol table index of the signature and link the
          // symbol table itself. Both are set here, before the section headers are written, and
          // only where the description gave nothing.
          if (s.info.empty() && !g.signature.empty())
            s.info_value = symbol_index(false, g.signature, g.line);
          if (s.link.empty()) s.link_value = index_of(".symtab", g.line);
        }
        break;
      default: break;
    }
  }

  // The file.
  elf_fixture out;
  std::vector<uint8_t> &f = out.bytes;
  f.assign(52, 0);
  f[0] = 0x7f;
  f[1] = 'E';
  f[2] = 'L';
  f[3] = 'F';
  // Class 1 is 32-bit and data 2 big-endian. Overriding them changes these bytes alone; the rest
  // is still written as 32-bit big-endian, which is useful for testing rejected files.
  f[4] = static_cast<uint8_t>(header_number("class", 1));
  f[5] = static_cast<uint8_t>(header_number("data", 2));
  f[6] = static_cast<uint8_t>(header_number("identversion", 1));
  uint32_t end = 52 + 32 * phnum;
  for (const auto &s : sections_) {
    // Nothing is copied for nobits sections, empty ones and those placed by offset=, so an offset
    // beyond the end does not enlarge the file.
    if (s.occupancy == 0) continue;
    const size_t stop = size_t{s.offset} + s.occupancy;
    if (f.size() < stop) f.resize(stop);
    // Copies the bytes there are; the rest of the section stays zero from the resize, as for a
    // section given only size=.
    std::copy_n(s.bytes.begin(), std::min<size_t>(s.bytes.size(), s.occupancy),
                f.begin() + s.offset);
    end = std::max<uint32_t>(end, static_cast<uint32_t>(stop));
  }
  // Makes room for the program headers even when no section has contents.
  if (f.size() < end) f.resize(end);
  // The section headers start at the next multiple of 4: a file of 0x65 bytes gets them at 0x68.
  const uint32_t shoff = (static_cast<uint32_t>(f.size()) + 3) & ~3u;
  f.resize(shoff);
  // The null section is recorded as well, so positions in out.sections are the ELF section
  // indices.
  out.sections.push_back({"", 0, 0, 0, 0, shoff});
  // Header 0 carries the counts of the extended numbering when asked.
  add_be(f, 0, 20);
  // With extended numbering a reader takes the section count from the size of header 0, the index
  // of the name table from its link and the program header count from its info. These are written
  // as given and not derived from the real counts.
  add_be(f, static_cast<uint64_t>(header_number("size0", 0)), 4);
  add_be(f, static_cast<uint64_t>(header_number("link0", 0)), 4);
  add_be(f, static_cast<uint64_t>(header_number("info0", 0)), 4);
  add_be(f, 0, 8);
  for (size_t i = 0; i < sections_.size(); i++) {
    const auto &s = sections_[i];
    out.sections.push_back({s.name, static_cast<uint32_t>(i + 1), s.offset, s.addr_value, s.size,
                            static_cast<uint32_t>(f.size())});
    // The name was added before layout, so this only looks up its offset.
    add_be(f, shstrtab.add(s.name), 4);
    add_be(f, s.type, 4);
    add_be(f, s.flags, 4);
    add_be(f, s.addr_value, 4);
    add_be(f, s.offset, 4);
    add_be(f, s.size, 4);
    add_be(f, s.link_value, 4);
    add_be(f, s.info_value, 4);
    add_be(f, s.align, 4);
    add_be(f, s.entsize, 4);
  }
  const uint32_t shnum = static_cast<uint32_t>(sections_.size() + 1);

  // Program headers.
  for (size_t k = 0; k < segments_.size(); k++) {
    const segment_description &g = segments_[k];
    // A segment without sections or the headers word keeps these values: empty, at the base
    // address.
    uint32_t offset = 0, vaddr = base_, filesz = 0, memsz = 0;
    if (!g.sections.empty()) {
      const section_description &first = need(g.sections.front(), g.line);
      const section_description &last = need(g.sections.back(), g.line);
      if (!g.headers) {
        offset = first.offset;
        vaddr = first.addr_value;
      } else {
        // The offset stays 0 so the segment covers the file header, and the address is moved back
        // to match: a first section at offset 0x60 and address 0x80000060 gives 0x80000000.
        vaddr = first.addr_value - first.offset;
      }
      // A final nobits section has no bytes in the file, but still counts in memory. With text at
      // offset 0x60, 0x20 bytes long, and 8 bytes of bss right behind it, filesz is 0x20 and memsz
      // 0x28.
      const uint32_t file_end = last.type == 8 ? last.offset : last.offset + last.size;
      filesz = file_end - offset;
      memsz = last.addr_value + last.size - vaddr;
    } else if (g.headers) {
      filesz = memsz = 52 + 32 * phnum;
    }
    if (g.type == 6) {  // the program header table itself
      offset = 52;
      vaddr = base_ + 52;
      filesz = memsz = 32 * phnum;
    }
    // Takes the value from the segment line if there is one. The computed values are not adjusted
    // to each other: vaddr= alone leaves paddr at the computed address.
    auto pick = [&](const char *key, uint32_t value) {
      auto it = g.overrides.find(key);
      return it == g.overrides.end() ? value : it->second;
    };
    // Program headers lie in the space reserved at the start of layout, so they are patched in
    // place instead of appended.
    const size_t at_header = 52 + 32 * k;
    put_be(f, at_header, g.type, 4);
    put_be(f, at_header + 4, pick("offset", offset), 4);
    put_be(f, at_header + 8, pick("vaddr", vaddr), 4);
    put_be(f, at_header + 12, pick("paddr", vaddr), 4);
    put_be(f, at_header + 16, pick("filesz", filesz), 4);
    put_be(f, at_header + 20, pick("memsz", memsz), 4);
    put_be(f, at_header + 24, g.flags, 4);
    put_be(f, at_header + 28, g.align, 4);
  }

  uint32_t entry = 0;
  if (header_.count("entry")) {
    const std::string &e = header_["entry"];
    // Here '@' names a symbol, unlike in value_of(), where it names a section. Static and dynamic
    // symbols are both searched, and of several with the same name the last declared gives the
    // address.
    if (!e.empty() && e[0] == '@') {
      bool found = false;
      for (const auto &s : symbols_)
        if (s.name == e.substr(1)) {
          entry = value_of(s.value, s.line);
          found = true;
        }
      if (!found) fail(0, "no symbol " + e);
    } else {
      entry = static_cast<uint32_t>(number_of(e, 0));
    }
  }
  // The file header comes last because the position of the section headers is known only now; its
  // 52 bytes were reserved as zeros at the start.
  put_be(f, 16, file_type, 2);
  put_be(f, 18, static_cast<uint64_t>(header_number("machine", 4)), 2);
  put_be(f, 20, static_cast<uint64_t>(header_number("version", 1)), 4);
  put_be(f, 24, entry, 4);
  put_be(f, 28, static_cast<uint64_t>(header_number("phoff", phnum ? 52 : 0)), 4);
  put_be(f, 32, static_cast<uint64_t>(header_number("shoff", shoff)), 4);
  put_be(f, 36, static_cast<uint64_t>(header_number("flags", 0)), 4);
  put_be(f, 40, static_cast<uint64_t>(header_number("ehsize", 52)), 2);
  put_be(f, 42, static_cast<uint64_t>(header_number("phentsize", phnum ? 32 : 0)), 2);
  put_be(f, 44, static_cast<uint64_t>(header_number("phnum", phnum)), 2);
  put_be(f, 46, static_cast<uint64_t>(header_number("shentsize", 40)), 2);
  // The count includes the null section.
  put_be(f, 48, static_cast<uint64_t>(header_number("shnum", shnum)), 2);
  put_be(f, 50, static_cast<uint64_t>(header_number("shstrndx", index_of(".shstrtab", 0))), 2);
  // The real positions, even when shoff= or phoff= put other numbers into the header, so tests can
  // still find the tables.
  out.shoff = shoff;
  out.phoff = phnum ? 52 : 0;
  return out;
}

}  // namespace

// The reference points into this fixture and lasts no longer than its list of sections. An unknown
// name throws instead of returning an empty place.
const elf_fixture::section_place &elf_fixture::section(const std::string &name) const {
  for (const auto &s : sections)
    if (s.name == name) return s;
  throw std::runtime_error("elf fixture: no section " + name);
}

// Patches big-endian like the rest of the file. A position past the end makes the file longer,
// with zeros in between.
void elf_fixture::put16(uint32_t pos, uint32_t value) { put_be(bytes, pos, value, 2); }
void elf_fixture::put32(uint32_t pos, uint32_t value) { put_be(bytes, pos, value, 4); }

// The builder is temporary; the returned fixture holds its own bytes and section list.
elf_fixture elf_build(std::string_view description) { return builder(description).build(); }
