// The ihex target: Intel hex.
#include "kob/libkob.h"
#include "kob/targets.h"

extern constinit const kob_target ihex_vec = [] {
  kob_target t = kob_target_template("ihex", KOB_FLAVOUR_IHEX);
  t.file_flags_allowed = 0;
  t.section_flags_allowed = 0x103;
  return t;
}();
