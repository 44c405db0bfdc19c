// The debugging-information listing (-g, -e).
#include "tool/vistrak.h"

bool dump_debugging(kob *, bool) { return true; }
