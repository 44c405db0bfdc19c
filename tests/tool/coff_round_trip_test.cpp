// Objects copied through the library's COFF writer list as the originals
// do: the corpus objects one by one and as an archive written by the
// archive writer, and a fixture with every storage class, auxiliary layout,
// relocation width and line numbers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "kob/archive.h"
#include "kob/kob.h"
#include "tests/common/coff_builder.h"
#include "tests/common/coff_write_fixtures.h"
#include "tests/common/object_copy.h"
#include "tests/common/test_util.h"

namespace {

const std::vector<std::string> full_listing = {"-x", "-r", "-d", "-l"};

class coff_round_trip : public ::testing::Test {
 protected:
  scratch_dir dir;
  std::string originals = dir.path() + "/originals", copies = dir.path() + "/copies";

  void SetUp() override {
    ASSERT_EQ(mkdir(originals.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(copies.c_str(), 0777), 0);
  }
  // The same listing of the same names, once in each folder.
  void expect_same_listing(const std::vector<std::string> &options,
                           const std::vector<std::string> &names) {
    std::vector<std::string> args = options;
    args.insert(args.end(), names.begin(), names.end());
    run_result before = run_vistrak(args, {}, originals), after = run_vistrak(args, {}, copies);
    EXPECT_EQ(after.status, before.status);
    EXPECT_EQ(after.err, before.err);
    EXPECT_EQ(after.out, before.out);
  }
};

// The members of an archive: their names, the handles and their bytes.
struct archive_members {
  kob *archive = nullptr;
  std::vector<kob *> members;
  std::vector<std::vector<uint8_t>> bytes;

  explicit archive_members(const std::string &path) {
    archive = kob_open_read(path.c_str(), nullptr);
    if (!archive || !kob_recognise(archive, KOB_FORMAT_ARCHIVE)) return;
    for (kob *m = kob_next_member(archive, nullptr); m; m = kob_next_member(archive, m)) {
      members.push_back(m);
      struct stat st;
      std::vector<uint8_t> contents;
      if (m->target->stat_member(m, &st) == 0 && kob_seek(m, 0, SEEK_SET) == 0) {
        contents.resize(static_cast<size_t>(st.st_size));
        contents.resize(kob_read(contents.data(), static_cast<kob_size>(contents.size()), m));
      }
      bytes.push_back(contents);
    }
  }
  ~archive_members() {
    for (kob *m : members) kob_close(m);
    if (archive) kob_close(archive);
  }
};

TEST_F(coff_round_trip, every_tilemap_member_lists_as_before) {
  REQUIRE_CORPUS_FILE(archive_path, "tilemap.a");
  archive_members in(archive_path);
  ASSERT_EQ(in.members.size(), 80u);
  std::vector<std::string> names;
  for (size_t i = 0; i < in.members.size(); i++) {
    const std::string name = in.members[i]->filename;
    names.push_back(name);
    dir.write("originals/" + name, in.bytes[i]);
    ASSERT_EQ(copy_object_file(originals + "/" + name, copies + "/" + name), "") << name;
  }
  expect_same_listing(full_listing, names);
}

TEST_F(coff_round_trip, gray_o_lists_as_before_with_its_foreign_relocation_types) {
  // Most of its relocations are of types of its toolchain's own, which the
  // 68k table lacks: they are read with their numbers and written back as
  // they were, so the copy lists as the original does, with the same
  // reports.
  REQUIRE_CORPUS_FILE(gray, "gray.o");
  dir.write("originals/gray.o", read_file_bytes(gray));
  ASSERT_EQ(copy_object_file(originals + "/gray.o", copies + "/gray.o"), "");
  expect_same_listing({"-t", "-d", "-l", "-s"}, {"gray.o"});
  expect_same_listing({"-f", "-h", "-r"}, {"gray.o"});
  run_result relocs = run_vistrak({"-r", "gray.o"}, {}, copies);
  EXPECT_EQ(relocs.status, 1);
  EXPECT_NE(relocs.out.find("00000002 UNKNOWN 0x8013    __gray_handle+0xffffff4c\n"),
            std::string::npos);
}

void quiet(const char *, ...) {}

TEST_F(coff_round_trip, a_fixture_of_every_kind_lists_as_before) {
  // (Its unrecognised storage classes are reported when it is read.)
  kob_error_handler previous = kob_set_error_handler(quiet);
  dir.write("originals/every.o", coff_bytes(round_trip_fixture));
  ASSERT_EQ(copy_object_file(originals + "/every.o", copies + "/every.o"), "");
  expect_same_listing(full_listing, {"every.o"});
  expect_same_listing({"-t", "-S", "-C"}, {"every.o"});
  kob_set_error_handler(previous);
}

// The symbol map of an archive: each name with the member defining it.
std::vector<std::string> map_of(const std::string &path) {
  std::vector<std::string> map;
  kob *archive = kob_open_read(path.c_str(), nullptr);
  if (!archive || !kob_recognise(archive, KOB_FORMAT_ARCHIVE)) return {"not an archive"};
  std::vector<kob *> opened;
  kob_armap_entry *entry = nullptr;
  for (int32_t i = kob_next_map_entry(archive, -1, &entry); i >= 0;
       i = kob_next_map_entry(archive, i, &entry)) {
    kob *m = kob_archive_member_at_index(archive, i);
    map.push_back(std::string(entry->name) + " in " + (m ? m->filename : "?"));
  }
  for (kob *m = kob_next_member(archive, nullptr), *next; m; m = next) {
    next = kob_next_member(archive, m);
    kob_close(m);
  }
  kob_close(archive);
  return map;
}

TEST_F(coff_round_trip, an_archive_of_copies_lists_as_before) {
  // Each member is copied into memory, the copies are written into an
  // archive with a symbol map, and the archive lists as the original does.
  // Only the members' headers differ: a member written from memory is
  // dated now, with mode 644.
  REQUIRE_CORPUS_FILE(archive_path, "tilemap.a");
  dir.write("originals/lib.a", read_file_bytes(archive_path));
  archive_members in(archive_path);
  ASSERT_EQ(in.members.size(), 80u);

  std::vector<kob *> written;
  std::vector<std::unique_ptr<object_copy>> copiers;
  for (kob *m : in.members) {
    ASSERT_TRUE(kob_recognise(m, KOB_FORMAT_OBJECT));
    kob *copy = kob_new_handle();
    ASSERT_TRUE(kob_choose_target("coff-m68k", copy));
    copy->filename = m->filename;
    ASSERT_TRUE(kob_to_memory_output(copy));
    ASSERT_TRUE(kob_set_output_format(copy, KOB_FORMAT_OBJECT));
    copiers.push_back(std::make_unique<object_copy>());
    ASSERT_TRUE(copiers.back()->copy(m, copy)) << copiers.back()->error();
    ASSERT_TRUE(kob_memory_output_to_input(copy));
    ASSERT_EQ(copy->format, KOB_FORMAT_OBJECT) << m->filename;
    if (!written.empty()) written.back()->next_member = copy;
    written.push_back(copy);
  }
  const std::string out_path = copies + "/lib.a";
  kob *out = kob_open_write(out_path.c_str(), "coff-m68k");
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(kob_set_output_format(out, KOB_FORMAT_ARCHIVE));
  ASSERT_TRUE(kob_set_archive_members(out, written.front()));
  out->has_map = true;
  ASSERT_TRUE(kob_close(out)) << kob_error_text(kob_get_error());
  for (kob *copy : written) kob_close(copy);

  EXPECT_EQ(map_of(out_path), map_of(originals + "/lib.a"));

  std::vector<std::string> args = full_listing;
  args.push_back("lib.a");
  run_result before = run_vistrak(args, {}, originals), after = run_vistrak(args, {}, copies);
  EXPECT_EQ(after.status, 0);
  EXPECT_EQ(after.err, before.err);
  const std::regex member_header("\n[-r][-w][-xsS][-r][-w][-xsS][-r][-w][-xtT] +[0-9]+/[0-9]+ +[0-9]+ .*? ([^ \n]+)\n");
  const std::string names_only = "\n$1\n";
  const std::string before_names = std::regex_replace(before.out, member_header, names_only);
  EXPECT_NE(before_names, before.out);
  EXPECT_EQ(std::regex_replace(after.out, member_header, names_only), before_names);
}

}  // namespace
