// Internal interfaces of the object-file library, shared by its core and
// the format back ends.
#pragma once
#include "kob/kob.h"
#include "support/intl.h"

// Texts of the library are looked up in its own message domain.
#define _(text) tr_kob(text)

// After a read that came up short: keeps KOB_ERR_SYSTEM_CALL when the
// system reported an error, so that its message reaches the user, and
// otherwise sets `code` (a file that ends too soon, or is not this format).
void _kob_set_read_error(kob_error code);

// True when `size` bytes at `position` can lie inside the handle's file;
// true as well when the size of the file cannot be told (a stream of a
// caller's), so that only sizes a file really contradicts are refused.
bool _kob_fits_in_file(kob *handle, kob_file_pos position, uint64_t size);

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
