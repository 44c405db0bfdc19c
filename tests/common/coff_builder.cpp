/*
 * Turns a small line-based text description into the bytes of a big-endian COFF object file for
 * tests. coff_build first parses each line into description records, then turns any stabs into
 * section contents, numbers the symbol table entries, fixes every file position, and only then
 * writes the bytes. Names of symbols are looked up after parsing, so a line may refer to a symbol
 * described further down. Fields given explicitly replace the computed ones in the headers without
 * moving any data, which lets a test describe a file whose headers disagree with its contents.
 * Errors are thrown as std::runtime_error.
 */
#include "tests/common/coff_builder.h"

#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>

namespace {

// The line number counts from 1 within the description, blank and comment lines included. Being
// noreturn, this lets callers end a branch or a lambda with it and return nothing there.
[[noreturn]] void fail(int line, const std::string &what) {
  throw std::runtime_error("coff fixture line " + std::to_string(line) + ": " + what);
}

// One blank-separated piece of a line, either KEY=VALUE or positional. Directives tell the two
// apart by an empty key, and quoted lets them tell a string from a bare word of the same text.
struct word {
  std::string key;    // empty for a positional word
  std::string value;  // the value, or the positional text
  bool quoted = false;
};

// Splits one line into words; quotes group blanks and take escapes.
std::vector<word> split_words(const std::string &text, int line) {
  std::vector<word> words;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t' || text[i] == '\r') {
      i++;
      continue;
    }
    // A '#' starts a comment only where a word would start; inside a word it is ordinary text,
    // which the type=#N form of a relocation depends on.
    if (text[i] == '#') break;
    word w;
    std::string current;
    bool in_quote = false;
    // Blanks end the word only outside quotes, so key="a b" stays one word with the value `a b`.
    while (i < text.size() && (in_quote || (text[i] != ' ' && text[i] != '\t' && text[i] != '\r'))) {
      char c = text[i++];
      if (in_quote) {
        if (c == '"') {
          in_quote = false;
        } else if (c == '\\') {
          if (i >= text.size()) fail(line, "escape at end of line");
          char e = text[i++];
          switch (e) {
            // The escapes \n, \t, \0 and \x with exactly two digits stand for one character; any
            // other escaped character stands for itself, which is how a quote or a backslash gets
            // into a string. \0 puts a real NUL in the value, so values must be handled by size
            // and not as C strings.
            case 'n': current += '\n'; break;
            case 't': current += '\t'; break;
            case '0': current += '\0'; break;
            case 'x': {
              if (i + 2 > text.size()) fail(line, "short \\x escape");
              current += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
              i += 2;
              break;
            }
            default: current += e;
          }
        } else {
          current += c;
        }
      } else if (c == '"') {
        in_quote = true;
        w.quoted = true;
      } else if (c == '=' && w.key.empty() && !w.quoted) {
        // Only the first '=' before any quote separates the key: a=b=c gives key `a` and value
        // `b=c`, while "a=b" in quotes stays positional.
        w.key = current;
        current.clear();
      } else {
        current += c;
      }
    }
    if (in_quote) fail(line, "unterminated quote");
    w.value = current;
    words.push_back(w);
  }
  return words;
}

// Base 0 lets the prefix choose the radix: 0x10 is 16 and 010 is 8. The sign is taken off before
// the conversion, so used is raised by one to count it again; the comparison with the full length
// then rejects trailing text such as `12z`. Callers that want 32 bits cast the result, so -1
// becomes 0xffffffff.
int64_t parse_number(const std::string &text, int line) {
  if (text.empty()) fail(line, "empty number");
  size_t used = 0;
  int64_t value = 0;
  try {
    if (text[0] == '-')
      value = -static_cast<int64_t>(std::stoull(text.substr(1), &used, 0)), used++;
    else
      value = static_cast<int64_t>(std::stoull(text, &used, 0));
  } catch (const std::exception &) {
    fail(line, "bad number '" + text + "'");
  }
  if (used != text.size()) fail(line, "bad number '" + text + "'");
  return value;
}

// False for empty text, so an empty word never counts as a continuation of a byte list.
bool is_hex_word(const std::string &text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Blanks inside the text are dropped before pairing, so "4e 75" and "4e75" both append the two
// bytes 0x4e and 0x75. An odd number of digits is an error; empty text appends nothing.
void append_hex(std::vector<uint8_t> &out, const std::string &text, int line) {
  std::string digits;
  for (char c : text)
    if (c != ' ' && c != '\t') digits += c;
  if (digits.size() % 2 != 0 || (!digits.empty() && !is_hex_word(digits)))
    fail(line, "bad hex bytes '" + text + "'");
  for (size_t i = 0; i < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
}

// Stores the low 16 bits, high byte first, over bytes that must already exist; the append
// functions below make the room and then call these.
void put16(std::vector<uint8_t> &b, size_t pos, uint32_t v) {
  b[pos] = static_cast<uint8_t>(v >> 8);
  b[pos + 1] = static_cast<uint8_t>(v);
}
void put32(std::vector<uint8_t> &b, size_t pos, uint32_t v) {
  for (int i = 0; i < 4; i++) b[pos + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void append16(std::vector<uint8_t> &b, uint32_t v) {
  b.resize(b.size() + 2);
  put16(b, b.size() - 2, v);
}
void append32(std::vector<uint8_t> &b, uint32_t v) {
  b.resize(b.size() + 4);
  put32(b, b.size() - 4, v);
}

// Names accepted by class= of a symbol. A value not found here is read as a number, so a class
// without a name can still be written.
const std::map<std::string, int> storage_classes = {
    {"null", 0},     {"auto", 1},    {"ext", 2},      {"stat", 3},    {"reg", 4},
    {"extdef", 5},   {"label", 6},   {"ulabel", 7},   {"mos", 8},     {"arg", 9},
    {"strtag", 10},  {"mou", 11},    {"untag", 12},   {"tpdef", 13},  {"ustatic", 14},
    {"entag", 15},   {"moe", 16},    {"regparm", 17}, {"field", 18},  {"block", 100},
    {"fcn", 101},    {"eos", 102},   {"file", 103},   {"line", 104},  {"alias", 105},
    {"hidden", 106}, {"weakext", 127}, {"efcn", 255},
};

// Names accepted by type= of a relocation. The names look like numbers but are not the type
// values: `32` means type 17, and type 32 has to be written `#32`.
const std::map<std::string, int> reloc_types = {
    {"8", 15}, {"16", 16}, {"32", 17}, {"DISP8", 18}, {"DISP16", 19}, {"DISP32", 20}, {"-32", 69},
};

// Names accepted by type= of a stab; as with storage classes, other values are read as numbers.
const std::map<std::string, int> stab_types = {
    {"N_UNDF", 0x00}, {"N_GSYM", 0x20}, {"N_FUN", 0x24},  {"N_STSYM", 0x26}, {"N_LCSYM", 0x28},
    {"N_OPT", 0x3c},  {"N_RSYM", 0x40}, {"N_SLINE", 0x44}, {"N_SO", 0x64},   {"N_LSYM", 0x80},
    {"N_BINCL", 0x82}, {"N_SOL", 0x84}, {"N_PSYM", 0xa0}, {"N_EINCL", 0xa2}, {"N_LBRAC", 0xc0},
    {"N_EXCL", 0xc2}, {"N_RBRAC", 0xe0},
};

// Takes either one number or names joined by '|': `text|noload` gives 0x20 | 0x2 = 0x22. A leading
// digit or minus sign selects the number form. An empty part, as in `text|`, is looked up like any
// other and fails as an unknown flag.
uint32_t section_flags_from(const std::string &text, int line) {
  static const std::map<std::string, uint32_t> names = {
      {"text", 0x20}, {"data", 0x40}, {"bss", 0x80},  {"info", 0x200},
      {"noload", 0x2}, {"pad", 0x8},  {"lib", 0x800}, {"lit", 0x8020},
  };
  if (!text.empty() && (isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-'))
    return static_cast<uint32_t>(parse_number(text, line));
  uint32_t flags = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t bar = text.find('|', start);
    std::string part = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    auto it = names.find(part);
    if (it == names.end()) fail(line, "unknown section flag '" + part + "'");
    flags |= it->second;
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return flags;
}

// Used when a section line has no flags=, and for stab sections that coff_build adds itself. rfind
// with position 0 tests for a prefix, so .debug_info and .stabstr get 0x200 too.
uint32_t default_section_flags(const std::string &name) {
  if (name == ".text") return 0x20;
  if (name == ".data") return 0x40;
  if (name == ".bss") return 0x80;
  if (name == ".comment" || name.rfind(".debug", 0) == 0 || name.rfind(".stab", 0) == 0)
    return 0x200;
  return 0;
}

// A section as described. The optional fields are overrides: when unset, the header gets a value
// computed from the contents, or from vma in the case of lma.
struct section_desc {
  std::string name;
  uint32_t flags = 0;
  uint32_t vma = 0;
  std::optional<uint32_t> lma, size, scnptr, relptr, lnnoptr, nreloc, nlnno;
  std::vector<uint8_t> bytes;
  // Separate from bytes being non-empty: a section with an empty byte list still gets a file
  // position, while one without any, such as .bss, keeps position 0.
  bool has_bytes = false;
  struct reloc {
    uint32_t vaddr;
    std::string symbol;  // a name, or empty with raw set
    // Written as the symbol index when symbol is empty.
    int64_t raw;
    uint32_t type;
    int line;
  };
  std::vector<reloc> relocs;
  struct lineno {
    std::string function;  // a function start when not empty or when raw_function
    bool is_function;
    bool raw_function;
    int64_t raw;
    uint32_t line;
    uint32_t addr;
    int source_line;
  };
  std::vector<lineno> lines;
};

// One auxiliary entry, kept as raw bytes that the field keywords patch. What depends on the
// complete symbol list or the string table is noted beside the bytes and filled in when the symbol
// table is written.
struct aux_desc {
  std::vector<uint8_t> bytes;  // 18 bytes
  std::string file_name;       // for "aux file" when it needs the string table
  bool long_file_name = false;
  struct ref {
    size_t pos;
    std::string name;
    int line;
  };
  std::vector<ref> refs;  // 4-byte fields filled with entry indices
};

struct symbol_desc {
  std::string name;
  std::string section;  // empty: use scnum
  int32_t scnum = 0;
  uint32_t value = 0;
  uint32_t sclass = 2;
  uint32_t type = 0;
  // numaux changes only the count stored in the entry; the numbering of entries follows the aux
  // lines really present. strx is stored as the name's offset, and then the name itself is not
  // written.
  std::optional<uint32_t> numaux, strx;
  std::string value_ref;  // value=@NAME: the entry index of NAME
  bool longname = false;
  std::vector<aux_desc> aux;
  int line = 0;
};

struct stab_desc {
  uint32_t type = 0, other = 0, desc = 0, value = 0;
  // These record whether desc and value were given, so that computing a unit header's totals does
  // not overwrite an explicit 0.
  bool has_desc = false, has_value = false;
  // Absent text gives string offset 0, the unit's leading NUL; an empty string that was given gets
  // an offset and a NUL of its own.
  std::optional<std::string> text;
};

// Builds the string table; offsets count from its start (names at 4 on).
struct string_table {
  // Holds the strings without the four-byte length in front of them, hence the 4 added to each
  // offset: the first string is at 4, and after `abc` with its NUL the next is at 8.
  std::string data;
  uint32_t add(const std::string &s) {
    uint32_t offset = static_cast<uint32_t>(4 + data.size());
    data += s;
    data += '\0';
    return offset;
  }
};

}  // namespace

// With duplicate names the first one wins, as it does for references inside the description. The
// index counts auxiliary entries too.
uint32_t coff_fixture::symbol_index(const std::string &name) const {
  for (const auto &[n, index] : symbols)
    if (n == name) return index;
  throw std::runtime_error("coff fixture: no symbol " + name);
}

const coff_fixture_section &coff_fixture::section(const std::string &name) const {
  for (const auto &s : sections)
    if (s.name == name) return s;
  throw std::runtime_error("coff fixture: no section " + name);
}

// Patches the finished image at an offset from the start of the file; nothing else, such as the
// recorded layout, follows the change. The leading :: is needed because the member's own name
// hides the helper.
void coff_fixture::put16(uint32_t pos, uint32_t value) { ::put16(bytes, pos, value); }
void coff_fixture::put32(uint32_t pos, uint32_t value) { ::put32(bytes, pos, value); }

coff_fixture coff_build(std::string_view description) {
  uint32_t magic = 0x150, fflags = 0, timdat = 0;
  std::optional<uint32_t> opthdr, entry, omagic, nscns, symptr, nsyms, strsize;
  std::vector<section_desc> sections;
  std::vector<symbol_desc> symbols;
  std::vector<stab_desc> stabs;

  // The reference points into the sections vector and is good only until another section is added,
  // so callers use it within a single directive. It also means that reloc and line directives must
  // come after the section they name.
  auto find_section = [&](const std::string &name, int line) -> section_desc & {
    for (auto &s : sections)
      if (s.name == name) return s;
    fail(line, "no section " + name);
  };

  int line_number = 0;
  size_t start = 0;
  while (start <= description.size()) {
    size_t end = description.find('\n', start);
    if (end == std::string_view::npos) end = description.size();
    std::string text(description.substr(start, end - start));
    // Moves past the newline before any `continue`, so blank and comment lines cannot stall the
    // loop.
    start = end + 1;
    line_number++;
    std::vector<word> words = split_words(text, line_number);
    if (words.empty()) continue;
    const std::string directive = words[0].value;
    const int ln = line_number;
    auto number = [&](const word &w) { return parse_number(w.value, ln); };
    auto u32 = [&](const word &w) { return static_cast<uint32_t>(number(w)); };

    if (directive == "file") {
      for (size_t i = 1; i < words.size(); i++) {
        const word &w = words[i];
        if (w.key == "magic") magic = u32(w);
        else if (w.key == "flags") fflags = u32(w);
        else if (w.key == "timdat") timdat = u32(w);
        else if (w.key == "opthdr") opthdr = u32(w);
        else if (w.key == "entry") entry = u32(w);
        else if (w.key == "omagic") omagic = u32(w);
        else if (w.key == "nscns") nscns = u32(w);
        else if (w.key == "symptr") symptr = u32(w);
        else if (w.key == "nsyms") nsyms = u32(w);
        else if (w.key == "strsize") strsize = u32(w);
        else fail(ln, "unknown file field '" + w.key + "'");
      }
    } else if (directive == "section") {
      if (words.size() < 2 || !words[1].key.empty()) fail(ln, "section needs a name");
      section_desc s;
      s.name = words[1].value;
      s.flags = default_section_flags(s.name);
      for (size_t i = 2; i < words.size(); i++) {
        const word &w = words[i];
        if (w.key == "flags") s.flags = section_flags_from(w.value, ln);
        else if (w.key == "vma") s.vma = u32(w);
        else if (w.key == "lma") s.lma = u32(w);
        else if (w.key == "size") s.size = u32(w);
        else if (w.key == "scnptr") s.scnptr = u32(w);
        else if (w.key == "relptr") s.relptr = u32(w);
        else if (w.key == "lnnoptr") s.lnnoptr = u32(w);
        else if (w.key == "nreloc") s.nreloc = u32(w);
        else if (w.key == "nlnno") s.nlnno = u32(w);
        else if (w.key == "bytes") {
          s.has_bytes = true;
          append_hex(s.bytes, w.value, ln);
          // An unquoted list such as bytes=4e 75 reaches this point as the words `4e` and `75`, so
          // the bare hex words that follow are taken as part of it. The list ends at a word with a
          // key, a quoted word or one that is not hexadecimal.
          while (i + 1 < words.size() && words[i + 1].key.empty() && !words[i + 1].quoted &&
                 is_hex_word(words[i + 1].value))
            append_hex(s.bytes, words[++i].value, ln);
        } else fail(ln, "unknown section field '" + w.key + "'");
      }
      sections.push_back(s);
    } else if (directive == "symbol") {
      if (words.size() < 2 || !words[1].key.empty()) fail(ln, "symbol needs a name");
      symbol_desc s;
      s.name = words[1].value;
      s.line = ln;
      for (size_t i = 2; i < words.size(); i++) {
        const word &w = words[i];
        if (w.key == "section") {
          // undef, abs and debug stand for the special section numbers 0, -1 and -2, and a leading
          // digit or minus sign gives a raw number, even one no section has. Any other text is
          // kept as a name and resolved when the symbol table is written, so the section may be
          // described later.
          if (w.value == "undef") s.scnum = 0;
          else if (w.value == "abs") s.scnum = -1;
          else if (w.value == "debug") s.scnum = -2;
          else if (!w.value.empty() && (isdigit(static_cast<unsigned char>(w.value[0])) || w.value[0] == '-'))
            s.scnum = static_cast<int32_t>(number(w));
          else s.section = w.value;
        } else if (w.key == "value") {
          // The name after '@' is kept for later, since entry indices are not known until all
          // symbols and their aux lines have been read.
          if (!w.value.empty() && w.value[0] == '@') s.value_ref = w.value.substr(1);
          else s.value = u32(w);
        } else if (w.key == "class") {
          auto it = storage_classes.find(w.value);
          s.sclass = it != storage_classes.end() ? static_cast<uint32_t>(it->second) : u32(w);
        } else if (w.key == "type") s.type = w.value == "func" ? 0x20 : u32(w);
        else if (w.key == "numaux") s.numaux = u32(w);
        else if (w.key == "strx") s.strx = u32(w);
        else if (w.key.empty() && w.value == "longname") s.longname = true;
        else fail(ln, "unknown symbol field '" + (w.key.empty() ? w.value : w.key) + "'");
      }
      symbols.push_back(s);
    } else if (directive == "aux") {
      if (symbols.empty()) fail(ln, "aux before any symbol");
      if (words.size() < 2) fail(ln, "aux needs a kind");
      aux_desc a;
      // Starts as 18 zero bytes. Fields are stored in the order written, so a field after bytes=
      // patches the raw entry, and where two overlap the later one wins.
      a.bytes.assign(18, 0);
      // A second word with a key means that no kind was given, as in `aux bytes=...`; the fields
      // then start at word 1, and only bytes= is accepted.
      const std::string kind = words[1].key.empty() ? words[1].value : "";
      size_t first = kind.empty() ? 1 : 2;
      // Stores a number at once, but records @NAME with its position in the entry, to be replaced
      // by the index of that symbol.
      auto ref_field = [&](const word &w, size_t pos) {
        if (!w.value.empty() && w.value[0] == '@')
          a.refs.push_back({pos, w.value.substr(1), ln});
        else
          put32(a.bytes, pos, u32(w));
      };
      for (size_t i = first; i < words.size(); i++) {
        const word &w = words[i];
        if (w.key == "bytes") {
          std::vector<uint8_t> raw;
          append_hex(raw, w.value, ln);
          while (i + 1 < words.size() && words[i + 1].key.empty() && is_hex_word(words[i + 1].value))
            append_hex(raw, words[++i].value, ln);
          if (raw.size() > 18) fail(ln, "aux bytes longer than 18");
          std::copy(raw.begin(), raw.end(), a.bytes.begin());
        } else if (kind == "file" && w.key == "name") {
          // Up to 14 characters fit in the entry itself, padded by the zeros already there; a
          // longer name goes to the string table.
          if (w.value.size() > 14) {
            a.long_file_name = true;
            a.file_name = w.value;
          } else {
            std::copy(w.value.begin(), w.value.end(), a.bytes.begin());
          }
        } else if (kind == "section" && w.key == "scnlen") put32(a.bytes, 0, u32(w));
        else if (kind == "section" && w.key == "nreloc") put16(a.bytes, 4, u32(w));
        else if (kind == "section" && w.key == "nlnno") put16(a.bytes, 6, u32(w));
        else if ((kind == "fcn" || kind == "sym") && w.key == "tagndx") ref_field(w, 0);
        else if (kind == "fcn" && w.key == "fsize") put32(a.bytes, 4, u32(w));
        else if ((kind == "fcn" || kind == "sym") && w.key == "lnnoptr") put32(a.bytes, 8, u32(w));
        else if ((kind == "fcn" || kind == "sym") && w.key == "endndx") ref_field(w, 12);
        else if (kind == "sym" && w.key == "lnno") put16(a.bytes, 4, u32(w));
        else if (kind == "sym" && w.key == "size") put16(a.bytes, 6, u32(w));
        else if (kind == "sym" && w.key == "dimen") {
          // Up to four comma-separated dimensions go into 16-bit fields from offset 8 on:
          // dimen=3,4 puts 3 at 8 and 4 at 10. These bytes are shared with lnnoptr at 8 and endndx
          // at 12.
          size_t pos = 8, from = 0;
          for (int d = 0; d < 4 && from <= w.value.size(); d++) {
            size_t comma = w.value.find(',', from);
            std::string part = w.value.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            put16(a.bytes, pos, static_cast<uint32_t>(parse_number(part, ln)));
            pos += 2;
            if (comma == std::string::npos) break;
            from = comma + 1;
          }
        } else if (kind == "sym" && w.key == "tvndx") put16(a.bytes, 16, u32(w));
        else fail(ln, "unknown aux field '" + (w.key.empty() ? w.value : w.key) + "'");
      }
      // Belongs to the symbol described last, so the order of aux lines is the order of the
      // entries.
      symbols.back().aux.push_back(a);
    } else if (directive == "reloc") {
      if (words.size() < 2 || !words[1].key.empty()) fail(ln, "reloc needs a section");
      section_desc &s = find_section(words[1].value, ln);
      // Defaults: address 0, type 17 (the one named `32`) and, when no symbol is named, index -1,
      // stored as 0xffffffff.
      section_desc::reloc r{0, "", -1, 17, ln};
      for (size_t i = 2; i < words.size(); i++) {
        const word &w = words[i];
        if (w.key == "addr") r.vaddr = u32(w);
        else if (w.key == "symbol") {
          // A leading digit or minus sign makes this a raw index that is not checked against the
          // symbols, so a reference to an entry that does not exist can be written.
          if (!w.value.empty() && (isdigit(static_cast<unsigned char>(w.value[0])) || w.value[0] == '-'))
            r.raw = number(w);
          else r.symbol = w.value;
        } else if (w.key == "type") {
          auto it = reloc_types.find(w.value);
          if (it != reloc_types.end()) r.type = static_cast<uint32_t>(it->second);
          else if (!w.value.empty() && w.value[0] == '#') r.type = static_cast<uint32_t>(parse_number(w.value.substr(1), ln));
          else fail(ln, "unknown relocation type '" + w.value + "'");
        } else fail(ln, "unknown reloc field '" + w.key + "'");
      }
      s.relocs.push_back(r);
    } else if (directive == "line") {
      if (words.size() < 2 || !words[1].key.empty()) fail(ln, "line needs a section");
      section_desc &s = find_section(words[1].value, ln);
      // One directive may hold several entries, kept in the order written: `line .text func=main
      // 1:0x10 2:0x14` adds a function start and two line entries.
      for (size_t i = 2; i < words.size(); i++) {
        const word &w = words[i];
        if (w.key == "func") {
          section_desc::lineno l{};
          l.is_function = true;
          l.source_line = ln;
          if (!w.value.empty() && (isdigit(static_cast<unsigned char>(w.value[0])) || w.value[0] == '-')) {
            l.raw_function = true;
            l.raw = number(w);
          } else {
            l.function = w.value;
          }
          s.lines.push_back(l);
        } else if (w.key.empty() && w.value.find(':') != std::string::npos) {
          // The form is LINE:ADDRESS, both read by parse_number.
          size_t colon = w.value.find(':');
          section_desc::lineno l{};
          l.line = static_cast<uint32_t>(parse_number(w.value.substr(0, colon), ln));
          l.addr = static_cast<uint32_t>(parse_number(w.value.substr(colon + 1), ln));
          l.source_line = ln;
          s.lines.push_back(l);
        } else fail(ln, "unknown line field '" + w.value + "'");
      }
    } else if (directive == "stab") {
      stab_desc st;
      for (size_t i = 1; i < words.size(); i++) {
        const word &w = words[i];
        if (w.key == "type") {
          auto it = stab_types.find(w.value);
          st.type = it != stab_types.end() ? static_cast<uint32_t>(it->second) : u32(w);
        } else if (w.key == "other") st.other = u32(w);
        else if (w.key == "desc") { st.desc = u32(w); st.has_desc = true; }
        else if (w.key == "value") { st.value = u32(w); st.has_value = true; }
        else if (w.key.empty() && w.quoted) st.text = w.value;
        else fail(ln, "unknown stab field '" + (w.key.empty() ? w.value : w.key) + "'");
      }
      stabs.push_back(st);
    } else {
      fail(ln, "unknown directive '" + directive + "'");
    }
    if (end == description.size()) break;
  }

  // The stab sections: units of strings, each starting with a NUL.
  if (!stabs.empty()) {
    std::vector<uint8_t> stab_bytes, str_bytes;
    // String offsets in a stab count from the start of its unit and not from the start of
    // .stabstr, so this base is subtracted from each of them.
    size_t unit_base = 0;
    constexpr size_t no_header = SIZE_MAX;
    size_t header = no_header;  // the type-0 stab that opened the unit
    // Completes the header of the unit that ends before end_index: desc becomes the number of
    // stabs after the header and value the size of the unit's strings. A header at 0 with three
    // stabs behind it ends at index 4, giving 4 - 0 - 1 = 3. It must run before the next unit adds
    // to str_bytes.
    auto finish_unit = [&](size_t end_index) {
      if (header == no_header) return;
      stab_desc &h = stabs[header];
      if (!h.has_desc) h.desc = static_cast<uint32_t>(end_index - header - 1);
      if (!h.has_value) h.value = static_cast<uint32_t>(str_bytes.size() - unit_base);
    };
    for (size_t i = 0; i < stabs.size(); i++) {
      // A type-0 stab opens a unit. The first stab opens one whatever its type, since its strings
      // need a base, but then there is no header to complete.
      if (i == 0 || stabs[i].type == 0) {
        finish_unit(i);
        unit_base = str_bytes.size();
        str_bytes.push_back(0);
        header = stabs[i].type == 0 ? i : no_header;
      }
      uint32_t strx = 0;
      if (stabs[i].text) {
        strx = static_cast<uint32_t>(str_bytes.size() - unit_base);
        str_bytes.insert(str_bytes.end(), stabs[i].text->begin(), stabs[i].text->end());
        str_bytes.push_back(0);
      }
      stab_bytes.resize(stab_bytes.size() + 12);
      put32(stab_bytes, stab_bytes.size() - 12, strx);
    }
    finish_unit(stabs.size());
    // The remaining fields are written in a second pass because a header's desc and value are
    // known only once its unit has ended.
    for (size_t i = 0; i < stabs.size(); i++) {
      size_t pos = 12 * i;
      stab_bytes[pos + 4] = static_cast<uint8_t>(stabs[i].type);
      stab_bytes[pos + 5] = static_cast<uint8_t>(stabs[i].other);
      put16(stab_bytes, pos + 6, stabs[i].desc);
      put32(stab_bytes, pos + 8, stabs[i].value);
    }
    // Appends to a section already described under that name, or else adds one at the end. This
    // has to come before the layout, which depends on the number of sections and the size of their
    // bytes.
    auto attach = [&](const char *name, const std::vector<uint8_t> &data) {
      for (auto &s : sections)
        if (s.name == name) {
          s.bytes.insert(s.bytes.end(), data.begin(), data.end());
          s.has_bytes = true;
          return;
        }
      section_desc s;
      s.name = name;
      s.flags = default_section_flags(name);
      s.bytes = data;
      s.has_bytes = true;
      sections.push_back(s);
    };
    attach(".stab", stab_bytes);
    attach(".stabstr", str_bytes);
  }

  // Entry indices of the symbols.
  coff_fixture result;
  // Each auxiliary entry takes an index of its own: a symbol at 0 with two of them puts the next
  // symbol at 3.
  uint32_t entry_count = 0;
  std::map<std::string, uint32_t> index_of;
  for (const auto &s : symbols) {
    // emplace keeps the first index of a repeated name, while result.symbols lists every
    // occurrence.
    index_of.emplace(s.name, entry_count);
    result.symbols.emplace_back(s.name, entry_count);
    entry_count += 1 + static_cast<uint32_t>(s.aux.size());
  }
  auto symbol_ref = [&](const std::string &name, int line) {
    auto it = index_of.find(name);
    if (it == index_of.end()) fail(line, "no symbol " + name);
    return it->second;
  };

  // Layout.
  const uint32_t opthdr_size = opthdr ? *opthdr : (entry || omagic) ? 28 : 0;
  // The data follows a 20-byte file header, the optional header and 40 bytes per section: two
  // sections and no optional header put it at 100. From here on pos must advance in exactly the
  // order the parts are appended below, as nothing compares the two.
  uint32_t pos = 20 + opthdr_size + 40 * static_cast<uint32_t>(sections.size());
  const uint32_t headers_end = pos;
  std::vector<coff_fixture_section> layout(sections.size());
  for (size_t i = 0; i < sections.size(); i++) {
    layout[i].name = sections[i].name;
    layout[i].header_pos = 20 + opthdr_size + 40 * static_cast<uint32_t>(i);
    // A size override changes the size reported in the header; the space taken in the file is
    // still that of the bytes.
    layout[i].size = sections[i].size ? *sections[i].size : static_cast<uint32_t>(sections[i].bytes.size());
    if (sections[i].has_bytes) {
      layout[i].scnptr = pos;
      pos += static_cast<uint32_t>(sections[i].bytes.size());
    }
  }
  for (size_t i = 0; i < sections.size(); i++) {
    // Sections without relocations keep pointer 0; the same goes for line numbers below. A
    // relocation takes 10 bytes and a line number 6.
    if (!sections[i].relocs.empty()) layout[i].relptr = pos;
    pos += 10 * static_cast<uint32_t>(sections[i].relocs.size());
  }
  for (size_t i = 0; i < sections.size(); i++) {
    if (!sections[i].lines.empty()) layout[i].lnnoptr = pos;
    pos += 6 * static_cast<uint32_t>(sections[i].lines.size());
  }
  const uint32_t symtab_pos = pos;
  pos += 18 * entry_count;

  // The symbol table and string table.
  string_table strings;
  std::vector<uint8_t> symtab;
  // Building the table here, ahead of the output, also fills the string table, whose final size is
  // needed when its length is written.
  for (const auto &s : symbols) {
    std::vector<uint8_t> e(18, 0);
    if (s.strx) {
      // A name outside the entry leaves the first four bytes zero and puts its string table offset
      // in the next four. Names of up to 8 characters are stored in place, and one of exactly 8
      // has no NUL after it.
      put32(e, 4, *s.strx);
    } else if (s.name.size() > 8 || s.longname) {
      put32(e, 4, strings.add(s.name));
    } else {
      std::copy(s.name.begin(), s.name.end(), e.begin());
    }
    put32(e, 8, s.value_ref.empty() ? s.value : symbol_ref(s.value_ref, s.line));
    int32_t scnum = s.scnum;
    if (!s.section.empty()) {
      scnum = 0;
      for (size_t i = 0; i < sections.size(); i++)
        if (sections[i].name == s.section) scnum = static_cast<int32_t>(i + 1);
      if (scnum == 0) fail(s.line, "no section " + s.section);
    }
    // Negative section numbers are stored as their low 16 bits, so -1 becomes 0xffff.
    put16(e, 12, static_cast<uint32_t>(scnum));
    put16(e, 14, s.type);
    e[16] = static_cast<uint8_t>(s.sclass);
    e[17] = static_cast<uint8_t>(s.numaux ? *s.numaux : s.aux.size());
    symtab.insert(symtab.end(), e.begin(), e.end());
    for (const auto &a : s.aux) {
      std::vector<uint8_t> b = a.bytes;
      if (a.long_file_name) {
        // Clears the first eight bytes so that the name has the same form as a long symbol name:
        // four zeros, then the offset.
        std::fill(b.begin(), b.begin() + 8, 0);
        put32(b, 4, strings.add(a.file_name));
      }
      for (const auto &r : a.refs) put32(b, r.pos, symbol_ref(r.name, r.line));
      symtab.insert(symtab.end(), b.begin(), b.end());
    }
  }

  std::vector<uint8_t> &out = result.bytes;
  // The headers are reserved as zeros and patched in place; everything after them is appended.
  out.assign(headers_end, 0);
  put16(out, 0, magic);
  put16(out, 2, nscns ? *nscns : static_cast<uint32_t>(sections.size()));
  put32(out, 4, timdat);
  // symptr reports what the header says, override included, whereas nsyms is the true entry count
  // even when the header is given another.
  result.symptr = symptr ? *symptr : entry_count ? symtab_pos : 0;
  result.nsyms = entry_count;
  put32(out, 8, result.symptr);
  put32(out, 12, nsyms ? *nsyms : entry_count);
  put16(out, 16, opthdr_size);
  put16(out, 18, fflags);
  if (opthdr_size) {
    std::vector<uint8_t> o(28, 0);
    put16(o, 0, omagic ? *omagic : 0x10b);
    uint32_t tsize = 0, dsize = 0, bsize = 0, tstart = 0, dstart = 0;
    for (size_t i = 0; i < sections.size(); i++) {
      if (sections[i].name == ".text") tsize = layout[i].size, tstart = sections[i].vma;
      if (sections[i].name == ".data") dsize = layout[i].size, dstart = sections[i].vma;
      if (sections[i].name == ".bss") bsize = layout[i].size;
    }
    put32(o, 4, tsize);
    put32(o, 8, dsize);
    put32(o, 12, bsize);
    put32(o, 16, entry ? *entry : 0);
    put32(o, 20, tstart);
    put32(o, 24, dstart);
    // The full 28 bytes are built first and then cut to the size asked for; a larger optional
    // header keeps zeros after them.
    std::copy(o.begin(), o.begin() + std::min<uint32_t>(opthdr_size, 28), out.begin() + 20);
  }
  for (size_t i = 0; i < sections.size(); i++) {
    const section_desc &s = sections[i];
    // The header counts have 16 bits, so 65536 entries would be stored as 0. An explicit count
    // skips the check, because then the computed one is not stored.
    if ((!s.nreloc && s.relocs.size() > 0xffff) || (!s.nlnno && s.lines.size() > 0xffff))
      throw std::runtime_error("coff fixture: section " + s.name +
                               " has more than 65535 relocations or line numbers");
    size_t h = layout[i].header_pos;
    std::memset(out.data() + h, 0, 8);
    // The header field holds 8 characters and longer names are cut there; the layout returned to
    // the caller keeps the full name.
    std::memcpy(out.data() + h, s.name.data(), std::min<size_t>(8, s.name.size()));
    put32(out, h + 8, s.lma ? *s.lma : s.vma);
    put32(out, h + 12, s.vma);
    put32(out, h + 16, layout[i].size);
    // Pointer overrides are applied only after the layout is done, so they change the header and
    // the returned layout but not where the data lies.
    if (s.scnptr) layout[i].scnptr = *s.scnptr;
    if (s.relptr) layout[i].relptr = *s.relptr;
    if (s.lnnoptr) layout[i].lnnoptr = *s.lnnoptr;
    put32(out, h + 20, layout[i].scnptr);
    put32(out, h + 24, layout[i].relptr);
    put32(out, h + 28, layout[i].lnnoptr);
    put16(out, h + 32, s.nreloc ? *s.nreloc : static_cast<uint32_t>(s.relocs.size()));
    put16(out, h + 34, s.nlnno ? *s.nlnno : static_cast<uint32_t>(s.lines.size()));
    put32(out, h + 36, s.flags);
  }
  // The parts are appended in layout order: all section bytes, then all relocations, all line
  // numbers, and the symbol table.
  for (const auto &s : sections) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  for (const auto &s : sections)
    for (const auto &r : s.relocs) {
      append32(out, r.vaddr);
      append32(out, static_cast<uint32_t>(r.symbol.empty() ? r.raw : symbol_ref(r.symbol, r.line)));
      append16(out, r.type);
    }
  for (const auto &s : sections)
    for (const auto &l : s.lines) {
      if (l.is_function)
        append32(out, static_cast<uint32_t>(l.raw_function ? l.raw : symbol_ref(l.function, l.source_line)));
      else
        append32(out, l.addr);
      append16(out, l.is_function ? 0 : l.line);
    }
  out.insert(out.end(), symtab.begin(), symtab.end());
  result.strtab_pos = static_cast<uint32_t>(out.size());
  // Without strings or an explicit strsize no string table is written at all, and strtab_pos is
  // then the end of the file. The length counts its own four bytes: a table holding only `abc` and
  // its NUL has length 8.
  if (!strings.data.empty() || strsize) {
    append32(out, strsize ? *strsize : static_cast<uint32_t>(4 + strings.data.size()));
    out.insert(out.end(), strings.data.begin(), strings.data.end());
  }
  result.sections = layout;
  return result;
}
