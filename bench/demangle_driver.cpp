// Reads one name per line and writes its demangled form (or the name
// itself when it does not demangle), for cross-check sweeps and timing.
//   bench_demangle_driver [-s STYLE] [-p] [-a] [-v] [-t] [-j] < names
// Without -p/-a/-v/-t the parameters and ANSI options are used, as in the
// listings.  -j uses the Java variant directly.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "support/demangle.h"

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
    } else {
      fprintf(stderr, "usage: %s [-s STYLE] [-p] [-a] [-v] [-t] [-n] [-j] < names\n", argv[0]);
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
