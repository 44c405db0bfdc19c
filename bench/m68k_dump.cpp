// Prints the decoder's reading of 68k code, for cross-checks and by hand.
//   bench_m68k_dump [-m machine] [-a address] [-M options] file
//        decode a raw byte file
//   bench_m68k_dump -x [-m machine] [-M options]
//        read lines of hex from standard input, one instruction each;
//        print "length<TAB>text"
// Addresses print in hexadecimal after the syntax's prefix ("0x" or "$").
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disasm/disasm.h"
#include "disasm/string_printer.h"

namespace {

// Digits are not padded: 0x1000 prints as "0x1000", where the default printer gives "0x00001000".
void print_hex_address(kob_vma address, disasm_info *info) {
  info->print_fn(info->out_stream, "%s%lx", info->address_prefix ? info->address_prefix : "0x",
                 static_cast<unsigned long>(address));
}

}  // namespace

// Fills one record, then decodes either standard input or a whole file through it. Returns 2 when
// no file is named and 1 when it cannot be opened; a decoding failure shows in the printed length,
// not in the exit status.
int main(int argc, char **argv) {
  unsigned long machine = 0;
  kob_vma address = 0;
  bool lines = false;
  const char *options = nullptr;
  int i = 1;
  for (; i < argc; ++i) {
    // Base 0 lets a number carry its own radix: "0x1000" is hexadecimal, "1000" decimal. An option
    // without its value ends the loop and is taken as the file name.
    if (!std::strcmp(argv[i], "-m") && i + 1 < argc) machine = std::strtoul(argv[++i], nullptr, 0);
    else if (!std::strcmp(argv[i], "-a") && i + 1 < argc)
      address = static_cast<kob_vma>(std::strtoul(argv[++i], nullptr, 0));
    else if (!std::strcmp(argv[i], "-M") && i + 1 < argc) options = argv[++i];
    else if (!std::strcmp(argv[i], "-x")) lines = true;
    else break;
  }
  std::string text;
  disasm_info info;
  // Clears the whole record, so it must precede the assignments below.
  init_disasm_info(&info, &text, print_to_string);
  info.machine = machine;
  info.arch = KOB_ARCH_M68K;
  info.options_text = options;
  info.print_address_fn = print_hex_address;
  prepare_decoder(&info);
  if (lines) {
    char line[512];
    while (std::fgets(line, sizeof line, stdin)) {
      std::vector<unsigned char> bytes;
      for (char *p = line; *p;) {
        while (*p == ' ' || *p == '\t') ++p;
        // Anything but two hex digits ends the octets: "4e7" gives just 4e.
        if (!std::isxdigit(static_cast<unsigned char>(p[0])) ||
            !std::isxdigit(static_cast<unsigned char>(p[1])))
          break;
        char pair[3] = {p[0], p[1], 0};
        bytes.push_back(static_cast<unsigned char>(std::strtoul(pair, nullptr, 16)));
        p += 2;
      }
      info.buffer = bytes.data();
      info.buffer_size = static_cast<unsigned>(bytes.size());
      info.buffer_address = address;
      text.clear();
      // An empty line still prints a row, with length -1 and the read error as its text.
      int n = decode_m68k_insn(address, &info);
      std::printf("%d\t%s\n", n, text.c_str());
    }
    return 0;
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: %s [-m machine] [-a address] [-M options] file | -x\n", argv[0]);
    return 2;
  }
  FILE *f = std::fopen(argv[i], "rb");
  if (!f) {
    std::perror(argv[i]);
    return 1;
  }
  std::vector<unsigned char> bytes;
  // An int keeps octet 0xff distinct from EOF.
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
  std::fclose(f);
  info.buffer = bytes.data();
  info.buffer_size = static_cast<unsigned>(bytes.size());
  info.buffer_address = address;
  for (kob_vma pc = address; pc < address + bytes.size();) {
    text.clear();
    int n = decode_m68k_insn(pc, &info);
    std::printf("%08lx\t%d\t%s\n", static_cast<unsigned long>(pc), n, text.c_str());
    // A failed read answers -1, which must not move pc. If three octets start with a two-octet
    // instruction, the second pass prints the error row and stops.
    if (n <= 0) break;
    pc += static_cast<kob_vma>(n);
  }
  return 0;
}
