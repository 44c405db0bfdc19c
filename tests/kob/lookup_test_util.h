// Helpers of the line-lookup tests: writing big-endian debugging sections
// byte by byte, and catching the library's diagnostics.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kob/kob.h"
#include "kob/targets.h"
#include "tests/common/byte_writer.h"

namespace lookup_test {

using ::byte_writer;


// Collects the diagnostics printed through the library's handler while it
// lives (the formats used by the lookups have no %A or %B).
class diagnostics_catcher {
 public:
  diagnostics_catcher() : previous_(kob_set_error_handler(&catch_one)) { caught().clear(); }
  ~diagnostics_catcher() { kob_set_error_handler(previous_); }
  diagnostics_catcher(const diagnostics_catcher &) = delete;
  diagnostics_catcher &operator=(const diagnostics_catcher &) = delete;

  const std::vector<std::string> &messages() const { return caught(); }
  std::string all() const {
    std::string text;
    for (const std::string &m : caught()) text += m + "\n";
    return text;
  }
  void clear() { caught().clear(); }

 private:
  static std::vector<std::string> &caught() {
    static std::vector<std::string> messages;
    return messages;
  }
  static void catch_one(const char *format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    caught().push_back(buffer);
  }
  kob_error_handler previous_;
};

// A reading handle on the file at `path` whose sections the test adds with
// their file positions; their bytes are read from the file and they have no
// relocations.
inline kob *file_object(const char *path) {
  static const kob_target target = [] {
    kob_target t = coff_m68k_vec;
    t.read_section_contents = kob_generic_get_section_contents;
    t.reloc_table_size = [](kob *, kob_section *) { return int32_t(4); };
    t.read_relocs = [](kob *, kob_section *, kob_reloc **out, kob_symbol **) {
      out[0] = nullptr;
      return int32_t(0);
    };
    return t;
  }();
  kob *handle = kob_open_read(path, nullptr);
  if (!handle) return nullptr;
  handle->target = &target;
  handle->format = KOB_FORMAT_OBJECT;
  return handle;
}

inline kob_section *file_section(kob *handle, const char *name, kob_file_pos position,
                                 kob_size size) {
  kob_section *section = kob_make_section_with_flags(handle, name, SEC_CONTENTS);
  section->contents_pos = position;
  section->size = size;
  return section;
}

}  // namespace lookup_test
