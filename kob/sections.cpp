// Sections: the four standard sections, the ordered section list of a
// handle with its name table, and reading and writing contents.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kob/byte_cursor.h"
#include "kob/internal.h"

// The standard sections and their section symbols.  Each is its own output
// section.
#define STANDARD_SECTION(var, symvar, label, number, section_flags)                      \
  kob_symbol symvar = {nullptr, label, 0, SYM_SECTION, &var, {nullptr}};                 \
  kob_symbol *symvar##_slot = &symvar;                                                  \
  kob_section var = [] {                                                                \
    kob_section s{};                                                                    \
    s.name = label;                                                                     \
    s.id = number;                                                                      \
    s.flags = section_flags;                                                            \
    s.gc_mark = 1;                                                                      \
    s.output_section = &var;                                                            \
    s.symbol = &symvar;                                                                 \
    s.symbol_slot = &symvar##_slot;                                                     \
    return s;                                                                           \
  }();

// The ids 0 to 3 stay clear of ordinary sections, whose numbers start at 16. These objects are
// shared by the whole process: they begin with no owner and are not linked into a handle's list.
STANDARD_SECTION(kob_com_section, kob_com_symbol, KOB_COM_SECTION_NAME, 0, SEC_IS_COMMON)
STANDARD_SECTION(kob_und_section, kob_und_symbol, KOB_UND_SECTION_NAME, 1, 0)
STANDARD_SECTION(kob_abs_section, kob_abs_symbol, KOB_ABS_SECTION_NAME, 2, 0)
STANDARD_SECTION(kob_ind_section, kob_ind_symbol, KOB_IND_SECTION_NAME, 3, 0)

static kob_section *standard_section_named(const char *name) {
  // Names are compared by text, so a caller's own copy of a standard name matches.
  // kob_make_section_with_flags refuses such a name, while kob_find_or_make_section answers with
  // the shared object.
  static kob_section *const standard[] = {&kob_com_section, &kob_und_section, &kob_abs_section,
                                          &kob_ind_section};
  for (kob_section *s : standard)
    if (strcmp(name, s->name) == 0) return s;
  return nullptr;
}

// Process-wide serial numbers of sections other than the standard ones.
static int section_counter = 16;

// A table entry and its section record, kept together.  The first entry
// of a name also knows the last one, so that adding yet another section of
// that name does not walk all of them.
struct section_entry {
  // Must stay the first member: the table hands out kob_hash_entry pointers, and entry_section
  // casts them back to section_entry.
  kob_hash_entry root;
  kob_section section;
  // Starts out pointing at the entry itself. Later additions update it in the first entry of a
  // name alone, so the value in a chained entry says nothing.
  section_entry *last_of_name;
};

static kob_section *entry_section(kob_hash_entry *entry) {
  return &reinterpret_cast<section_entry *>(entry)->section;
}

// Entry constructor of the section table. The table gets it as a callback, while
// kob_add_section_with_flags calls it directly with memory it has set aside itself; a null entry
// means the memory is allocated here.
static kob_hash_entry *section_new_entry(kob_hash_entry *entry, kob_hash_table *table,
                                         const char *key) {
  if (!entry) {
    entry = static_cast<kob_hash_entry *>(kob_hash_allocate(table, sizeof(section_entry)));
    if (!entry) return nullptr;
  }
  auto *record = reinterpret_cast<section_entry *>(entry);
  // Zeroing leaves the name null, and a null name is how the lookups below recognise an entry that
  // holds no section yet.
  memset(&record->section, 0, sizeof(kob_section));
  record->last_of_name = record;
  return kob_hash_new_entry(entry, table, key);
}

// Must run before a section is created or looked up in the handle. Passing section_new_entry is
// what gives the table's entries room for a section record.
bool _kob_section_table_create(kob *handle) {
  return kob_hash_table_init_sized(&handle->section_table, section_new_entry, 251);
}

// Section records are stored inside the table's entries, so section pointers taken from this
// handle must not be used after this call.
void _kob_section_table_free(kob *handle) { kob_hash_table_free(&handle->section_table); }

bool kob_section_table_init(kob *handle) { return _kob_section_table_create(handle); }

// The common tail of every creation function.
static kob_section *finish_section(kob *handle, kob_section *section) {
  // Both numbers are read here but advanced further down, once nothing can fail any more, so a
  // failed creation uses up neither an id nor an index. The id runs on across handles; the index
  // counts from 0 within one handle.
  section->owner = handle;
  section->id = section_counter;
  section->index = static_cast<int>(handle->section_count);
  section->output_section = section;

  kob_symbol *symbol = handle->target->new_symbol(handle);
  if (!symbol) return nullptr;
  symbol->name = section->name;
  symbol->value = 0;
  symbol->section = section;
  symbol->flags = SYM_SECTION;
  section->symbol = symbol;
  // The slot holds the address of the pointer, not of the symbol, so code going through it sees a
  // later replacement of section->symbol.
  section->symbol_slot = &section->symbol;

  // The target's hook sees the section with name, flags, id, index and symbol filled in, but not
  // yet linked into the list. If it refuses, the list and both counters stay as they were.
  if (!handle->target->on_new_section(handle, section)) return nullptr;

  section_counter++;
  handle->section_count++;
  section->next = nullptr;
  section->prev = handle->section_last;
  if (handle->section_last)
    handle->section_last->next = section;
  else
    handle->sections = section;
  handle->section_last = section;
  return section;
}

static kob_section *new_entry_section(kob *handle, const char *name) {
  kob_hash_entry *entry = kob_hash_lookup(&handle->section_table, name, true, false);
  if (!entry) return nullptr;
  kob_section *section = entry_section(entry);
  // A non-null name marks the entry as used. Both callers then replace this pointer with the one
  // they were given.
  section->name = entry->string;
  return section;
}

kob_section *kob_make_section_with_flags(kob *handle, const char *name, uint32_t flags) {
  // writing_started is set by the first successful kob_set_section_contents; from then on the set
  // of sections is fixed.
  if (handle->writing_started) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return nullptr;
  }
  // A standard name, or one already in use, gives null without an error being set here, unlike the
  // refusal above.
  if (standard_section_named(name)) return nullptr;
  kob_hash_entry *existing = kob_hash_lookup(&handle->section_table, name, false, false);
  if (existing && entry_section(existing)->name) return nullptr;
  // An entry whose section has no name is taken into use as it is, so the table does not get a
  // second entry for the string.
  kob_section *section = existing ? entry_section(existing) : new_entry_section(handle, name);
  if (!section) return nullptr;
  // The pointer is stored, not the text, so the caller's string must live as long as the section.
  // srec_scan therefore copies its generated names into handle memory.
  section->name = name;
  section->flags = flags;
  return finish_section(handle, section);
}

kob_section *kob_make_section(kob *handle, const char *name) {
  return kob_make_section_with_flags(handle, name, SEC_NO_FLAGS);
}

// Unlike kob_make_section_with_flags, this accepts a name that is already taken and adds another
// section under it.
kob_section *kob_add_section_with_flags(kob *handle, const char *name, uint32_t flags) {
  if (handle->writing_started) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return nullptr;
  }
  kob_hash_entry *existing = kob_hash_lookup(&handle->section_table, name, false, false);
  kob_section *section;
  if (existing && entry_section(existing)->name) {
    // Sections of one name are chained behind the first, in creation
    // order, so that a lookup by name finds the first of them.
    auto *entry = static_cast<kob_hash_entry *>(
        kob_hash_allocate(&handle->section_table, sizeof(section_entry)));
    if (!entry) return nullptr;
    // Called directly because a lookup by this name would return the existing entry instead of
    // making a second one.
    section_new_entry(entry, &handle->section_table, name);
    auto *first = reinterpret_cast<section_entry *>(existing);
    kob_hash_entry *last = &first->last_of_name->root;
    // The entry did not come from a lookup, so string and hash are copied by hand.
    // kob_find_named_section_if compares the string to see where a run of equal names ends.
    entry->string = existing->string;
    entry->hash = existing->hash;
    // Inserting behind the last entry of the name keeps equal names adjacent: a bucket holding a1,
    // a2, b becomes a1, a2, a3, b.
    entry->next = last->next;
    last->next = entry;
    first->last_of_name = reinterpret_cast<section_entry *>(entry);
    section = entry_section(entry);
  } else {
    section = existing ? entry_section(existing) : new_entry_section(handle, name);
    if (!section) return nullptr;
  }
  section->name = name;
  section->flags = flags;
  return finish_section(handle, section);
}

kob_section *kob_add_section(kob *handle, const char *name) {
  return kob_add_section_with_flags(handle, name, SEC_NO_FLAGS);
}

// The order matters: after the first two steps the name is neither standard nor in use, so null
// from the last step means that creation itself failed. Existing sections are still found once
// writing has started.
kob_section *kob_find_or_make_section(kob *handle, const char *name) {
  if (kob_section *standard = standard_section_named(name)) return standard;
  if (kob_section *existing = kob_section_named(handle, name)) return existing;
  return kob_make_section_with_flags(handle, name, SEC_NO_FLAGS);
}

// Yields the first section of the name; further ones are reached with kob_find_named_section_if.
kob_section *kob_section_named(kob *handle, const char *name) {
  kob_hash_entry *entry = kob_hash_lookup(&handle->section_table, name, false, false);
  if (!entry) return nullptr;
  kob_section *section = entry_section(entry);
  return section->name ? section : nullptr;
}

kob_section *kob_find_named_section_if(kob *handle, const char *name,
                                       bool (*predicate)(kob *, kob_section *, void *),
                                       void *data) {
  kob_hash_entry *entry = kob_hash_lookup(&handle->section_table, name, false, false);
  for (; entry; entry = entry->next) {
    // Equal names lie next to each other in the bucket, so the first different string ends the
    // search.
    if (strcmp(entry->string, name) != 0) break;
    kob_section *section = entry_section(entry);
    if (section->name && predicate(handle, section, data)) return section;
  }
  return nullptr;
}

void kob_map_over_sections(kob *handle, void (*function)(kob *, kob_section *, void *),
                           void *data) {
  unsigned visited = 0;
  // The next pointer is read after the callback returns, so the callback must leave the current
  // section valid; sections it appends are visited too.
  for (kob_section *s = handle->sections; s; s = s->next, visited++) function(handle, s, data);
  // A mismatch means that the list and section_count were not changed together.
  if (visited != handle->section_count) KOB_INTERNAL_ERROR("kob_map_over_sections");
}

kob_section *kob_find_section_if(kob *handle, bool (*predicate)(kob *, kob_section *, void *),
                                 void *data) {
  for (kob_section *s = handle->sections; s; s = s->next)
    if (predicate(handle, s, data)) return s;
  return nullptr;
}

// The result is allocated with kob_malloc and belongs to the caller. With ".text", a count of 1
// and ".text.1" already present, it returns ".text.2" and leaves the count at 3, so the next call
// does not retry the taken numbers.
char *kob_get_unique_section_name(kob *handle, const char *templ, int *count) {
  int number = count ? *count : 1;
  size_t length = strlen(templ);
  // The 8 extra bytes are the dot, up to six digits and the terminator, which is why the number
  // may not pass 999999.
  char *name = static_cast<char *>(kob_malloc(length + 8));
  if (!name) return nullptr;
  for (;; number++) {
    if (number > 999999) KOB_INTERNAL_ERROR("kob_get_unique_section_name");
    snprintf(name, length + 8, "%s.%d", templ, number);
    if (!kob_section_named(handle, name)) break;
  }
  if (count) *count = number + 1;
  return name;
}

void kob_section_list_clear(kob *handle) {
  handle->sections = nullptr;
  handle->section_last = nullptr;
  handle->section_count = 0;
  // Just the bucket heads are cleared; the entries are not freed here. Without this step, lookups
  // by name would still find sections that are no longer in the list.
  memset(handle->section_table.table, 0, handle->section_table.size * sizeof(kob_hash_entry *));
}

bool kob_set_section_flags(kob *, kob_section *section, uint32_t flags) {
  section->flags = flags;
  return true;
}

bool kob_set_section_size(kob *handle, kob_section *section, kob_size size) {
  // The size is frozen once contents have been written, because kob_set_section_contents checked
  // its ranges against it.
  if (handle->writing_started) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return false;
  }
  section->size = size;
  return true;
}

bool kob_read_section(kob *handle, kob_section *section, void *buffer, kob_file_pos offset,
                      kob_size count) {
  // Constructor sections read as zeros before the range check, so offset and count are not tested
  // for them.
  if (section->flags & SEC_CONSTRUCTOR) {
    memset(buffer, 0, count);
    return true;
  }
  const kob_size size = kob_section_read_size(section);
  // The sign is tested first, since a negative offset would turn into a huge value in the cast.
  if (offset < 0 || !kob_range_fits(static_cast<uint64_t>(offset), count, size)) {
    kob_set_error(KOB_ERR_BAD_VALUE);
    return false;
  }
  // Comes after the range check, so an empty read at a bad offset still fails.
  if (count == 0) return true;
  if (!(section->flags & SEC_CONTENTS)) {
    memset(buffer, 0, count);
    return true;
  }
  // Contents in memory are preferred to the target; srec_decode relies on this, setting the flag
  // and the pointer after decoding.
  if ((section->flags & SEC_IN_MEMORY) && section->contents) {
    memcpy(buffer, section->contents + offset, count);
    return true;
  }
  return handle->target->read_section_contents(handle, section, buffer, offset, count);
}

bool kob_read_whole_section(kob *handle, kob_section *section, uint8_t **buffer) {
  *buffer = nullptr;
  const kob_size size = kob_section_read_size(section);
  // An empty section succeeds with a null buffer, so callers must not take null for failure.
  if (size == 0) return true;
  // A section whose bytes are read verbatim from the file cannot hold more
  // than the file does: such a claim is refused before any memory is set
  // aside for it.
  if ((section->flags & SEC_CONTENTS) && !(section->flags & SEC_IN_MEMORY) &&
      !(section->flags & SEC_CONSTRUCTOR) &&
      handle->target->read_section_contents == kob_generic_get_section_contents) {
    if (!_kob_fits_in_file(handle, section->contents_pos, size)) {
      kob_set_error(KOB_ERR_FILE_TRUNCATED);
      return false;
    }
  }
  // The buffer gets the larger of the two sizes, so it can be longer than the part that is read
  // into it.
  kob_size allocation = section->size > section->raw_size ? section->size : section->raw_size;
  if (!(section->flags & (SEC_CONTENTS | SEC_CONSTRUCTOR))) {
    // The contents are zeros: zero-filled memory is not touched until it
    // is looked at, so a large claim costs nothing until then.
    *buffer = static_cast<uint8_t *>(kob_zmalloc(allocation));
    return *buffer != nullptr;
  }
  auto *data = static_cast<uint8_t *>(kob_malloc(allocation));
  if (!data) return false;
  *buffer = data;
  // The buffer has been handed over before the read, so the caller has to free it even when this
  // returns false.
  return kob_read_section(handle, section, data, 0, size);
}

bool kob_set_section_contents(kob *handle, kob_section *section, const void *data,
                              kob_file_pos offset, kob_size count) {
  if (!(section->flags & SEC_CONTENTS)) {
    kob_set_error(KOB_ERR_NO_CONTENTS);
    return false;
  }
  // Offset and count are each compared with the size before their sum is, and the sum is formed in
  // 64 bits, so it cannot wrap round to a small value.
  if (offset < 0 || static_cast<uint64_t>(offset) > section->size || count > section->size ||
      static_cast<uint64_t>(offset) + count > section->size) {
    kob_set_error(KOB_ERR_BAD_VALUE);
    return false;
  }
  if (!kob_is_writing(handle)) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return false;
  }
  // When the caller passes the section's own buffer there is nothing to copy, and memcpy must not
  // be given overlapping ranges.
  if ((section->flags & SEC_IN_MEMORY) && section->contents &&
      section->contents + offset != data)
    memcpy(section->contents + offset, data, count);
  if (!handle->target->write_section_contents(handle, section, data, offset, count)) return false;
  // Set after the target has accepted the data, so a failed first write does not lock the section
  // list and sizes.
  handle->writing_started = true;
  return true;
}

bool _kob_section_fits_addresses(kob *handle, const kob_section *section) {
  // The end is computed in 64 bits. 0x10 bytes at 0xfffffff0 end exactly at 0x100000000 and fit;
  // 0x11 bytes there do not.
  if (static_cast<uint64_t>(section->lma) + section->size <= UINT64_C(0x100000000)) return true;
  kob_diagnostic(_("%B: section %A (0x%lx bytes at 0x%lx) does not fit in 32-bit addresses"),
                 handle, section, static_cast<unsigned long>(section->size),
                 static_cast<unsigned long>(section->lma));
  kob_set_error(KOB_ERR_BAD_VALUE);
  return false;
}

// Defaults for targets without section groups: no section is a group, and discarding one succeeds
// without doing anything.
bool kob_generic_is_group_section(kob *, const kob_section *) { return false; }
bool kob_generic_discard_group(kob *, kob_section *) { return true; }
