// Writes the sample object that the README lists, from its description.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/common/coff_builder.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::cerr << "usage: make_sample DESCRIPTION OUTPUT\n";
    // Wrong usage exits with 2, failures while building or writing with 1.
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream description;
  description << in.rdbuf();
  try {
    std::vector<uint8_t> bytes = coff_bytes(description.str());
    // Opened only after coff_bytes has returned, so a description that makes it throw leaves an
    // existing output file untouched. Binary mode prevents newline translation.
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
  } catch (const std::exception &e) {
    std::cerr << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
}
