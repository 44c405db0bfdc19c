// Source and line-number interleaving.  Source files are found by name or
// under the -I directories and kept in a most-recently-used list in which
// only the head has an open stream.  A file that becomes the head again is
// reopened where it was read up to (or a little before, for the context of
// a header): the entry remembers places in the file to resume from, so that
// code whose lines go back and forth between two files does not read them
// again from the start at every change.
//
// A file name comes from the object being listed, so it may name anything:
// only regular files are read (a directory reads as nothing, a FIFO or a
// terminal would block, a device such as /dev/zero never ends), and a name
// that cannot be found is remembered so that it is not searched for again
// at every instruction.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "support/support.h"
#include "tool/source.h"
#include "tool/vistrak.h"

namespace {

// Lines of context shown before a line of a newly opened file, or of a
// header file that is entered again.
constexpr unsigned SHOW_PRECEDING_CONTEXT_LINES = 5;
// Characters read at a time; a longer line is read and printed in pieces.
constexpr size_t LINE_PIECE = 99;
// A place to resume from is remembered at the first line start after every
// this many octets, so that a reopened file is never read again for more
// than that (and the line in progress).
constexpr long RESUME_SPACING = 4096;

// The start of a line in a source file.
struct line_place {
  unsigned line;  // lines before it
  long offset;
};

struct source_file_entry {
  source_file_entry *next = nullptr;
  char *filename = nullptr;  // as the line lookup reported it
  char *path = nullptr;      // what was opened
  unsigned line = 0;         // complete lines read so far
  long offset = 0;           // where they end
  FILE *stream = nullptr;
  std::vector<line_place> places{{0, 0}};  // in line order
};

struct name_hash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};

source_file_entry *source_files = nullptr;
std::unordered_set<std::string, name_hash, std::equal_to<>> missing_files;
char *previous_function = nullptr;
// The library's own text of the last function answered: the names a
// handle answers live, unchanged, as long as the handle, so the same
// pointer again is the same name without comparing it.
const char *previous_function_answer = nullptr;
unsigned previous_line = ~0u;

void close_stream(source_file_entry *entry) {
  if (entry && entry->stream) {
    fclose(entry->stream);
    entry->stream = nullptr;
  }
}

// Opens a regular file for reading; anything else counts as not found.
// The descriptor is opened without blocking so that a FIFO cannot stall
// the listing before it is recognised.
FILE *open_source(const char *path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE *stream = fdopen(fd, "r");
  if (!stream) close(fd);
  return stream;
}

// Reads lines until the entry has read `line` of them, printing them when
// `show` is set.  The stream is closed at the end of the file (or when it
// cannot be read any further).
void skip_to_line(source_file_entry *entry, unsigned line, bool show) {
  char piece[LINE_PIECE];
  while (entry->line < line && entry->stream) {
    size_t length = 0;
    bool newline = false;
    int c;
    while (length < LINE_PIECE && (c = getc_unlocked(entry->stream)) != EOF) {
      piece[length++] = static_cast<char>(c);
      if (c == '\n') {
        newline = true;
        break;
      }
    }
    if (length == 0) {
      close_stream(entry);
      return;
    }
    if (show) standard_output().put(piece, length);
    entry->offset += static_cast<long>(length);
    if (newline) {
      entry->line++;
      const line_place &last = entry->places.back();
      if (entry->line > last.line && entry->offset - last.offset >= RESUME_SPACING)
        entry->places.push_back({entry->line, entry->offset});
    }
  }
}

// Opens the entry's file again, positioned at the last remembered line
// start at or before `line` (its count of lines read says which).
void reopen_before(source_file_entry *entry, unsigned line) {
  entry->stream = open_source(entry->path);
  entry->line = 0;
  entry->offset = 0;
  if (!entry->stream) return;
  auto after = std::upper_bound(entry->places.begin(), entry->places.end(), line,
                                [](unsigned n, const line_place &p) { return n < p.line; });
  const line_place &place = *(after - 1);  // the first place is line 0
  if (place.line > 0 && fseek(entry->stream, place.offset, SEEK_SET) == 0) {
    entry->line = place.line;
    entry->offset = place.offset;
  }
}

source_file_entry *add_source_path(const char *filename, char *path) {
  FILE *stream = open_source(path);
  if (!stream) return nullptr;
  close_stream(source_files);
  auto *entry = new source_file_entry;
  entry->next = source_files;
  entry->filename = checked_strdup(filename);
  entry->path = path;
  entry->stream = stream;
  source_files = entry;
  return entry;
}

bool ends_with_h(const char *name) {
  size_t length = strlen(name);
  return length >= 2 && strcmp(name + length - 2, ".h") == 0;
}

unsigned context_start(unsigned line) {
  return line > SHOW_PRECEDING_CONTEXT_LINES ? line - SHOW_PRECEDING_CONTEXT_LINES : 0;
}

void show_source(const char *filename, unsigned line) {
  source_file_entry **link = &source_files;
  while (*link && strcmp((*link)->filename, filename) != 0) link = &(*link)->next;
  if (source_file_entry *entry = *link) {
    if (entry != source_files) {
      unsigned resume = ends_with_h(filename) ? context_start(line) : entry->line;
      if (!entry->stream) reopen_before(entry, resume);
      if (entry->stream) skip_to_line(entry, resume, false);
      close_stream(source_files);
    }
    if (entry->stream) {
      skip_to_line(entry, line, true);
      if (entry != source_files) {
        *link = entry->next;
        entry->next = source_files;
        source_files = entry;
      }
    }
    return;
  }
  if (missing_files.find(std::string_view(filename)) != missing_files.end()) return;

  // Not seen before: the name itself, then the -I directories.
  char *path = checked_strdup(filename);
  source_file_entry *entry = add_source_path(filename, path);
  if (!entry) {
    free(path);
    if (settings.include_dir_count) {
      const char *slash = strrchr(filename, '/');
      const char *base = slash ? slash + 1 : filename;
      for (unsigned i = 0; i < settings.include_dir_count && !entry; i++) {
        path = concat_strings(settings.include_dirs[i], "/", base, static_cast<const char *>(nullptr));
        entry = add_source_path(filename, path);
        if (!entry) free(path);
      }
    }
  }
  if (!entry) {
    missing_files.emplace(filename);
    return;
  }
  skip_to_line(entry, settings.file_start_context ? 0 : context_start(line), false);
  if (entry->stream) skip_to_line(entry, line, true);
}

}  // namespace

void reset_source_lines(void) {
  // The entries of earlier objects are no longer reachable from the list;
  // their streams are closed here so that none stays open behind it.
  for (source_file_entry *entry = source_files; entry;) {
    source_file_entry *next = entry->next;
    close_stream(entry);
    free(entry->filename);
    free(entry->path);
    delete entry;
    entry = next;
  }
  source_files = nullptr;
  missing_files.clear();
  free(previous_function);
  previous_function = nullptr;
  previous_function_answer = nullptr;
  previous_line = ~0u;
}

void show_line(kob *handle, kob_section *section, kob_vma offset) {
  const char *filename = nullptr;
  const char *function = nullptr;
  unsigned line = 0;
  if (!kob_find_source_line(handle, section, object_symbols.table, offset - settings.adjust_vma,
                            &filename, &function, &line))
    return;
  if (filename && *filename == '\0') filename = nullptr;
  if (function && *function == '\0') function = nullptr;
  const bool new_function =
      function && (!previous_function ||
                   (function != previous_function_answer && strcmp(function, previous_function) != 0));
  if (function) previous_function_answer = function;

  if (settings.line_numbers && (new_function || (line != 0 && line != previous_line))) {
    text_output &out = standard_output();
    if (new_function) {
      // A DWARF function may be named by its linkage name.
      if (settings.demangle) {
        char *shown = demangle_symbol_name(handle, function);
        out.put(shown);
        free(shown);
      } else {
        out.put(function);
      }
      out.put("():\n", 4);
    }
    if (line != 0 && line != previous_line) {
      out.put(filename ? filename : "???");
      out.put(':');
      out.put_unsigned(line);
      out.put('\n');
    }
  }
  if (settings.source && filename && line != 0) show_source(filename, line);

  if (new_function) {
    free(previous_function);
    previous_function = checked_strdup(function);
  }
  if (line != 0) previous_line = line;
}
