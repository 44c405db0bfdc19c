// Archives: recognition, symbol map, long names, members and writing.
//
// An archive is the magic "!<arch>\n" followed by members, each a 60-byte
// text header and its contents, padded to an even length.  Every count,
// size and offset read from a header is checked against the archive's size
// before anything is allocated or read for it.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <vector>

#include "kob/archive.h"
#include "kob/byte_cursor.h"
#include "kob/internal.h"
#include "support/support.h"
#include "support/open_table.h"

namespace {

constexpr size_t AR_NAME_FIELD = 16;
constexpr size_t AR_DATE_OFFSET = 16, AR_DATE_WIDTH = 12;
constexpr size_t AR_UID_OFFSET = 28, AR_UID_WIDTH = 6;
constexpr size_t AR_GID_OFFSET = 34, AR_GID_WIDTH = 6;
constexpr size_t AR_MODE_OFFSET = 40, AR_MODE_WIDTH = 8;
constexpr size_t AR_SIZE_OFFSET = 48, AR_SIZE_WIDTH = 10;
constexpr size_t AR_FMAG_OFFSET = 58;
constexpr size_t AR_COPY_BLOCK = 8192;

kob_file_pos round_up_even(kob_file_pos position) { return position + (position & 1); }

kob_archive_data *archive_data(const kob *handle) {
  return static_cast<kob_archive_data *>(handle->private_data);
}

// Reads a number from a header field: leading blanks, then digits up to the
// first other character or the end of the field.  False when there is no
// digit or the number exceeds `limit`.
bool parse_field(const char *field, size_t width, unsigned base, uint64_t limit, uint64_t *value) {
  size_t i = 0;
  while (i < width && field[i] == ' ') i++;
  uint64_t result = 0;
  size_t digits = 0;
  for (; i < width; i++, digits++) {
    unsigned digit;
    if (field[i] >= '0' && field[i] <= '9')
      digit = static_cast<unsigned>(field[i] - '0');
    else
      break;
    if (digit >= base) break;
    result = result * base + digit;
    if (result > limit) return false;
  }
  *value = result;
  return digits > 0;
}

// The size of the data the archive's offsets are measured in: the file, or
// for an archive inside another archive its member contents.  0 when it
// cannot be told (a caller-supplied stream without a size).
uint64_t archive_size(kob *handle) {
  kob_archive_data *data = archive_data(handle);
  if (data && data->file_size) return data->file_size;
  uint64_t size = kob_file_size(handle);
  if (data) data->file_size = size;
  return size;
}

// True when `count` bytes from the current position lie inside the archive.
bool fits_in_archive(kob *handle, uint64_t count) {
  uint64_t size = archive_size(handle);
  if (size == 0) return true;
  return handle->position >= 0 &&
         kob_range_fits(static_cast<uint64_t>(handle->position), count, size);
}

// ---- member I/O ----------------------------------------------------------
//
// A member reads through its archive's stream.  Positions handed to these
// operations are absolute positions in the underlying file, so they pass
// straight to the archive's own operations (which for an archive inside an
// archive are these again).  Closing a member takes it out of the member
// cache, so the cache never hands out a released handle.

bool archive_in_memory(const kob *archive) { return (archive->flags & FILE_IN_MEMORY) != 0; }

extern const kob_io_ops member_io_ops;

int64_t member_io_read(kob *member, void *buffer, int64_t count) {
  // A member's data ends where its contents do; the bytes behind them are
  // the next header, which a reader must see as the end of its file.
  const uint64_t size = _kob_member_contents_size(member);
  if (member->position < 0 || static_cast<uint64_t>(member->position) >= size) return 0;
  if (static_cast<uint64_t>(count) > size - static_cast<uint64_t>(member->position))
    count = static_cast<int64_t>(size - static_cast<uint64_t>(member->position));
  // The bytes come straight from the outermost archive's stream: an archive
  // inside an archive only passes them on, and its own recorded position
  // does not follow its members' reads.
  kob *archive = member->archive;
  while (archive->io_ops == &member_io_ops && archive->archive) archive = archive->archive;
  if (archive_in_memory(archive)) return kob_read(buffer, static_cast<kob_size>(count), archive);
  return archive->io_ops ? archive->io_ops->read(archive, buffer, count) : -1;
}

int64_t member_io_write(kob *, const void *, int64_t) {
  errno = EBADF;
  return -1;
}

int64_t member_io_tell(kob *member) {
  kob *archive = member->archive;
  if (archive_in_memory(archive)) return archive->position;
  return archive->io_ops ? archive->io_ops->tell(archive) : -1;
}

int member_io_seek(kob *member, int64_t position, int whence) {
  kob *archive = member->archive;
  if (archive_in_memory(archive)) {
    if (whence == SEEK_SET && kob_seek(archive, position, SEEK_SET) == 0) return 0;
    errno = EINVAL;
    return -1;
  }
  if (!archive->io_ops) {
    errno = EBADF;
    return -1;
  }
  return archive->io_ops->seek(archive, position, whence);
}

struct member_cache_record {
  kob_file_pos position;
  kob *member;
};

bool member_io_close(kob *member) {
  kob_archive_data *data = member->archive ? archive_data(member->archive) : nullptr;
  auto *header = static_cast<kob_member_data *>(member->member_data);
  if (data && data->member_cache && header) {
    member_cache_record key{header->header_position, nullptr};
    auto *stored = static_cast<member_cache_record *>(open_table_find(data->member_cache, &key));
    if (stored && stored->member == member) open_table_remove(data->member_cache, &key);
  }
  return true;
}

int member_io_flush(kob *member) {
  kob *archive = member->archive;
  if (archive_in_memory(archive) || !archive->io_ops) return 0;
  return archive->io_ops->flush(archive);
}

int member_io_stat(kob *member, struct stat *status) {
  kob *archive = member->archive;
  if (archive_in_memory(archive)) {
    memset(status, 0, sizeof *status);
    status->st_size = static_cast<kob_in_memory *>(archive->stream)->size;
    return 0;
  }
  return archive->io_ops ? archive->io_ops->stat(archive, status) : -1;
}

const kob_io_ops member_io_ops = {
    member_io_read, member_io_write, member_io_tell,  member_io_seek,
    member_io_close, member_io_flush, member_io_stat,
};

// ---- the member cache ----------------------------------------------------

uint32_t cache_hash(const void *record) {
  return static_cast<uint32_t>(static_cast<const member_cache_record *>(record)->position);
}

int cache_equal(const void *stored, const void *looked_up) {
  return static_cast<const member_cache_record *>(stored)->position ==
         static_cast<const member_cache_record *>(looked_up)->position;
}

// The cache lives on the archive's pool, so it goes with the archive.
void *cache_alloc(void *archive, size_t count, size_t size) {
  return kob_zalloc_array(static_cast<kob *>(archive), count, size);
}

void cache_free(void *, void *) {}

bool ensure_member_cache(kob *archive, kob_archive_data *data) {
  if (data->member_cache) return true;
  data->member_cache =
      open_table_create_ex(16, cache_hash, cache_equal, nullptr, archive, cache_alloc, cache_free);
  if (!data->member_cache) {
    kob_set_error(KOB_ERR_NO_MEMORY);
    return false;
  }
  return true;
}

// ---- symbol maps ---------------------------------------------------------
//
// A broken map refuses the whole archive, so recognition looks at every byte
// a map's soundness depends on; but nothing is kept from it then.  The
// entries are built from the map again on first use, which a walk over the
// members never makes: listing an archive costs no memory for its map.

enum class map_pass { check, build };

constexpr size_t MAP_BLOCK = 64 * 1024;

// A block for reading a map through: released on every way out.
struct map_block {
  uint8_t *bytes = static_cast<uint8_t *>(kob_malloc(MAP_BLOCK));
  map_block() = default;
  map_block(const map_block &) = delete;
  map_block &operator=(const map_block &) = delete;
  ~map_block() { free(bytes); }
};

// Reads `count` bytes of a map into `into` in blocks, handing each block to
// `look` (which answers false to stop).  A short read makes the map
// malformed.
template <class look_at_block>
bool read_map_blocks(kob *handle, uint64_t count, uint8_t *into, look_at_block look) {
  while (count) {
    const kob_size part = static_cast<kob_size>(count < MAP_BLOCK ? count : MAP_BLOCK);
    if (kob_read(into, part, handle) != part) {
      _kob_set_read_error(KOB_ERR_MALFORMED_ARCHIVE);
      return false;
    }
    if (!look(into, part)) return false;
    count -= part;
  }
  return true;
}

// The number of NUL bytes in `size` bytes, counted in runs short enough
// for a one-byte count, which the compiler turns into vector compares.
uint64_t count_zero_bytes(const uint8_t *bytes, size_t size) {
  uint64_t total = 0;
  while (size) {
    const size_t part = size < 255 ? size : 255;
    uint8_t in_part = 0;
    for (size_t i = 0; i < part; i++) in_part = static_cast<uint8_t>(in_part + (bytes[i] == 0));
    total += in_part;
    bytes += part;
    size -= part;
  }
  return total;
}

// Passes over `count` bytes of a map that its check does not depend on: a
// seek when the archive's size is known (the map's header was checked to
// lie inside it), else a read, so that a map cut short is still found.
bool skip_map_bytes(kob *handle, uint64_t count, uint8_t *block) {
  if (archive_size(handle) != 0) {
    if (kob_seek(handle, static_cast<kob_file_pos>(count), SEEK_CUR) == 0) return true;
    _kob_set_read_error(KOB_ERR_MALFORMED_ARCHIVE);
    return false;
  }
  return read_map_blocks(handle, count, block, [](const uint8_t *, kob_size) { return true; });
}

// The end of reading a map at recognition: the members start after it,
// and a second map of the same name (PE-style archives) is skipped.
void finish_map_check(kob *handle, kob_archive_data *data) {
  data->first_member_position = round_up_even(handle->position);
  handle->has_map = true;
  if (kob_seek(handle, data->first_member_position, SEEK_SET) == 0) {
    kob_error saved = kob_get_error();
    auto *second = static_cast<kob_member_data *>(handle->target->read_member_header(handle));
    if (second) {
      if (second->header[0] == '/' && second->header[1] == ' ')
        data->first_member_position +=
            (static_cast<kob_file_pos>(second->contents_size) + 60 + 1) & ~1;
      kob_release_from(handle, second);
    }
    kob_set_error(saved);
  }
}

bool read_coff_map(kob *handle, map_pass pass) {
  kob_archive_data *data = archive_data(handle);
  auto *header = static_cast<kob_member_data *>(handle->target->read_member_header(handle));
  if (!header) return false;
  const kob_size size = header->contents_size;
  kob_release_from(handle, header);

  uint8_t count_bytes[4];
  if (size < 4) {
    kob_set_error(KOB_ERR_MALFORMED_ARCHIVE);
    return false;
  }
  if (kob_read(count_bytes, 4, handle) != 4) {
    _kob_set_read_error(KOB_ERR_MALFORMED_ARCHIVE);
    return false;
  }
  // The numbers are big-endian; some writers of COFF archives store them
  // little-endian, which shows as a count the map cannot hold.
  uint64_t count = kob_get_be32(count_bytes);
  bool little = false;
  if (count * 4 > size - 4 && handle->target->flavour == KOB_FLAVOUR_COFF) {
    uint64_t swapped = kob_get_le32(count_bytes);
    if (swapped * 4 <= size - 4) {
      count = swapped;
      little = true;
    }
  }
  if (count * 4 > size - 4 || count > 0x0fffffff) {
    kob_set_error(KOB_ERR_MALFORMED_ARCHIVE);
    return false;
  }
  const kob_size string_size = static_cast<kob_size>(size - 4 - count * 4);

  if (pass == map_pass::check) {
    // Every name must end inside the string area: names follow each other,
    // so the area must hold at least one NUL per entry.
    map_block block;
    if (!block.bytes || !skip_map_bytes(handle, count * 4, block.bytes)) return false;
    uint64_t ends = 0;
    if (!read_map_blocks(handle, string_size, block.bytes, [&](const uint8_t *bytes, kob_size part) {
          ends += count_zero_bytes(bytes, part);
          return true;
        }))
      return false;
    if (ends < count) {
      kob_set_error(KOB_ERR_MALFORMED_ARCHIVE);
      return false;
    }
    finish_map_check(handle, data);
    return true;
  }

  auto *entries = static_cast<kob_armap_entry *>(
      kob_alloc_zeroed(handle, count * sizeof(kob_armap_entry) + string_size + 1));
  if (!entries) return false;
  char *strings = reinterpret_cast<char *>(entries + count);
  auto *offsets = static_cast<uint8_t *>(kob_malloc(count * 4 + 1));
  if (!offsets) {
    kob_release_from(handle, entries);
    return false;
  }
  if (kob_read(offsets, static_cast<kob_size>(count * 4), handle) != count * 4 ||
      kob_read(strings, string_size, handle) != string_size) {
    _kob_set_read_error(KOB_ERR_MALFORMED_ARCHIVE);
    free(offsets);
    kob_release_from(handle, entries);
    return false;
  }
  const char *next = strings, *end = strings + string_size;
  for (uint64_t i = 0; i < count; i++) {
    size_t length = strnlen(next, static_cast<size_t>(end - next));
    if (next + length >= end) {
      kob_set_error(KOB_ERR_MALFORMED_ARCHIVE);
      free(offsets);
      kob_release_from(handle, entries);
      return false;
    }
    entries[i].name = next;
    entries[i].file_offset = little ? kob_get_le32(offsets + 4 * i) : kob_get_be32(offsets + 4 * i);
    next += length + 1;
  }
  free(offsets);
  data->map = entries;
  data->map_count = static_cast<int32_t>(count);
  return true;
}

bool read_bsd_map(kob *handle, map_pass pass) {
  kob_archive_data *data = archive_data(handle);
  auto *header = static_cast<kob_member_data *>(handle->target->read_member_header(handle));
  if (!header) return false;
  const kob_size size = header->contents_size;
  const bool bsd_long_name = header->header[0] == '#';
  kob_release_from(handle, header);

  // The check reads the map in blocks, the build whole.
  map_block block;
  uint8_t *contents = nullptr;
  if (pass == map_pass::check) {
    if (!block.bytes) return false;
    if (size < 4) {
      // As the build does, a map too short for its count is only told
      // once its bytes are known to be there.
      if (!skip_map_bytes(handle, size, block.bytes)) return false;
      kob_set_error(KOB_ERR_WRONG_FORMAT);
      return false;
    }
    if (kob_read(block.bytes, 4, handle) != 4) {
      _kob_set_read_error(KOB_ERR_MALFORMED_ARCHIVE);
      return false;
    }
    contents = block.bytes;
  } else {
    contents = static_cast<uint8_t *>(kob_alloc_zeroed(handle, static_cast<size_t>(size) + 1));
    if (!contents) return false;
    if (kob_read(contents, size, handle) != size) {
      _kob_set_read_error(KOB_ERR_MALFORMED_ARCHIVE);
      kob_release_from(handle, contents);
      return false;
    }
    if (size < 4) {
      kob_set_error(KOB_ERR_WRONG_FORMAT);
      kob_release_from(handle, contents);
      return false;
    }
  }
  auto fail = [&](kob_error error) {
    if (error != KOB_ERR_NONE) kob_set_error(error);
    if (pass == map_pass::build) kob_release_from(handle, contents);
    return false;
  };
  // The numbers are in the header byte order; a count that cannot fit is
  // the sign of the other byte order.  The form that llvm-ar writes (the
  // map as a "#1/N" member) is little-endian whatever the target, so that
  // order is taken when the header's does not fit.
  kob_vma (*get32)(const void *) = handle->target->get_header32;
  uint64_t count = get32(contents) / 8;
  if (count * 8 > size - 4 && bsd_long_name) {
    get32 = kob_get_le32;
    count = get32(contents) / 8;
  }
  if (count * 8 > size - 4) return fail(KOB_ERR_WRONG_FORMAT);
  const uint64_t strings_start = 4 + count * 8 + 4;
  if (strings_start > size) return fail(KOB_ERR_MALFORMED_ARCHIVE);
  const uint64_t strings_size = size - strings_start;

  if (pass == map_pass::check) {
    // Every name offset must lie inside the string area.
    if (!read_map_blocks(handle, count * 8, block.bytes, [&](const uint8_t *bytes, kob_size part) {
          for (kob_size i = 0; i + 8 <= part; i += 8)
            if (get32(bytes + i) >= strings_size) {
              kob_set_error(KOB_ERR_MALFORMED_ARCHIVE);
              return false;
            }
          return true;
        }) ||
        !skip_map_bytes(handle, 4 + strings_size, block.bytes))
      return false;
    finish_map_check(handle, data);
    return true;
  }

  auto *entries =
      static_cast<kob_armap_entry *>(kob_zalloc_array(handle, count ? count : 1, sizeof(kob_armap_entry)));
  if (!entries) return fail(KOB_ERR_NONE);
  for (uint64_t i = 0; i < count; i++) {
    const uint8_t *raw = contents + 4 + 8 * i;
    kob_vma name_offset = get32(raw);
    if (name_offset >= strings_size) return fail(KOB_ERR_MALFORMED_ARCHIVE);
    entries[i].name = reinterpret_cast<const char *>(contents + strings_start + name_offset);
    entries[i].file_offset = get32(raw + 4);
  }
  data->map = entries;
  data->map_count = static_cast<int32_t>(count);
  return true;
}

// The map's entries, built on first use from the map checked at
// recognition.  False (with the reason as the error) when they cannot be.
bool build_map(kob *archive, kob_archive_data *data) {
  if (data->map_state == kob_map_state::built) return true;
  if (data->map_state != kob_map_state::checked) return false;
  const bool built = kob_seek(archive, data->map_header_position, SEEK_SET) == 0 &&
                     (data->map_form == kob_map_form::bsd ? read_bsd_map(archive, map_pass::build)
                                                          : read_coff_map(archive, map_pass::build));
  // A map that failed once is not read again on every later request.
  data->map_state = built ? kob_map_state::built : kob_map_state::failed;
  return built;
}

// ---- writing -------------------------------------------------------------

// Formats a number into a header field; the rest of the field stays blank.
void put_field(char *header, size_t offset, size_t width, const char *format,
               unsigned long long value) {
  char text[32];
  int length = snprintf(text, sizeof text, format, value);
  if (length < 0) return;
  memcpy(header + offset, text, static_cast<size_t>(length) < width ? static_cast<size_t>(length) : width);
}

void put_size_field(char *header, kob_size size) {
  memset(header + AR_SIZE_OFFSET, ' ', AR_SIZE_WIDTH);
  put_field(header, AR_SIZE_OFFSET, AR_SIZE_WIDTH, "%-10llu", size);
}

void close_header(char *header) {
  header[AR_FMAG_OFFSET] = '`';
  header[AR_FMAG_OFFSET + 1] = '\n';
}

// The name written for a member: its file name without directories.
const char *member_base_name(const kob *member) {
  return member->filename ? path_basename(member->filename) : "";
}

// Puts a short name into a header's name field, followed by the pad
// character when there is room for it.
void put_short_name(const kob *archive, char *header, const char *name, size_t length) {
  const size_t usable = archive->target->max_name_length;
  memset(header, ' ', AR_NAME_FIELD);
  memcpy(header, name, length);
  if (length < usable || (length == usable && usable < AR_NAME_FIELD))
    header[length] = archive->target->name_pad_char;
}

bool write_all(kob *handle, const void *data, kob_size size) {
  return kob_write(data, size, handle) == size;
}

// Copies a member's contents into the archive.
bool copy_member(kob *archive, kob *member, kob_size size) {
  if (kob_seek(member, 0, SEEK_SET) != 0) return false;
  std::vector<uint8_t> block(AR_COPY_BLOCK);
  while (size > 0) {
    kob_size chunk = size < AR_COPY_BLOCK ? size : static_cast<kob_size>(AR_COPY_BLOCK);
    if (kob_read(block.data(), chunk, member) != chunk) {
      _kob_set_read_error(KOB_ERR_MALFORMED_ARCHIVE);
      return false;
    }
    if (!write_all(archive, block.data(), chunk)) return false;
    size -= chunk;
  }
  return true;
}

// Collects the map of the members recognised as objects: every defined
// symbol that is global, weak, indirect or common.
bool compute_map(kob *archive, std::vector<kob_armap_entry_out> &map, int32_t *string_size) {
  int32_t offset = 0;
  kob *member = archive->first_member;
  while (member && strcmp(member_base_name(member), "__.SYMDEF") == 0) member = member->next_member;
  for (; member; member = member->next_member) {
    if (member->format != KOB_FORMAT_OBJECT || !(member->flags & HAS_SYMS)) continue;
    int32_t bytes = member->target->symtab_size(member);
    if (bytes < 0) return false;
    auto *symbols = static_cast<kob_symbol **>(
        kob_malloc(static_cast<size_t>(bytes) < sizeof(kob_symbol *) ? sizeof(kob_symbol *)
                                                                    : static_cast<size_t>(bytes)));
    if (!symbols) return false;
    int32_t count = member->target->read_symtab(member, symbols);
    if (count < 0) {
      free(symbols);
      return false;
    }
    for (int32_t i = 0; i < count; i++) {
      const kob_symbol *symbol = symbols[i];
      if (!symbol || !symbol->name || !symbol->section) continue;
      const bool wanted = (symbol->flags & (SYM_GLOBAL | SYM_WEAK | SYM_INDIRECT)) ||
                          kob_is_com_section(symbol->section);
      if (!wanted || kob_is_und_section(symbol->section)) continue;
      size_t length = strlen(symbol->name);
      char *name = static_cast<char *>(kob_alloc(archive, length + 1));
      if (!name) {
        free(symbols);
        return false;
      }
      memcpy(name, symbol->name, length + 1);
      map.push_back({name, member, offset});
      offset += static_cast<int32_t>(length + 1);
    }
    free(symbols);
    if (!member->target->drop_cached_info(member)) return false;
  }
  *string_size = offset;
  return true;
}

}  // namespace

kob_size _kob_member_contents_size(const kob *member) {
  auto *header = static_cast<const kob_member_data *>(member->member_data);
  return header ? header->contents_size : 0;
}

// ---- recognition ---------------------------------------------------------

const kob_target *kob_archive_recognise(kob *handle) {
  char magic[KOB_ARCHIVE_MAGIC_SIZE];
  if (kob_read(magic, sizeof magic, handle) != sizeof magic) {
    _kob_set_read_error(KOB_ERR_WRONG_FORMAT);
    return nullptr;
  }
  if (memcmp(magic, KOB_ARCHIVE_MAGIC, sizeof magic) != 0 &&
      memcmp(magic, KOB_ARCHIVE_MAGIC_BOUT, sizeof magic) != 0) {
    kob_set_error(KOB_ERR_WRONG_FORMAT);
    return nullptr;
  }

  void *saved = handle->private_data;
  const bool saved_map = handle->has_map;
  auto *data = static_cast<kob_archive_data *>(kob_alloc_zeroed(handle, sizeof(kob_archive_data)));
  if (!data) return nullptr;
  data->first_member_position = KOB_ARCHIVE_MAGIC_SIZE;
  handle->private_data = data;
  handle->has_map = false;

  if (!handle->target->read_armap(handle) || !handle->target->read_long_names(handle)) {
    _kob_set_read_error(KOB_ERR_WRONG_FORMAT);
    kob_release_from(handle, data);
    handle->private_data = saved;
    handle->has_map = saved_map;
    return nullptr;
  }

  // The members of an archive with a map are expected to be objects of the
  // archive's own format.  The first member stays in the member cache.
  if (handle->has_map) {
    kob *first = kob_next_member(handle, nullptr);
    if (first) {
      first->target_by_default = false;
      if (kob_recognise(first, KOB_FORMAT_OBJECT) && first->target != handle->target) {
        // The archive may still be taken, or be tried again by this
        // recogniser, which installs fresh private data: a member left in
        // this data's cache would never be closed.  The walk opens it anew.
        kob_close(first);
        kob_set_error(KOB_ERR_WRONG_OBJECT_FORMAT);
        return nullptr;
      }
    }
  }
  return handle->target;
}

// True when the first member is a BSD map whose name ("__.SYMDEF" or
// "__.SYMDEF SORTED") follows its header, as in "#1/N" members; the
// position is left at the header either way.
static bool is_map_behind_its_header(kob *handle, const char *field) {
  if (memcmp(field, "#1/", 3) != 0) return false;
  const kob_file_pos start = handle->position;
  const kob_error saved_error = kob_get_error();
  auto *header = static_cast<kob_member_data *>(handle->target->read_member_header(handle));
  bool map = false;
  if (header) {
    map = strcmp(header->name, "__.SYMDEF") == 0 || strcmp(header->name, "__.SYMDEF SORTED") == 0;
    kob_release_from(handle, header);
  } else {
    // A header that cannot be read is no map; the walk reports it.
    kob_set_error(saved_error);
  }
  return kob_seek(handle, start, SEEK_SET) == 0 && map;
}

bool kob_read_archive_map(kob *handle) {
  kob_archive_data *data = archive_data(handle);
  char name[AR_NAME_FIELD];
  kob_size got = kob_read(name, AR_NAME_FIELD, handle);
  if (got == 0) return true;
  if (got != AR_NAME_FIELD) return false;
  if (kob_seek(handle, -static_cast<kob_file_pos>(AR_NAME_FIELD), SEEK_CUR) != 0) return false;
  const kob_file_pos map_position = handle->position;
  kob_map_form form;
  if (memcmp(name, "__.SYMDEF       ", AR_NAME_FIELD) == 0 ||
      memcmp(name, "__.SYMDEF/      ", AR_NAME_FIELD) == 0 || is_map_behind_its_header(handle, name)) {
    form = kob_map_form::bsd;
  } else if (memcmp(name, "/               ", AR_NAME_FIELD) == 0) {
    form = kob_map_form::coff;
  } else if (memcmp(name, "/SYM64/         ", AR_NAME_FIELD) == 0) {
    kob_set_error(KOB_ERR_WRONG_FORMAT);
    return false;
  } else {
    handle->has_map = false;
    return true;
  }
  if (!(form == kob_map_form::bsd ? read_bsd_map(handle, map_pass::check)
                                  : read_coff_map(handle, map_pass::check)))
    return false;
  data->map_form = form;
  data->map_header_position = map_position;
  data->map_state = kob_map_state::checked;
  return true;
}

bool kob_read_long_name_table(kob *handle) {
  kob_archive_data *data = archive_data(handle);
  if (kob_seek(handle, data->first_member_position, SEEK_SET) != 0) return false;
  char name[AR_NAME_FIELD];
  if (kob_read(name, AR_NAME_FIELD, handle) != AR_NAME_FIELD) return true;
  if (kob_seek(handle, -static_cast<kob_file_pos>(AR_NAME_FIELD), SEEK_CUR) != 0) return false;
  if (memcmp(name, "ARFILENAMES/    ", AR_NAME_FIELD) != 0 &&
      memcmp(name, "//              ", AR_NAME_FIELD) != 0) {
    data->long_names = nullptr;
    data->long_names_size = 0;
    return true;
  }

  auto *header = static_cast<kob_member_data *>(handle->target->read_member_header(handle));
  if (!header) return false;
  const kob_size size = header->contents_size;
  kob_release_from(handle, header);
  if (size == 0xffffffff) return false;

  char *table = static_cast<char *>(kob_alloc_zeroed(handle, static_cast<size_t>(size) + 1));
  if (!table) return false;
  if (kob_read(table, size, handle) != size) {
    _kob_set_read_error(KOB_ERR_MALFORMED_ARCHIVE);
    kob_release_from(handle, table);
    data->long_names = nullptr;
    data->long_names_size = 0;
    return false;
  }
  for (kob_size i = 0; i < size && table[i] != '\0'; i++) {
    if (table[i] == '\n') {
      if (i > 0 && table[i - 1] == '/')
        table[i - 1] = '\0';
      else
        table[i] = '\0';
    } else if (table[i] == '\\') {
      table[i] = '/';
    }
  }
  data->long_names = table;
  data->long_names_size = size;
  data->first_member_position = round_up_even(handle->position);
  return true;
}

void *kob_read_member_header(kob *handle) {
  const kob_file_pos header_position = handle->position;
  char raw[KOB_ARCHIVE_HEADER_SIZE];
  kob_size got = kob_read(raw, sizeof raw, handle);
  if (got != sizeof raw) {
    if (kob_get_error() == KOB_ERR_SYSTEM_CALL) return nullptr;
    // Nothing, or only the padding some writers leave at the end, is the
    // end of the archive; part of a header is a truncated one.
    bool padding = true;
    for (kob_size i = 0; got <= sizeof raw && i < got; i++)
      if (raw[i] != '\n') padding = false;
    kob_set_error(padding ? KOB_ERR_NO_MORE_ARCHIVED_FILES : KOB_ERR_FILE_TRUNCATED);
    return nullptr;
  }
  if (raw[AR_FMAG_OFFSET] != '`' || raw[AR_FMAG_OFFSET + 1] != '\n') {
    kob_set_error(KOB_ERR_MALFORMED_ARCHIVE);
    return nullptr;
  }
  uint64_t size;
  if (!parse_field(raw + AR_SIZE_OFFSET, AR_SIZE_WIDTH, 10, 0xffffffffu, &size)) {
    kob_set_error(KOB_ERR_MALFORMED_ARCHIVE);
    return nullptr;
  }
  if (!fits_in_archive(handle, size)) {
    kob_set_error(KOB_ERR_FILE_TRUNCATED);
    return nullptr;
  }

  const kob_archive_data *data = archive_data(handle);
  const size_t usable = handle->target->max_name_length < AR_NAME_FIELD
                            ? handle->target->max_name_length
                            : AR_NAME_FIELD;
  const bool slash_in_name = memchr(raw, '/', usable) != nullptr;
  const char *name = raw;
  size_t name_length;
  uint64_t stored_name_length = 0;

  if ((raw[0] == '/' || (raw[0] == ' ' && !slash_in_name)) && data && data->long_names) {
    uint64_t offset = 0;
    size_t i = 1;
    while (i < AR_NAME_FIELD && raw[i] == ' ') i++;
    if (i < AR_NAME_FIELD && raw[i] >= '0' && raw[i] <= '9' &&
        !parse_field(raw + 1, AR_NAME_FIELD - 1, 10, 0xffffffffu, &offset)) {
      kob_set_error(KOB_ERR_MALFORMED_ARCHIVE);
      return nullptr;
    }
    if (offset >= data->long_names_size) {
      kob_set_error(KOB_ERR_MALFORMED_ARCHIVE);
      return nullptr;
    }
    name = data->long_names + offset;
    name_length = strlen(name);
  } else if (raw[0] == '#' && raw[1] == '1' && raw[2] == '/' && raw[3] >= '0' && raw[3] <= '9') {
    // BSD 4.4: the name follows the header and counts in the size.
    if (!parse_field(raw + 3, AR_NAME_FIELD - 3, 10, 0xffffffffu, &stored_name_length) ||
        stored_name_length > size) {
      kob_set_error(KOB_ERR_MALFORMED_ARCHIVE);
      return nullptr;
    }
    name = nullptr;
    name_length = static_cast<size_t>(stored_name_length);
  } else {
    const char *end = static_cast<const char *>(memchr(raw, '\0', usable));
    if (!end) end = static_cast<const char *>(memchr(raw, '/', usable));
    if (!end) end = static_cast<const char *>(memchr(raw, ' ', usable));
    name_length = end ? static_cast<size_t>(end - raw) : usable;
  }

  auto *member =
      static_cast<kob_member_data *>(kob_alloc(handle, sizeof(kob_member_data) + name_length + 1));
  if (!member) return nullptr;
  char *stored = reinterpret_cast<char *>(member + 1);
  if (name) {
    memcpy(stored, name, name_length);
  } else if (kob_read(stored, static_cast<kob_size>(name_length), handle) != name_length) {
    _kob_set_read_error(KOB_ERR_NO_MORE_ARCHIVED_FILES);
    kob_release_from(handle, member);
    return nullptr;
  }
  stored[name_length] = '\0';
  memcpy(member->header, raw, sizeof raw);
  member->contents_size = static_cast<kob_size>(size - stored_name_length);
  member->name = stored;
  member->header_position = header_position;
  return member;
}

// ---- members -------------------------------------------------------------

namespace {

// Makes the handle of a member whose data starts at `origin`, and keeps it
// in the member cache under its header position.
kob *open_member(kob *archive, kob_archive_data *data, kob_member_data *header, uint64_t origin) {
  const kob_file_pos position = header->header_position;
  kob *member = kob_new_member_handle(archive);
  if (!member) {
    kob_release_from(archive, header);
    return nullptr;
  }
  member->origin = origin;
  member->member_data = header;
  member->filename = header->name;
  member->io_ops = &member_io_ops;

  auto *record = static_cast<member_cache_record *>(kob_alloc(archive, sizeof(member_cache_record)));
  void **slot = nullptr;
  if (record) {
    *record = {position, member};
    slot = open_table_find_slot(data->member_cache, record, OPEN_TABLE_INSERT);
  }
  if (!slot) {
    if (record) kob_set_error(KOB_ERR_NO_MEMORY);
    kob_release_handle(member);
    kob_release_from(archive, header);
    return nullptr;
  }
  *slot = record;
  return member;
}

}  // namespace

kob *kob_archive_member_at(kob *archive, kob_file_pos position) {
  kob_archive_data *data = archive_data(archive);
  if (!data || archive->format != KOB_FORMAT_ARCHIVE) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return nullptr;
  }
  if (!ensure_member_cache(archive, data)) return nullptr;
  member_cache_record key{position, nullptr};
  if (auto *cached = static_cast<member_cache_record *>(open_table_find(data->member_cache, &key)))
    return cached->member;

  if (kob_seek(archive, position, SEEK_SET) != 0) return nullptr;
  auto *header = static_cast<kob_member_data *>(archive->target->read_member_header(archive));
  if (!header) return nullptr;
  header->header_position = position;
  return open_member(archive, data, header, archive->origin + static_cast<uint64_t>(archive->position));
}

kob *kob_archive_headerless_member_at(kob *archive, kob_file_pos position, kob_size size,
                                      const char *name) {
  kob_archive_data *data = archive_data(archive);
  if (!data || archive->format != KOB_FORMAT_ARCHIVE || position < 0) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return nullptr;
  }
  if (!ensure_member_cache(archive, data)) return nullptr;
  member_cache_record key{position, nullptr};
  if (auto *cached = static_cast<member_cache_record *>(open_table_find(data->member_cache, &key)))
    return cached->member;
  auto *header = static_cast<kob_member_data *>(kob_alloc_zeroed(archive, sizeof(kob_member_data)));
  if (!header) return nullptr;
  header->contents_size = size;
  header->name = name;
  header->header_position = position;
  return open_member(archive, data, header, archive->origin + static_cast<uint64_t>(position));
}

kob *kob_archive_next_member(kob *archive, kob *previous) {
  kob_archive_data *data = archive_data(archive);
  if (!data) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return nullptr;
  }
  kob_file_pos position;
  if (!previous) {
    position = data->first_member_position;
  } else {
    if (previous->archive != archive || !previous->member_data) {
      kob_set_error(KOB_ERR_INVALID_OPERATION);
      return nullptr;
    }
    position = static_cast<kob_file_pos>(previous->origin - archive->origin) +
               _kob_member_contents_size(previous);
    position = round_up_even(position);
  }
  return kob_archive_member_at(archive, position);
}

kob *kob_archive_member_at_index(kob *archive, int32_t index) {
  kob_archive_data *data = archive_data(archive);
  if (data && archive->has_map && !build_map(archive, data)) return nullptr;
  if (!data || index < 0 || index >= data->map_count) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return nullptr;
  }
  return kob_archive_member_at(archive, data->map[index].file_offset);
}

int32_t kob_next_map_entry(kob *archive, int32_t previous, kob_armap_entry **entry) {
  kob_archive_data *data = archive_data(archive);
  if (!archive->has_map || !data) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return -1;
  }
  if (!build_map(archive, data)) return -1;
  int32_t next = previous < 0 ? 0 : previous + 1;
  if (next >= data->map_count) return -1;
  *entry = &data->map[next];
  return next;
}

int kob_archive_member_status(kob *member, struct stat *status) {
  auto *header = static_cast<const kob_member_data *>(member->member_data);
  if (!header) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return -1;
  }
  memset(status, 0, sizeof *status);
  uint64_t value;
  if (!parse_field(header->header + AR_DATE_OFFSET, AR_DATE_WIDTH, 10, UINT64_MAX / 10, &value)) return -1;
  status->st_mtime = static_cast<time_t>(value);
  if (!parse_field(header->header + AR_UID_OFFSET, AR_UID_WIDTH, 10, UINT64_MAX / 10, &value)) return -1;
  status->st_uid = static_cast<uid_t>(value);
  if (!parse_field(header->header + AR_GID_OFFSET, AR_GID_WIDTH, 10, UINT64_MAX / 10, &value)) return -1;
  status->st_gid = static_cast<gid_t>(value);
  if (!parse_field(header->header + AR_MODE_OFFSET, AR_MODE_WIDTH, 8, UINT64_MAX / 10, &value)) return -1;
  status->st_mode = static_cast<mode_t>(value);
  status->st_size = header->contents_size;
  return 0;
}

// ---- writing -------------------------------------------------------------

bool kob_archive_init(kob *handle) {
  auto *data = static_cast<kob_archive_data *>(kob_alloc_zeroed(handle, sizeof(kob_archive_data)));
  if (!data) return false;
  handle->private_data = data;
  return true;
}

bool kob_set_archive_members(kob *archive, kob *first) {
  archive->first_member = first;
  if (kob_archive_data *data = archive_data(archive)) data->first_written = first;
  return true;
}

bool kob_archive_take_member_header(kob *copy, const kob *original) {
  const auto *from = static_cast<const kob_member_data *>(original->member_data);
  if (!from || copy->archive) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return false;
  }
  uint64_t size;
  if (copy->flags & FILE_IN_MEMORY) {
    size = copy->stream ? static_cast<kob_in_memory *>(copy->stream)->size : 0;
  } else {
    struct stat status;
    if (kob_stat(copy, &status) != 0) return false;
    size = static_cast<uint64_t>(status.st_size);
  }
  if (size > 0xffffffffu) {
    kob_set_error(KOB_ERR_FILE_TOO_BIG);
    return false;
  }
  auto *header = static_cast<kob_member_data *>(kob_alloc_zeroed(copy, sizeof(kob_member_data)));
  if (!header) return false;
  // The date, owner, group and mode stay; the writer fills in the name
  // and the size.
  memcpy(header->header, from->header, sizeof header->header);
  header->contents_size = static_cast<kob_size>(size);
  header->name = copy->filename;
  copy->member_data = header;
  return true;
}

void kob_dont_truncate_arname(kob *handle, const char *path, char *header) {
  if (!path) KOB_INTERNAL_ERROR("kob_dont_truncate_arname");
  const char *name = path_basename(path);
  size_t length = strlen(name);
  const size_t usable = handle->target->max_name_length;
  if (handle->flags & KOB_TRADITIONAL_FORMAT) {
    if (length > usable) length = usable;
    memset(header, ' ', AR_NAME_FIELD);
    memcpy(header, name, length);
    if (length < usable) header[length] = handle->target->name_pad_char;
  } else if (length <= usable) {
    put_short_name(handle, header, name, length);
  }
}

bool kob_archive_build_long_names(kob *handle, char **table, kob_size *size, const char **name) {
  const size_t usable = handle->target->max_name_length;
  const bool traditional = (handle->flags & KOB_TRADITIONAL_FORMAT) != 0 || usable < 2;
  *table = nullptr;
  *size = 0;
  *name = nullptr;

  uint64_t total = 0;
  for (kob *member = handle->first_member; member; member = member->next_member) {
    if (!member->member_data) continue;
    size_t length = strlen(member_base_name(member));
    if (length > usable && !traditional) total += length + 2;
  }
  if (total > 0xfffffffe) {
    kob_set_error(KOB_ERR_FILE_TOO_BIG);
    return false;
  }
  char *text = nullptr;
  if (total) {
    text = static_cast<char *>(kob_alloc(handle, static_cast<size_t>(total)));
    if (!text) return false;
  }

  size_t offset = 0;
  for (kob *member = handle->first_member; member; member = member->next_member) {
    auto *header = static_cast<kob_member_data *>(member->member_data);
    if (!header) continue;
    const char *base = member_base_name(member);
    size_t length = strlen(base);
    if (length > usable && !traditional) {
      memset(header->header, ' ', AR_NAME_FIELD);
      header->header[0] = handle->target->name_pad_char;
      put_field(header->header, 1, usable - 1, "%-llu", offset);
      memcpy(text + offset, base, length);
      text[offset + length] = '/';
      text[offset + length + 1] = '\n';
      offset += length + 2;
    } else {
      put_short_name(handle, header->header, base, length > usable ? usable : length);
    }
  }
  if (total) {
    *table = text;
    *size = static_cast<kob_size>(total);
    *name = "//";
  }
  return true;
}

bool kob_archive_write_coff_map(kob *handle, unsigned name_length, kob_armap_entry_out *map,
                                unsigned count, int string_size) {
  const kob_size pad = static_cast<kob_size>(string_size) & 1;
  const uint64_t map_size = static_cast<uint64_t>(string_size) + pad + 4ull * count + 4;
  if (map_size > 0xffffffffu) {
    kob_set_error(KOB_ERR_FILE_TOO_BIG);
    return false;
  }
  char header[KOB_ARCHIVE_HEADER_SIZE];
  memset(header, ' ', sizeof header);
  header[0] = '/';
  put_field(header, AR_SIZE_OFFSET, AR_SIZE_WIDTH, "%-10llu", map_size);
  put_field(header, AR_DATE_OFFSET, AR_DATE_WIDTH, "%llu", static_cast<unsigned long long>(time(nullptr)));
  put_field(header, AR_UID_OFFSET, AR_UID_WIDTH, "%llu", 0);
  put_field(header, AR_GID_OFFSET, AR_GID_WIDTH, "%llu", 0);
  put_field(header, AR_MODE_OFFSET, AR_MODE_WIDTH, "%-7llo", 0);
  close_header(header);
  if (!write_all(handle, header, sizeof header) || !kob_write_be32(handle, count)) return false;

  uint64_t position = KOB_ARCHIVE_MAGIC_SIZE + KOB_ARCHIVE_HEADER_SIZE + map_size + name_length;
  unsigned entry = 0;
  for (kob *member = handle->first_member; member; member = member->next_member) {
    if (position > 0xffffffffu) {
      kob_set_error(KOB_ERR_FILE_TOO_BIG);
      return false;
    }
    for (; entry < count && map[entry].member == member; entry++)
      if (!kob_write_be32(handle, static_cast<kob_vma>(position))) return false;
    position += KOB_ARCHIVE_HEADER_SIZE + static_cast<uint64_t>(_kob_member_contents_size(member));
    position += position & 1;
  }
  for (unsigned i = 0; i < count; i++)
    if (!write_all(handle, map[i].name, static_cast<kob_size>(strlen(map[i].name) + 1))) return false;
  if (pad && !write_all(handle, "", 1)) return false;
  return true;
}

bool kob_archive_write(kob *handle) {
  bool has_object = false;
  std::vector<kob *> made_headers;
  // Headers made here live on the archive's pool; they are dropped from the
  // members again when writing ends, so that no member keeps a reference.
  auto forget_headers = [&made_headers] {
    for (kob *member : made_headers) member->member_data = nullptr;
  };

  for (kob *member = handle->first_member; member; member = member->next_member) {
    if (kob_is_writing(member)) {
      kob_set_error(KOB_ERR_INVALID_OPERATION);
      forget_headers();
      return false;
    }
    if (!member->member_data) {
      unsigned long long date, uid, gid, mode, size;
      if (member->flags & FILE_IN_MEMORY) {
        date = static_cast<unsigned long long>(time(nullptr));
        uid = gid = 0;
        mode = 0644;
        size = static_cast<kob_in_memory *>(member->stream)->size;
      } else {
        struct stat status;
        if (!member->filename || stat(member->filename, &status) != 0) {
          kob_set_error(KOB_ERR_SYSTEM_CALL);
          forget_headers();
          return false;
        }
        if (static_cast<unsigned long long>(status.st_size) > 0xffffffffu) {
          kob_set_error(KOB_ERR_FILE_TOO_BIG);
          forget_headers();
          return false;
        }
        date = static_cast<unsigned long long>(status.st_mtime);
        uid = status.st_uid;
        gid = status.st_gid;
        mode = status.st_mode;
        size = static_cast<unsigned long long>(status.st_size);
      }
      auto *header = static_cast<kob_member_data *>(kob_alloc_zeroed(handle, sizeof(kob_member_data)));
      if (!header) {
        forget_headers();
        return false;
      }
      memset(header->header, ' ', sizeof header->header);
      put_field(header->header, AR_DATE_OFFSET, AR_DATE_WIDTH, "%-12llu", date);
      put_field(header->header, AR_UID_OFFSET, AR_UID_WIDTH, "%llu", uid);
      put_field(header->header, AR_GID_OFFSET, AR_GID_WIDTH, "%llu", gid);
      put_field(header->header, AR_MODE_OFFSET, AR_MODE_WIDTH, "%-8llo", mode);
      put_size_field(header->header, static_cast<kob_size>(size));
      close_header(header->header);
      header->contents_size = static_cast<kob_size>(size);
      header->name = member->filename;
      member->member_data = header;
      made_headers.push_back(member);
      if (member->filename) handle->target->truncate_arname(handle, member->filename, header->header);
    } else {
      // A header taken over from another archive gets its size field from
      // the contents, which excludes any name stored behind the header.
      auto *header = static_cast<kob_member_data *>(member->member_data);
      put_size_field(header->header, header->contents_size);
      close_header(header->header);
    }
    if (handle->has_map && kob_recognise(member, KOB_FORMAT_OBJECT)) has_object = true;
  }

  char *table = nullptr;
  kob_size table_size = 0;
  const char *table_name = nullptr;
  bool ok = handle->target->build_long_names(handle, &table, &table_size, &table_name);
  ok = ok && kob_seek(handle, 0, SEEK_SET) == 0 &&
       write_all(handle, KOB_ARCHIVE_MAGIC, KOB_ARCHIVE_MAGIC_SIZE);

  const bool write_map = ok && handle->has_map && has_object;
  if (write_map) {
    std::vector<kob_armap_entry_out> map;
    int32_t string_size = 0;
    unsigned name_length = 0;
    if (table_size) name_length = static_cast<unsigned>((table_size + KOB_ARCHIVE_HEADER_SIZE + 1) & ~1u);
    ok = compute_map(handle, map, &string_size) &&
         handle->target->write_armap(handle, name_length, map.data(),
                                     static_cast<unsigned>(map.size()), string_size);
  }

  if (ok && table_size) {
    char header[KOB_ARCHIVE_HEADER_SIZE];
    memset(header, ' ', sizeof header);
    memcpy(header, table_name, strlen(table_name) < AR_NAME_FIELD ? strlen(table_name) : AR_NAME_FIELD);
    put_field(header, AR_SIZE_OFFSET, AR_SIZE_WIDTH, "%-10llu", table_size + (table_size & 1));
    close_header(header);
    ok = write_all(handle, header, sizeof header) && write_all(handle, table, table_size) &&
         (!(table_size & 1) || write_all(handle, "\n", 1));
  }

  for (kob *member = handle->first_member; ok && member; member = member->next_member) {
    auto *header = static_cast<kob_member_data *>(member->member_data);
    const kob_size size = header->contents_size;
    ok = write_all(handle, header->header, sizeof header->header) && copy_member(handle, member, size) &&
         (!(size & 1) || write_all(handle, "\n", 1));
  }

  if (ok && write_map) {
    for (int attempt = 0; attempt < 5; attempt++) {
      if (handle->target->update_armap_timestamp(handle)) break;
      kob_diagnostic(_("Warning: writing archive was slow: rewriting timestamp\n"));
    }
  }
  forget_headers();
  return ok;
}
