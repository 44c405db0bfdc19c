// Reading the debugging information of an object into a store.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tool/debug_store.h"

// Reads every kind of debugging information of the object into a new
// handle; null (after a message) when there is none or reading failed.
debug_handle *debug_read_object(kob *object, kob_symbol **symbols, long symcount);

// The other readers, tried by debug_read_object.
bool ieee_debug_parse(debug_handle *handle, kob *object, const uint8_t *bytes, size_t length);
bool coff_debug_parse(kob *object, kob_symbol **symbols, long symcount, debug_handle *handle);
