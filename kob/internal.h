// Internal interfaces of the object-file library, shared by its core and
// the format back ends.
#pragma once
#include "kob/kob.h"
#include "support/intl.h"

// Texts of the library are looked up in its own message domain.
#define _(text) tr_kob(text)

// The descriptor cache's ring holds at most this many open files.
#define KOB_CACHE_MAX_OPEN 10

// Creates a handle's section table (251 buckets).
bool _kob_section_table_create(kob *handle);
void _kob_section_table_free(kob *handle);

// True when every byte of the section has a 32-bit load address; false
// after a diagnostic naming the section (and KOB_ERR_BAD_VALUE) otherwise.
// Writers whose records carry at most 32 address bits refuse such a
// section before any of it is written.
bool _kob_section_fits_addresses(kob *handle, const kob_section *section);

// Sets the name stored in the handle and the direction implied by a fopen
// mode ("r", "r+b", "wb" ...).
void _kob_set_direction_from_mode(kob *handle, const char *mode);

// The generic section-symbol record of a standard section.
extern kob_symbol kob_com_symbol;
extern kob_symbol kob_und_symbol;
extern kob_symbol kob_abs_symbol;
extern kob_symbol kob_ind_symbol;

// The size of an archive member's contents (from its parsed header).
kob_size _kob_member_contents_size(const kob *member);
