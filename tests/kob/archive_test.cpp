// Archives: recognition, member names in every form, the member cache,
// symbol maps, member status, broken archives, and writing an archive and
// reading it back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "kob/archive.h"
#include "kob/internal.h"
#include "kob/targets.h"
#include "tests/common/test_util.h"

namespace {

// A target that reads and writes the common archive form, as coff-m68k
// does, but recognises no object of its own.
const kob_target test_ar_vec = [] {
  // The pad character and the length limit work together: a name of 15 characters plus its '/'
  // fills the 16-byte name field exactly. A longer name needs the "//" table, or is cut to 15
  // characters when the output has KOB_TRADITIONAL_FORMAT set.
  kob_target t = kob_target_template("test-ar", KOB_FLAVOUR_COFF);
  t.byte_order = KOB_ENDIAN_BIG;
  t.header_byte_order = KOB_ENDIAN_BIG;
  t.name_pad_char = '/';
  t.max_name_length = 15;
  kob_use_generic_archives(t);
  return t;
}();

// Cuts text that is too long and pads the rest with blanks, so a header keeps its column positions
// whatever is passed in. The cut is silent: a value wider than its field loses its tail instead of
// failing the test.
std::string field(const std::string &text, size_t width) {
  std::string f = text.substr(0, width);
  f.resize(width, ' ');
  return f;
}

// The size is a string rather than a number, so a test can put in a field without digits or a
// value beyond 32 bits. With the default end the widths 16 + 12 + 6 + 6 + 8 + 10 and the two
// closing characters make 60 bytes, the figure that the offsets in the tests below are built from.
std::string header(const std::string &name, const std::string &size, const std::string &mode = "100644",
                   const std::string &date = "1700000000", const std::string &end = "`\n") {
  return field(name, 16) + field(date, 12) + field("1000", 6) + field("100", 6) + field(mode, 8) +
         field(size, 10) + end;
}

// A member: header with the given name field, contents, pad byte when odd.
std::string member(const std::string &name, const std::string &contents) {
  std::string m = header(name, std::to_string(contents.size())) + contents;
  // Headers start at even offsets. The size field still gives the odd length, so the pad byte is
  // no part of the contents: "first" is stored as size 5 and takes 6 bytes.
  if (contents.size() & 1) m += '\n';
  return m;
}

// Goes through a std::string of fixed length, since the four bytes may include zeros that would
// end a C string.
std::string be32(uint32_t v) {
  std::string s(4, '\0');
  kob_put_be32(v, s.data());
  return s;
}

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  kob_put_le32(v, s.data());
  return s;
}

// Eight bytes long, which puts the first member header at offset 8 and its contents at 68.
const std::string MAGIC = "!<arch>\n";

struct opened_archive {
  kob *handle = nullptr;
  bool recognised = false;
  // Taken straight after recognition, before any later call can change the library's error state.
  kob_error error = KOB_ERR_NONE;
};

// Opens the file and tries to recognise it as an archive of test_ar_vec. A file that cannot be
// opened gives a null handle and recognised false; a file that is refused still gives an open
// handle, which the caller has to pass to close_archive.
opened_archive open_archive(const std::string &path) {
  opened_archive result;
  // The copy made by strdup becomes the handle's filename and must live as long as the handle. A
  // pointer into a caller's temporary string would not, and close_archive frees this same pointer.
  result.handle = kob_open_read(strdup(path.c_str()), nullptr);
  if (!result.handle) return result;
  // The target has to be in place before kob_recognise is called, because the handle was opened
  // without naming one.
  result.handle->target = &test_ar_vec;
  result.handle->target_by_default = false;
  // Clears what earlier calls left behind, so that the error stored below belongs to this
  // recognition.
  kob_set_error(KOB_ERR_NONE);
  result.recognised = kob_recognise(result.handle, KOB_FORMAT_ARCHIVE);
  result.error = kob_get_error();
  return result;
}

// Counterpart of open_archive, and only for handles that came from it, as it frees the name.
// Members still in use have to be closed first.
void close_archive(opened_archive &a) {
  if (!a.handle) return;
  // The name is fetched before the close because the handle cannot be read afterwards, and freed
  // after it because the handle refers to it until then.
  const char *name = a.handle->filename;
  kob_close(a.handle);
  free(const_cast<char *>(name));
  // Makes a second call on the same object do nothing.
  a.handle = nullptr;
}

// Reads a member from its own offset 0, whatever position it was left at. Failures come back as
// marker strings, so they show up as a wrong entry in the compared list instead of stopping the
// walk.
std::string contents_of(kob *member) {
  std::string data(static_cast<size_t>(kob_file_size(member)), '\0');
  if (kob_seek(member, 0, SEEK_SET) != 0) return "<seek failed>";
  kob_size got = kob_read(data.data(), static_cast<kob_size>(data.size()), member);
  if (got != data.size()) return "<short read>";
  return data;
}

struct walk_result {
  std::vector<std::string> members;  // "name=contents"
  // The reason the walk stopped. KOB_ERR_NO_MORE_ARCHIVED_FILES is the normal end; another value
  // means that the next member could not be read.
  kob_error end = KOB_ERR_NONE;
};

// Walks an archive as the program does: each member stays open until the
// next one has been read.
walk_result walk(kob *archive) {
  walk_result result;
  kob *previous = nullptr;
  for (;;) {
    // Reset on each round, since reading the contents of the member before may have set an error
    // that would otherwise be reported as the end of the walk.
    kob_set_error(KOB_ERR_NONE);
    kob *m = kob_next_member(archive, previous);
    if (!m) break;
    result.members.push_back(std::string(m->filename) + "=" + contents_of(m));
    // Only now may the previous member go: kob_next_member was given it to find the one behind it.
    if (previous) kob_close(previous);
    previous = m;
  }
  // Saved before the last close, which could replace the error.
  result.end = kob_get_error();
  if (previous) kob_close(previous);
  return result;
}

using names = std::vector<std::string>;

// An archive without members is still recognised, and asking for the first member reports the
// normal end. Asking for map entries is a different matter: without a map the call is an invalid
// operation, not an empty list.
TEST(Archive, OnlyTheMagicIsAnEmptyArchive) {
  scratch_dir dir;
  opened_archive a = open_archive(dir.write("empty.a", MAGIC));
  ASSERT_TRUE(a.recognised) << kob_error_text(a.error);
  EXPECT_FALSE(a.handle->has_map);
  kob_set_error(KOB_ERR_NONE);
  EXPECT_EQ(kob_next_member(a.handle, nullptr), nullptr);
  EXPECT_EQ(kob_get_error(), KOB_ERR_NO_MORE_ARCHIVED_FILES);
  kob_armap_entry *entry;
  EXPECT_EQ(kob_next_map_entry(a.handle, -1, &entry), -1);
  EXPECT_EQ(kob_get_error(), KOB_ERR_INVALID_OPERATION);
  close_archive(a);
}

TEST(Archive, OtherFilesAreNotArchives) {
  scratch_dir dir;
  // The three inputs are a magic cut two bytes short, the magic of a thin archive, and bytes that
  // begin 0x01 0x50. The last is built with an explicit length because it contains zeros.
  for (const std::string &bytes : {std::string("!<arch"), std::string("!<thin>\nxxxxxxxx"),
                                   std::string("\x01\x50\0\0\0\0\0\0\0\0", 10)}) {
    opened_archive a = open_archive(dir.write("not.a", bytes));
    EXPECT_FALSE(a.recognised);
    EXPECT_EQ(a.error, KOB_ERR_FILE_NOT_RECOGNIZED) << bytes;
    // A refused recognition must leave no archive data attached to the handle.
    EXPECT_EQ(a.handle->private_data, nullptr);
    close_archive(a);
  }
}

TEST(Archive, NameFormsAndContents) {
  // SVR4 and BSD short names, a "//" table entry, a BSD 4.4 name stored
  // behind the header, an odd member followed by its pad byte, and the
  // '\' of a table name read as '/'.
  const std::string table = "averyverylongname.o/\nsub\\dir.o/\n";
  // The number after '/' is a byte offset into the table. The first entry, "averyverylongname.o/"
  // and its newline, takes 21 bytes, so "/0" and "/21" select the two names. "#1/20" instead says
  // that the first 20 bytes of the member are its name: the header gives size 120, and 100 bytes
  // of contents remain.
  std::string bytes = MAGIC + member("//", table) + member("foo.o/", "FOO") +
                      member("bar.o", "bar!") + member("/0", "long") + member("/21", "sub") +
                      member("#1/20", std::string("bsd-name-twenty-byte") + std::string(100, 'x')) +
                      member("odd/", "12345") + member("last.o/", "L");
  scratch_dir dir;
  opened_archive a = open_archive(dir.write("names.a", bytes));
  ASSERT_TRUE(a.recognised) << kob_error_text(a.error);
  walk_result w = walk(a.handle);
  EXPECT_EQ(w.members, (names{"foo.o=FOO", "bar.o=bar!", "averyverylongname.o=long", "sub/dir.o=sub",
                              "bsd-name-twenty-byte=" + std::string(100, 'x'), "odd=12345",
                              "last.o=L"}));
  EXPECT_EQ(w.end, KOB_ERR_NO_MORE_ARCHIVED_FILES);
  close_archive(a);
}

TEST(Archive, MembersShareTheArchiveStream) {
  std::string bytes = MAGIC + member("one.o/", "first") + member("two.o/", "0123456789");
  scratch_dir dir;
  opened_archive a = open_archive(dir.write("two.a", bytes));
  ASSERT_TRUE(a.recognised);
  kob *one = kob_next_member(a.handle, nullptr);
  ASSERT_NE(one, nullptr);
  kob *two = kob_next_member(a.handle, one);
  ASSERT_NE(two, nullptr);
  // The origin is the file offset of the contents, not of the header: 8 + 60 = 68 for the first.
  // The second comes after five bytes, one pad byte and another header, at 134.
  EXPECT_EQ(one->origin, 8u + 60u);
  EXPECT_EQ(two->origin, 8u + 60u + 5u + 1u + 60u);
  EXPECT_EQ(kob_file_size(two), 10u);

  // Interleaved reads: each member keeps its own position.
  char buffer[4] = {};
  // Both members read through one stream, so a seek on one moves the position under the other. The
  // seek on two is therefore repeated before its read further down.
  ASSERT_EQ(kob_seek(two, 6, SEEK_SET), 0);
  EXPECT_EQ(kob_tell(two), 6);
  ASSERT_EQ(kob_seek(one, 1, SEEK_SET), 0);
  ASSERT_EQ(kob_read(buffer, 3, one), 3u);
  EXPECT_EQ(std::string(buffer, 3), "irs");
  ASSERT_EQ(kob_seek(two, 6, SEEK_SET), 0);
  ASSERT_EQ(kob_read(buffer, 4, two), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");

  // The cache answers the same handle for a position until it is closed.
  EXPECT_EQ(kob_next_member(a.handle, nullptr), one);
  // Members are looked up by the offset of their header, here 8, and not by their origin of 68.
  EXPECT_EQ(kob_archive_member_at(a.handle, 8), one);
  // Closed once, although three calls have returned this handle: an answer from the cache does not
  // have to be matched by a close of its own. After the close the same position must give a handle
  // that reads from the start again.
  kob_close(one);
  kob *again = kob_next_member(a.handle, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(contents_of(again), "first");
  kob_close(again);
  kob_close(two);
  close_archive(a);
}

TEST(Archive, MemberStatus) {
  // The mode field is octal text that includes the file type, so "100644" has to come back as
  // 0100644. The second header is valid except for its date, which leaves the member readable but
  // without a status.
  std::string bytes = MAGIC + header("st.o/", "3", "100644") + "abc" + "\n" +
                      header("bad.o/", "1", "100644", "  x") + "z" + "\n";
  scratch_dir dir;
  opened_archive a = open_archive(dir.write("st.a", bytes));
  ASSERT_TRUE(a.recognised);
  kob *m = kob_next_member(a.handle, nullptr);
  ASSERT_NE(m, nullptr);
  struct stat st;
  ASSERT_EQ(m->target->stat_member(m, &st), 0);
  EXPECT_EQ(st.st_mode, 0100644u);
  EXPECT_EQ(st.st_size, 3);
  EXPECT_EQ(st.st_mtime, 1700000000);
  EXPECT_EQ(st.st_uid, 1000u);
  EXPECT_EQ(st.st_gid, 100u);
  kob *bad = kob_next_member(a.handle, m);
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->target->stat_member(bad, &st), -1);  // a date without digits
  // The archive handle is not a member of anything and has no header to take a status from.
  EXPECT_EQ(a.handle->target->stat_member(a.handle, &st), -1);
  EXPECT_EQ(kob_get_error(), KOB_ERR_INVALID_OPERATION);
  kob_close(bad);
  kob_close(m);
  close_archive(a);
}

// A "/" map for two symbols of the member at `position`, in either byte
// order.
std::string coff_map(uint32_t position, bool little) {
  // The layout is a count, one header offset per symbol, then the names in the same order, each
  // ended by a zero byte. That makes 4 + 8 + 6 + 5 = 23 bytes, and 24 with the pad byte.
  auto number = little ? le32 : be32;
  return number(2) + number(position) + number(position) + "alpha" + std::string(1, '\0') + "beta" +
         std::string(1, '\0');
}

TEST(Archive, CoffSymbolMapInEitherByteOrder) {
  for (bool little : {false, true}) {
    // The map's header is at 8 and its 24 bytes end at 92. The header of w.o follows, with
    // contents from 152 to 156, so x.o has its header at 156. Both symbols name that offset.
    const std::string map = coff_map(8 + 60 + 24 + 60 + 4, little);  // the header of x.o
    ASSERT_EQ(map.size(), 23u);
    std::string bytes = MAGIC + member("/", map) + member("w.o/", "wwww") + member("x.o/", "xx");
    scratch_dir dir;
    opened_archive a = open_archive(dir.write("map.a", bytes));
    ASSERT_TRUE(a.recognised) << kob_error_text(a.error);
    EXPECT_TRUE(a.handle->has_map);
    kob_armap_entry *entry = nullptr;
    std::vector<std::string> symbols;
    // A walk over the map starts from -1, passes each returned index back in, and ends when a
    // negative value is returned.
    for (int32_t i = kob_next_map_entry(a.handle, -1, &entry); i >= 0;
         i = kob_next_map_entry(a.handle, i, &entry))
      symbols.push_back(std::string(entry->name) + "@" + std::to_string(entry->file_offset));
    EXPECT_EQ(symbols, (names{"alpha@156", "beta@156"})) << little;
    // The index is that of a map entry, not of a member: entry 1 is "beta", which leads to x.o.
    // With two entries, index 2 is out of range and gives null.
    kob *x = kob_archive_member_at_index(a.handle, 1);
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(x->filename, "x.o");
    EXPECT_EQ(kob_archive_member_at_index(a.handle, 2), nullptr);
    // Must come before the walk. The cache would hand the walk this same handle, and the walk
    // closes every member it gets.
    kob_close(x);
    // The walk starts behind the map; the first member is already open
    // from recognition.
    walk_result w = walk(a.handle);
    EXPECT_EQ(w.members, (names{"w.o=wwww", "x.o=xx"}));
    close_archive(a);
  }
}

TEST(Archive, BsdMapAndSecondCoffMap) {
  // __.SYMDEF: byte count of the entries, the entries, string-area size,
  // strings.
  std::string symdef = be32(8) + be32(0) + be32(8 + 60 + 20) + be32(4) + std::string("sym", 4);
  ASSERT_EQ(symdef.size(), 20u);
  std::string bytes = MAGIC + member("__.SYMDEF", symdef) + member("m.o/", "m");
  scratch_dir dir;
  opened_archive a = open_archive(dir.write("bsd.a", bytes));
  ASSERT_TRUE(a.recognised) << kob_error_text(a.error);
  kob_armap_entry *entry = nullptr;
  ASSERT_EQ(kob_next_map_entry(a.handle, -1, &entry), 0);
  EXPECT_STREQ(entry->name, "sym");
  EXPECT_EQ(entry->file_offset, 8 + 60 + 20);
  EXPECT_EQ(walk(a.handle).members, (names{"m.o=m"}));
  close_archive(a);

  // Two "/" maps, as PE archives have: the second is not a member.
  std::string pe = MAGIC + member("/", be32(0)) + member("/", "second-map") + member("p.o/", "p");
  opened_archive b = open_archive(dir.write("pe.a", pe));
  ASSERT_TRUE(b.recognised);
  EXPECT_EQ(walk(b.handle).members, (names{"p.o=p"}));
  close_archive(b);
}

// The map is checked at recognition but its entries are built when first
// asked for, which may come after a walk has moved the shared stream.
TEST(Archive, TheMapIsBuiltOnFirstUseAfterAWalk) {
  const std::string map = coff_map(8 + 60 + 24 + 60 + 4, false);
  std::string bytes = MAGIC + member("/", map) + member("w.o/", "wwww") + member("x.o/", "xx");
  scratch_dir dir;
  opened_archive a = open_archive(dir.write("map.a", bytes));
  ASSERT_TRUE(a.recognised) << kob_error_text(a.error);
  kob *w = kob_next_member(a.handle, nullptr);
  ASSERT_NE(w, nullptr);
  kob *x = kob_next_member(a.handle, w);
  ASSERT_NE(x, nullptr);
  char first[2];
  // Leaves the shared stream inside x.o, far from the map. Building the entries has to seek back
  // to the map by itself.
  ASSERT_EQ(kob_seek(x, 0, SEEK_SET), 0);
  ASSERT_EQ(kob_read(first, 1, x), 1u);
  kob_armap_entry *entry = nullptr;
  ASSERT_EQ(kob_next_map_entry(a.handle, -1, &entry), 0);
  EXPECT_STREQ(entry->name, "alpha");
  ASSERT_EQ(kob_next_map_entry(a.handle, 0, &entry), 1);
  EXPECT_STREQ(entry->name, "beta");
  EXPECT_EQ(kob_next_map_entry(a.handle, 1, &entry), -1);
  // The member that defines them is the open one, from the member cache,
  // and it still reads its own bytes.
  EXPECT_EQ(kob_archive_member_at_index(a.handle, 1), x);
  EXPECT_EQ(contents_of(x), "xx");
  kob_close(x);
  kob_close(w);
  close_archive(a);
}

// Maps larger than the blocks they are checked in: a fault in the last
// block refuses the archive as one in the first does.
TEST(Archive, LargeMapsAreCheckedToTheirLastEntry) {
  const uint32_t count = 30000;  // names and entries over several blocks
  std::string offsets, strings;
  for (uint32_t i = 0; i < count; i++) {
    // Each entry gives offset 8, the map's own header, and not that of a member. This does no harm
    // here because the test reads only the names and never opens a member through the map.
    offsets += be32(8);
    strings += "symbol_" + std::to_string(i) + std::string(1, '\0');
  }
  std::string bsd_entries, bsd_strings;
  for (uint32_t i = 0; i < count; i++) {
    // The size of the string area is taken before the name is appended, which makes it the offset
    // at which that name will start.
    bsd_entries += be32(static_cast<uint32_t>(bsd_strings.size())) + be32(8);
    bsd_strings += "symbol_" + std::to_string(i) + std::string(1, '\0');
  }
  auto bsd_map = [&](const std::string &entries) {
    return be32(static_cast<uint32_t>(entries.size())) + entries +
           be32(static_cast<uint32_t>(bsd_strings.size())) + bsd_strings;
  };
  std::string bsd_last_out = bsd_entries;
  // The last entry is eight bytes, name offset first. Setting that to the size of the string area
  // points one byte past its end, the smallest value that is out of range.
  bsd_last_out.replace(bsd_last_out.size() - 8, 4, be32(static_cast<uint32_t>(bsd_strings.size())));
  const std::string good = member("g.o/", "gg");
  // The COFF map has 498894 bytes: the count, 120000 bytes of offsets and 378890 of names. The
  // failing variant drops only the final zero byte. Its contents are then odd in length, so a pad
  // byte follows, but that lies outside the map and cannot end the name.
  const struct {
    const char *what;
    std::string map_member;
    bool recognised;
  } cases[] = {
      {"COFF map", member("/", be32(count) + offsets + strings), true},
      {"COFF map whose last name runs off", member("/", be32(count) + offsets + strings.substr(0, strings.size() - 1)),
       false},
      {"BSD map", member("__.SYMDEF", bsd_map(bsd_entries)), true},
      {"BSD map whose last name offset is out of range", member("__.SYMDEF", bsd_map(bsd_last_out)), false},
  };
  scratch_dir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    opened_archive a = open_archive(dir.write("large.a", MAGIC + c.map_member + good));
    EXPECT_EQ(a.recognised, c.recognised) << kob_error_text(a.error);
    if (a.recognised) {
      EXPECT_EQ(walk(a.handle).members, (names{"g.o=gg"}));
      kob_armap_entry *entry = nullptr;
      // Counting is kept apart from the index, so a walk that skipped or repeated an entry would
      // show in seen.
      int32_t last = -1, seen = 0;
      for (int32_t i = kob_next_map_entry(a.handle, -1, &entry); i >= 0;
           i = kob_next_map_entry(a.handle, i, &entry), seen++)
        last = i;
      EXPECT_EQ(seen, static_cast<int32_t>(count));
      // The call that ended the loop came after the last entry, so that entry is fetched again by
      // asking for the one behind last - 1, which is 29998 here.
      ASSERT_EQ(kob_next_map_entry(a.handle, last - 1, &entry), last);
      EXPECT_STREQ(entry->name, ("symbol_" + std::to_string(count - 1)).c_str());
    } else {
      EXPECT_EQ(a.error, KOB_ERR_FILE_NOT_RECOGNIZED) << kob_error_text(a.error);
    }
    close_archive(a);
  }
}

// Real archives written by llvm-ar.
TEST(Archive, ArchivesFromAnIndependentWriter) {
  // The two files store the long member name in different ways, in a "//" table and behind the
  // member's header, yet must give the same list.
  for (const char *name : {"gnu.a", "bsd.a"}) {
    opened_archive a = open_archive(std::string(VISTRAK_TEST_DATA) + "/archives/" + name);
    ASSERT_TRUE(a.recognised) << name;
    EXPECT_EQ(walk(a.handle).members,
              (names{"a.txt=odd", "a_very_long_member_name_for_gnu.txt=this member has a long name\n",
                     "b.dat=0123456789"}))
        << name;
    close_archive(a);
  }
}

struct broken_case {
  const char *what;
  std::string bytes;
  bool recognised;
  // What the walk must find before it stops; empty for archives that are refused.
  names listed;
  // Has two sources: the error that ends the walk if the archive is recognised, and the error of
  // recognition itself if it is not.
  kob_error end;
};

TEST(Archive, BrokenArchives) {
  const std::string good = member("good.o/", "ok");
  // Damage in a member appears only when the walk gets there, so good.o is still listed. Damage in
  // a map or name table refuses the whole file. Some values sit on an edge: "/8" is the first
  // offset past an eight-byte table, and 0x40000000 entries of four bytes make 2^32, which is zero
  // in 32-bit arithmetic. The little-endian 8 reads as 0x08000000 in big-endian order, far more
  // than the 16-byte map holds.
  const broken_case cases[] = {
      {"header without its closing characters", MAGIC + good + header("bad.o/", "2", "644", "0", "x\n") + "zz",
       true, {"good.o=ok"}, KOB_ERR_MALFORMED_ARCHIVE},
      {"size field without digits", MAGIC + good + header("bad.o/", "abc") + "zz", true, {"good.o=ok"},
       KOB_ERR_MALFORMED_ARCHIVE},
      {"size field beyond 32 bits", MAGIC + good + header("bad.o/", "9999999999") + "zz", true,
       {"good.o=ok"}, KOB_ERR_MALFORMED_ARCHIVE},
      {"member size past the end", MAGIC + good + header("big.o/", "4000") + "only a little", true,
       {"good.o=ok"}, KOB_ERR_FILE_TRUNCATED},
      {"cut inside a header", MAGIC + good + header("cut.o/", "2").substr(0, 30), true, {"good.o=ok"},
       KOB_ERR_FILE_TRUNCATED},
      {"trailing newline only", MAGIC + good + "\n", true, {"good.o=ok"}, KOB_ERR_NO_MORE_ARCHIVED_FILES},
      {"long-name offset past the table", MAGIC + member("//", "name.o/\n") + good + member("/8", "zz"),
       true, {"good.o=ok"}, KOB_ERR_MALFORMED_ARCHIVE},
      {"long-name offset out of range", MAGIC + member("//", "name.o/\n") + good + member("/99999999999", "zz"),
       true, {"good.o=ok"}, KOB_ERR_MALFORMED_ARCHIVE},
      {"stored name longer than the member", MAGIC + good + member("#1/50", "short"), true, {"good.o=ok"},
       KOB_ERR_MALFORMED_ARCHIVE},
      // Broken symbol maps and name tables are refused at recognition.
      {"map count larger than the map", MAGIC + member("/", be32(0x40000000) + "x") + good, false, {},
       KOB_ERR_FILE_NOT_RECOGNIZED},
      {"map of less than four bytes", MAGIC + member("/", "ab") + good, false, {}, KOB_ERR_FILE_NOT_RECOGNIZED},
      {"map name running off its area", MAGIC + member("/", be32(1) + be32(8) + "abc") + good, false, {},
       KOB_ERR_FILE_NOT_RECOGNIZED},
      {"map past the end of the file", MAGIC + header("/", "1000") + be32(1), false, {},
       KOB_ERR_FILE_NOT_RECOGNIZED},
      {"BSD map name offset out of range", MAGIC + member("__.SYMDEF", be32(8) + be32(99) + be32(0) + be32(0)) + good,
       false, {}, KOB_ERR_FILE_NOT_RECOGNIZED},
      {"BSD map of the other byte order", MAGIC + member("__.SYMDEF", le32(8) + be32(0) + be32(0) + be32(0)) + good,
       false, {}, KOB_ERR_FILE_NOT_RECOGNIZED},
      {"64-bit map", MAGIC + member("/SYM64/", be32(0)) + good, false, {}, KOB_ERR_FILE_NOT_RECOGNIZED},
      {"name table past the end", MAGIC + header("//", "500") + "abc", false, {}, KOB_ERR_FILE_NOT_RECOGNIZED},
  };
  scratch_dir dir;
  for (const broken_case &c : cases) {
    SCOPED_TRACE(c.what);
    opened_archive a = open_archive(dir.write("broken.a", c.bytes));
    EXPECT_EQ(a.recognised, c.recognised);
    if (a.recognised) {
      walk_result w = walk(a.handle);
      EXPECT_EQ(w.members, c.listed);
      EXPECT_EQ(w.end, c.end) << kob_error_text(w.end);
    } else {
      EXPECT_EQ(a.error, c.end) << kob_error_text(a.error);
      // A map may have been partly examined before the refusal; neither it nor other archive data
      // may remain on the handle.
      EXPECT_EQ(a.handle->private_data, nullptr);
      EXPECT_FALSE(a.handle->has_map);
    }
    close_archive(a);
  }
}

// ---- writing -------------------------------------------------------------

struct input_file {
  std::string name;  // as given to the writer, directories included
  std::string bytes;
};

// Writes an archive of the files with the test target and answers its path.
std::string write_archive(const scratch_dir &dir, const std::vector<input_file> &files, bool map,
                          uint32_t flags = 0) {
  std::vector<kob *> inputs;
  std::vector<std::string> paths;
  // The strings must not move or go away while the handles are open, as a handle refers to the
  // path it was given. The list is therefore complete before the second loop opens the first
  // input.
  paths.reserve(files.size());
  for (const input_file &f : files) {
    std::string path = dir.path() + "/" + f.name;
    std::string folder = path.substr(0, path.rfind('/'));
    // Makes one level of folder, as for "sub/x". For a plain name the folder is the scratch
    // directory itself, and the failure because it exists is ignored.
    mkdir(folder.c_str(), 0755);
    dir.write(f.name, f.bytes);
    paths.push_back(path);
  }
  for (const std::string &path : paths) {
    kob *input = kob_open_read(path.c_str(), nullptr);
    EXPECT_NE(input, nullptr);
    // The inputs form a chain in the order of files, and the writer is given only its head. That
    // order is the order of the members.
    if (!inputs.empty()) inputs.back()->next_member = input;
    inputs.push_back(input);
  }
  std::string out_path = dir.path() + "/written.a";
  kob *out = kob_open_write(out_path.c_str(), nullptr);
  EXPECT_NE(out, nullptr);
  out->target = &test_ar_vec;
  EXPECT_TRUE(kob_set_output_format(out, KOB_FORMAT_ARCHIVE));
  EXPECT_TRUE(kob_set_archive_members(out, inputs.empty() ? nullptr : inputs.front()));
  // The map and the flags can still be set after the members because nothing is written until the
  // output is closed.
  out->has_map = map;
  out->flags |= flags;
  // This close writes the archive and reads the inputs to do so, so they may be closed only
  // afterwards.
  EXPECT_TRUE(kob_close(out)) << kob_error_text(kob_get_error());
  for (kob *input : inputs) kob_close(input);
  return out_path;
}

// An S-record file with a symbol block in front. It defines three symbols, two of them on one
// line, which the writer has to collect for the map.
const std::string SYMBOL_FILE = "$$ prog\r\n  _start $1000\r\n  _main $1004 _exit $1008\r\n$$ \r\n"
                                "S107100048656C6C63\r\nS9030000FC\r\n";

TEST(ArchiveWriting, LongNamesAndSymbolMapReadBack) {
  scratch_dir dir;
  const std::vector<input_file> files = {
      {"module_with_symbols.rec", SYMBOL_FILE},
      {"short.o", "abc"},
      {"sub/an_unusually_long_member_name.txt", "long member\n"},
      {"exactly15chars.", "fifteen"},
  };
  const std::string path = write_archive(dir, files, true);
  const std::string bytes = read_file(path);

  // The long-name table comes after the map; names that fit keep their
  // header, the 15-character one ends in the pad character.
  EXPECT_EQ(bytes.substr(0, 8), MAGIC);
  EXPECT_EQ(bytes.substr(8, 16), field("/", 16));
  // Searching for the padded 16-byte field avoids a match on a "//" elsewhere. The table's text
  // starts 60 bytes on, behind its header.
  size_t table = bytes.find(field("//", 16));
  ASSERT_NE(table, std::string::npos);
  EXPECT_EQ(bytes.substr(table + 60, 60),
            "module_with_symbols.rec/\nan_unusually_long_member_name.txt/\n");
  EXPECT_NE(bytes.find(field("short.o/", 16)), std::string::npos);
  EXPECT_NE(bytes.find(field("exactly15chars./", 16)), std::string::npos);
  EXPECT_NE(bytes.find(field("/0", 16)), std::string::npos);
  // The first table entry is 23 characters, '/' and a newline, so the second starts at 25. The
  // folder "sub/" does not appear in the stored name.
  EXPECT_NE(bytes.find(field("/25", 16)), std::string::npos);

  // The first member is an object of another format: a partial match,
  // after which the archive can still be walked.
  kob *handle = kob_open_read(path.c_str(), nullptr);
  handle->target = &test_ar_vec;
  // The format is set by hand because kob_archive_recognise is called directly here instead of
  // through kob_recognise.
  handle->format = KOB_FORMAT_ARCHIVE;
  kob_set_error(KOB_ERR_NONE);
  EXPECT_EQ(kob_archive_recognise(handle), nullptr);
  EXPECT_EQ(kob_get_error(), KOB_ERR_WRONG_OBJECT_FORMAT);
  ASSERT_TRUE(handle->has_map);

  kob_armap_entry *entry = nullptr;
  std::vector<std::string> symbols;
  for (int32_t i = kob_next_map_entry(handle, -1, &entry); i >= 0; i = kob_next_map_entry(handle, i, &entry)) {
    // This handle is not closed in the loop. All three symbols lead to the same member, and the
    // walk below receives it from the cache and closes it.
    kob *m = kob_archive_member_at(handle, entry->file_offset);
    symbols.push_back(std::string(entry->name) + "@" + (m ? m->filename : "?"));
  }
  EXPECT_EQ(symbols, (names{"_start@module_with_symbols.rec", "_main@module_with_symbols.rec",
                            "_exit@module_with_symbols.rec"}));
  walk_result w = walk(handle);
  EXPECT_EQ(w.members, (names{"module_with_symbols.rec=" + SYMBOL_FILE, "short.o=abc",
                              "an_unusually_long_member_name.txt=long member\n",
                              "exactly15chars.=fifteen"}));
  EXPECT_EQ(w.end, KOB_ERR_NO_MORE_ARCHIVED_FILES);
  kob_close(handle);
}

TEST(ArchiveWriting, TraditionalFormatTruncatesAndMembersKeepTheirStatus) {
  scratch_dir dir;
  const std::string path =
      write_archive(dir, {{"a_name_longer_than_fifteen.o", "odd"}, {"b.o", "even"}}, false,
                    KOB_TRADITIONAL_FORMAT);
  const std::string bytes = read_file(path);
  EXPECT_EQ(bytes.find(field("//", 16)), std::string::npos);
  EXPECT_EQ(bytes.substr(8, 16), "a_name_longer_t/");
  // No table is written, so the file is the magic and two members: "odd" with its pad byte and
  // "even", four bytes each behind a 60-byte header, 136 in all.
  EXPECT_EQ(bytes.size(), 8 + 60 + 4 + 60 + 4u);

  struct stat source;
  ASSERT_EQ(stat((dir.path() + "/b.o").c_str(), &source), 0);
  opened_archive a = open_archive(path);
  ASSERT_TRUE(a.recognised);
  EXPECT_FALSE(a.handle->has_map);
  kob *first = kob_next_member(a.handle, nullptr);
  ASSERT_NE(first, nullptr);
  kob *second = kob_next_member(a.handle, first);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(first->filename, "a_name_longer_t");
  EXPECT_EQ(contents_of(second), "even");
  struct stat st;
  ASSERT_EQ(second->target->stat_member(second, &st), 0);
  // The whole mode is compared, file type bits included, against the file that was given to the
  // writer.
  EXPECT_EQ(st.st_mode, source.st_mode);
  EXPECT_EQ(st.st_mtime, source.st_mtime);
  EXPECT_EQ(st.st_size, 4);
  kob_close(second);
  kob_close(first);
  close_archive(a);
}

TEST(ArchiveWriting, MembersOfAnotherArchiveAreCopied) {
  // A member stored with its name behind the header is written with the
  // name in the header and its size reduced by the name.
  std::string bytes = MAGIC + member("#1/8", std::string("bsdname\0", 8) + "payload");
  scratch_dir dir;
  opened_archive in = open_archive(dir.write("in.a", bytes));
  ASSERT_TRUE(in.recognised);
  kob *m = kob_next_member(in.handle, nullptr);
  ASSERT_NE(m, nullptr);

  std::string out_path = dir.path() + "/out.a";
  kob *out = kob_open_write(out_path.c_str(), nullptr);
  out->target = &test_ar_vec;
  ASSERT_TRUE(kob_set_output_format(out, KOB_FORMAT_ARCHIVE));
  kob_set_archive_members(out, m);
  ASSERT_TRUE(kob_close(out)) << kob_error_text(kob_get_error());
  // The member and its archive stay open until the output is closed, since that is when the
  // payload is copied.
  kob_close(m);
  close_archive(in);

  opened_archive back = open_archive(out_path);
  ASSERT_TRUE(back.recognised);
  EXPECT_EQ(walk(back.handle).members, (names{"bsdname=payload"}));
  close_archive(back);
}

TEST(ArchiveWriting, AMemberOpenForWritingIsRefused) {
  scratch_dir dir;
  std::string member_path = dir.path() + "/w.o";
  kob *writing = kob_open_write(member_path.c_str(), nullptr);
  std::string out_path = dir.path() + "/out.a";
  kob *out = kob_open_write(out_path.c_str(), nullptr);
  out->target = &test_ar_vec;
  ASSERT_TRUE(kob_set_output_format(out, KOB_FORMAT_ARCHIVE));
  kob_set_archive_members(out, writing);
  kob_set_error(KOB_ERR_NONE);
  // The refusal comes from the close, not from kob_set_archive_members. The failed close leaves
  // the handle alive, so it is released below without another attempt to write.
  EXPECT_FALSE(kob_close(out));
  EXPECT_EQ(kob_get_error(), KOB_ERR_INVALID_OPERATION);
  kob_close_no_write(out);
  kob_close_no_write(writing);
}

}  // namespace
