// The debugging-information listing (-g, -e).
#include "tool/debug.h"
#include "tool/vistrak.h"

bool dump_debugging(kob *handle, bool as_tags) {
  debug_handle *dhandle = debug_read_object(handle, object_symbols.table, object_symbols.count);
  if (!dhandle) return true;
  bool ok = debug_print_info(stdout, dhandle, handle, object_symbols.table, demangle_symbol_name, as_tags);
  // Nothing refers to the store once it is printed.
  debug_free_handle(dhandle);
  return ok;
}
