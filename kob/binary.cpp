// The binary target: Raw binary, used only when named.
#include "kob/libkob.h"
#include "kob/targets.h"

extern constinit const kob_target binary_vec = [] {
  kob_target t = kob_target_template("binary", KOB_FLAVOUR_UNKNOWN);
  t.file_flags_allowed = 0x002;
  t.section_flags_allowed = 0x17b;
  return t;
}();
