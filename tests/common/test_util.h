// Helpers shared by the tests: running the program and capturing what it
// prints, scratch folders, the corpus, and in-memory objects.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kob/kob.h"

struct run_result {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
};

// Environment changes for one run: a value of nullptr removes the variable.
using env_changes = std::vector<std::pair<std::string, const char *>>;

// Runs the built program with argv[0] "vistrak" (so messages start with
// "vistrak: ") in `cwd` (the current folder when empty).  LC_ALL is C,
// and COLUMNS, ZEBTARGET and POSIXLY_CORRECT are unset unless `env` sets
// them.
run_result run_vistrak(const std::vector<std::string> &args, const env_changes &env = {},
                       const std::string &cwd = "");

// Runs the built vistrak-convert in the same way, with argv[0]
// "vistrak-convert".
run_result run_converter(const std::vector<std::string> &args, const env_changes &env = {},
                         const std::string &cwd = "");

// An outside program found on PATH (its full name), or empty when absent.
std::string find_program(const std::string &name);
// Runs any program (a full name) in the same way, with argv[0] its name.
run_result run_tool(const std::string &program, const std::vector<std::string> &args,
                    const std::string &cwd = "");

// The same with the program's address space limited to `megabytes`, so
// that an allocation sized by a hostile field fails the test instead of
// passing slowly.  Sanitizer builds, which reserve huge shadow mappings,
// run without the limit.
run_result run_vistrak_limited(const std::vector<std::string> &args, unsigned megabytes,
                               const std::string &cwd = "");

// The same with standard output sent to the file `output` (for instance
// /dev/full), or closed when `output` is null; `out` stays empty.
run_result run_vistrak_writing_to(const std::vector<std::string> &args, const char *output,
                                  const std::string &cwd = "");
// The same with standard output a pipe that nobody reads any more.
run_result run_vistrak_into_closed_pipe(const std::vector<std::string> &args,
                                        const std::string &cwd = "");
// The same run of a twin of the program whose libraries count their work
// (tests/common/work_count.h); `work` receives the count.
run_result run_vistrak_counted(const std::vector<std::string> &args, const std::string &cwd,
                               uint64_t *work);

// The corpus folder (VISTRAK_CORPUS or the configured one); empty when it
// is absent.  corpus_file answers the path of one file, or empty.
std::string corpus_dir();
std::string corpus_file(const char *name);
#define REQUIRE_CORPUS_FILE(var, name)                                            \
  std::string var = corpus_file(name);                                           \
  if (var.empty()) GTEST_SKIP() << "corpus file " << name << " is not available"

// A fresh folder removed with everything in it when the object dies.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir &) = delete;
  scratch_dir &operator=(const scratch_dir &) = delete;
  const std::string &path() const { return path_; }
  // Writes a file in the folder and answers its full path.
  std::string write(const std::string &name, const std::string &bytes) const;
  std::string write(const std::string &name, const std::vector<uint8_t> &bytes) const;

 private:
  std::string path_;
};

std::string read_file(const std::string &path);
std::vector<uint8_t> read_file_bytes(const std::string &path);

// A reading handle of format object (target coff-m68k unless named) with
// no file behind it; its sections hold their bytes in memory.
kob *test_object(const char *name = "test.o", const char *target = nullptr);
kob_section *test_section(kob *handle, const char *name, uint32_t flags, kob_vma vma,
                          const std::vector<uint8_t> &bytes);
