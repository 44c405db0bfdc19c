// Symbol, relocation, contents and raw-stabs listings.
#include "tool/vistrak.h"

kob_symbol **read_symbol_table(kob *, int32_t *count) { *count = 0; return nullptr; }
kob_symbol **read_dynamic_symbol_table(kob *, int32_t *count) { *count = 0; return nullptr; }
void dump_symbols(kob *, bool) {}
void dump_stabs(kob *) {}
void dump_relocs(kob *) {}
void dump_dynamic_relocs(kob *) {}
void dump_contents(kob *) {}
