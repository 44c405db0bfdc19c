// Archives of member files: the private data of an archive handle and of
// its members, and the entry points beyond the target slots.
#pragma once
#include "kob/kob.h"

struct open_table;

#define KOB_ARCHIVE_MAGIC "!<arch>\n"
#define KOB_ARCHIVE_MAGIC_BOUT "!<bout>\n"
#define KOB_ARCHIVE_MAGIC_SIZE 8
#define KOB_ARCHIVE_HEADER_SIZE 60

// An output archive with this file flag keeps every member name in its
// header, truncated, and writes no long-name table.
#define KOB_TRADITIONAL_FORMAT 0x400

// One entry of the symbol map read from an archive: a global symbol and the
// position of the header of the member that defines it.
struct kob_armap_entry {
  const char *name;
  kob_file_pos file_offset;
};

// One symbol of the map of an archive being written.
struct kob_armap_entry_out {
  const char *name;        // on the output archive's pool
  kob *member;             // the member that defines it
  int32_t string_offset;   // of the name within the map's string area
};

// The symbol map of an archive read: which form it has, and whether its
// entries have been built from it.
enum class kob_map_form : uint8_t { none, coff, bsd };
enum class kob_map_state : uint8_t { none, checked, built, failed };

// The private data of an archive handle, zero-filled on its pool.
struct kob_archive_data {
  kob_file_pos first_member_position;
  open_table *member_cache;        // header position -> member handle
  kob *first_written;              // members of an archive being written
  kob_armap_entry *map;            // built on first use
  int32_t map_count;
  kob_map_form map_form;
  kob_map_state map_state;
  kob_file_pos map_header_position;
  char *long_names;                // converted: names end with NUL
  kob_size long_names_size;
  int32_t map_timestamp;           // archive writing
  kob_file_pos map_timestamp_position;
  void *format_private;
  uint64_t file_size;             // of the archive's data; 0 until known
};

// The private data of a member handle (`member_data`): the parsed header.
// It lives on the archive's pool, the name right behind the record.
struct kob_member_data {
  char header[KOB_ARCHIVE_HEADER_SIZE];
  kob_size contents_size;
  const char *name;
  kob_file_pos header_position;        // relative to the archive's data
};

// The next symbol-map entry after `previous` (-1 for the first): its index,
// or -1 when there is none.  Without a map: KOB_ERR_INVALID_OPERATION, -1.
int32_t kob_next_map_entry(kob *archive, int32_t previous, kob_armap_entry **entry);
// Sets the members of an archive being written, chained by next_member.
bool kob_set_archive_members(kob *archive, kob *first);
// Gives `copy`, a member to be written (an in-memory handle or a file),
// the header of the member `original` of another archive: its date,
// owner, group and mode; the name and the size follow the copy.
bool kob_archive_take_member_header(kob *copy, const kob *original);
// The member whose header is at `position` of the archive, opened once and
// then served from the member cache until it is closed.
kob *kob_archive_member_at(kob *archive, kob_file_pos position);
// The same for an archive form whose members have no header of their own
// (IEEE-695 libraries): the member's data is the `size` bytes from
// `position`, its file name `name` (kept by reference).
kob *kob_archive_headerless_member_at(kob *archive, kob_file_pos position, kob_size size,
                                      const char *name);
