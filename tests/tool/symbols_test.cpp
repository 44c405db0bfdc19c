// Symbol preparation and address annotation: which symbols are kept, the
// order that picks the name for an address, the lookup, and the printing
// of annotated addresses.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "disasm/disasm.h"
#include "tests/common/test_util.h"
#include "tests/common/work_count.h"
#include "tool/symbols.h"
#include "tool/vistrak.h"

namespace {

// Output sink for info.print_fn; the stream is the std::string set as info.out_stream. One call
// appends at most 255 characters, though the returned length is that of the uncut text.
int append_output(void *stream, const char *format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  *static_cast<std::string *>(stream) += text;
  return n;
}

bool accept_all(kob_symbol *, disasm_info *) { return true; }

// Tests fill table through add, then call build to publish it in the global object_symbols and
// sort it; lookups and annotate come after that. The text section covers 0x100 to 0x13f and the
// data section 0x200 to 0x20f unless a test moves them.
class sorted_symbols_test : public ::testing::Test {
 protected:
  kob *handle = nullptr;
  kob_section *text = nullptr;
  kob_section *data = nullptr;
  std::vector<kob_symbol *> table;
  std::string output;
  disasm_context context{};
  disasm_info info{};

  void SetUp() override {
    handle = test_object("sym.o");
    text = test_section(handle, ".text", SEC_CODE, 0x100, std::vector<uint8_t>(0x40));
    data = test_section(handle, ".data", SEC_DATA, 0x200, std::vector<uint8_t>(0x10));
    info.print_fn = append_output;
    info.out_stream = &output;
    info.app_data = &context;
    info.symbol_valid_fn = accept_all;
    context.handle = handle;
    context.section = text;
  }
  void TearDown() override {
    free_sorted_symbols();
    // object_symbols is global and outlives the fixture, so its pointers into table, or to a
    // test's local variable, must not reach the next test.
    object_symbols.table = nullptr;
    object_symbols.count = 0;
    object_symbols.dynamic_table = nullptr;
    object_symbols.dynamic_count = 0;
    kob_release_handle(handle);
  }

  // The value is relative to the section: 0x10 in .text is address 0x110. Only the name pointer is
  // stored, so the characters must outlive the symbol's use.
  kob_symbol *add(const char *name, kob_section *section, kob_vma value, uint32_t flags = SYM_GLOBAL) {
    kob_symbol *s = kob_generic_new_symbol(handle);
    s->name = name;
    s->section = section;
    s->value = value;
    s->flags = flags;
    table.push_back(s);
    return s;
  }
  // Must run again after any change to table, because it publishes the vector's current buffer and
  // count, and growth can move that buffer.
  void build() {
    object_symbols.table = table.data();
    object_symbols.count = static_cast<int32_t>(table.size());
    build_sorted_symbols();
  }
  std::vector<std::string> sorted_names() const {
    std::vector<std::string> names;
    for (int32_t i = 0; i < sorted_symbol_count; i++) names.push_back(sorted_symbol(i)->name);
    return names;
  }
  std::string annotate(kob_vma address) {
    output.clear();
    print_address_callback(address, &info);
    return output;
  }
};

using names = std::vector<std::string>;

TEST_F(sorted_symbols_test, only_symbols_that_can_name_an_address_are_kept) {
  add("kept", text, 0);
  add("", text, 0);
  add(nullptr, text, 0);
  add("debug", text, 0, SYM_DEBUGGING);
  add(".text", text, 0, SYM_SECTION | SYM_LOCAL);
  add("undefined", &kob_und_section, 0, 0);
  add("common", &kob_com_section, 4, 0);
  add("absolute", &kob_abs_section, 0x10, SYM_GLOBAL);
  build();
  // The absolute symbol at 0x10 sorts ahead of kept at 0x100, although it was added last.
  EXPECT_EQ(sorted_names(), (names{"absolute", "kept"}));
}

TEST_F(sorted_symbols_test, the_dynamic_table_serves_when_there_is_no_other) {
  kob_symbol *dynamic = add("dynamic", data, 4);
  // add also put the symbol in table; emptying it makes build publish a count of 0, which leaves
  // the dynamic table as the only source. The symbol itself is not freed.
  table.clear();
  object_symbols.dynamic_table = &dynamic;
  object_symbols.dynamic_count = 1;
  build();
  EXPECT_EQ(sorted_names(), (names{"dynamic"}));
}

TEST_F(sorted_symbols_test, the_order_of_symbols_at_one_address) {
  // Each pair: the first name is preferred to the second at one address.
  const struct {
    const char *better;
    uint32_t better_flags;
    const char *worse;
    uint32_t worse_flags;
  } pairs[] = {
      {"label", SYM_LOCAL, "module.o", SYM_LOCAL},
      {"label", SYM_LOCAL, "source", SYM_LOCAL | SYM_FILE},
      {"label", SYM_LOCAL, "x_zeb_compiled.", SYM_GLOBAL | SYM_FUNCTION},
      {"plain", SYM_GLOBAL, "debugged", SYM_GLOBAL | SYM_DEBUGGING},
      {"function", SYM_LOCAL | SYM_FUNCTION, "object", SYM_GLOBAL},
      {"global_fn", SYM_GLOBAL | SYM_FUNCTION, "local_fn", SYM_LOCAL | SYM_FUNCTION},
      {"global", SYM_GLOBAL, "neither", 0},
      {"start", SYM_LOCAL, ".L1", SYM_LOCAL},
      {"alpha", SYM_LOCAL, "beta", SYM_LOCAL},
  };
  for (const auto &p : pairs) {
    kob_symbol a{handle, p.better, 8, p.better_flags, text, {nullptr}};
    kob_symbol b{handle, p.worse, 8, p.worse_flags, text, {nullptr}};
    kob_symbol *pa = &a, *pb = &b;
    // Both directions are checked so that the comparison is consistent when its arguments are
    // swapped. It takes pointers to symbol pointers, as a qsort comparator over the table does.
    EXPECT_LT(compare_symbols(&pa, &pb), 0) << p.better << " before " << p.worse;
    EXPECT_GT(compare_symbols(&pb, &pa), 0) << p.better << " before " << p.worse;
  }
  // Addresses come first, then sections.
  kob_symbol low{handle, "z", 0, SYM_LOCAL, data, {nullptr}};  // 0x200
  // This one has the better flags and the earlier name, so only its address can place it after
  // low.
  kob_symbol high{handle, "a", 0x200, SYM_GLOBAL | SYM_FUNCTION, text, {nullptr}};  // 0x300
  kob_symbol *pl = &low, *ph = &high;
  EXPECT_LT(compare_symbols(&pl, &ph), 0);
}

// Symbols the order cannot tell apart (one name at one address, flags that
// the order ignores) keep the order of the table, as a stable sort keeps
// them: which one names the address depends on it.
TEST_F(sorted_symbols_test, symbols_alike_keep_the_order_of_the_table) {
  std::vector<kob_symbol *> alike;
  for (int i = 0; i < 40; i++) {
    // These neighbours fall at offsets 0, 8 and 16, on both sides of the "same" symbols at 4, so
    // the sort has to move entries past one another.
    add(i % 2 ? "b" : "a", text, static_cast<kob_vma>(8 * (i % 3)));
    alike.push_back(add("same", text, 4, i % 2 ? SYM_GLOBAL | SYM_WEAK : SYM_GLOBAL));
  }
  build();
  std::vector<kob_symbol *> order;
  for (int32_t i = 0; i < sorted_symbol_count; i++)
    if (std::string(sorted_symbol(i)->name) == "same") order.push_back(sorted_symbol(i));
  // Compares pointers, since the names are all equal.
  EXPECT_EQ(order, alike);
}

TEST_F(sorted_symbols_test, lookup_and_annotation) {
  // Three symbols share 0x100. start names it because a name like an object file and one with a
  // leading dot both rank lower.
  add("start", text, 0, SYM_GLOBAL | SYM_FUNCTION);
  add("start.o", text, 0, SYM_LOCAL);
  add(".L1", text, 0, SYM_LOCAL);
  add("loop", text, 0x10, SYM_LOCAL);
  add("table", data, 0, SYM_GLOBAL);
  build();
  // The nearest symbol at or below the address is used: 0x13f is 0x2f past loop at 0x110. Below
  // them all the offset turns negative: 0x100 - 0x10 gives start-0xf0.
  struct {
    kob_vma address;
    std::string annotated;
  } cases[] = {
      {0x100, "100 <start>"},
      {0x104, "104 <start+0x4>"},
      {0x110, "110 <loop>"},
      {0x13f, "13f <loop+0x2f>"},
      {0x208, "208 <table+0x8>"},
      {0x10, "10 <start-0xf0>"},  // below every symbol: the first one
  };
  for (const auto &c : cases) EXPECT_EQ(annotate(c.address), c.annotated) << std::hex << c.address;

  settings.prefix_addresses = true;
  EXPECT_EQ(annotate(0x104), "00000104 <start+0x4>");
  // settings is global and TearDown leaves it alone, so the test restores it.
  settings.prefix_addresses = false;

  EXPECT_TRUE(symbol_at_address_callback(0x110, &info));
  // Only an exact match counts here, although annotate would name 0x111 as loop+0x1.
  EXPECT_FALSE(symbol_at_address_callback(0x111, &info));
  int32_t index = -1;
  EXPECT_EQ(lookup_address_symbol(0x100, &info, &index), table[0]);
  EXPECT_EQ(index, 0);

  output.clear();
  // With a null symbol the section and the offset from its start are printed. The last argument,
  // when true, drops the leading zeros.
  print_address_with_symbol(handle, data, nullptr, 0x204, &info, false);
  EXPECT_EQ(output, "00000204 <.data+0x4>");
  output.clear();
  print_address_with_symbol(handle, data, nullptr, 0x200, &info, true);
  EXPECT_EQ(output, "200 <.data>");
}

TEST_F(sorted_symbols_test, without_symbols_an_address_is_plain) {
  build();
  EXPECT_EQ(annotate(0x104), "0x104");
  settings.prefix_addresses = true;
  EXPECT_EQ(annotate(0x104), "0x00000104");
  settings.prefix_addresses = false;
  EXPECT_EQ(lookup_address_symbol(0x104, &info, nullptr), nullptr);
}

TEST_F(sorted_symbols_test, relocatable_objects_prefer_the_current_section) {
  // Both sections start at 0, as in an unlinked object.
  text->vma = 0;
  data->vma = 0;
  handle->flags |= HAS_RELOC;
  add("code", text, 0, SYM_GLOBAL);
  add("code_end", text, 0x30, SYM_GLOBAL);
  add("datum", data, 0, SYM_GLOBAL);
  add("datum2", data, 8, SYM_GLOBAL);
  build();

  // Address 0xc has datum2 at 8 as its nearest symbol. With .data current that one is used; with
  // .text current it is passed over for code at 0, giving code+0xc.
  context.section = data;
  EXPECT_EQ(annotate(0x4), "4 <datum+0x4>");
  EXPECT_EQ(annotate(0xc), "c <datum2+0x4>");
  context.section = text;
  EXPECT_EQ(annotate(0xc), "c <code+0xc>");
  // Past the end of .data the plain nearest symbol is kept.
  context.section = data;
  EXPECT_EQ(annotate(0x34), "34 <code_end+0x4>");

  // With the section required, an address in a section without symbols
  // gets none, and the section name instead.
  kob_section *empty = test_section(handle, ".rodata", SEC_DATA, 0, std::vector<uint8_t>(4));
  context.section = empty;
  context.require_section = true;
  EXPECT_EQ(lookup_address_symbol(0x2, &info, nullptr), nullptr);
  EXPECT_EQ(annotate(0x2), "2 <.rodata+0x2>");
  context.require_section = false;
}

bool reject_code(kob_symbol *symbol, disasm_info *) { return std::string(symbol->name) != "code"; }

TEST_F(sorted_symbols_test, rejected_symbols_pass_to_the_next_at_or_below_the_address) {
  add("code", text, 0, SYM_GLOBAL | SYM_FUNCTION);
  add("also", text, 0, SYM_GLOBAL);
  add("later", text, 0x20, SYM_GLOBAL);
  build();
  // code is a function and sorts first at 0x100, so it would name 0x104 if it were accepted.
  // later, at 0x120, lies above the address and is no candidate.
  info.symbol_valid_fn = reject_code;
  EXPECT_EQ(annotate(0x104), "104 <also+0x4>");
  kob_symbol *only = table[0];
  table = {only};
  build();
  // With code alone in the table and rejected, the lookup yields null and does not fall back on
  // it.
  EXPECT_EQ(lookup_address_symbol(0x104, &info, nullptr), nullptr);
}

TEST_F(sorted_symbols_test, lookups_stay_logarithmic_when_sections_share_addresses) {
  // Many symbols in .text, one in .data, both sections at 0 in a
  // relocatable object: every lookup in .data must find its symbol without
  // walking the .text symbols, so twice the symbols and twice the lookups
  // cost about twice the work.
  text->vma = 0;
  text->size = 0x100000;
  data->vma = 0;
  data->size = 0x100000;
  handle->flags |= HAS_RELOC;
  std::vector<std::string> labels;
  // Doubling the count should about double the work, and 2.5 leaves room for the logarithm; a walk
  // over the .text symbols on each lookup would make it about four times as much.
  EXPECT_TRUE(work_grows_at_most(2.5, 2000, [&](unsigned count) {
    table.clear();
    labels.clear();
    // All labels are in place before any c_str is taken: growth of the vector moves the strings,
    // and short ones keep their characters inside the object, so earlier pointers would dangle.
    for (unsigned i = 0; i < count; i++) labels.push_back("f" + std::to_string(i));
    for (unsigned i = 0; i < count; i++) add(labels[i].c_str(), text, static_cast<kob_vma>(8 * i));
    kob_symbol *datum = add("datum", data, 0);
    build();
    context.section = data;
    // Each address lies 4 past a .text symbol, while datum stays at 0, so the number of .text
    // symbols between them grows with i.
    for (unsigned i = 0; i < count; i++)
      ASSERT_EQ(lookup_address_symbol(static_cast<kob_vma>(8 * i + 4), &info, nullptr), datum);
  }));
}

}  // namespace
