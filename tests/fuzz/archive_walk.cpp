// Feeds arbitrary bytes to the archive reader as an in-memory file: walks
// the members as the program does, recognises each, reads its status and
// contents, and follows the symbol map.  No crash, no read outside the
// buffer, no allocation beyond what the input warrants.
#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <vector>

#include "kob/archive.h"
#include "kob/kob.h"

namespace {

void quiet(const char *, ...) {}

kob *memory_file(const uint8_t *data, size_t size) {
  kob *handle = kob_new_handle();
  if (!handle) return nullptr;
  if (!kob_choose_target(nullptr, handle) || !kob_to_memory_output(handle)) {
    kob_release_handle(handle);
    return nullptr;
  }
  handle->filename = "fuzz.a";
  if (size && kob_write(data, static_cast<kob_size>(size), handle) != size) {
    kob_close_no_write(handle);
    return nullptr;
  }
  handle->direction = KOB_DIRECTION_READ;
  handle->position = 0;
  return handle;
}

void read_member(kob *member) {
  struct stat status;
  member->target->stat_member(member, &status);
  std::vector<uint8_t> buffer(static_cast<size_t>(kob_file_size(member)));
  if (kob_seek(member, 0, SEEK_SET) == 0 && !buffer.empty())
    kob_read(buffer.data(), static_cast<kob_size>(buffer.size()), member);
  kob_recognise(member, KOB_FORMAT_OBJECT);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  kob_set_error_handler(quiet);
  kob *archive = memory_file(data, size);
  if (!archive) return 0;
  if (kob_recognise(archive, KOB_FORMAT_ARCHIVE)) {
    kob *previous = nullptr;
    for (int i = 0; i < 64; i++) {
      kob *member = kob_next_member(archive, previous);
      if (!member) break;
      read_member(member);
      if (previous) kob_close(previous);
      previous = member;
    }
    if (previous) kob_close(previous);

    kob_armap_entry *entry = nullptr;
    for (int32_t i = kob_next_map_entry(archive, -1, &entry), n = 0; i >= 0 && n < 16;
         i = kob_next_map_entry(archive, i, &entry), n++) {
      if (kob *member = kob_archive_member_at_index(archive, i)) {
        read_member(member);
        kob_close(member);
      }
    }
  }
  kob_close(archive);
  return 0;
}
