// Temporary directory choice, temporary file creation with its name
// counter, and removal of ordinary files only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/support.h"
#include "tests/common/test_util.h"

namespace {

const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr uint64_t NAME_SPACE = 62ull * 62 * 62 * 62 * 62 * 62;

bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The temporary directory is chosen once per process, so each choice is
// made in a child process with its own environment.
std::string temp_directory_in_child(const std::function<void()> &set_environment) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    for (const char *v : {"TMPDIR", "TMP", "TEMP"}) unsetenv(v);
    set_environment();
    const char *dir = temp_directory();
    ssize_t ignored = write(fds[1], dir, strlen(dir));
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  std::string result;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return result;
}

TEST(TempDirectory, EnvironmentOrderAndFallbacks) {
  scratch_dir d1, d2;
  const std::string file = d1.write("plain-file", "");

  const struct {
    const char *what;
    const char *tmpdir, *tmp, *temp;  // null: unset
    std::string expected;
  } cases[] = {
      {"TMP when TMPDIR is unset", nullptr, d1.path().c_str(), nullptr, d1.path() + "/"},
      {"TMPDIR first", d2.path().c_str(), d1.path().c_str(), nullptr, d2.path() + "/"},
      {"TEMP last", nullptr, nullptr, d2.path().c_str(), d2.path() + "/"},
      {"missing directory skipped", "/nonexistent/vistrak", d1.path().c_str(), nullptr,
       d1.path() + "/"},
      {"file skipped", file.c_str(), nullptr, d2.path().c_str(), d2.path() + "/"},
      {"empty value skipped", "", d1.path().c_str(), nullptr, d1.path() + "/"},
      {"system directory", nullptr, nullptr, nullptr, "/tmp/"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(temp_directory_in_child([&] {
                if (c.tmpdir) setenv("TMPDIR", c.tmpdir, 1);
                if (c.tmp) setenv("TMP", c.tmp, 1);
                if (c.temp) setenv("TEMP", c.temp, 1);
              }),
              c.expected);
  }
}

// A directory named by a relative path is never chosen on its own: a
// directory called "\" planted in the current one must not catch files.
TEST(TempDirectory, PlantedRelativeDirectoryIgnored) {
  scratch_dir d;
  EXPECT_EQ(temp_directory_in_child([&] {
              if (chdir(d.path().c_str()) != 0) _exit(1);
              mkdir("\\", 0700);
            }),
            "/tmp/");
}

TEST(TempFile, CreatedEmptyAndPrivateInTheDirectory) {
  const std::string dir = temp_directory();
  ASSERT_EQ(dir.back(), '/');
  for (const char *suffix : {".o", "", static_cast<const char *>(nullptr)}) {
    char *name = create_temp_file(suffix);
    const std::string s = name;
    const std::string sfx = suffix ? suffix : "";
    EXPECT_EQ(s.size(), dir.size() + 8 + sfx.size()) << s;
    EXPECT_EQ(s.compare(0, dir.size() + 2, dir + "cc"), 0) << s;
    EXPECT_EQ(s.substr(s.size() - sfx.size()), sfx);
    for (size_t i = dir.size() + 2; i < dir.size() + 8; i++)
      EXPECT_NE(strchr(LETTERS, s[i]), nullptr) << s;
    struct stat st;
    ASSERT_EQ(stat(name, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    unlink(name);
    free(name);
  }
}

TEST(Mkstemps, RejectsBadTemplates) {
  scratch_dir d;
  const struct {
    const char *name;
    int suffix_length;
  } cases[] = {
      {"abcXXXXX.o", 2},   // five X before the suffix
      {"XXXXXX", 1},       // shorter than six X plus the suffix
      {"abXXXYXX.o", 2},   // not all X
      {"abXXXXXX.o", 1},   // the six characters before the suffix end in '.'
      {"abXXXXXX", -1},
  };
  for (const auto &c : cases) {
    std::string path = d.path() + "/" + c.name;
    std::string copy = path;
    EXPECT_EQ(mkstemps(copy.data(), c.suffix_length), -1) << c.name;
    EXPECT_EQ(copy, path);  // left as it was
  }
  EXPECT_TRUE(std::filesystem::is_empty(d.path()));
}

uint64_t name_value(const std::string &path, size_t x_offset) {
  uint64_t value = 0;
  for (int i = 5; i >= 0; i--) value = value * 62 + (strchr(LETTERS, path[x_offset + i]) - LETTERS);
  return value;
}

// The six characters are the counter's low base-62 digits, least
// significant first; each call adds the process id, each failed attempt
// 7777.
TEST(Mkstemps, CounterRule) {
  scratch_dir d;
  const std::string pattern = d.path() + "/tXXXXXX.s";
  const size_t x = pattern.size() - 8;
  const uint64_t pid = static_cast<uint64_t>(getpid());

  std::string first = pattern;
  int fd = mkstemps(first.data(), 2);
  ASSERT_GE(fd, 0);
  close(fd);
  const uint64_t v1 = name_value(first, x);
  EXPECT_EQ(first.substr(first.size() - 2), ".s");

  std::string second = pattern;
  fd = mkstemps(second.data(), 2);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(name_value(second, x), (v1 + pid) % NAME_SPACE);

  // Take the name the next call will try first: it must step on by 7777.
  std::string taken = pattern;
  uint64_t v = (v1 + 2 * pid) % NAME_SPACE;
  for (int i = 0; i < 6; i++, v /= 62) taken[x + i] = LETTERS[v % 62];
  close(open(taken.c_str(), O_CREAT | O_WRONLY, 0600));
  std::string third = pattern;
  fd = mkstemps(third.data(), 2);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(name_value(third, x), (v1 + 2 * pid + 7777) % NAME_SPACE);
}

TEST(Mkstemps, GivesUpAfterEveryAttemptFails) {
  std::string path = "/nonexistent/vistrak/ccXXXXXX";
  EXPECT_EQ(mkstemps(path.data(), 0), -1);
  EXPECT_EQ(path[0], '\0');
}

TEST(RemoveIfOrdinary, OnlyOrdinaryFilesGo) {
  scratch_dir d;
  const std::string file = d.write("file", ""), target = d.write("target", "");
  const std::string dir = d.path() + "/dir", link = d.path() + "/link",
                    dangling = d.path() + "/dangling";
  mkdir(dir.c_str(), 0700);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(symlink((d.path() + "/missing").c_str(), dangling.c_str()), 0);

  EXPECT_EQ(remove_if_ordinary(dir.c_str()), 1);
  EXPECT_TRUE(exists(dir));
  EXPECT_EQ(remove_if_ordinary((d.path() + "/missing").c_str()), 1);
  EXPECT_EQ(remove_if_ordinary("/dev/null"), 1);
  EXPECT_TRUE(exists("/dev/null"));
  EXPECT_EQ(remove_if_ordinary(file.c_str()), 0);
  EXPECT_FALSE(exists(file));
  // A link to an ordinary file: the link goes, the file it names stays.
  EXPECT_EQ(remove_if_ordinary(link.c_str()), 0);
  EXPECT_FALSE(exists(link));
  EXPECT_TRUE(exists(target));
  EXPECT_EQ(remove_if_ordinary(dangling.c_str()), 1);
}

}  // namespace
