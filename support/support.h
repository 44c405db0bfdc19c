// Small helpers shared by the whole program: checked allocation, string
// joining, path names, temporary files, wildcard matching and locale-free
// character classes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdarg>
#include <array>

// ---- allocation and exit -------------------------------------------------
// These never answer null: when memory runs out the process prints
// "\n%s%sout of memory allocating %lu bytes\n" and exits with status 1.
void *checked_malloc(size_t size);
void *checked_calloc(size_t count, size_t size);
void *checked_realloc(void *pointer, size_t size);
char *checked_strdup(const char *text);
void set_alloc_program_name(const char *name);
// The name set by set_alloc_program_name ("" until then), for the other
// messages of the support library.
const char *alloc_program_name_text(void);
// Runs the registered clean-up (if any), then exits.
[[noreturn]] void exit_with_cleanup(int status);
void set_exit_cleanup(void (*cleanup)(void));

// ---- strings -------------------------------------------------------------
// A new heap string holding the arguments one after another; the list ends
// with a null pointer.
char *concat_strings(const char *first, ...);
char *concat_strings_free_old(char *old, const char *first, ...);
size_t concat_strings_length(const char *first, ...);
char *concat_strings_into(char *destination, const char *first, ...);
char *concat_strings_into_shared(const char *first, ...);
// The part of a path after the last '/' or '\', after a drive prefix.
const char *path_basename(const char *path);

// ---- files ---------------------------------------------------------------
const char *temp_directory(void);
// A new empty file in the temporary directory; when none can be made the
// process says so, naming the directory and the reason, and exits with
// status 1.
char *create_temp_file(const char *suffix);
// The C library declares a function of this name with C linkage; ours
// replaces it, so it must share that linkage (and the counter rule it
// documents is ours).
extern "C" int mkstemps(char *path_template, int suffix_length);
int remove_if_ordinary(const char *name);

// ---- wildcard matching ---------------------------------------------------
enum : int {
  FNM_MATCH_PATHNAME = 1,
  FNM_MATCH_NOESCAPE = 2,
  FNM_MATCH_PERIOD = 4,
  FNM_MATCH_LEADING_DIR = 8,
  FNM_MATCH_CASEFOLD = 16,
};
// 0 when the text matches the shell-style pattern, 1 otherwise.
int fnmatch_pattern(const char *pattern, const char *text, int flags);

// ---- character classes, independent of the locale ------------------------
enum : unsigned short {
  CT_BLANK = 0x0001,  // space, tab
  CT_CNTRL = 0x0002,
  CT_DIGIT = 0x0004,
  CT_GRAPH = 0x0008,
  CT_LOWER = 0x0010,
  CT_PRINT = 0x0020,
  CT_PUNCT = 0x0040,
  CT_SPACE = 0x0080,  // space, \t \n \v \f \r
  CT_UPPER = 0x0100,
  CT_XDIGIT = 0x0200,
  CT_IDNUM = 0x0400,  // letters, digits, '_'
  CT_IDST = 0x0800,   // letters, '_'
  CT_ALPHA = 0x1000,
  CT_ALNUM = 0x2000,
};
extern const std::array<unsigned short, 256> char_class_table;
extern const std::array<unsigned char, 256> char_toupper_table;
extern const std::array<unsigned char, 256> char_tolower_table;
inline bool char_has(int c, unsigned short bits) { return (char_class_table[c & 0xff] & bits) != 0; }
inline bool ISDIGIT(int c) { return char_has(c, CT_DIGIT); }
inline bool ISXDIGIT(int c) { return char_has(c, CT_XDIGIT); }
inline bool ISALPHA(int c) { return char_has(c, CT_ALPHA); }
inline bool ISALNUM(int c) { return char_has(c, CT_ALNUM); }
inline bool ISUPPER(int c) { return char_has(c, CT_UPPER); }
inline bool ISLOWER(int c) { return char_has(c, CT_LOWER); }
inline bool ISSPACE(int c) { return char_has(c, CT_SPACE); }
inline bool ISBLANK(int c) { return char_has(c, CT_BLANK); }
inline bool ISPRINT(int c) { return char_has(c, CT_PRINT); }
inline bool ISGRAPH(int c) { return char_has(c, CT_GRAPH); }
inline bool ISPUNCT(int c) { return char_has(c, CT_PUNCT); }
inline bool ISCNTRL(int c) { return char_has(c, CT_CNTRL); }
inline bool ISIDNUM(int c) { return char_has(c, CT_IDNUM); }
inline bool ISIDST(int c) { return char_has(c, CT_IDST); }
inline int TOUPPER(int c) { return char_toupper_table[c & 0xff]; }
inline int TOLOWER(int c) { return char_tolower_table[c & 0xff]; }

// Hexadecimal conversion for the text object formats.  The table is
// constant; the call is kept for the readers' start-up sequence.
void hex_tables_init(void);
// Value of a hexadecimal digit, or -1.
inline int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
