// The elf32-m68k reader through the library's own interfaces: symbols as
// records, the relocated contents of debugging sections that the DWARF
// lookup reads, and the source-line and inlined-caller queries behind -l.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kob/kob.h"
#include "tests/common/elf_builder.h"
#include "tests/common/test_util.h"

namespace {

struct open_object {
  kob *handle = nullptr;
  std::vector<kob_symbol *> symbols;
  explicit open_object(const std::string &path) {
    handle = kob_open_read(path.c_str(), nullptr);
    if (!handle || !kob_recognise(handle, KOB_FORMAT_OBJECT)) return;
    const int32_t bytes = handle->target->symtab_size(handle);
    symbols.resize(static_cast<size_t>(bytes) / sizeof(kob_symbol *) + 1);
    symbols.resize(static_cast<size_t>(handle->target->read_symtab(handle, symbols.data())) + 1);
  }
  ~open_object() {
    if (handle) kob_close(handle);
  }
  kob_symbol *symbol(const char *name) {
    for (kob_symbol *s : symbols)
      if (s && strcmp(s->name, name) == 0) return s;
    return nullptr;
  }
};

const std::string shapes = std::string(VISTRAK_TEST_DATA) + "/elf/shapes-g.o";

TEST(ElfReader, SymbolsCarryTheirBindingTypeAndSection) {
  open_object o(shapes);
  ASSERT_NE(o.handle, nullptr);
  ASSERT_STREQ(kob_target_name(o.handle), "elf32-m68k");
  const struct {
    const char *name;
    uint32_t flags;
    const char *section;
    kob_vma value;
    char letter;
  } cases[] = {
      {"shapes.c", SYM_LOCAL | SYM_FILE | SYM_DEBUGGING, "*ABS*", 0, 'a'},
      {".text", SYM_LOCAL | SYM_SECTION | SYM_DEBUGGING, ".text", 0, 't'},
      {"areas_computed", SYM_LOCAL | SYM_OBJECT, ".bss", 8, 'b'},
      {"twice", SYM_LOCAL | SYM_FUNCTION, ".text", 0x9c, 't'},
      {"total_area", SYM_GLOBAL | SYM_FUNCTION, ".text", 0, 'T'},
      {"__mulsi3", 0, "*UND*", 0, 'U'},
      {"banner", SYM_GLOBAL | SYM_OBJECT, ".rodata", 0, 'R'},
  };
  for (const auto &c : cases) {
    kob_symbol *s = o.symbol(c.name);
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->flags, c.flags) << c.name;
    EXPECT_STREQ(s->section->name, c.section) << c.name;
    EXPECT_EQ(s->value, c.value) << c.name;
    EXPECT_EQ(kob_symbol_class(s), c.letter) << c.name;
  }
}

TEST(ElfReader, DebuggingSectionsAreReadWithTheirRelocationsApplied) {
  open_object o(shapes);
  ASSERT_NE(o.handle, nullptr);
  kob_section *info = kob_section_named(o.handle, ".debug_info");
  ASSERT_NE(info, nullptr);
  ASSERT_TRUE(info->flags & SEC_RELOC);
  const int32_t bytes = kob_section_relocs_size(o.handle, info);
  std::vector<kob_reloc *> relocs(static_cast<size_t>(bytes) / sizeof(kob_reloc *) + 1);
  const int32_t count = kob_read_section_relocs(o.handle, info, relocs.data(), o.symbols.data());
  ASSERT_GT(count, 10);

  uint8_t *raw = nullptr;
  ASSERT_TRUE(kob_read_whole_section(o.handle, info, &raw));
  uint8_t *relocated = kob_relocated_debug_contents(o.handle, info, nullptr, o.symbols.data());
  ASSERT_NE(relocated, nullptr);
  int changed = 0;
  for (int32_t i = 0; i < count; i++) {
    const kob_reloc *r = relocs[static_cast<size_t>(i)];
    ASSERT_STREQ(r->howto->name, "R_68K_32");
    // RELA: the field's old contents do not count; it becomes the symbol's
    // value plus the addend (every section is at 0 in an object).
    const kob_symbol *s = *r->symbol_ref;
    const kob_vma want = s->value + r->addend;
    EXPECT_EQ(kob_get_be32(relocated + r->address), want) << "at " << r->address;
    if (kob_get_be32(raw + r->address) != want) changed++;
  }
  EXPECT_GT(changed, 5);
  // Applying them changed nothing the relocation listing shows.
  EXPECT_EQ(kob_read_section_relocs(o.handle, info, relocs.data(), o.symbols.data()), count);
  EXPECT_EQ(relocs[2]->address, 0x12u);
  EXPECT_EQ(relocs[2]->addend, 0x1cu);
  free(raw);
  free(relocated);
}

TEST(ElfReader, SourceLinesAndTheCallerOfInlinedCode) {
  open_object o(shapes);
  ASSERT_NE(o.handle, nullptr);
  kob_section *text = kob_section_named(o.handle, ".text");
  const char *file = nullptr, *function = nullptr;
  unsigned line = 0;
  ASSERT_TRUE(kob_find_source_line(o.handle, text, o.symbols.data(), 0x9c, &file, &function, &line));
  EXPECT_STREQ(function, "twice");
  EXPECT_STREQ(file, "./shapes.c");
  EXPECT_EQ(line, 28u);

  // 0x68 lies in area_of, inlined into total_area at line 24.
  ASSERT_TRUE(kob_find_source_line(o.handle, text, o.symbols.data(), 0x68, &file, &function, &line));
  EXPECT_STREQ(function, "area_of");
  EXPECT_EQ(line, 18u);
  ASSERT_TRUE(o.handle->target->find_inline_caller(o.handle, &file, &function, &line));
  EXPECT_STREQ(function, "total_area");
  EXPECT_STREQ(file, "./shapes.c");
  EXPECT_EQ(line, 24u);
  EXPECT_FALSE(o.handle->target->find_inline_caller(o.handle, &file, &function, &line));

  // An object without debugging information answers nothing.
  open_object bare(std::string(VISTRAK_TEST_DATA) + "/elf/shapes-O2.o");
  ASSERT_NE(bare.handle, nullptr);
  EXPECT_FALSE(kob_find_source_line(bare.handle, kob_section_named(bare.handle, ".text"),
                                    bare.symbols.data(), 0, &file, &function, &line));
  EXPECT_EQ(function, nullptr);
  EXPECT_EQ(line, 0u);
}

// Everything one lookup answers for an offset: the line, then the chain of
// callers of inlined code.
std::string answer_at(open_object &o, kob_section *text, kob_vma offset) {
  const char *file = nullptr, *function = nullptr;
  unsigned line = 0;
  std::string answer =
      kob_find_source_line(o.handle, text, o.symbols.data(), offset, &file, &function, &line) ? "+" : "-";
  for (;;) {
    answer += std::string(" ") + (file ? file : "<null>") + ":" + (function ? function : "<null>") + ":" +
              std::to_string(line);
    if (!o.handle->target->find_inline_caller(o.handle, &file, &function, &line)) return answer;
  }
}

TEST(ElfReader, AnswersDoNotDependOnTheOrderOfQuestions) {
  // A disassembly asks about each instruction in turn, and the lookup
  // keeps what it found for the next question; asked from the last offset
  // down to the first, in a fresh handle, it must give the same answers.
  const std::string path = std::string(VISTRAK_TEST_DATA) + "/elf/lz4-g.o";
  open_object forward(path), backward(path);
  ASSERT_NE(forward.handle, nullptr);
  ASSERT_NE(backward.handle, nullptr);
  kob_section *text_forward = kob_section_named(forward.handle, ".text");
  kob_section *text_backward = kob_section_named(backward.handle, ".text");
  ASSERT_NE(text_forward, nullptr);
  const kob_vma size = static_cast<kob_vma>(text_forward->size);
  ASSERT_GT(size, 0x1000u);
  std::vector<std::string> answers;
  for (kob_vma offset = 0; offset < size; offset += 2) answers.push_back(answer_at(forward, text_forward, offset));
  size_t inlined = 0, found = 0;
  for (kob_vma offset = size & ~1u; offset >= 2;) {
    offset -= 2;
    const std::string &expected = answers[offset / 2];
    ASSERT_EQ(answer_at(backward, text_backward, offset), expected) << "offset " << offset;
    found += expected[0] == '+';
    inlined += std::count(expected.begin(), expected.end(), ' ') > 1;
  }
  // The object holds code with lines and inlined calls, so both paths count.
  EXPECT_GT(found, answers.size() / 2);
  EXPECT_GT(inlined, 0u);
}

TEST(ElfReader, RecognitionPicksTheElfTargetForElfFilesOnly) {
  // Every file is tried by the COFF target first; a 68k ELF object is
  // claimed by the ELF target alone.
  scratch_dir dir;
  const std::string path =
      dir.write("a.o", elf_bytes("elf type=rel\nsection .text type=progbits flags=ax bytes=4e75\n"));
  char **candidates = nullptr;
  kob *h = kob_open_read(path.c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(kob_recognise(h, KOB_FORMAT_ARCHIVE));
  ASSERT_TRUE(kob_recognise_with_candidates(h, KOB_FORMAT_OBJECT, &candidates));
  EXPECT_EQ(candidates, nullptr);
  EXPECT_STREQ(kob_target_name(h), "elf32-m68k");
  EXPECT_EQ(kob_section_count(h), 1u);
  kob_close(h);

  // Named as the target of a COFF file, it finds no ELF file there.
  kob *coff = kob_open_read(VISTRAK_SAMPLE, "elf32-m68k");
  ASSERT_NE(coff, nullptr);
  ASSERT_TRUE(kob_recognise(coff, KOB_FORMAT_OBJECT));
  EXPECT_STREQ(kob_target_name(coff), "coff-m68k");
  kob_close(coff);
}

}  // namespace
