// The coff-m68k target: 68k COFF objects and executables.
#include "kob/coff.h"
#include "kob/libkob.h"
#include "kob/targets.h"

// Describes the big-endian 68k COFF target as a constant record, and reports no group name for any
// section.
const char *coff_section_group_name(const kob_section *) { return nullptr; }

// Starts from the shared template; constinit guarantees the record is ready before any dynamic
// initialisation.
extern constinit const kob_target coff_m68k_vec = [] {
  kob_target t = kob_target_template("coff-m68k", KOB_FLAVOUR_COFF);
  t.byte_order = KOB_ENDIAN_BIG;
  t.header_byte_order = KOB_ENDIAN_BIG;
  t.section_flags_allowed = 0x107;
  t.name_pad_char = '/';
  t.max_name_length = 15;
  return t;
}();
