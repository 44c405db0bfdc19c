// Header and section-table listings.
#include "tool/vistrak.h"

void dump_archive_header(kob *) {}
void dump_file_header(kob *) {}
void dump_private_header(kob *) {}
void dump_section_headers(kob *) {}
