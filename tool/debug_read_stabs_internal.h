// The state of the stabs reader, shared by its parts: the entries and
// symbol strings, the type-string grammar and the argument types of stub
// methods.
#pragma once
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/support.h"
#include "tool/debug_read_stabs.h"

inline constexpr int STABS_CHUNK = 16;
inline constexpr int BUILTIN_TYPE_COUNT = 34;
// Type strings nest; real ones a few dozen levels at most.
inline constexpr unsigned MAX_TYPE_DEPTH = 500;

struct stabs_type_chunk {
  debug_type *types[STABS_CHUNK];
};

// The types of one file number.  Chunks live on the store's arena because
// indirect types point at their slots.
struct stabs_type_table {
  std::unordered_map<unsigned, stabs_type_chunk *> chunks;
};

struct stabs_bincl {
  stabs_bincl *next;        // include list
  stabs_bincl *next_stack;  // include stack
  const char *name;
  kob_vma hash;
  int file;
  stabs_type_table *saved;  // the file number's types, once the include ended
};

struct stabs_pending_var {
  stabs_pending_var *next;
  const char *name;
  debug_type *type;
  debug_var_kind kind;
  kob_vma value;
};

struct stabs_undefined_tag {
  stabs_undefined_tag *next;
  const char *name;
  debug_type_kind kind;
  debug_type *slot;
  debug_type *type;  // indirect type over slot
  bool defined;      // left the list
};

struct stabs_state {
  debug_handle *handle = nullptr;
  kob *object = nullptr;
  bool sections = true;
  kob_symbol **symbols = nullptr;
  long symcount = 0;
  // The SO text gathered for the next unit; it is copied to the store only
  // when the unit starts, so that a long run of SO entries costs no more
  // than its text.
  std::string so_text;
  bool so_pending = false;
  kob_vma so_value = 0;
  kob_vma file_start_offset = 0;
  kob_vma function_start_offset = 0;
  int compiler_flag = 0;
  bool other_opt = false;
  const char *main_filename = nullptr;
  stabs_bincl *bincl_stack = nullptr;
  stabs_bincl *bincl_list = nullptr;
  bool within_function = false;
  kob_vma function_end = DEBUG_ALL_ONES;
  int block_depth = 0;
  stabs_pending_var *pending = nullptr;
  std::vector<stabs_type_table *> files;
  std::deque<stabs_type_table> tables;
  debug_type *builtin_types[BUILTIN_TYPE_COUNT] = {};
  stabs_undefined_tag *tags = nullptr;
  std::unordered_map<std::string_view, stabs_undefined_tag *> tag_index;
  // The newest include of each name and hash, for EXCL entries.
  std::unordered_map<std::string, stabs_bincl *> bincl_index;

  // The string of the entry being parsed, for messages.
  const char *stab_string = "";
  unsigned depth = 0;
  // Symbol names, less the leading character, for 'G' symbols.
  bool symbols_indexed = false;
  std::unordered_map<std::string_view, kob_symbol *> symbol_index;
};

using cursor = const char **;

inline bool starts_type_number(char c) { return ISDIGIT(c) || c == '(' || c == '-'; }

inline bool same_number(stabs_typenum a, stabs_typenum b) {
  return a.file == b.file && a.index == b.index;
}

inline bool starts_with(const char *text, const char *prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

// Reads past the expected character, or reports a bad stab.
inline bool expect(stabs_state *state, cursor pp, char c) {
  if (**pp != c) {
    stabs_bad(state);
    return false;
  }
  ++*pp;
  return true;
}

// Nesting guard for the recursive type parser.
struct depth_guard {
  explicit depth_guard(stabs_state *state) : state_(state) { ++state_->depth; }
  ~depth_guard() { --state_->depth; }
  bool too_deep() const { return state_->depth > MAX_TYPE_DEPTH; }
  stabs_state *state_;
};

template <typename T> T **null_terminated(debug_handle *store, const std::vector<T *> &items) {
  T **array = debug_new_array<T *>(store, items.size() + 1);
  for (size_t i = 0; i < items.size(); ++i) array[i] = items[i];
  return array;
}

// The type-number table: a new file number (with the types of an include
// that ended, or empty), and back to one empty file number for a new unit.
void stabs_new_file_number(stabs_state *state, stabs_type_table *table);
void stabs_reset_type_numbers(stabs_state *state);
