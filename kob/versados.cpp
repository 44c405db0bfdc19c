// The versados target: VERSAdos object files.
#include "kob/libkob.h"
#include "kob/targets.h"

extern constinit const kob_target versados_vec = [] {
  kob_target t = kob_target_template("versados", KOB_FLAVOUR_VERSADOS);
  t.byte_order = KOB_ENDIAN_BIG;
  t.header_byte_order = KOB_ENDIAN_BIG;
  return t;
}();
