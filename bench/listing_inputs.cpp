// Writes large inputs for timing the symbol and contents listings:
//
//   bench_listing_inputs DIR [SYMBOLS [TEXT_BYTES [MEMBERS [MEMBER_SYMBOLS [MEMBER_TEXT]]]]]
//
// DIR/big.o   a 68k COFF object with SYMBOLS symbols (1,000,000) in a .text
//             section of TEXT_BYTES bytes (8 MiB), names in the string table;
// DIR/big.text the same .text bytes alone, for comparing with a plain hex
//             dumper;
// DIR/big.a   an archive of MEMBERS objects (1,000) of MEMBER_SYMBOLS
//             symbols (100) and MEMBER_TEXT bytes of code (4096) each, with
//             a "/" symbol map and a "//" table for the members with long
//             names.
//
// Then, for example:
//   /usr/bin/time -v vistrak -t DIR/big.o > /dev/null
//   /usr/bin/time -v vistrak -s DIR/big.o > /dev/null
//   /usr/bin/time -v xxd DIR/big.text > /dev/null
//   /usr/bin/time -v vistrak -t -s DIR/big.a > /dev/null
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void put16(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void put32(std::vector<uint8_t> &out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Code-like bytes: a repeating run of 68k instructions with some data.
std::vector<uint8_t> text_bytes(uint32_t size, uint32_t seed) {
  static const uint8_t pattern[] = {0x4e, 0x56, 0x00, 0x00, 0x20, 0x2e, 0x00, 0x08, 0xd0, 0xae,
                                    0x00, 0x0c, 0x4e, 0x5e, 0x4e, 0x75, 0x48, 0x65, 0x6c, 0x6c,
                                    0x6f, 0x00, 0x4e, 0x71};
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed * 2654435761u + 1;
  for (uint32_t i = 0; i < size; i++) {
    if (i % 97 == 0) x = x * 1103515245u + 12345u;
    bytes[i] = pattern[i % sizeof pattern] ^ static_cast<uint8_t>((i % 97 == 0) ? x >> 24 : 0);
  }
  return bytes;
}

// One COFF object: file header, a .text section header, the text, the
// symbol table and the string table.
std::vector<uint8_t> coff_object(uint32_t symbols, const std::vector<uint8_t> &text,
                                 const std::string &prefix, std::vector<std::string> *globals) {
  std::vector<uint8_t> out;
  const uint32_t text_pos = 20 + 40;
  const uint32_t symptr = text_pos + static_cast<uint32_t>(text.size());
  put16(out, 0x150);
  put16(out, 1);
  put32(out, 0);
  put32(out, symptr);
  put32(out, symbols);
  put16(out, 0);
  put16(out, 0);

  const char name[8] = {'.', 't', 'e', 'x', 't', 0, 0, 0};
  out.insert(out.end(), name, name + 8);
  put32(out, 0);
  put32(out, 0);
  put32(out, static_cast<uint32_t>(text.size()));
  put32(out, text_pos);
  put32(out, 0);
  put32(out, 0);
  put16(out, 0);
  put16(out, 0);
  put32(out, 0x20);
  out.insert(out.end(), text.begin(), text.end());

  std::string strings;
  const uint32_t span = text.empty() ? 1 : static_cast<uint32_t>(text.size());
  for (uint32_t i = 0; i < symbols; i++) {
    std::string symbol = prefix + std::to_string(i);
    put32(out, 0);
    put32(out, static_cast<uint32_t>(4 + strings.size()));
    strings += symbol;
    strings += '\0';
    // Every symbol global, every fourth a function, spread over the text in
    // an order that is not the address order.
    put32(out, static_cast<uint32_t>((static_cast<uint64_t>(i) * 7919u) % span) & ~1u);
    put16(out, 1);
    put16(out, i % 4 == 0 ? 0x20 : 0);
    out.push_back(2);
    out.push_back(0);
    if (globals) globals->push_back(symbol);
  }
  put32(out, static_cast<uint32_t>(4 + strings.size()));
  out.insert(out.end(), strings.begin(), strings.end());
  return out;
}

std::string header(const std::string &name, size_t size) {
  char text[61];
  snprintf(text, sizeof text, "%-16.16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "1700000000", "0", "0",
           "100644", size);
  return std::string(text, 60);
}

bool write_file(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

std::string as_string(const std::vector<uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s DIR [SYMBOLS [TEXT_BYTES [MEMBERS [MEMBER_SYMBOLS [MEMBER_TEXT]]]]]\n",
            argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const uint32_t symbols = argc > 2 ? static_cast<uint32_t>(strtoul(argv[2], nullptr, 0)) : 1000000;
  const uint32_t text_size = argc > 3 ? static_cast<uint32_t>(strtoul(argv[3], nullptr, 0)) : 8u << 20;
  const uint32_t members = argc > 4 ? static_cast<uint32_t>(strtoul(argv[4], nullptr, 0)) : 1000;
  const uint32_t member_symbols_count =
      argc > 5 ? static_cast<uint32_t>(strtoul(argv[5], nullptr, 0)) : 100;
  const uint32_t member_text = argc > 6 ? static_cast<uint32_t>(strtoul(argv[6], nullptr, 0)) : 4096;

  const std::vector<uint8_t> text = text_bytes(text_size, 1);
  if (!write_file(dir + "/big.o", as_string(coff_object(symbols, text, "_symbol_", nullptr))) ||
      !write_file(dir + "/big.text", as_string(text))) {
    perror(dir.c_str());
    return 1;
  }

  // The archive; one member in ten has a name too long for its header.
  std::vector<std::string> names, objects;
  std::vector<std::vector<std::string>> member_symbols(members);
  std::string long_names;
  for (uint32_t m = 0; m < members; m++) {
    std::string name = m % 10 == 0 ? "a_member_with_a_long_name_" + std::to_string(m) + ".o"
                                   : "member" + std::to_string(m) + ".o";
    names.push_back(name);
    objects.push_back(as_string(coff_object(member_symbols_count, text_bytes(member_text, m + 2), "_m" + std::to_string(m) + "_",
                                            &member_symbols[m])));
  }
  std::vector<std::string> header_names;
  for (const std::string &name : names) {
    if (name.size() > 15) {
      header_names.push_back("/" + std::to_string(long_names.size()));
      long_names += name + "/\n";
    } else {
      header_names.push_back(name + "/");
    }
  }
  if (long_names.size() & 1) long_names += '\n';

  uint32_t count = 0;
  std::string map_strings;
  for (const auto &list : member_symbols) {
    count += static_cast<uint32_t>(list.size());
    for (const std::string &s : list) map_strings += s + '\0';
  }
  const size_t map_size = 4 + 4 * static_cast<size_t>(count) + map_strings.size();
  const size_t map_padded = map_size + (map_size & 1);
  size_t position = 8 + 60 + map_padded + 60 + long_names.size();

  std::vector<uint8_t> map;
  put32(map, count);
  for (uint32_t m = 0; m < members; m++) {
    for (size_t i = 0; i < member_symbols[m].size(); i++) put32(map, static_cast<uint32_t>(position));
    position += 60 + objects[m].size();
    position += position & 1;
  }
  std::string archive = "!<arch>\n" + header("/", map_size) + as_string(map) + map_strings;
  if (map_size & 1) archive += '\n';
  archive += header("//", long_names.size()) + long_names;
  for (uint32_t m = 0; m < members; m++) {
    archive += header(header_names[m], objects[m].size()) + objects[m];
    if (objects[m].size() & 1) archive += '\n';
  }
  if (!write_file(dir + "/big.a", archive)) {
    perror(dir.c_str());
    return 1;
  }
  printf("%s/big.o: %u symbols, %u bytes of text\n%s/big.a: %u members, %u map entries\n", dir.c_str(),
         symbols, text_size, dir.c_str(), members, count);
  return 0;
}
