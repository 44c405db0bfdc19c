// The coff-m68k writer through the library: the layout and every field it
// fills, files copied from the corpus and from fixtures and read back, and
// the faults of a write (counts beyond the format, contents never written,
// a full disk), which fail it and leave no half-written file behind.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "kob/coff.h"
#include "kob/kob.h"
#include "tests/common/coff_builder.h"
#include "tests/common/coff_fixtures.h"
#include "tests/common/coff_write_fixtures.h"
#include "tests/common/object_copy.h"
#include "tests/common/test_util.h"

namespace {

std::vector<std::string> messages;

void capture_handler(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string rest;
  for (const char *p = format; *p; p++) {
    if (p[0] == '%' && p[1] == 'B') {
      rest += va_arg(args, kob *)->filename;
      p++;
    } else if (p[0] == '%' && p[1] == 'A') {
      rest += va_arg(args, kob_section *)->name;
      p++;
    } else {
      rest += *p;
    }
  }
  char text[1000];
  vsnprintf(text, sizeof text, rest.c_str(), args);
  va_end(args);
  messages.push_back(text);
}

uint32_t be16(const std::vector<uint8_t> &b, size_t at) { return (b.at(at) << 8) | b.at(at + 1); }
uint32_t be32(const std::vector<uint8_t> &b, size_t at) {
  return (be16(b, at) << 16) | be16(b, at + 2);
}
std::string text_at(const std::vector<uint8_t> &b, size_t at, size_t length) {
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + length));
}

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class coff_writer : public ::testing::Test {
 protected:
  scratch_dir dir;
  std::string path;
  kob *out = nullptr;
  // The program's symbols live on a handle of their own, so that they can
  // be looked at after the output handle is gone.
  kob *program = nullptr;
  std::vector<std::unique_ptr<kob_line_entry[]>> line_tables;
  std::vector<kob_symbol *> symbol_array;
  kob_error_handler previous = nullptr;

  void SetUp() override {
    previous = kob_set_error_handler(capture_handler);
    path = dir.path() + "/out.o";
    open_output();
  }
  void TearDown() override {
    if (out) kob_close_no_write(out);
    if (program) kob_close_no_write(program);
    kob_set_error_handler(previous);
  }
  // A fresh output handle, dropping the one before.
  void open_output() {
    if (out) kob_close_no_write(out);
    if (!program) program = kob_create_handle("program", nullptr);
    messages.clear();
    symbol_array.clear();
    // Relocations point into the array: it must not move.
    symbol_array.reserve(64);
    out = kob_open_write(path.c_str(), "coff-m68k");
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(kob_set_output_format(out, KOB_FORMAT_OBJECT));
    ASSERT_TRUE(out->target->set_architecture(out, KOB_ARCH_M68K, 0));
  }

  kob_section *section(const char *name, uint32_t flags, kob_size size, unsigned align = 2) {
    kob_section *s = kob_add_section_with_flags(out, name, flags);
    EXPECT_NE(s, nullptr);
    s->size = size;
    s->align_power = align;
    return s;
  }
  bool contents(kob_section *s, const std::string &bytes, kob_file_pos offset = 0) {
    return kob_set_section_contents(out, s, bytes.data(), offset, static_cast<kob_size>(bytes.size()));
  }
  // A symbol made by the program, with no native entry.
  kob_symbol *symbol(const char *name, kob_section *s, kob_vma value, uint32_t flags) {
    kob_symbol *sym = program->target->new_symbol(program);
    sym->name = name;
    sym->section = s;
    sym->value = value;
    sym->flags = flags;
    symbol_array.push_back(sym);
    return sym;
  }
  // Closes the handle and answers the file written.
  std::vector<uint8_t> close() {
    if (!symbol_array.empty()) {
      symbol_array.push_back(nullptr);
      kob_set_output_symbols(out, symbol_array.data(), static_cast<unsigned>(symbol_array.size() - 1));
    }
    EXPECT_TRUE(kob_close(out)) << kob_error_text(kob_get_error());
    out = nullptr;
    return read_file_bytes(path);
  }
  // Closes the handle expecting the write to fail; answers the error.
  kob_error close_fails() {
    if (!symbol_array.empty()) {
      symbol_array.push_back(nullptr);
      kob_set_output_symbols(out, symbol_array.data(), static_cast<unsigned>(symbol_array.size() - 1));
    }
    kob_set_error(KOB_ERR_NONE);
    EXPECT_FALSE(kob_close(out));
    return kob_get_error();
  }
};

// ---- the examples of the format's rules ------------------------------

TEST_F(coff_writer, a_relocatable_section_is_padded_to_its_alignment) {
  kob_section *text = section(".text", SEC_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_CODE, 3);
  ASSERT_TRUE(contents(text, "abc"));
  EXPECT_EQ(text->contents_pos, 60);
  EXPECT_EQ(text->size, 4u);
  EXPECT_EQ(coff_data(out)->reloc_base, 64);
  EXPECT_TRUE(out->writing_started);
  // No section can be added once the layout is fixed.
  EXPECT_EQ(kob_make_section(out, ".data"), nullptr);
  std::vector<uint8_t> b = close();
  ASSERT_EQ(b.size(), 64u);
  EXPECT_EQ(text_at(b, 60, 4), std::string("abc\0", 4));
  EXPECT_EQ(text_at(b, 20, 8), std::string(".text\0\0\0", 8));
  EXPECT_EQ(be32(b, 20 + 16), 4u);     // s_size
  EXPECT_EQ(be32(b, 20 + 20), 60u);    // s_scnptr
  EXPECT_EQ(be32(b, 20 + 36), 0x20u);  // STYP_TEXT
  EXPECT_EQ(be16(b, 0), 0x150u);
  EXPECT_EQ(be16(b, 2), 1u);
  EXPECT_EQ(be16(b, 16), 0u);                                // no optional header
  EXPECT_EQ(be16(b, 18), 0x0001u | 0x0004u | 0x0008u | 0x0200u);  // no relocs, lines, symbols
  EXPECT_EQ(be32(b, 8), 0u);
  EXPECT_EQ(be32(b, 12), 0u);
}

TEST_F(coff_writer, a_start_address_makes_an_executable) {
  kob_set_entry_address(out, 0x1000);
  kob_section *text = section(".text", SEC_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_CODE, 6, 1);
  text->vma = text->lma = 0x1000;
  kob_section *data = section(".data", SEC_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_DATA, 4, 2);
  data->vma = data->lma = 0x2000;
  kob_section *bss = section(".bss", SEC_ALLOC, 8);
  bss->vma = 0x1800;
  ASSERT_TRUE(contents(text, "\x4e\x71\x4e\x71\x4e\x75"));
  ASSERT_TRUE(contents(data, "DATA"));
  // 48 bytes of headers, three section headers: .text at 168; the gap up
  // to the 4-byte boundary of .data belongs to .text.
  EXPECT_EQ(text->contents_pos, 168);
  EXPECT_EQ(data->contents_pos, 176);
  EXPECT_EQ(text->size, 8u);
  std::vector<uint8_t> b = close();
  EXPECT_EQ(be16(b, 16), 28u);
  EXPECT_EQ(be16(b, 18) & 0x0002u, 0x0002u);  // F_EXEC
  EXPECT_EQ(be16(b, 20), 0x010bu);            // optional header magic
  EXPECT_EQ(be16(b, 22), 0u);
  EXPECT_EQ(be32(b, 24), 8u);          // text size
  EXPECT_EQ(be32(b, 28), 4u);          // data size
  EXPECT_EQ(be32(b, 32), 8u);          // bss size
  EXPECT_EQ(be32(b, 36), 0x1000u);     // entry point
  EXPECT_EQ(be32(b, 40), 0x1000u);     // start of text
  EXPECT_EQ(be32(b, 44), 0x1800u);     // start of data: the .bss below .data
  EXPECT_EQ(text_at(b, 48, 5), ".text");
  EXPECT_EQ(text_at(b, 176, 4), "DATA");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0100, 0u);  // made executable on close
}

TEST_F(coff_writer, demand_paged_contents_agree_with_their_addresses) {
  ASSERT_TRUE(kob_set_flags(out, D_PAGED));
  kob_set_entry_address(out, 0x2010);
  kob_section *text = section(".text", SEC_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_CODE, 4);
  text->vma = 0x2010;
  kob_section *note = section(".comment", SEC_CONTENTS, 4);
  ASSERT_TRUE(contents(text, "\x4e\x71\x4e\x75"));
  ASSERT_TRUE(contents(note, "note"));
  // 88 bytes of headers; the position then moves on to 0x2010, which
  // agrees with the address modulo 8192; a section that takes no memory
  // follows directly.
  EXPECT_EQ(text->contents_pos, 0x2010);
  EXPECT_EQ(note->contents_pos, 0x2014);
  std::vector<uint8_t> b = close();
  EXPECT_EQ(text_at(b, 0x2010, 8), std::string("\x4e\x71\x4e\x75note", 8));
  EXPECT_EQ(be32(b, 20 + 28 + 40 + 36), 0x0200u);  // STYP_INFO
}

TEST_F(coff_writer, section_headers_follow_the_sections) {
  // s_scnptr is 0 for a section of size 0 and for one that is neither
  // loaded nor has contents; a long name is cut to 8 characters; .lib gets
  // address 0 and counts its records in its load address.
  kob_section *empty = section(".text", SEC_CONTENTS | SEC_LOAD | SEC_CODE, 0);
  kob_section *lib = section(".lib", SEC_CONTENTS, 20);
  lib->vma = 0x500;
  kob_section *named = section(".a_long_section_name", SEC_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_READONLY, 4);
  kob_section *bss = section(".bss", SEC_ALLOC, 16);
  kob_section *noload = section("over", SEC_ALLOC | SEC_LOAD | SEC_NEVER_LOAD | SEC_DATA, 0);
  const std::string records("\0\0\0\3" "abcdefgh" "\0\0\0\2" "ijkl", 20);
  ASSERT_TRUE(contents(lib, records));
  ASSERT_TRUE(contents(named, "RRRR"));
  ASSERT_TRUE(contents(empty, ""));
  bss->contents_pos = 999;  // not loaded and no contents: no file data
  std::vector<uint8_t> b = close();
  auto header = [&](int i) { return static_cast<size_t>(20 + 40 * i); };
  EXPECT_EQ(be32(b, header(0) + 20), 0u);
  EXPECT_EQ(text_at(b, header(1), 8), std::string(".lib\0\0\0\0", 8));
  EXPECT_EQ(be32(b, header(1) + 8), 2u);  // s_paddr: two records
  EXPECT_EQ(be32(b, header(1) + 12), 0u);
  EXPECT_EQ(be32(b, header(1) + 36), 0x0800u);
  EXPECT_EQ(text_at(b, header(2), 8), ".a_long_");
  EXPECT_EQ(be32(b, header(2) + 36), 0x8020u);  // STYP_LIT
  EXPECT_EQ(be32(b, header(3) + 16), 16u);
  EXPECT_EQ(be32(b, header(3) + 20), 0u);
  EXPECT_EQ(be32(b, header(3) + 36), 0x0080u);
  EXPECT_EQ(be32(b, header(4) + 36), 0x0040u | 0x0002u);  // STYP_DATA, STYP_NOLOAD
  EXPECT_EQ(text_at(b, be32(b, header(2) + 20), 4), "RRRR");
  (void)noload;
}

TEST_F(coff_writer, names_go_inline_to_the_string_table_or_to_the_file_entry) {
  kob_section *text = section(".text", SEC_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_CODE, 4);
  ASSERT_TRUE(contents(text, "\x4e\x71\x4e\x75"));
  // A file symbol with native entries, as a program makes one.
  kob_symbol *file = program->target->new_debug_symbol(program, nullptr, 0);
  coff_native_entry *native = coff_symbol_native(coff_symbol_from(file));
  native[0].u.sym.n_sclass = C_FILE;
  native[0].u.sym.n_numaux = 1;
  file->name = "a_source_name_of_20.c";
  symbol_array.push_back(file);
  symbol("abcdefgh", text, 0, SYM_LOCAL);
  symbol("abcdefghi", text, 2, SYM_GLOBAL);
  kob_symbol *nameless = symbol(nullptr, text, 0, SYM_LOCAL);
  std::vector<uint8_t> b = close();
  const uint32_t symptr = be32(b, 8);
  EXPECT_EQ(be32(b, 12), 5u);
  auto entry = [&](int i) { return static_cast<size_t>(symptr + 18 * i); };
  EXPECT_EQ(text_at(b, entry(0), 8), std::string(".file\0\0\0", 8));
  EXPECT_EQ(be16(b, entry(0) + 12), 0xfffeu);  // N_DEBUG
  EXPECT_EQ(b[entry(0) + 16], C_FILE);
  EXPECT_EQ(b[entry(0) + 17], 1u);
  EXPECT_EQ(text_at(b, entry(1), 18), std::string("a_source_name_\0\0\0\0", 18));
  EXPECT_EQ(text_at(b, entry(2), 8), "abcdefgh");
  EXPECT_EQ(b[entry(2) + 16], C_STAT);
  // The local without a name comes before the global.
  EXPECT_EQ(text_at(b, entry(3), 8), std::string("strange\0", 8));
  EXPECT_STREQ(nameless->name, "strange");
  EXPECT_EQ(be32(b, entry(4)), 0u);
  EXPECT_EQ(be32(b, entry(4) + 4), 4u);
  EXPECT_EQ(be32(b, entry(4) + 8), 2u);
  EXPECT_EQ(be16(b, entry(4) + 12), 1u);
  EXPECT_EQ(b[entry(4) + 16], C_EXT);
  // The string table holds the one long name and nothing of the file's.
  EXPECT_EQ(be32(b, entry(5)), 14u);
  EXPECT_EQ(text_at(b, entry(5) + 4, 10), std::string("abcdefghi\0", 10));
  EXPECT_EQ(b.size(), entry(5) + 14);
  EXPECT_EQ(file->user_data.i, 0u);
  EXPECT_EQ(nameless->user_data.i, 3u);
}

TEST_F(coff_writer, foreign_debugging_symbols_are_written_only_when_undefined_or_common) {
  kob_section *data = section(".data", SEC_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_DATA, 4);
  data->vma = 0x100;
  ASSERT_TRUE(contents(data, "abcd"));
  kob_symbol *gone = symbol("gone", data, 0, SYM_DEBUGGING);
  symbol("undef", &kob_und_section, 0, SYM_DEBUGGING);
  symbol("_common", &kob_com_section, 12, SYM_DEBUGGING);
  symbol("_weak", data, 2, SYM_WEAK);
  kob_symbol *kept = symbol("kept", data, 1, SYM_LOCAL);
  kob_reloc r{&symbol_array[4], 0, 0, kob_howto_for_code(out, KOB_RELOC_32)};
  kob_reloc *relocs[] = {&r, nullptr};
  kob_set_output_relocs(out, data, relocs, 1);
  std::vector<uint8_t> b = close();
  EXPECT_STREQ(gone->name, "");
  // Locals first, then the common and the weak symbol, then the undefined
  // one; the debugging symbol in .data takes no entry.
  const uint32_t symptr = be32(b, 8);
  ASSERT_EQ(be32(b, 12), 4u);
  auto entry = [&](int i) { return static_cast<size_t>(symptr + 18 * i); };
  EXPECT_EQ(text_at(b, entry(0), 4), "kept");
  EXPECT_EQ(be32(b, entry(0) + 8), 0x101u);
  EXPECT_EQ(text_at(b, entry(1), 7), "_common");
  EXPECT_EQ(be16(b, entry(1) + 12), 0u);
  EXPECT_EQ(be32(b, entry(1) + 8), 12u);
  EXPECT_EQ(text_at(b, entry(2), 5), "_weak");
  EXPECT_EQ(b[entry(2) + 16], C_WEAKEXT);
  EXPECT_EQ(be32(b, entry(2) + 8), 0x102u);
  EXPECT_EQ(text_at(b, entry(3), 6), std::string("undef\0", 6));
  EXPECT_EQ(be16(b, entry(3) + 12), 0u);
  EXPECT_EQ(kept->user_data.i, 0u);
  // The relocation names the local symbol by its written index.
  const uint32_t relptr = be32(b, 20 + 24);
  EXPECT_EQ(be32(b, relptr + 4), 0u);
}

TEST_F(coff_writer, relocation_types_follow_width_and_pc_relativity) {
  struct {
    unsigned bits;
    bool pc_relative;
    uint32_t written;
  } rows[] = {{8, false, 15}, {16, false, 16}, {32, false, 17}, {8, true, 18},
              {16, true, 19}, {32, true, 20},  {24, false, 17}, {24, true, 20}};
  kob_section *text = section(".text", SEC_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_CODE, 0x40);
  text->vma = 0x1000;
  ASSERT_TRUE(contents(text, std::string(0x40, '\0')));
  std::vector<reloc_howto> howtos;
  for (const auto &row : rows) {
    reloc_howto h{};
    h.type = 99;  // never consulted
    h.bit_size = row.bits;
    h.pc_relative = row.pc_relative;
    howtos.push_back(h);
  }
  // The "-32" kind of the reader is written as a plain 32-bit relocation.
  kob *reader = test_object();
  const reloc_howto *negated = nullptr;
  for (unsigned type = 0; type < 100 && !negated; type++) {
    const reloc_howto *h = coff_backend(reader)->howto_for_type(reader, type);
    if (h && h->size == -2) negated = h;
  }
  ASSERT_NE(negated, nullptr);
  howtos.push_back(*negated);
  kob_close_no_write(reader);
  kob_symbol *target = symbol("target", text, 4, SYM_LOCAL);
  (void)target;
  std::vector<kob_reloc> records;
  for (size_t i = 0; i < howtos.size(); i++)
    records.push_back({&symbol_array[0], static_cast<kob_size>(4 * i), 0, &howtos[i]});
  records.push_back({nullptr, 0x3c, 0, &howtos[2]});                       // no symbol
  records.push_back({kob_abs_section.symbol_slot, 0x3e, 0, &howtos[1]});  // the absolute section
  std::vector<kob_reloc *> pointers;
  for (kob_reloc &r : records) pointers.push_back(&r);
  kob_set_output_relocs(out, text, pointers.data(), static_cast<unsigned>(pointers.size()));
  std::vector<uint8_t> b = close();
  const uint32_t relptr = be32(b, 20 + 24);
  EXPECT_EQ(be16(b, 20 + 32), records.size());
  EXPECT_EQ(relptr, 20u + 40 + 0x40);
  for (size_t i = 0; i < howtos.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(be32(b, relptr + 10 * i), 0x1000 + 4 * i);
    EXPECT_EQ(be32(b, relptr + 10 * i + 4), 0u);
    EXPECT_EQ(be16(b, relptr + 10 * i + 8), i < std::size(rows) ? rows[i].written : 17u);
  }
  const size_t last = relptr + 10 * howtos.size();
  EXPECT_EQ(be32(b, last + 4), 0u);
  EXPECT_EQ(be32(b, last + 10 + 4), 0xffffffffu);
  EXPECT_EQ(be16(b, 18) & 0x0001u, 0u);  // F_RELFLG only without relocations
}

TEST_F(coff_writer, a_symbol_of_another_handle_stands_for_the_undefined_one_of_its_name) {
  kob_section *text = section(".text", SEC_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_CODE, 8);
  text->vma = 0x40;
  ASSERT_TRUE(contents(text, std::string(8, '\0')));
  symbol("local", text, 0, SYM_LOCAL);
  symbol("ext", &kob_und_section, 0, 0);
  // The input's own definition of ext, not among the written symbols.
  kob *input = test_object("input.o");
  kob_section *input_text = test_section(input, ".text", SEC_CODE, 0, {0, 0, 0, 0});
  kob_symbol *definition = input->target->new_symbol(input);
  definition->name = "ext";
  definition->section = input_text;
  definition->flags = SYM_GLOBAL;
  kob_symbol *slot = definition;
  kob_reloc r{&slot, 4, 0, kob_howto_for_code(out, KOB_RELOC_32)};
  kob_reloc *relocs[] = {&r, nullptr};
  kob_set_output_relocs(out, text, relocs, 1);
  std::vector<uint8_t> b = close();
  const uint32_t relptr = be32(b, 20 + 24);
  EXPECT_EQ(be32(b, relptr), 0x44u);
  EXPECT_EQ(be32(b, relptr + 4), 1u);
  EXPECT_EQ(r.symbol_ref, &slot);  // the relocation is left as it was
  kob_close_no_write(input);
}

TEST_F(coff_writer, relocations_are_written_without_symbols_too) {
  // Without symbols the header still counts the records, so they are
  // written: against no symbol, or the absolute section.
  kob_section *text = section(".text", SEC_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_CODE, 8);
  ASSERT_TRUE(contents(text, std::string(8, '\0')));
  const reloc_howto *howto = kob_howto_for_code(out, KOB_RELOC_16_PCREL);
  kob_reloc r{kob_abs_section.symbol_slot, 2, 0, howto};
  kob_reloc *relocs[] = {&r, nullptr};
  kob_set_output_relocs(out, text, relocs, 1);
  std::vector<uint8_t> b = close();
  EXPECT_EQ(be16(b, 18), 0x0004u | 0x0008u | 0x0200u);
  EXPECT_EQ(be32(b, 8), 0u);
  ASSERT_EQ(b.size(), 60u + 8 + 10);
  EXPECT_EQ(be32(b, 68), 2u);
  EXPECT_EQ(be32(b, 72), 0xffffffffu);
  EXPECT_EQ(be16(b, 76), 19u);
}

// Line tables of program-made function symbols: a start entry naming the
// function, then (line, offset) entries, ended by a line number of 0.
kob_line_entry *make_lines(std::vector<std::unique_ptr<kob_line_entry[]>> &keep, kob_symbol *function,
                           unsigned count) {
  keep.push_back(std::make_unique<kob_line_entry[]>(count + 2));
  kob_line_entry *lines = keep.back().get();
  lines[0].line_number = 0;
  lines[0].u.symbol = function;
  for (unsigned i = 1; i <= count; i++) {
    lines[i].line_number = i % 60000 + 1;
    lines[i].u.offset = 2 * i;
  }
  lines[count + 1].line_number = 0;
  EXPECT_TRUE(coff_set_symbol_lines(function, lines));
  return lines;
}

TEST_F(coff_writer, line_numbers_follow_their_functions) {
  kob_section *text = section(".text", SEC_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_CODE, 16);
  text->vma = 0x400;
  ASSERT_TRUE(contents(text, std::string(16, 'x')));
  kob_symbol *f = symbol("f", text, 0, SYM_GLOBAL | SYM_FUNCTION);
  kob_symbol *g = symbol("g", text, 8, SYM_LOCAL);
  make_lines(line_tables, f, 2);
  make_lines(line_tables, g, 1);
  std::vector<uint8_t> b = close();
  const uint32_t lnnoptr = be32(b, 20 + 28);
  EXPECT_EQ(lnnoptr, 60u + 16);
  EXPECT_EQ(be16(b, 20 + 34), 5u);
  EXPECT_EQ(be16(b, 18) & 0x0004u, 0u);  // F_LNNO only without line numbers
  const uint32_t symptr = be32(b, 8);
  EXPECT_EQ(symptr, lnnoptr + 30);
  // Each function's block: its start, naming the symbol's index, then its
  // lines at their addresses.
  const uint32_t expected[][2] = {{0, 0}, {0x402, 2}, {0x404, 3}, {1, 0}, {0x402, 2}};
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(be32(b, lnnoptr + 6 * i), expected[i][0]);
    EXPECT_EQ(be16(b, lnnoptr + 6 * i + 4), expected[i][1]);
  }
}

// ---- faults ----------------------------------------------------------

TEST_F(coff_writer, too_many_relocations_fail_and_remove_the_file) {
  kob_section *text = section(".text_and_more", SEC_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_CODE, 4);
  ASSERT_TRUE(contents(text, "abcd"));
  kob_reloc r{nullptr, 0, 0, kob_howto_for_code(out, KOB_RELOC_32)};
  std::vector<kob_reloc *> relocs(65536, &r);
  kob_set_output_relocs(out, text, relocs.data(), 65536);
  ASSERT_TRUE(exists(path));
  EXPECT_EQ(close_fails(), KOB_ERR_FILE_TRUNCATED);
  EXPECT_EQ(messages, (std::vector<std::string>{path + ": .text_an: reloc overflow: 0x10000 > 0xffff"}));
  EXPECT_FALSE(exists(path));
  // The handle stays the caller's; closing it again writes nothing.
  EXPECT_FALSE(kob_close(out));
  EXPECT_FALSE(exists(path));
}

TEST_F(coff_writer, too_many_line_numbers_are_cut_with_a_warning) {
  kob_section *text = section(".text", SEC_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_CODE, 4);
  ASSERT_TRUE(contents(text, "abcd"));
  make_lines(line_tables, symbol("f", text, 0, SYM_GLOBAL | SYM_FUNCTION), 65535);
  std::vector<uint8_t> b = close();
  EXPECT_EQ(messages, (std::vector<std::string>{path + ": warning: .text: line number overflow: 0x10000 > 0xffff"}));
  EXPECT_EQ(be16(b, 20 + 34), 0xffffu);
  // Every record is written; the symbol table follows all of them.
  EXPECT_EQ(be32(b, 8), be32(b, 20 + 28) + 6 * 65536);
}

TEST_F(coff_writer, contents_never_written_fail_the_write) {
  kob_section *text = section(".text", SEC_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_CODE, 8);
  kob_section *data = section(".data", SEC_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_DATA, 8);
  // Written in pieces, out of order and overlapping: complete.
  ASSERT_TRUE(contents(text, "5678", 4));
  ASSERT_TRUE(contents(text, "123", 0));
  ASSERT_TRUE(contents(text, "3456", 2));
  ASSERT_TRUE(contents(data, "abcd", 0));
  ASSERT_TRUE(contents(data, "gh", 6));
  EXPECT_EQ(close_fails(), KOB_ERR_NO_CONTENTS);
  EXPECT_EQ(messages, (std::vector<std::string>{path + ": .data: section contents not written"}));
  EXPECT_FALSE(exists(path));
}

TEST_F(coff_writer, a_relocation_against_a_symbol_not_written_fails) {
  // A debugging symbol that takes no entry, and one that is not among the
  // symbols at all but whose user_data looks like an index.
  for (int which = 0; which < 2; which++) {
    SCOPED_TRACE(which);
    open_output();
    kob_section *text = section(".text", SEC_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_CODE, 4);
    ASSERT_TRUE(contents(text, "abcd"));
    symbol("written", text, 0, SYM_LOCAL);
    kob_symbol *debugging = symbol("debugging", text, 0, SYM_DEBUGGING);
    kob_symbol *stray = out->target->new_symbol(out);
    stray->name = "stray";
    stray->section = text;
    stray->user_data.i = 0;
    kob_symbol *target = which == 0 ? debugging : stray;
    kob_reloc r{&target, 0, 0, kob_howto_for_code(out, KOB_RELOC_32)};
    kob_reloc *relocs[] = {&r, nullptr};
    kob_set_output_relocs(out, text, relocs, 1);
    EXPECT_EQ(close_fails(), KOB_ERR_BAD_VALUE);
    EXPECT_EQ(messages, (std::vector<std::string>{path + ": .text: reloc against `" + target->name +
                                                  "', which is not in the symbol table"}));
    EXPECT_FALSE(exists(path));
  }
}

TEST_F(coff_writer, values_beyond_the_format_fail_the_layout) {
  struct {
    const char *what;
    unsigned align;
    kob_size size;
    kob_error error;
  } rows[] = {
      {"an alignment of 2**32", 32, 4, KOB_ERR_BAD_VALUE},
      {"a size that padding takes past 4 GiB", 2, 0xfffffffdu, KOB_ERR_FILE_TOO_BIG},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    kob_section *s = section(".data", SEC_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_DATA, row.size, row.align);
    for (int attempt = 0; attempt < 2; attempt++) {
      kob_set_error(KOB_ERR_NONE);
      EXPECT_FALSE(contents(s, "x"));
      EXPECT_EQ(kob_get_error(), row.error);
    }
    kob_set_error(KOB_ERR_NONE);
    EXPECT_FALSE(kob_close(out));
    EXPECT_EQ(kob_get_error(), row.error);
    EXPECT_FALSE(exists(path));
    open_output();
  }
}

TEST_F(coff_writer, library_records_are_counted_without_running_away) {
  // A record of length 0 would never end; the count stops there and the
  // walk is reported as not ending with the data.
  kob_section *lib = section(".lib", SEC_CONTENTS, 12);
  ASSERT_TRUE(contents(lib, std::string("\0\0\0\2abcd\0\0\0\0", 12)));
  EXPECT_EQ(lib->lma, 1u);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("assertion fail"), std::string::npos);
  // Writing outside the section is refused.
  EXPECT_FALSE(out->target->write_section_contents(out, lib, "xxxx", 10, 4));
  EXPECT_EQ(kob_get_error(), KOB_ERR_BAD_VALUE);
}

TEST_F(coff_writer, a_full_disk_is_an_error) {
  if (!exists("/dev/full")) GTEST_SKIP() << "/dev/full is not available";
  kob_close_no_write(out);
  out = kob_open_write("/dev/full", "coff-m68k");
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(kob_set_output_format(out, KOB_FORMAT_OBJECT));
  kob_section *text = section(".text", SEC_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_CODE, 4);
  contents(text, "abcd");
  EXPECT_EQ(close_fails(), KOB_ERR_SYSTEM_CALL);
  EXPECT_STREQ(kob_error_text(KOB_ERR_SYSTEM_CALL), strerror(ENOSPC));
  EXPECT_TRUE(exists("/dev/full"));
}

// Every writer leaves no partial file when the disk fills: a limit on the
// file size makes a regular file behave like a full disk.
TEST(output_removal, every_writer_removes_what_it_could_not_finish) {
  scratch_dir dir;
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*old_signal)(int) = signal(SIGXFSZ, SIG_IGN);
  for (const char *target : {"coff-m68k", "srec", "symbolsrec", "tekhex", "ihex", "binary"}) {
    SCOPED_TRACE(target);
    const std::string path = dir.path() + "/" + target + ".out";
    kob *out = kob_open_write(path.c_str(), target);
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(kob_set_output_format(out, KOB_FORMAT_OBJECT));
    kob_section *s = kob_make_section_with_flags(out, ".text",
                                                 SEC_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_CODE);
    ASSERT_TRUE(kob_set_section_size(out, s, 512));
    kob_symbol *symbol = out->target->new_symbol(out);
    symbol->name = "start";
    symbol->section = s;
    symbol->flags = SYM_GLOBAL;
    kob_symbol *symbols[] = {symbol, nullptr};
    kob_set_output_symbols(out, symbols, 1);
    // Small enough to stay in the stream's buffer until the file is closed.
    const std::string image(512, '\x4e');
    ASSERT_TRUE(kob_set_section_contents(out, s, image.data(), 0, 512));
    struct rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    kob_set_error(KOB_ERR_NONE);
    const bool closed = kob_close(out);
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(closed);
    EXPECT_EQ(kob_get_error(), KOB_ERR_SYSTEM_CALL);
    EXPECT_FALSE(exists(path));
    if (!closed) kob_close_no_write(out);
  }
  signal(SIGXFSZ, old_signal);
}

// ---- copies read back ------------------------------------------------

std::vector<uint8_t> copy_bytes(scratch_dir &dir, const std::vector<uint8_t> &original,
                                const copy_settings &how = {}) {
  const std::string in = dir.write("in.o", original), out = dir.path() + "/copy.o";
  const std::string error = copy_object_file(in, out, how);
  EXPECT_EQ(error, "");
  return error.empty() ? read_file_bytes(out) : std::vector<uint8_t>{};
}

TEST(coff_copy, a_fixture_in_the_writers_order_is_reproduced_byte_for_byte) {
  scratch_dir dir;
  kob_error_handler previous = kob_set_error_handler(capture_handler);
  const std::vector<uint8_t> original = coff_bytes(round_trip_fixture);
  EXPECT_EQ(copy_bytes(dir, original), original);
  kob_set_error_handler(previous);
}

// Each symbol of a file as a line of its fields, every tag, end and
// file-chain index given as the name of the entry it names, so that files
// whose symbols are in another order compare equal when they say the same.
std::multiset<std::string> symbols_by_name(const std::string &path) {
  std::multiset<std::string> result;
  kob *h = kob_open_read(path.c_str(), nullptr);
  EXPECT_TRUE(kob_recognise(h, KOB_FORMAT_OBJECT));
  std::vector<kob_symbol *> symbols(static_cast<size_t>(h->target->symtab_size(h)) / sizeof(kob_symbol *));
  const int32_t count = h->target->read_symtab(h, symbols.data());
  const coff_private *data = coff_data(h);
  auto name_of_entry = [&](int32_t index) -> std::string {
    if (index < 0 || static_cast<uint32_t>(index) >= data->raw_entry_count || data->natives[index].is_aux())
      return "#" + std::to_string(index);
    return coff_native_name(data, data->natives[index]);
  };
  for (int32_t i = 0; i < count; i++) {
    kob_symbol *s = symbols[i];
    coff_sym_entry entry;
    EXPECT_TRUE(kob_coff_get_syment(h, s, &entry));
    std::string line = std::string(s->name) + " class " + std::to_string(entry.n_sclass) +
                       " type " + std::to_string(entry.n_type) + " section " +
                       std::to_string(entry.n_scnum);
    if (entry.n_sclass != C_FILE)
      line += " value " + std::to_string(entry.n_value);
    else if (entry.n_value > 0)
      line += " next " + name_of_entry(static_cast<int32_t>(entry.n_value));
    // (A file symbol's auxiliary entry holds its name.)
    for (int a = 0; a < entry.n_numaux && entry.n_sclass != C_FILE; a++) {
      coff_aux_entry aux;
      if (!kob_coff_get_auxent(h, s, a, &aux)) break;
      const coff_native_entry &native = coff_symbol_native(coff_symbol_from(s))[1 + a];
      line += " | tag " + (native.fix_tag() ? name_of_entry(aux.x_sym.x_tagndx) : std::to_string(aux.x_sym.x_tagndx));
      line += " end " + (native.fix_end() ? name_of_entry(aux.x_sym.x_endndx) : std::to_string(aux.x_sym.x_endndx));
      line += " size " + std::to_string(aux.x_sym.x_size) + " lnno " + std::to_string(aux.x_sym.x_lnno);
    }
    result.insert(line);
  }
  kob_close(h);
  return result;
}

TEST(coff_copy, reordered_symbols_keep_their_references) {
  // In this fixture locals follow globals and undefined symbols, so the
  // written table is in another order; tag, end and file-chain indices
  // follow the entries they name.
  scratch_dir dir;
  kob_error_handler previous = kob_set_error_handler(capture_handler);
  const std::string in = dir.write("in.o", coff_bytes(classes_fixture));
  const std::string out = dir.path() + "/copy.o";
  ASSERT_EQ(copy_object_file(in, out), "");
  const std::multiset<std::string> before = symbols_by_name(in), after = symbols_by_name(out);
  kob_set_error_handler(previous);
  // What the format cannot hold changes as the writer's rules say: the
  // file name is cut to 14 characters, and the class-20 symbol in the
  // undefined section is written with value 0.
  std::multiset<std::string> expected;
  for (const std::string &line : before) {
    if (line.rfind("a_rather_long_source_name.c ", 0) == 0)
      expected.insert("a_rather_long_" + line.substr(strlen("a_rather_long_source_name.c")));
    else if (line.rfind("_last ", 0) == 0)
      expected.insert("_last class 20 type 0 section 0 value 0");
    else
      expected.insert(line);
  }
  EXPECT_EQ(after, expected);
  EXPECT_NE(read_file_bytes(in), read_file_bytes(out));
}

TEST(coff_copy, references_to_entries_left_out_or_beyond_the_table) {
  // A copy that leaves a symbol out: a reference to it becomes 0, one to a
  // later entry follows it, one beyond the table stays as it was; an
  // auxiliary count that the table cannot hold is written as the count of
  // entries there are.
  scratch_dir dir;
  kob_error_handler previous = kob_set_error_handler(capture_handler);
  messages.clear();
  const std::string in_path = dir.write("in.o", coff_bytes(R"(
file magic=0x150 flags=0x204
section .text vma=0 bytes=4e714e75
symbol .text class=stat section=.text value=0
aux section scnlen=4
symbol gone class=stat section=.text value=2
symbol f class=ext section=.text value=0 type=func
aux fcn fsize=4 endndx=5000
symbol s class=strtag section=debug type=8
aux sym size=4 tagndx=@f endndx=@gone
symbol last class=stat section=.text value=2 numaux=3
)"));
  kob *in = kob_open_read(in_path.c_str(), nullptr);
  ASSERT_TRUE(kob_recognise(in, KOB_FORMAT_OBJECT));
  const std::string out_path = dir.path() + "/out.o";
  kob *out = kob_open_write(out_path.c_str(), "coff-m68k");
  ASSERT_TRUE(kob_set_output_format(out, KOB_FORMAT_OBJECT));
  object_copy copy;
  ASSERT_TRUE(copy.copy(in, out)) << copy.error();
  EXPECT_EQ(messages.size(), 1u);  // the count check of the original's table
  std::vector<kob_symbol *> kept;
  for (kob_symbol *sym : copy.symbols())
    if (sym && strcmp(sym->name, "gone") != 0) kept.push_back(sym);
  kept.push_back(nullptr);
  ASSERT_TRUE(kob_set_output_symbols(out, kept.data(), static_cast<unsigned>(kept.size() - 1)));
  ASSERT_TRUE(kob_close(out)) << kob_error_text(kob_get_error());
  kob_close(in);

  messages.clear();
  kob *back = kob_open_read(out_path.c_str(), nullptr);
  ASSERT_TRUE(kob_recognise(back, KOB_FORMAT_OBJECT));
  std::vector<kob_symbol *> symbols(static_cast<size_t>(back->target->symtab_size(back)) / sizeof(kob_symbol *));
  ASSERT_EQ(back->target->read_symtab(back, symbols.data()), 4);
  EXPECT_EQ(messages, std::vector<std::string>{});
  std::vector<std::string> names;
  for (int i = 0; i < 4; i++) names.push_back(symbols[i]->name);
  EXPECT_EQ(names, (std::vector<std::string>{".text", "f", "s", "last"}));
  coff_aux_entry aux;
  ASSERT_TRUE(kob_coff_get_auxent(back, symbols[1], 0, &aux));
  EXPECT_EQ(aux.x_sym.x_endndx, 5000);
  ASSERT_TRUE(kob_coff_get_auxent(back, symbols[2], 0, &aux));
  EXPECT_EQ(aux.x_sym.x_tagndx, 2);
  EXPECT_EQ(aux.x_sym.x_endndx, 0);
  coff_sym_entry last;
  ASSERT_TRUE(kob_coff_get_syment(back, symbols[3], &last));
  EXPECT_EQ(last.n_numaux, 0u);
  EXPECT_EQ(coff_data(back)->raw_entry_count, 7u);
  kob_close(back);
  kob_set_error_handler(previous);
}

TEST(coff_copy, an_in_memory_copy_reads_back) {
  // Setting a copy's file flags leaves it in memory.
  kob *in = test_object();
  kob_section *text = test_section(in, ".text", SEC_ALLOC | SEC_LOAD | SEC_CODE, 0x100, {0x4e, 0x75});
  ASSERT_NE(text, nullptr);
  in->flags = HAS_SYMS;
  kob *out = kob_new_handle();
  ASSERT_TRUE(kob_choose_target("coff-m68k", out));
  out->filename = "memory.o";
  ASSERT_TRUE(kob_to_memory_output(out));
  ASSERT_TRUE(kob_set_output_format(out, KOB_FORMAT_OBJECT));
  EXPECT_TRUE(kob_set_flags(out, HAS_SYMS));
  EXPECT_EQ(out->flags, HAS_SYMS | FILE_IN_MEMORY);
  kob_section *o = kob_make_section_with_flags(out, ".text", text->flags & ~SEC_IN_MEMORY);
  ASSERT_TRUE(kob_set_section_size(out, o, 2));
  o->vma = o->lma = 0x100;
  ASSERT_TRUE(out->target->set_architecture(out, KOB_ARCH_M68K, 0));
  ASSERT_TRUE(kob_set_section_contents(out, o, text->contents, 0, 2));
  // Writing into another handle's section is refused.
  EXPECT_FALSE(out->target->write_section_contents(out, text, "xx", 0, 2));
  ASSERT_TRUE(kob_memory_output_to_input(out));
  ASSERT_EQ(out->format, KOB_FORMAT_OBJECT);
  kob_section *back = kob_section_named(out, ".text");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->vma, 0x100u);
  EXPECT_EQ(back->size, 4u);  // padded to the alignment of 2**2
  uint8_t bytes[4] = {1, 1, 1, 1};
  ASSERT_TRUE(kob_read_section(out, back, bytes, 0, 4));
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0x4e, 0x75, 0, 0}));
  kob_close(out);
  kob_close_no_write(in);
}

TEST(coff_copy, tilemap_members_differ_only_where_the_layout_says) {
  REQUIRE_CORPUS_FILE(archive_path, "tilemap.a");
  scratch_dir dir;
  kob *archive = kob_open_read(archive_path.c_str(), nullptr);
  ASSERT_TRUE(kob_recognise(archive, KOB_FORMAT_ARCHIVE));
  int members = 0, realigned = 0;
  for (kob *m = kob_next_member(archive, nullptr), *next; m; kob_close(m), m = next) {
    SCOPED_TRACE(m->filename);
    ASSERT_TRUE(kob_recognise(m, KOB_FORMAT_OBJECT));
    struct stat st;
    ASSERT_EQ(m->target->stat_member(m, &st), 0);
    std::vector<uint8_t> original(static_cast<size_t>(st.st_size));
    ASSERT_EQ(kob_seek(m, 0, SEEK_SET), 0);
    ASSERT_EQ(kob_read(original.data(), static_cast<kob_size>(original.size()), m), original.size());

    const std::string out = dir.path() + "/copy.o";
    kob *copy = kob_open_write(out.c_str(), "coff-m68k");
    ASSERT_TRUE(kob_set_output_format(copy, KOB_FORMAT_OBJECT));
    object_copy writer;
    ASSERT_TRUE(writer.copy(m, copy)) << writer.error();
    ASSERT_TRUE(kob_close(copy)) << kob_error_text(kob_get_error());
    const std::vector<uint8_t> written = read_file_bytes(out);

    // The writer stamps no time, and starts the relocations on a 4-byte
    // boundary, where the original assembler put them right after .text.
    std::vector<uint8_t> expected = original;
    std::fill(expected.begin() + 4, expected.begin() + 8, 0);
    const uint32_t relptr = be32(original, 20 + 24), end_of_text = be32(original, 20 + 20) + be32(original, 20 + 16);
    ASSERT_EQ(relptr, end_of_text);
    if (relptr % 4) {
      const uint32_t pad = 4 - relptr % 4;
      expected.insert(expected.begin() + relptr, pad, 0);
      auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) expected[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
      };
      put32(8, be32(original, 8) + pad);
      put32(20 + 24, relptr + pad);
      realigned++;
    }
    EXPECT_EQ(written, expected);
    members++;
    next = kob_next_member(archive, m);
  }
  EXPECT_EQ(members, 80);
  EXPECT_GT(realigned, 0);
  kob_close(archive);
}

}  // namespace
