// The process-wide state of one run (see run_state.h).
#include <cstdlib>
#include <cstring>

#include "tool/run_state.h"

// Holds the run's shared globals, releases one object's symbol tables and matches section names.
vistrak_settings settings;
int exit_status = 0;
const char *program_name = "vistrak";
listing_symbols object_symbols;

void release_object_symbols(void) {
  free(object_symbols.table);
  free(object_symbols.dynamic_table);
  free(object_symbols.synthetic);
  // The pointers become null again, so a repeated release frees nothing twice.
  object_symbols = listing_symbols{};
}

bool section_selected(const char *name) {
  if (!settings.section_names) return true;
  // Whole names must match: ".text" does not select ".text.hot".
  for (unsigned i = 0; i < settings.section_name_count; i++)
    if (strcmp(settings.section_names[i], name) == 0) return true;
  return false;
}
