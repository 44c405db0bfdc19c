// libFuzzer target for the COFF debugging-symbol reader.  The input is the
// symbol table of a 68k COFF object, wrapped in a fixed valid file so that
// the fuzzer spends its work on the entries rather than on the headers:
//
//   byte 0        number of line-number records of .text (0 to 63)
//   bytes 1, 2    number of symbol-table entries (big-endian, below 4096)
//   then          the line-number records (6 bytes each) and the entries
//                 (18 bytes each), as far as the input holds them
//   the rest      the string table after its size field
//
// The object is read as vistrak -g reads it and the store is printed both
// ways, so the write walk sees whatever the reader let through.
//
//   tests/fuzz/make_seeds.py BUILD SEEDS
//   fuzz_coff_debug -close_fd_mask=2 CORPUS SEEDS/coff_debug
//
// (the reader's messages go to the error stream).  The seeds are the
// symbol tables of tests/data/coff and of the COFF debugging tests.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kob/kob.h"
#include "tool/debug_print.h"
#include "tool/debug_read.h"

namespace {
void quiet_handler(const char *, ...) {}

void put16(std::vector<uint8_t> &b, size_t at, unsigned v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  put16(b, at, v >> 16);
  put16(b, at + 2, v & 0xffff);
}

// A section header: name, vma, size, line numbers.
void section(std::vector<uint8_t> &b, size_t at, const char *name, uint32_t vma, uint32_t size,
             uint32_t flags, uint32_t lnnoptr, unsigned nlnno) {
  memcpy(&b[at], name, strlen(name));
  put32(b, at + 8, vma);
  put32(b, at + 12, vma);
  put32(b, at + 16, size);
  put32(b, at + 28, lnnoptr);
  put16(b, at + 34, nlnno);
  put32(b, at + 36, flags);
}

std::vector<uint8_t> object_of(const uint8_t *data, size_t size) {
  size_t lines = size > 0 ? data[0] % 64 : 0;
  size_t entries = size > 2 ? ((data[1] << 8) | data[2]) % 4096 : 0;
  size_t at = 3;
  size_t line_bytes = std::min(lines * 6, size > at ? size - at : 0);
  lines = line_bytes / 6;
  at += lines * 6;
  size_t entry_bytes = std::min(entries * 18, size > at ? size - at : 0);
  entries = entry_bytes / 18;
  const size_t header = 20 + 3 * 40;
  std::vector<uint8_t> b(header);
  put16(b, 0, 0x150);
  put16(b, 2, 3);
  put32(b, 8, static_cast<uint32_t>(header + lines * 6));
  put32(b, 12, static_cast<uint32_t>(entries));
  section(b, 20, ".text", 0, 0x100, 0x20, static_cast<uint32_t>(header),
          static_cast<unsigned>(lines));
  section(b, 60, ".data", 0x10000, 0x40, 0x40, 0, 0);
  section(b, 100, ".bss", 0x10040, 0x40, 0x80, 0, 0);
  b.insert(b.end(), data + 3, data + 3 + lines * 6);
  b.insert(b.end(), data + at, data + at + entries * 18);
  at += entries * 18;
  size_t strings = size > at ? size - at : 0;
  size_t table = b.size();
  b.resize(table + 4);
  put32(b, table, static_cast<uint32_t>(4 + strings));
  b.insert(b.end(), data + at, data + at + strings);
  return b;
}

char *same_name(kob *, const char *name) {
  size_t n = strlen(name) + 1;
  char *out = static_cast<char *>(malloc(n));
  memcpy(out, name, n);
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static FILE *sink = fopen("/dev/null", "w");
  static bool started = false;
  if (!started) {
    kob_set_error_handler(quiet_handler);
    started = true;
  }
  if (size > 1 << 17) return 0;
  std::vector<uint8_t> bytes = object_of(data, size);
  int fd = memfd_create("coff_debug", 0);
  if (fd < 0) return 0;
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    close(fd);
    return 0;
  }
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  kob *h = kob_open_read(path, "coff-m68k");
  if (h && kob_recognise(h, KOB_FORMAT_OBJECT)) {
    int32_t need = h->target->symtab_size(h);
    if (need > 0) {
      std::vector<kob_symbol *> syms(static_cast<size_t>(need) / sizeof(kob_symbol *));
      int32_t count = h->target->read_symtab(h, syms.data());
      if (count > 0) {
        if (debug_handle *store = debug_read_object(h, syms.data(), count)) {
          debug_print_info(sink, store, h, syms.data(), nullptr, false);
          debug_print_info(sink, store, h, syms.data(), same_name, true);
          debug_free_handle(store);
        }
      }
    }
  }
  if (h) kob_close(h);
  close(fd);
  return 0;
}
