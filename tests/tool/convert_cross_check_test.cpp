// vistrak-convert against tools no one here wrote: gray.o and every member
// of tilemap.a (the corpus) converted to S-records, Intel hex, Tektronix
// hex and raw binary, read back by srec_cat and llvm-objcopy, give exactly
// the bytes of the loadable sections at their addresses.  A cross-check
// whose tool is absent is skipped with a message; so are the corpus files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/common/test_util.h"

namespace {

struct corpus_object {
  std::string name;
  std::vector<uint8_t> image;  // the loaded bytes, each section at its address
};

// The memory image of an object as the library reads it: every section
// that is loaded, at its load address, from address 0.
std::vector<uint8_t> image_of(kob *object) {
  std::vector<uint8_t> image;
  for (kob_section *s = object->sections; s; s = s->next) {
    if ((s->flags & (SEC_ALLOC | SEC_LOAD | SEC_CONTENTS)) != (SEC_ALLOC | SEC_LOAD | SEC_CONTENTS) ||
        s->size == 0)
      continue;
    uint8_t *bytes = nullptr;
    EXPECT_TRUE(kob_read_whole_section(object, s, &bytes)) << s->name;
    if (image.size() < static_cast<size_t>(s->lma) + s->size) image.resize(static_cast<size_t>(s->lma) + s->size);
    if (bytes) std::copy(bytes, bytes + s->size, image.begin() + s->lma);
    free(bytes);
  }
  return image;
}

// gray.o and the members of tilemap.a, written into the folder.
std::vector<corpus_object> corpus_objects(const scratch_dir &folder) {
  std::vector<corpus_object> objects;
  const std::string gray = corpus_file("gray.o"), tilemap = corpus_file("tilemap.a");
  if (gray.empty() || tilemap.empty()) return objects;
  kob *g = kob_open_read(gray.c_str(), nullptr);
  EXPECT_TRUE(g && kob_recognise(g, KOB_FORMAT_OBJECT));
  objects.push_back({"gray.o", image_of(g)});
  folder.write("gray.o", read_file_bytes(gray));
  kob_close(g);

  kob *archive = kob_open_read(tilemap.c_str(), nullptr);
  EXPECT_TRUE(archive && kob_recognise(archive, KOB_FORMAT_ARCHIVE));
  for (kob *m = kob_next_member(archive, nullptr), *next; m; kob_close(m), m = next) {
    struct stat status;
    EXPECT_EQ(m->target->stat_member(m, &status), 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(status.st_size));
    EXPECT_EQ(kob_seek(m, 0, SEEK_SET), 0);
    EXPECT_EQ(kob_read(bytes.data(), static_cast<kob_size>(bytes.size()), m), bytes.size());
    EXPECT_TRUE(kob_recognise(m, KOB_FORMAT_OBJECT)) << m->filename;
    objects.push_back({m->filename, image_of(m)});
    folder.write(m->filename, bytes);
    next = kob_next_member(archive, m);
  }
  kob_close(archive);
  return objects;
}

class convert_cross_check : public ::testing::Test {
 protected:
  scratch_dir dir;
  std::vector<corpus_object> objects;
  void SetUp() override {
    if (corpus_file("gray.o").empty() || corpus_file("tilemap.a").empty())
      GTEST_SKIP() << "the corpus files gray.o and tilemap.a are not available";
    objects = corpus_objects(dir);
    ASSERT_EQ(objects.size(), 81u);
  }
  std::string path(const std::string &name) const { return dir.path() + "/" + name; }
  // Every object converted to `target` and turned back into a raw image by
  // llvm-objcopy reading `format` is the object's image.
  void expect_read_back(const std::string &llvm_objcopy, const char *target, const char *format) {
    for (const corpus_object &o : objects) {
      SCOPED_TRACE(o.name);
      const std::string text = o.name + "." + target;
      convert(o.name, target, text);
      run_result r = run_tool(llvm_objcopy, {"-I", format, "-O", "binary", text, o.name + ".out"}, dir.path());
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(read_file_bytes(path(o.name + ".out")), o.image);
    }
  }
  // Converts an object; the warnings are those of what the format drops.
  void convert(const std::string &object, const char *target, const std::string &output) {
    run_result r = run_converter({"-O", target, object, output}, {}, dir.path());
    ASSERT_EQ(r.status, 0) << object << " " << target << ": " << r.err;
  }
};

TEST_F(convert_cross_check, srec_cat_reads_every_format_back_as_the_loaded_bytes) {
  const std::string srec_cat = find_program("srec_cat");
  if (srec_cat.empty()) GTEST_SKIP() << "srec_cat (srecord) is not installed";
  struct {
    const char *target;
    const char *srec_cat_format;
  } formats[] = {{"srec", "-motorola"}, {"ihex", "-intel"}, {"tekhex", "-Tektronix_Extended"}};
  for (const corpus_object &o : objects) {
    SCOPED_TRACE(o.name);
    for (const auto &f : formats) {
      SCOPED_TRACE(f.target);
      const std::string text = o.name + "." + f.target;
      convert(o.name, f.target, text);
      if (std::string(f.target) == "tekhex") {
        // srec_cat reads only the data and end records of the format; the
        // records that name sections and symbols are left out for it.
        std::istringstream lines(read_file(path(text)));
        std::string data_only;
        for (std::string line; std::getline(lines, line);)
          if (line.size() < 4 || line[3] != '3') data_only += line + "\n";
        dir.write(text, data_only);
      }
      const std::string image = o.name + "." + f.target + ".bin";
      run_result r = run_tool(srec_cat, {text, f.srec_cat_format, "-o", image, "-binary"}, dir.path());
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(read_file_bytes(path(image)), o.image);
    }
    // And the raw image itself.
    convert(o.name, "binary", o.name + ".bin");
    EXPECT_EQ(read_file_bytes(path(o.name + ".bin")), o.image);
  }
}

TEST_F(convert_cross_check, llvm_objcopy_reads_the_intel_hex_back_as_the_loaded_bytes) {
  const std::string llvm_objcopy = find_program("llvm-objcopy");
  if (llvm_objcopy.empty()) GTEST_SKIP() << "llvm-objcopy (LLVM) is not installed";
  expect_read_back(llvm_objcopy, "ihex", "ihex");
}

TEST_F(convert_cross_check, llvm_objcopy_reads_the_s_records_back_as_the_loaded_bytes) {
  const std::string llvm_objcopy = find_program("llvm-objcopy");
  if (llvm_objcopy.empty()) GTEST_SKIP() << "llvm-objcopy (LLVM) is not installed";
  // Older llvm-objcopy (LLVM 14) writes S-records but cannot read them: it
  // is asked first to read a file that srec_cat wrote.
  const std::string probe = std::string(VISTRAK_TEST_DATA) + "/formats/prog-srec_cat.srec";
  if (run_tool(llvm_objcopy, {"-I", "srec", "-O", "binary", probe, path("probe.bin")}).status != 0)
    GTEST_SKIP() << llvm_objcopy << " cannot read S-records";
  expect_read_back(llvm_objcopy, "srec", "srec");
}

}  // namespace
