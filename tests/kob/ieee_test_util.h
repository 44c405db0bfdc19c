// Opening IEEE-695 files in the library's tests, and what a handle holds in
// a form tests compare: sections with their bytes, symbols, relocations.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "kob/kob.h"
#include "tests/common/test_util.h"

namespace ieee_test {

// A handle keeps its file name by reference, so the names outlive them.
inline const char *kept_name(const std::string &path) {
  static std::deque<std::string> names;
  names.push_back(path);
  return names.back().c_str();
}

// Opens and recognises a file as `format`; null (handle closed) when it is
// not recognised.
inline kob *open_as(const std::string &path, kob_format format = KOB_FORMAT_OBJECT,
                    const char *target = nullptr) {
  kob *h = kob_open_read(kept_name(path), target);
  if (!h) return nullptr;
  if (!kob_recognise(h, format)) {
    kob_close(h);
    return nullptr;
  }
  return h;
}

struct section_view {
  std::string name;
  uint32_t flags;
  kob_vma vma, lma;
  kob_size size;
  unsigned align_power;
  std::vector<uint8_t> contents;
  bool operator==(const section_view &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const section_view &s) {
  return out << s.name << " flags 0x" << std::hex << s.flags << " vma 0x" << s.vma << " lma 0x" << s.lma
             << " size 0x" << s.size << std::dec << " align " << s.align_power << " bytes " << s.contents.size();
}

inline std::vector<section_view> sections_of(kob *h) {
  std::vector<section_view> out;
  for (kob_section *s = h->sections; s; s = s->next) {
    section_view v{s->name, s->flags, s->vma, s->lma, s->size, s->align_power, {}};
    if (s->flags & SEC_CONTENTS) {
      v.contents.resize(s->size);
      EXPECT_TRUE(kob_read_section(h, s, v.contents.data(), 0, s->size)) << s->name;
    }
    out.push_back(v);
  }
  return out;
}

inline std::vector<kob_symbol *> symbols_of(kob *h) {
  int32_t size = h->target->symtab_size(h);
  EXPECT_GE(size, 0);
  std::vector<kob_symbol *> table(static_cast<size_t>(size < 0 ? 0 : size) / sizeof(kob_symbol *) + 1);
  int32_t count = h->target->read_symtab(h, table.data());
  EXPECT_GE(count, 0);
  table.resize(static_cast<size_t>(count < 0 ? 0 : count));
  return table;
}

// The relocations of a section against the given symbol table.
inline std::vector<kob_reloc *> relocs_of(kob *h, kob_section *s, std::vector<kob_symbol *> &symbols) {
  int32_t size = kob_section_relocs_size(h, s);
  EXPECT_GE(size, 0);
  std::vector<kob_reloc *> relocs(static_cast<size_t>(size < 0 ? 0 : size) / sizeof(kob_reloc *) + 1);
  symbols.push_back(nullptr);
  int32_t count = kob_read_section_relocs(h, s, relocs.data(), symbols.data());
  symbols.pop_back();
  EXPECT_GE(count, 0) << s->name;
  relocs.resize(static_cast<size_t>(count < 0 ? 0 : count));
  return relocs;
}

}  // namespace ieee_test
