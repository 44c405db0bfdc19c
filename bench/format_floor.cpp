// The floor for the disassembly listing: a hand-written loop that formats
// the same lines as "vistrak -D -b binary -m m68k FILE" (address, raw
// octets, instruction text) into one buffer and writes it out, with the
// instruction texts made beforehand.  What vistrak -D spends beyond this
// loop is decoding and the cost of its general machinery.
//
//   bench_format_floor FILE > listing
//
// The listing is the instruction lines of vistrak's (compare them with
// "tail -n +6" of vistrak's output); the CPU seconds of the formatting
// loop alone, and the line count, go to standard error.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "disasm/disasm.h"
#include "disasm/string_printer.h"

namespace {

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Operand addresses as vistrak prints them for code without symbols.
void print_bare_address(kob_vma address, disasm_info *info) {
  info->print_fn(info->out_stream, "0x%lx", static_cast<unsigned long>(address));
}

struct line {
  uint32_t offset;
  uint32_t length;      // octets of the instruction
  uint32_t text_start;  // in the text store
  uint32_t text_length;
};

}  // namespace

// The timed loop (a function of its own, so that a profiler can count it
// alone: valgrind --tool=callgrind --toggle-collect='*format_lines*').
__attribute__((noinline)) bool format_lines(const std::vector<uint8_t> &code, const std::string &texts,
                                            const std::vector<line> &lines, unsigned skip) {
  static const char hex[] = "0123456789abcdef";
  std::vector<char> out(1 << 17);
  size_t used = 0;
  auto put_address = [&](char *p, uint32_t address) {
    const unsigned length = 8 - skip;
    for (unsigned i = length; i-- > 0; address >>= 4) p[i] = hex[address & 15];
    for (unsigned i = 0; i + 1 < length && p[i] == '0'; i++) p[i] = ' ';
    p[length] = ':';
    p[length + 1] = '\t';
    return length + 2;
  };
  for (const line &l : lines) {
    if (used > (1 << 16)) {
      if (write(1, out.data(), used) != static_cast<ssize_t>(used)) return false;
      used = 0;
    }
    if (out.size() - used < 256 + l.text_length) out.resize(used + 256 + l.text_length);
    char *p = out.data() + used;
    p += put_address(p, l.offset);
    // Six octets per line in chunks of two, each chunk followed by a blank.
    const uint8_t *o = code.data() + l.offset;
    const uint32_t shown = l.length < 6 ? l.length : 6;
    for (uint32_t j = 0; j < 6; j += 2) {
      for (uint32_t k = j; k < j + 2; k++) {
        if (k < shown) {
          *p++ = hex[o[k] >> 4];
          *p++ = hex[o[k] & 15];
        } else {
          *p++ = ' ';
          *p++ = ' ';
        }
      }
      *p++ = ' ';
    }
    *p++ = '\t';
    memcpy(p, texts.data() + l.text_start, l.text_length);
    p += l.text_length;
    for (uint32_t done = shown; done < l.length; done += 6) {
      *p++ = '\n';
      p += put_address(p, l.offset + done);
      for (uint32_t k = done; k < l.length && k < done + 6; k++) {
        *p++ = hex[o[k] >> 4];
        *p++ = hex[o[k] & 15];
        if ((k & 1) || k + 1 == l.length) *p++ = ' ';
      }
    }
    *p++ = '\n';
    used = static_cast<size_t>(p - out.data());
  }
  if (used && write(1, out.data(), used) != static_cast<ssize_t>(used)) return false;
  return true;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  FILE *in = fopen(argv[1], "rb");
  if (!in) {
    perror(argv[1]);
    return 1;
  }
  std::vector<uint8_t> code;
  uint8_t block[1 << 16];
  for (size_t n; (n = fread(block, 1, sizeof block, in)) > 0;) code.insert(code.end(), block, block + n);
  fclose(in);

  // Untimed: every instruction's length and text, as the decoder gives them.
  std::string texts;
  std::vector<line> lines;
  disasm_info info;
  std::string text;
  init_disasm_info(&info, &text, print_to_string);
  info.buffer = code.data();
  info.buffer_address = 0;
  info.buffer_size = static_cast<unsigned>(code.size());
  info.code_endian = info.display_endian = DISASM_ENDIAN_BIG;
  info.print_address_fn = print_bare_address;
  for (uint32_t at = 0; at < code.size();) {
    text.clear();
    int n = decode_m68k_insn(at, &info);
    if (n <= 0) break;
    lines.push_back({at, static_cast<uint32_t>(n), static_cast<uint32_t>(texts.size()),
                     static_cast<uint32_t>(text.size())});
    texts += text;
    at += static_cast<uint32_t>(n);
  }

  // The address column: as many leading zeros of the end address dropped
  // as vistrak drops, in groups of four.
  char end_text[9];
  snprintf(end_text, sizeof end_text, "%08lx", static_cast<unsigned long>(code.size()));
  unsigned skip = 0;
  while (skip + 4 < 8 && memcmp(end_text + skip, "00000", 5) == 0) skip += 4;

  const double start = cpu_seconds();
  if (!format_lines(code, texts, lines, skip)) return 1;
  const double seconds = cpu_seconds() - start;
  fprintf(stderr, "%zu lines formatted in %.3f s of CPU\n", lines.size(), seconds);
  return 0;
}
