// The debugging-information listing (-g, -e).
#include "tool/debug_print.h"
#include "tool/debug_read.h"
#include "tool/vistrak.h"

bool dump_debugging(kob *handle, bool as_tags) {
  debug_handle *store = debug_read_object(handle, object_symbols.table, object_symbols.count);
  if (!store) return true;
  bool ok = debug_print_info(stdout, store, handle, object_symbols.table, demangle_symbol_name,
                             as_tags);
  // Nothing refers to the store once it is printed.
  debug_free_handle(store);
  return ok;
}
