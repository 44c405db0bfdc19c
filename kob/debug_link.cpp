// The separate debugging file link: a CRC-32 and the ".zeb_debuglink"
// section that names the debugging file of an object.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "kob/dwarf.h"
#include "kob/internal.h"

namespace {

constexpr auto debuglink_table = [] {
  struct {
    uint32_t v[256];
  } t{};
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    t.v[n] = c;
  }
  return t;
}();

const char *debuglink_base_name(const char *path) {
  const char *base = path;
  for (const char *p = path; *p; p++)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

// The CRC of a whole file, read in 8192-byte chunks.
bool debuglink_file_crc(const char *path, uint32_t *crc) {
  FILE *stream = std::fopen(path, "rb");
  if (!stream) return false;
  uint8_t buffer[8192];
  uint32_t value = 0;
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
    value = kob_debuglink_crc(value, buffer, count);
  bool ok = !std::ferror(stream);
  std::fclose(stream);
  *crc = value;
  return ok;
}

// A candidate is only read when it is an ordinary file, so that a name
// taken from the object cannot make the lookup read a device or wait on a
// pipe.
bool debuglink_matches(const char *path, uint32_t crc) {
  struct stat status;
  if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  uint32_t file_crc;
  return debuglink_file_crc(path, &file_crc) && file_crc == crc;
}

}  // namespace

uint32_t kob_debuglink_crc(uint32_t crc, const uint8_t *bytes, size_t length) {
  crc = ~crc;
  for (size_t i = 0; i < length; i++) crc = debuglink_table.v[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

char *kob_debuglink_locate(kob *handle, const char *global_directory) {
  if (!global_directory) global_directory = ".";
  const char *filename = kob_filename(handle);
  if (!filename) return nullptr;
  kob_section *section = kob_section_named(handle, ".zeb_debuglink");
  if (!section) return nullptr;
  // Read whole, so that a size the file cannot hold is refused before any
  // memory is set aside for it.
  uint8_t *bytes = nullptr;
  bool read = kob_read_whole_section(handle, section, &bytes);
  std::unique_ptr<uint8_t, decltype(&std::free)> held(bytes, &std::free);
  if (!read || !bytes) return nullptr;
  const kob_size size = kob_section_read_size(section);
  const char *contents = reinterpret_cast<const char *>(bytes);
  size_t name_length = strnlen(contents, size);
  if (name_length == 0 || name_length == size) return nullptr;
  size_t crc_at = (name_length + 4) & ~size_t(3);
  if (crc_at + 4 > size) return nullptr;
  const uint32_t crc = handle->target->get_data32(bytes + crc_at);
  const std::string name(contents, name_length);
  // The section names a file beside the object: a stored name with a
  // directory part could send the lookup anywhere.
  if (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..") return nullptr;

  std::string directory(filename, size_t(debuglink_base_name(filename) - filename));
  std::string global(global_directory);
  std::string candidates[3] = {directory + name, directory + ".debug/" + name, global};
  if (global.size() >= 2 && global.back() != '/' && (directory.empty() || directory[0] != '/'))
    candidates[2] += "/";
  candidates[2] += directory + name;
  for (const std::string &path : candidates)
    if (debuglink_matches(path.c_str(), crc)) return strdup(path.c_str());
  return nullptr;
}

kob_section *kob_debuglink_add_section(kob *output, const char *filename) {
  if (!output || !filename || kob_section_named(output, ".zeb_debuglink")) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return nullptr;
  }
  size_t length = std::strlen(debuglink_base_name(filename));
  if (length > 0xfffffff0u) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return nullptr;
  }
  kob_section *section = kob_make_section_with_flags(
      output, ".zeb_debuglink", SEC_CONTENTS | SEC_READONLY | SEC_DEBUGGING);
  if (!section) return nullptr;
  kob_size size = kob_size(((length + 4) & ~size_t(3)) + 4);
  if (!kob_set_section_size(output, section, size)) return nullptr;
  return section;
}

bool kob_debuglink_fill_section(kob *output, kob_section *section, const char *filename) {
  if (!output || !section || !filename) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return false;
  }
  uint32_t crc;
  if (!debuglink_file_crc(filename, &crc)) {
    kob_set_error(KOB_ERR_SYSTEM_CALL);
    return false;
  }
  const char *base = debuglink_base_name(filename);
  size_t length = std::strlen(base);
  size_t crc_at = (length + 4) & ~size_t(3);
  auto *contents = static_cast<uint8_t *>(kob_zmalloc(crc_at + 4));
  if (!contents) return false;
  std::memcpy(contents, base, length);
  output->target->put_data32(crc, contents + crc_at);
  bool ok = kob_set_section_contents(output, section, contents, 0, kob_size(crc_at + 4));
  std::free(contents);
  return ok;
}
