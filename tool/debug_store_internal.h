// The handle record of the debugging-information store, shared by the
// building operations and the write walk.
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tool/debug_store.h"

struct debug_class_id_entry {
  debug_class_id_entry *next;
  debug_type *type;
  const char *tag;
};

struct debug_compare_pair {
  debug_compare_pair *next;
  debug_type *t1;
  debug_type *t2;
};

struct debug_handle {
  debug_unit *units = nullptr;
  debug_unit *current_unit = nullptr;
  debug_file *current_file = nullptr;
  debug_function *current_function = nullptr;
  debug_block *current_block = nullptr;
  debug_line_chunk *current_line_chunk = nullptr;
  // The write walk.
  unsigned mark = 0;
  unsigned class_id = 0;
  unsigned base_id = 0;
  debug_line_chunk *write_line_chunk = nullptr;
  unsigned write_line_index = 0;
  debug_class_id_entry *id_list = nullptr;
  debug_compare_pair *compare_list = nullptr;

  // Bookkeeping beyond the model: the last unit (for appending), the file
  // counter that orders files across units, and indexes that spare the
  // look-ups a walk over every name.
  debug_unit *last_unit = nullptr;
  unsigned file_count = 0;
  unsigned name_count = 0;
  // Tag name -> the first tag of that name in unit, file and name order.
  std::unordered_map<std::string_view, debug_name *> tags;
  // Typedef name -> the first typedef of the current unit.
  std::unordered_map<std::string_view, debug_name *> typedefs;
  // File name -> the first file of that name in the current unit.
  std::unordered_map<std::string_view, debug_file *> unit_files;
  // Class ids of the current walk, by tag and a signature of the layout
  // that equal definitions share.
  std::unordered_map<std::string, std::vector<debug_class_id_entry *>> id_index;
  unsigned write_depth = 0;
  unsigned compare_depth = 0;

  // The arena.
  std::vector<void *> blocks;
  size_t arena_bytes = 0;
  char *arena_next = nullptr;
  size_t arena_left = 0;
  std::vector<void *> kept;
};

// The content of an indirect type's slot (null while it is empty).
inline debug_type *indirect_target(const debug_type *type) {
  debug_type **slot = type->u.kindirect->slot;
  return slot ? *slot : nullptr;
}

// Follows filled indirect slots; null when they run in a circle.
debug_type *debug_follow_indirect(debug_type *type);
