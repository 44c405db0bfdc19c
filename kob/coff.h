// The coff-m68k back end: what the rest of the library asks of it.
#pragma once
#include "kob/kob.h"

// The group (comdat) name of a COFF section, or null when it has none.
const char *coff_section_group_name(const kob_section *section);
