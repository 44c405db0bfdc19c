// The tekhex target: Tektronix extended hex.
#include "kob/libkob.h"
#include "kob/targets.h"

extern constinit const kob_target tekhex_vec = [] {
  kob_target t = kob_target_template("tekhex", KOB_FLAVOUR_TEKHEX);

  return t;
}();
