// Reads one name per line and writes its demangled form (or the name
// itself when it does not demangle), for cross-check sweeps and timing.
//   bench_demangle_driver [-s STYLE] [-p] [-a] [-v] [-t] [-j] < names
//   bench_demangle_driver -o OBJECT < names
// Without -p/-a/-v/-t the parameters and ANSI options are used, as in the
// listings.  -j uses the Java variant directly.  -o writes instead a 68k
// COFF object whose symbol table holds the names, in order (undefined
// external symbols), so that `vistrak -C -t OBJECT` lists them demangled.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/demangle.h"

namespace {

void put16(std::string &out, unsigned v) {
  out += char(v >> 8);
  out += char(v);
}
void put32(std::string &out, uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xffff);
}

// File header, no sections, the symbols and the string table, big-endian.
int write_object(const char *path) {
  std::vector<std::string> names;
  std::string line;
  while (std::getline(std::cin, line))
    if (!line.empty()) names.push_back(line);
  std::string strings, symbols;
  for (const std::string &name : names) {
    if (name.size() <= 8) {
      std::string inline_name = name;
      inline_name.resize(8, '\0');
      symbols += inline_name;
    } else {
      put32(symbols, 0);
      put32(symbols, uint32_t(4 + strings.size()));
      strings += name;
      strings += '\0';
    }
    put32(symbols, 0);       // n_value
    put16(symbols, 0);       // n_scnum: undefined
    put16(symbols, 0);       // n_type
    symbols += char(2);      // n_sclass: external
    symbols += char(0);      // n_numaux
  }
  std::string file;
  put16(file, 0x150);                  // f_magic
  put16(file, 0);                      // f_nscns
  put32(file, 0);                      // f_timdat
  put32(file, 20);                     // f_symptr
  put32(file, uint32_t(names.size()));  // f_nsyms
  put16(file, 0);                      // f_opthdr
  put16(file, 0);                      // f_flags
  file += symbols;
  put32(file, uint32_t(4 + strings.size()));
  file += strings;
  std::ofstream out(path, std::ios::binary);
  out.write(file.data(), std::streamsize(file.size()));
  if (!out) {
    fprintf(stderr, "cannot write %s\n", path);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  int options = 0;
  bool explicit_options = false, java = false;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-s") == 0 && i + 1 < argc) {
      int style = demangling_style_from_name(argv[++i]);
      if (style == 0 || !set_demangling_style(style)) {
        fprintf(stderr, "unknown demangling style `%s'\n", argv[i]);
        return 1;
      }
    } else if (strcmp(argv[i], "-p") == 0) {
      options |= DMGL_PARAMS, explicit_options = true;
    } else if (strcmp(argv[i], "-a") == 0) {
      options |= DMGL_ANSI, explicit_options = true;
    } else if (strcmp(argv[i], "-v") == 0) {
      options |= DMGL_VERBOSE, explicit_options = true;
    } else if (strcmp(argv[i], "-t") == 0) {
      options |= DMGL_TYPES, explicit_options = true;
    } else if (strcmp(argv[i], "-n") == 0) {
      explicit_options = true;
    } else if (strcmp(argv[i], "-j") == 0) {
      java = true;
    } else if (strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      return write_object(argv[i + 1]);
    } else {
      fprintf(stderr, "usage: %s [-s STYLE] [-p] [-a] [-v] [-t] [-n] [-j] < names\n"
                      "       %s -o OBJECT < names\n", argv[0], argv[0]);
      return 2;
    }
  }
  if (!explicit_options) options = DMGL_PARAMS | DMGL_ANSI;
  std::string line;
  while (std::getline(std::cin, line)) {
    char *result = java ? itanium_java_demangle(line.c_str(), options) : demangle_name(line.c_str(), options);
    std::cout << (result ? result : line.c_str()) << '\n';
    free(result);
  }
  return 0;
}
