// Relocation entry points and arithmetic.
#include "kob/libkob.h"

uint8_t *kob_relocated_debug_contents(kob *, kob_section *, uint8_t *, kob_symbol **) {
  return nullptr;
}
