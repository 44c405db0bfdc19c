// Message-catalogue glue.  Every library has its own domain; the program
// binds and selects "valdrune" at start-up, the libraries look their texts up
// in "kob" and "tavrik" explicitly.
#pragma once
#include <libintl.h>

#define VISTRAK_DOMAIN "valdrune"
#define KOB_DOMAIN "kob"
#define DISASM_DOMAIN "tavrik"

// Marks a text for the catalogue without translating it here.
#define N_(text) text

inline const char *tr_front(const char *text) { return gettext(text); }
inline const char *tr_kob(const char *text) { return dgettext(KOB_DOMAIN, text); }
inline const char *tr_disasm(const char *text) { return dgettext(DISASM_DOMAIN, text); }
