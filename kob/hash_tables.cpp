// String-keyed chained hash tables whose entries and keys live on the
// table's own pool, and the string tables of object-file writers.
#include <cstdlib>
#include <cstring>

#include "kob/internal.h"
#include "support/chunk_pool.h"

// Maps strings to entries through chained buckets, and builds on that a string table that hands
// out byte offsets. A lookup that misses calls the table's make_entry, which may allocate a larger
// record that begins with kob_hash_entry. Buckets, entries and copied keys come from one pool, so
// they are released together. A string table also links its entries in order of addition, and
// writing follows that list instead of the buckets. A table must be initialised before any other
// call on it.
static unsigned default_table_size = 4051;

// Reads the bytes as unsigned, so the result does not depend on whether char is signed. The length
// is mixed in last and handed back, which spares the caller a strlen.
uint32_t kob_hash_string(const char *key, size_t *length_out) {
  uint32_t hash = 0;
  const unsigned char *s = reinterpret_cast<const unsigned char *>(key);
  size_t length = 0;
  for (; s[length]; length++) {
    uint32_t c = s[length];
    hash += c + (c << 17);
    hash ^= hash >> 2;
  }
  uint32_t n = static_cast<uint32_t>(length);
  hash += n + (n << 17);
  hash ^= hash >> 2;
  if (length_out) *length_out = length;
  return hash;
}

// The size must not be zero, because lookups take the hash modulo it. After a failure memory is
// null, so kob_hash_table_free has nothing to release.
bool kob_hash_table_init_sized(kob_hash_table *table, kob_hash_entry_maker make_entry,
                               unsigned size) {
  table->memory = chunk_pool_create();
  if (!table->memory) {
    kob_set_error(KOB_ERR_NO_MEMORY);
    return false;
  }
  size_t bytes = static_cast<size_t>(size) * sizeof(kob_hash_entry *);
  table->table = static_cast<kob_hash_entry **>(chunk_pool_alloc(table->memory, bytes));
  if (!table->table) {
    chunk_pool_free(table->memory);
    table->memory = nullptr;
    kob_set_error(KOB_ERR_NO_MEMORY);
    return false;
  }
  memset(table->table, 0, bytes);
  table->size = size;
  table->make_entry = make_entry;
  return true;
}

bool kob_hash_table_init(kob_hash_table *table, kob_hash_entry_maker make_entry) {
  return kob_hash_table_init_sized(table, make_entry, default_table_size);
}

// Picks the first listed size that is not below the request: 2000 gives 4051, and anything above
// 16699 gives 16699. Tables already initialised keep their size.
void kob_hash_choose_default_size(unsigned wanted) {
  static const unsigned sizes[] = {1021, 4051, 8599, 16699};
  for (unsigned size : sizes)
    if (size >= wanted) {
      default_table_size = size;
      return;
    }
  default_table_size = 16699;
}

void kob_hash_table_free(kob_hash_table *table) {
  if (table->memory) chunk_pool_free(table->memory);
  table->memory = nullptr;
  table->table = nullptr;
}

// Null means the key is absent when create is false, and a failed allocation when it is true.
// Without copy the entry keeps the caller's pointer, so that string must outlive the table.
kob_hash_entry *kob_hash_lookup(kob_hash_table *table, const char *key, bool create, bool copy) {
  size_t length;
  uint32_t hash = kob_hash_string(key, &length);
  unsigned index = hash % table->size;
  for (kob_hash_entry *entry = table->table[index]; entry; entry = entry->next)
    if (entry->hash == hash && strcmp(entry->string, key) == 0) return entry;
  if (!create) return nullptr;

  // The null entry asks the maker to allocate its own record size. The entry is linked in only
  // after the key is stored, so a failure leaves the chain as it was.
  kob_hash_entry *entry = table->make_entry(nullptr, table, key);
  if (!entry) return nullptr;
  if (copy) {
    char *stored = static_cast<char *>(chunk_pool_alloc(table->memory, length ? length + 1 : 8));
    if (!stored) {
      kob_set_error(KOB_ERR_NO_MEMORY);
      return nullptr;
    }
    memcpy(stored, key, length + 1);
    key = stored;
  }
  entry->string = key;
  entry->hash = hash;
  entry->next = table->table[index];
  table->table[index] = entry;
  return entry;
}

// Only the link to the old entry changes. The new entry must already carry the string, the hash
// and the next pointer, or the rest of the chain is lost.
void kob_hash_replace(kob_hash_table *table, kob_hash_entry *old_entry,
                      kob_hash_entry *new_entry) {
  unsigned index = old_entry->hash % table->size;
  for (kob_hash_entry **link = &table->table[index]; *link; link = &(*link)->next)
    if (*link == old_entry) {
      *link = new_entry;
      return;
    }
  KOB_INTERNAL_ERROR("kob_hash_replace");
}

void *kob_hash_allocate(kob_hash_table *table, size_t size) {
  void *block = chunk_pool_alloc(table->memory, size);
  // A null block for a zero size is not treated as an error.
  if (!block && size != 0) kob_set_error(KOB_ERR_NO_MEMORY);
  return block;
}

// The base maker: a derived maker passes in its own larger block, and null makes it allocate a
// plain entry. The fields stay unset here because kob_hash_lookup fills them.
kob_hash_entry *kob_hash_new_entry(kob_hash_entry *entry, kob_hash_table *table, const char *) {
  if (!entry) entry = static_cast<kob_hash_entry *>(kob_hash_allocate(table, sizeof *entry));
  return entry;
}

// Goes bucket by bucket, newest entry first within each, and stops when the function returns
// false. The next pointer is read after the call, so the function must leave the entry's link
// usable.
void kob_hash_traverse(kob_hash_table *table, bool (*function)(kob_hash_entry *, void *),
                       void *data) {
  for (unsigned i = 0; i < table->size; i++)
    for (kob_hash_entry *entry = table->table[i]; entry; entry = entry->next)
      if (!function(entry, data)) return;
}

// ---- string tables -------------------------------------------------------

struct kob_strtab_entry {
  // Must stay the first member, since entries are cast between the two types.
  kob_hash_entry root;
  int32_t index;
  kob_strtab_entry *next;  // next string in output order
};

struct kob_strtab {
  kob_hash_table table;
  // Bytes used so far, with terminators and prefixes; it is also where the next string begins.
  kob_size size;
  kob_strtab_entry *first;
  kob_strtab_entry *last;
  bool prefixed;  // each string preceded by its 2-byte length
};

static kob_hash_entry *strtab_new_entry(kob_hash_entry *entry, kob_hash_table *table,
                                        const char *key) {
  if (!entry) entry = static_cast<kob_hash_entry *>(kob_hash_allocate(table, sizeof(kob_strtab_entry)));
  if (!entry) return nullptr;
  entry = kob_hash_new_entry(entry, table, key);
  auto *string = reinterpret_cast<kob_strtab_entry *>(entry);
  // Marks an entry without an offset, which is how kob_strtab_add tells a new string from a
  // repeated one.
  string->index = -1;
  string->next = nullptr;
  return entry;
}

static kob_strtab *strtab_create(bool prefixed) {
  auto *table = static_cast<kob_strtab *>(kob_zmalloc(sizeof(kob_strtab)));
  if (!table) return nullptr;
  if (!kob_hash_table_init(&table->table, strtab_new_entry)) {
    free(table);
    return nullptr;
  }
  table->prefixed = prefixed;
  return table;
}

kob_strtab *kob_strtab_init(void) { return strtab_create(false); }
kob_strtab *kob_strtab_init_prefixed(void) { return strtab_create(true); }

// With hash, equal strings share one offset; without it, each call appends a new entry that
// lookups cannot find. Adding "ab" and then "cde" to a plain table returns 0 and 3 and leaves size
// 7. Returns -1 when an allocation fails.
int32_t kob_strtab_add(kob_strtab *table, const char *string, bool hash, bool copy) {
  kob_strtab_entry *entry;
  if (hash) {
    entry = reinterpret_cast<kob_strtab_entry *>(kob_hash_lookup(&table->table, string, true, copy));
    if (!entry) return -1;
    if (entry->index != -1) return entry->index;
  } else {
    entry = reinterpret_cast<kob_strtab_entry *>(kob_hash_allocate(&table->table, sizeof *entry));
    if (!entry) return -1;
    if (copy) {
      size_t length = strlen(string) + 1;
      char *stored = static_cast<char *>(kob_hash_allocate(&table->table, length));
      if (!stored) return -1;
      memcpy(stored, string, length);
      string = stored;
    }
    entry->root.string = string;
    entry->root.next = nullptr;
    entry->root.hash = 0;
    entry->next = nullptr;
  }
  entry->index = static_cast<int32_t>(table->size);
  table->size += static_cast<kob_size>(strlen(string) + 1);
  // The offset points past the prefix, at the text itself: "ab" and "cde" get 2 and 7, and the
  // size becomes 11.
  if (table->prefixed) {
    entry->index += 2;
    table->size += 2;
  }
  if (table->first)
    table->last->next = entry;
  else
    table->first = entry;
  table->last = entry;
  return entry->index;
}

kob_size kob_strtab_size(const kob_strtab *table) { return table->size; }

// Follows the order of addition, so each string lands at its returned offset relative to where
// writing began. A prefix counts the terminator, so "ab" is preceded by 3.
bool kob_strtab_write(kob *handle, const kob_strtab *table) {
  for (const kob_strtab_entry *entry = table->first; entry; entry = entry->next) {
    const char *string = entry->root.string;
    kob_size length = static_cast<kob_size>(strlen(string) + 1);
    if (table->prefixed) {
      uint8_t prefix[2];
      handle->target->put_data16(length, prefix);
      if (kob_write(prefix, 2, handle) != 2) return false;
    }
    if (kob_write(string, length, handle) != length) return false;
  }
  return true;
}

// The pool holds the entries and copied strings, while the table record is a separate heap block
// and is freed last.
void kob_strtab_free(kob_strtab *table) {
  if (!table) return;
  kob_hash_table_free(&table->table);
  free(table);
}
