// The IEEE-695 debugging-information reader.
#include "tool/debug_read.h"

bool ieee_debug_parse(debug_handle *, kob *, const uint8_t *, size_t) { return true; }
