// Archives: recognition, symbol map, long names, members and writing.
#include "kob/libkob.h"

kob_size _kob_member_contents_size(const kob *) { return 0; }
