// Source-line lookup from stabs.
//
// The first query of a handle copies ".stab" and ".stabstr", relocates the
// stab copy and builds a table of the functions (and of the files without
// functions) sorted by start address.  A query is then a binary search in
// that table followed by a scan of the function's own stab entries, with a
// one-entry cache so that consecutive queries inside one function continue
// from the last line entry.
#include "kob/stabs_lines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kob/internal.h"

namespace {

constexpr kob_size STAB_ENTRY_SIZE = 12;

enum : uint8_t {
  N_UNDF = 0x00,  // unit header: its value is the size of the unit's strings
  N_FUN = 0x24,
  N_SLINE = 0x44,
  N_DSLINE = 0x46,
  N_BSLINE = 0x48,
  N_SO = 0x64,
  N_SOL = 0x84,
};

// The function table: one entry per function and per file without
// functions, plus an end entry.
struct stab_index_entry {
  kob_vma start;
  uint32_t stab;         // number of the stab entry it starts from
  uint32_t string_base;  // start of its unit's strings in ".stabstr"
  const char *directory;
  const char *file;
  const char *function;
};

// A directory-plus-file name built for an answer.  Answered names are kept
// for the handle's lifetime (callers hold on to them), so each pair of names
// is joined once.
struct stab_joined_name {
  const char *directory;
  const char *file;
  const char *text;
  stab_joined_name *next;
};

struct stab_fields {
  kob_vma strx;
  uint8_t type;
  unsigned desc;
  kob_vma value;
};

}  // namespace

struct kob_stabs_info {
  kob_section *stab_section;
  kob_section *string_section;
  const uint8_t *stabs;
  uint32_t stab_count;
  const char *strings;  // NUL-terminated one byte past the section's end
  kob_size string_size;
  stab_index_entry *index;
  uint32_t index_size;  // entries including the end entry
  // The numbers of the entries a query looks at (SOL, the line entries,
  // FUN and SO), in order: a function's other entries, however many, cost
  // a query nothing.
  uint32_t *scanned;
  uint32_t scanned_count;

  const stab_index_entry *cached_entry;  // null: the cache is not set
  kob_vma cached_address;
  uint32_t cached_stab;
  const char *cached_file;

  stab_joined_name **joined;
  uint32_t joined_buckets;
  uint32_t joined_count;
  const stab_joined_name *last_joined;
};

namespace {

const char stab_empty_name[] = "";

stab_fields stab_read(const kob *handle, const uint8_t *entry) {
  const kob_target *t = handle->target;
  stab_fields f;
  f.strx = t->get_data32(entry);
  f.type = entry[4];
  f.desc = t->get_data16(entry + 6);
  f.value = t->get_data32(entry + 8);
  return f;
}

// The string `strx` bytes into the unit whose strings start at `base`; an
// offset outside ".stabstr" reads as the empty string.
const char *stab_string(const kob_stabs_info *info, uint32_t base, kob_vma strx) {
  uint64_t at = uint64_t(base) + strx;
  return at < info->string_size ? info->strings + at : stab_empty_name;
}

bool stab_is_absolute(const char *name) {
  return name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
}

// Heap buffer released on every path out of the first query.
struct heap_block {
  uint8_t *data = nullptr;
  ~heap_block() { std::free(data); }
};

bool stab_is_plain_reloc32(const reloc_howto *howto) {
  return howto->right_shift == 0 && howto->size == 2 && howto->bit_size == 32 &&
         !howto->pc_relative && howto->bit_pos == 0 && howto->field_mask == 0xffffffffu;
}

// Applies the relocations of ".stab" to its copy.  Only plain 32-bit
// absolute fields occur in a stab section; anything else is refused.
bool stab_relocate(kob *handle, kob_section *stab_section, uint8_t *stabs, kob_size size,
                   kob_symbol **symbols) {
  int32_t bytes = kob_section_relocs_size(handle, stab_section);
  if (bytes < 0) return false;
  // Targets size the array at four bytes per slot or at a pointer per slot;
  // allow for either.
  size_t slots = size_t(bytes) / 4 + 1;
  kob_reloc **relocs = static_cast<kob_reloc **>(kob_malloc_array(slots, sizeof *relocs));
  if (!relocs) return false;
  int32_t count = kob_read_section_relocs(handle, stab_section, relocs, symbols);
  bool ok = count >= 0;
  for (int32_t i = 0; ok && i < count; i++) {
    const kob_reloc *r = relocs[i];
    const reloc_howto *howto = r->howto;
    if (!howto || howto->field_mask == 0) continue;
    if (!stab_is_plain_reloc32(howto) || size < 4 || r->address > size - 4) {
      kob_diagnostic(_("Unsupported .stab relocation"));
      kob_set_error(KOB_ERR_INVALID_OPERATION);
      ok = false;
      break;
    }
    kob_vma value = r->addend;
    if (r->symbol_ref && *r->symbol_ref) {
      const kob_symbol *sym = *r->symbol_ref;
      value += sym->value;
      if (sym->section) value += sym->section->vma;
    }
    uint8_t *field = stabs + r->address;
    kob_vma old = handle->target->get_data32(field);
    handle->target->put_data32((old & howto->source_mask) + value, field);
  }
  std::free(relocs);
  return ok;
}

bool stab_is_scanned(uint8_t type) {
  return type == N_SOL || type == N_SLINE || type == N_DSLINE || type == N_BSLINE ||
         type == N_FUN || type == N_SO;
}

// Lists the entries a query looks at; false when memory runs out.
bool stab_list_scanned(kob *handle, kob_stabs_info *info) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < info->stab_count; i++)
    count += stab_is_scanned(info->stabs[i * STAB_ENTRY_SIZE + 4]);
  info->scanned =
      static_cast<uint32_t *>(kob_alloc_array(handle, size_t(count) + 1, sizeof(uint32_t)));
  if (!info->scanned) return false;
  for (uint32_t i = 0; i < info->stab_count; i++)
    if (stab_is_scanned(info->stabs[i * STAB_ENTRY_SIZE + 4]))
      info->scanned[info->scanned_count++] = i;
  return true;
}

// Number of table entries before the end entry.
uint32_t stab_count_entries(const kob *handle, const kob_stabs_info *info) {
  uint32_t count = 0;
  bool function_seen = true;
  for (uint32_t i = 0; i < info->stab_count; i++) {
    stab_fields f = stab_read(handle, info->stabs + i * STAB_ENTRY_SIZE);
    if (f.type == N_SO) {
      if (f.strx == 0) continue;
      if (!function_seen) count++;
      function_seen = false;
      if (i + 1 < info->stab_count && info->stabs[(i + 1) * STAB_ENTRY_SIZE + 4] == N_SO) i++;
    } else if (f.type == N_FUN) {
      function_seen = true;
      count++;
    }
  }
  if (!function_seen) count++;
  return count;
}

// Fills the table (room for `capacity` entries plus the end entry) and
// answers the number of entries made.
uint32_t stab_fill_index(const kob *handle, kob_stabs_info *info, uint32_t capacity) {
  stab_index_entry *table = info->index;
  uint32_t made = 0;
  uint32_t base = 0;
  kob_vma unit_size = 0;
  const char *directory = nullptr;
  const char *file = nullptr;
  uint32_t last_so = 0;
  kob_vma last_so_value = 0;
  bool function_seen = true;

  auto add_file_entry = [&]() {
    if (made < capacity) table[made++] = {last_so_value, last_so, base, directory, file, nullptr};
  };

  uint32_t i = 0;
  for (; i < info->stab_count && made < capacity; i++) {
    stab_fields f = stab_read(handle, info->stabs + i * STAB_ENTRY_SIZE);
    switch (f.type) {
      case N_UNDF:
        if (uint64_t(base) + unit_size <= info->string_size) base += unit_size;
        unit_size = f.value;
        break;
      case N_SO: {
        if (!function_seen) add_file_entry();
        function_seen = false;
        const char *name = stab_string(info, base, f.strx);
        if (*name == '\0') {
          directory = nullptr;
          file = nullptr;
          function_seen = true;
          break;
        }
        last_so = i;
        last_so_value = f.value;
        if (i + 1 < info->stab_count && info->stabs[(i + 1) * STAB_ENTRY_SIZE + 4] == N_SO) {
          stab_fields next = stab_read(handle, info->stabs + (i + 1) * STAB_ENTRY_SIZE);
          directory = name;
          file = stab_string(info, base, next.strx);
          i++;
        } else {
          directory = nullptr;
          file = name;
        }
        break;
      }
      case N_SOL:
        file = stab_string(info, base, f.strx);
        break;
      case N_FUN: {
        function_seen = true;
        const char *name = stab_string(info, base, f.strx);
        if (*name != '\0') {
          // The type description after the colon is no part of the name.
          // The strings are our own copy, so the cut is made in place.
          if (char *colon = const_cast<char *>(std::strchr(name, ':'))) *colon = '\0';
          table[made++] = {f.value, i, base, directory, file, name};
        }
        break;
      }
      default:
        break;
    }
  }
  if (!function_seen) add_file_entry();
  table[made++] = {0xffffffffu, info->stab_count, base, nullptr, nullptr, nullptr};
  return made;
}

// Builds the state of the first query; null on a failure (nothing is kept,
// so the next query tries again).
kob_stabs_info *stab_build(kob *handle, kob_symbol **symbols) {
  kob_section *stab_section = kob_section_named(handle, ".stab");
  kob_section *string_section = kob_section_named(handle, ".stabstr");
  // A pair without bytes in the file holds no stabs, whatever sizes its
  // headers claim.
  if (!stab_section || !string_section || !(stab_section->flags & SEC_CONTENTS) ||
      !(string_section->flags & SEC_CONTENTS))
    return static_cast<kob_stabs_info *>(kob_alloc_zeroed(handle, sizeof(kob_stabs_info)));

  // Read and relocate in heap buffers first, so that a failure leaves
  // nothing behind on the handle's pool.  Reading the whole section also
  // refuses a size that the file cannot hold.
  kob_size stab_size = kob_section_read_size(stab_section);
  kob_size string_size = kob_section_read_size(string_section);
  heap_block stab_copy, string_copy;
  if (!kob_read_whole_section(handle, stab_section, &stab_copy.data) ||
      !kob_read_whole_section(handle, string_section, &string_copy.data))
    return nullptr;
  if (!stab_relocate(handle, stab_section, stab_copy.data, stab_size, symbols)) return nullptr;

  auto *info = static_cast<kob_stabs_info *>(kob_alloc_zeroed(handle, sizeof(kob_stabs_info)));
  auto *stabs = static_cast<uint8_t *>(kob_alloc(handle, size_t(stab_size) + 1));
  auto *strings = static_cast<char *>(kob_alloc(handle, size_t(string_size) + 1));
  if (!info || !stabs || !strings) return nullptr;
  if (stab_size) std::memcpy(stabs, stab_copy.data, stab_size);
  if (string_size) std::memcpy(strings, string_copy.data, string_size);
  strings[string_size] = '\0';
  info->stab_section = stab_section;
  info->string_section = string_section;
  info->stabs = stabs;
  info->stab_count = stab_size / STAB_ENTRY_SIZE;  // a partial last entry is ignored
  info->strings = strings;
  info->string_size = string_size;

  uint32_t count = stab_count_entries(handle, info);
  if (count == 0) return info;  // an empty table: every query answers not found
  if (!stab_list_scanned(handle, info)) return nullptr;
  info->index = static_cast<stab_index_entry *>(
      kob_alloc_array(handle, size_t(count) + 1, sizeof(stab_index_entry)));
  if (!info->index) return nullptr;
  info->index_size = stab_fill_index(handle, info, count);
  std::stable_sort(
      info->index, info->index + info->index_size,
      [](const stab_index_entry &a, const stab_index_entry &b) { return a.start < b.start; });
  return info;
}

size_t stab_joined_bucket(const char *directory, const char *file, uint32_t buckets) {
  uintptr_t h =
      reinterpret_cast<uintptr_t>(directory) * 0x9e3779b1u ^ reinterpret_cast<uintptr_t>(file);
  h ^= h >> 15;
  return h & (buckets - 1);
}

// The directory name immediately followed by the file name, made once per
// pair on the handle's pool; null when memory runs out.
const char *stab_joined_file_name(kob *handle, kob_stabs_info *info, const char *directory,
                                  const char *file) {
  if (info->last_joined && info->last_joined->directory == directory &&
      info->last_joined->file == file)
    return info->last_joined->text;
  if (info->joined) {
    for (stab_joined_name *j =
             info->joined[stab_joined_bucket(directory, file, info->joined_buckets)];
         j; j = j->next)
      if (j->directory == directory && j->file == file) return (info->last_joined = j)->text;
  }
  if (!info->joined || info->joined_count >= 2 * info->joined_buckets) {
    uint32_t buckets = info->joined ? 2 * info->joined_buckets : 64;
    auto **table = static_cast<stab_joined_name **>(
        kob_zalloc_array(handle, buckets, sizeof(stab_joined_name *)));
    if (!table) return nullptr;
    for (uint32_t b = 0; info->joined && b < info->joined_buckets; b++) {
      for (stab_joined_name *j = info->joined[b], *next; j; j = next) {
        next = j->next;
        size_t at = stab_joined_bucket(j->directory, j->file, buckets);
        j->next = table[at];
        table[at] = j;
      }
    }
    info->joined = table;
    info->joined_buckets = buckets;
  }
  size_t dir_length = std::strlen(directory);
  size_t file_length = std::strlen(file);
  auto *j = static_cast<stab_joined_name *>(kob_alloc(handle, sizeof(stab_joined_name)));
  auto *text = static_cast<char *>(kob_alloc(handle, dir_length + file_length + 1));
  if (!j || !text) return nullptr;
  std::memcpy(text, directory, dir_length);
  std::memcpy(text + dir_length, file, file_length + 1);
  size_t at = stab_joined_bucket(directory, file, info->joined_buckets);
  *j = {directory, file, text, info->joined[at]};
  info->joined[at] = j;
  info->joined_count++;
  info->last_joined = j;
  return text;
}

}  // namespace

bool kob_stabs_known_absent(const kob_stabs_info *info) {
  return info && (!info->stab_section || !info->string_section || info->index_size == 0);
}

bool kob_stabs_find_source_line(kob *handle, kob_symbol **symbols, kob_section *section,
                                kob_vma offset, bool *found, const char **file,
                                const char **function, unsigned *line, kob_stabs_info **state) {
  *found = false;
  *file = kob_filename(handle);
  *function = nullptr;
  *line = 0;

  kob_stabs_info *info = *state;
  if (!info) {
    info = stab_build(handle, symbols);
    if (!info) return false;
    *state = info;
  }
  if (!info->stab_section || !info->string_section || info->index_size == 0) return true;

  const kob_vma address = offset + section->vma;
  const stab_index_entry *const table = info->index;
  const stab_index_entry *entry;
  uint32_t from;
  const char *file_name;
  if (info->cached_entry && address >= info->cached_address &&
      address < info->cached_entry[1].start) {
    entry = info->cached_entry;
    from = info->cached_stab;
    file_name = info->cached_file;
  } else {
    uint32_t low = 0, high = info->index_size - 1;
    entry = nullptr;
    while (low != high) {
      uint32_t mid = low + (high - low) / 2;
      if (address >= table[mid].start && address < table[mid + 1].start) {
        entry = &table[mid];
        break;
      }
      if (table[mid].start > address)
        high = mid;
      else
        low = mid + 1;
    }
    if (!entry) return true;
    from = entry->stab + 1;
    file_name = entry->file;
  }

  // The function's entries run up to where the next table entry starts.
  uint32_t limit = entry[1].stab > entry->stab ? entry[1].stab : info->stab_count;
  limit = std::min(limit, info->stab_count);
  bool line_seen = false, function_seen = false;
  const uint32_t *const scanned = info->scanned;
  const uint32_t *const scanned_end = scanned + info->scanned_count;
  for (const uint32_t *next = std::lower_bound(scanned, scanned_end, from);
       next != scanned_end && *next < limit; ++next) {
    const uint32_t i = *next;
    stab_fields f = stab_read(handle, info->stabs + i * STAB_ENTRY_SIZE);
    if (f.type == N_SOL) {
      if (f.value <= address) {
        file_name = stab_string(info, entry->string_base, f.strx);
        *line = 0;
      }
    } else if (f.type == N_SLINE || f.type == N_DSLINE || f.type == N_BSLINE) {
      kob_vma line_address = f.value + (entry->function ? entry->start : 0);
      if (!line_seen || line_address <= address) {
        *line = f.desc;
        info->cached_entry = entry;
        info->cached_address = line_address;
        info->cached_stab = i;
        info->cached_file = file_name;
      }
      if (line_address > address) break;
      line_seen = true;
    } else if (f.type == N_FUN || f.type == N_SO) {
      if (function_seen || line_seen) break;
      function_seen = true;
    }
  }

  *found = true;
  if (!file_name || !entry->directory || stab_is_absolute(file_name)) {
    *file = file_name;
  } else {
    const char *joined = stab_joined_file_name(handle, info, entry->directory, file_name);
    if (!joined) return false;
    *file = joined;
  }
  if (entry->function) *function = entry->function;
  return true;
}
