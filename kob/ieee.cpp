// The ieee target: IEEE-695 object modules and libraries.
#include "kob/internal.h"
#include "kob/targets.h"

extern constinit const kob_target ieee_vec = [] {
  kob_target t = kob_target_template("ieee", KOB_FLAVOUR_IEEE);
  t.leading_char = '_';
  return t;
}();
