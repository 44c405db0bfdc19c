// Feeds arbitrary bytes to the archive reader as an in-memory file: walks
// the members as the program does, recognises each, reads its status and
// bytes, and what a recognised member holds (tests/fuzz/read_object.h),
// and follows the symbol map.  No crash, no read outside the
// buffer, no allocation beyond what the input warrants.
#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <vector>

#include "kob/archive.h"
#include "kob/kob.h"
#include "tests/common/memory_handle.h"
#include "tests/fuzz/read_object.h"

namespace {

void read_member(kob *member) {
  struct stat status;
  member->target->stat_member(member, &status);
  std::vector<uint8_t> buffer(static_cast<size_t>(kob_file_size(member)));
  if (kob_seek(member, 0, SEEK_SET) == 0 && !buffer.empty())
    kob_read(buffer.data(), static_cast<kob_size>(buffer.size()), member);
  if (kob_recognise(member, KOB_FORMAT_OBJECT)) fuzz_reading::read_everything(member, discarding_stream());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  quiet_diagnostics();
  kob *archive = open_memory_handle(data, size, "fuzz.a", nullptr);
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
