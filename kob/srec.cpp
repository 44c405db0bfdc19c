// The srec and symbolsrec targets: Motorola S-records and symbol S-records.
#include "kob/libkob.h"
#include "kob/targets.h"

extern constinit const kob_target srec_vec = [] {
  kob_target t = kob_target_template("srec", KOB_FLAVOUR_SREC);
  return t;
}();

extern constinit const kob_target symbolsrec_vec = [] {
  kob_target t = kob_target_template("symbolsrec", KOB_FLAVOUR_SREC);
  return t;
}();
