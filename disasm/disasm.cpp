// The disassembler interface: the record's defaults, the choice of
// decoder and its options.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "disasm/disasm.h"
#include "disasm/m68k_insn.h"
#include "support/intl.h"

// Addresses count units while length and buffer_size count octets. Nothing is copied unless the
// whole range fits.
int read_from_buffer(kob_vma address, unsigned char *destination, unsigned length,
                     disasm_info *info) {
  unsigned unit = info->octets_per_unit ? info->octets_per_unit : 1;
  if (address < info->buffer_address) return DISASM_EIO;
  // 64-bit arithmetic: an address near the top of the space plus a length
  // must not wrap around to look small.
  unsigned long long offset = address - info->buffer_address;
  // Bounds offset before it is multiplied, but length / unit rounds down.
  if (offset + length / unit > info->buffer_size / unit) return DISASM_EIO;
  unsigned long long start = offset * unit;
  // Catches what the rounding let through: with 10 octets, unit 2, offset 4 and length 3, the test
  // above sees 4 + 1 <= 5, but 8 + 3 exceeds 10.
  if (start + length > info->buffer_size) return DISASM_EIO;
  std::memcpy(destination, info->buffer + start, length);
  return 0;
}

// Only prints; the decoder that met the failed read must still abandon the instruction itself.
void report_memory_error(int status, kob_vma address, disasm_info *info) {
  if (status == DISASM_EIO) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08lx", static_cast<unsigned long>(address));
    info->print_fn(info->out_stream, tr_disasm("Address 0x%s is out of bounds.\n"), digits);
  } else {
    info->print_fn(info->out_stream, tr_disasm("Unknown error %d\n"), status);
  }
}

void print_plain_address(kob_vma address, disasm_info *info) {
  info->print_fn(info->out_stream, "%s%08lx", info->address_prefix ? info->address_prefix : "0x",
                 static_cast<unsigned long>(address));
}

int symbol_at_any_address(kob_vma, disasm_info *) { return 1; }
bool accept_any_symbol(kob_symbol *, disasm_info *) { return true; }

// Fields not assigned here stay zero or null, so the caller still has to supply the buffer, arch
// and options.
void init_disasm_info(disasm_info *info, void *stream, disasm_print_fn print_fn) {
  std::memset(static_cast<void *>(info), 0, sizeof *info);
  info->print_fn = print_fn;
  info->out_stream = stream;
  info->flavour = KOB_FLAVOUR_UNKNOWN;
  info->arch = KOB_ARCH_UNKNOWN;
  // Needs storing explicitly, since the cleared value 0 means DISASM_ENDIAN_BIG.
  info->code_endian = DISASM_ENDIAN_UNKNOWN;
  info->display_endian = DISASM_ENDIAN_UNKNOWN;
  info->octets_per_unit = 1;
  info->read_memory_fn = read_from_buffer;
  info->memory_error_fn = report_memory_error;
  info->print_address_fn = print_plain_address;
  info->symbol_at_address_fn = symbol_at_any_address;
  info->symbol_valid_fn = accept_any_symbol;
}

// A null handle also answers null, so callers must test the result before calling it.
decoder_fn choose_decoder(kob *handle) {
  if (handle && kob_arch_of(handle) == KOB_ARCH_M68K) return decode_m68k_insn;
  return nullptr;
}

// Call after arch and options_text are set. Both results are reset first, so a reused record keeps
// nothing from its previous object.
void prepare_decoder(disasm_info *info) {
  info->decoder_options = 0;
  info->address_prefix = nullptr;
  if (info->arch != KOB_ARCH_M68K) return;
  info->decoder_options = parse_m68k_options(info->options_text, nullptr, nullptr);
  if (info->decoder_options & M68K_OPTION_MOTOROLA) info->address_prefix = "$";
}

// Unknown items are gathered first, then reported in the order they were first met; null text
// reports nothing.
void disasm_check_options(const char *text, void (*report)(const char *item)) {
  if (!text) return;
  std::vector<std::string> unknown;
  parse_m68k_options(
      text,
      [](const char *name, size_t length, void *data) {
        auto *names = static_cast<std::vector<std::string> *>(data);
        // The item comes as a pointer and length, so it is copied to gain the terminator that
        // report relies on.
        std::string item(name, length);
        for (const std::string &seen : *names)
          if (seen == item) return;
        names->push_back(std::move(item));
      },
      &unknown);
  // The string dies with the list on return, so report must copy what it wants to keep.
  for (const std::string &item : unknown) report(item.c_str());
}

void disasm_print_usage(void *stream, disasm_print_fn print_fn) {
  print_m68k_options_help(stream, print_fn);
}
