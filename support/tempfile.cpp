// Temporary files: the directory they go in, unique names created
// exclusively, and removal of a file only when it is an ordinary file.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/intl.h"
#include "support/support.h"

namespace {

bool usable_directory(const char *dir) {
  if (!dir || !*dir) return false;
  struct stat st;
  if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return access(dir, R_OK | W_OK | X_OK) == 0;
}

const char *choose_temp_directory() {
  for (const char *variable : {"TMPDIR", "TMP", "TEMP"}) {
    const char *value = getenv(variable);
    if (usable_directory(value)) return value;
  }
  // The C library's own temporary directory comes first.  It is taken from
  // the C library rather than spelled out, so that no relative name is
  // ever tried: a directory planted under the current one must not catch
  // temporary files.
  for (const char *dir : {P_tmpdir, "/var/tmp", "/usr/tmp", "/tmp"}) {
    if (usable_directory(dir)) return dir;
  }
  return ".";
}

const char NAME_LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr uint64_t NAME_BASE = sizeof NAME_LETTERS - 1;
constexpr int NAME_ATTEMPTS = 32767;
constexpr uint64_t NAME_STRIDE = 7777;

uint64_t name_counter;

}  // namespace

const char *temp_directory(void) {
  static char *cached = nullptr;
  if (!cached) cached = concat_strings(choose_temp_directory(), "/", nullptr);
  return cached;
}

char *create_temp_file(const char *suffix) {
  if (!suffix) suffix = "";
  const char *directory = temp_directory();
  char *name = concat_strings(directory, "ccXX", "XXXX", suffix, nullptr);
  const int fd = mkstemps(name, static_cast<int>(strlen(suffix)));
  if (fd == -1 || close(fd) != 0) {
    // No scratch file means the work cannot be done: say where and why,
    // and end the run as any other fatal error does.
    const int reason = errno;
    const char *program = alloc_program_name_text();
    const std::string shown(directory, strlen(directory) > 1 ? strlen(directory) - 1 : 1);
    fprintf(stderr, gettext("%s%scannot create a temporary file in %s: %s\n"), program,
            *program ? ": " : "", shown.c_str(), strerror(reason));
    if (fd != -1) unlink(name);
    free(name);
    exit_with_cleanup(1);
  }
  return name;
}

int mkstemps(char *path_template, int suffix_length) {
  const size_t length = strlen(path_template);
  if (suffix_length < 0 || length < static_cast<size_t>(suffix_length) + 6) return -1;
  char *x = path_template + length - suffix_length - 6;
  if (strncmp(x, "XXXXXX", 6) != 0) return -1;

  name_counter += static_cast<uint64_t>(getpid());
  for (int attempt = 0; attempt < NAME_ATTEMPTS; attempt++) {
    uint64_t v = name_counter;
    for (int i = 0; i < 6; i++) {
      x[i] = NAME_LETTERS[v % NAME_BASE];
      v /= NAME_BASE;
    }
    const int fd = open(path_template, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) return fd;
    name_counter += NAME_STRIDE;
    // Only a name that is taken is mended by trying another; any other
    // failure (no such directory, no room, a name too long, a file system
    // that makes no files) would fail every attempt alike.
    if (errno != EEXIST) break;
  }
  const int reason = errno;
  path_template[0] = '\0';
  errno = reason;
  return -1;
}

// The status is that of the file a link points to: a link to an ordinary
// file is removed (the link, not its target), so that the file created
// next in its place cannot write through it.
int remove_if_ordinary(const char *name) {
  struct stat st;
  if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return 1;
  return unlink(name);
}
