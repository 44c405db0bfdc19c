// Architectures: the "unknown" record and the 68k machine table, lookup by
// name and by number, and the derived quantities.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "kob/internal.h"
#include "support/support.h"

// Resolves processor names and numbers to static, read-only architecture records and answers
// questions about the record a handle points to. Lookups walk a null-terminated list of families
// and, inside each, the chain of next pointers, taking the first record that fits. A handle stores
// only a pointer to its record, and the accessors follow it unchecked, so a record must be set
// before they are called. The "unknown" record is in no family: no lookup finds it, and a handle
// gets it here when setting an architecture fails.
const kob_arch_info kob_default_arch = {
    32, 32, 8, KOB_ARCH_UNKNOWN, 0, "unknown", "unknown", 2, true,
    kob_generic_compatible, kob_generic_arch_match, nullptr,
};

// The 68k family in chain order; the first record is the family default.
#define M68K_RECORD(mach, name, is_default, next) \
  {32, 32, 8, KOB_ARCH_M68K, mach, "m68k", name, 2, is_default, kob_generic_compatible, kob_generic_arch_match, next}

// Each record links to the next array element and the last one ends the chain. A new record needs
// the array size raised and its predecessor's link set, or the walks stop before reaching it.
static const kob_arch_info m68k_records[19] = {
    M68K_RECORD(0, "m68k", true, &m68k_records[1]),
    M68K_RECORD(KOB_MACH_M68000, "m68k:68000", false, &m68k_records[2]),
    M68K_RECORD(KOB_MACH_M68008, "m68k:68008", false, &m68k_records[3]),
    M68K_RECORD(KOB_MACH_M68010, "m68k:68010", false, &m68k_records[4]),
    M68K_RECORD(KOB_MACH_M68020, "m68k:68020", false, &m68k_records[5]),
    M68K_RECORD(KOB_MACH_M68030, "m68k:68030", false, &m68k_records[6]),
    M68K_RECORD(KOB_MACH_M68040, "m68k:68040", false, &m68k_records[7]),
    M68K_RECORD(KOB_MACH_CPU32, "m68k:cpu32", false, &m68k_records[8]),
    M68K_RECORD(KOB_MACH_MCF5200, "m68k:5200", false, &m68k_records[9]),
    M68K_RECORD(KOB_MACH_MCF5206E, "m68k:5206e", false, &m68k_records[10]),
    M68K_RECORD(KOB_MACH_MCF5307, "m68k:5307", false, &m68k_records[11]),
    M68K_RECORD(KOB_MACH_MCF5407, "m68k:5407", false, &m68k_records[12]),
    M68K_RECORD(KOB_MACH_M68060, "m68k:68060", false, &m68k_records[13]),
    M68K_RECORD(KOB_MACH_MCF528X, "m68k:528x", false, &m68k_records[14]),
    M68K_RECORD(KOB_MACH_MCF521X, "m68k:521x", false, &m68k_records[15]),
    M68K_RECORD(KOB_MACH_MCF5249, "m68k:5249", false, &m68k_records[16]),
    M68K_RECORD(KOB_MACH_MCF547X, "m68k:547x", false, &m68k_records[17]),
    M68K_RECORD(KOB_MACH_MCF548X, "m68k:548x", false, &m68k_records[18]),
    M68K_RECORD(KOB_MACH_MCFV4E, "m68k:cfv4e", false, nullptr),
};

// The families of this configuration.
static const kob_arch_info *const arch_families[] = {&m68k_records[0], nullptr};

// Tries the exact names first, then the spellings with the colon moved or dropped, and last a bare
// processor number. Name comparisons ignore case, but the prefix skipped before a number must
// match exactly.
bool kob_generic_arch_match(const kob_arch_info *record, const char *text) {
  // All 19 records share the family name "m68k", so only the default may answer to it.
  if (strcasecmp(text, record->arch_name) == 0 && record->is_default) return true;
  if (strcasecmp(text, record->printable_name) == 0) return true;

  const char *colon = strchr(record->printable_name, ':');
  if (!colon) {
    size_t length = strlen(record->arch_name);
    if (strncasecmp(text, record->arch_name, length) == 0) {
      const char *rest = text + length;
      if (*rest == ':') rest++;
      if (strcasecmp(rest, record->printable_name) == 0) return true;
    }
  } else {
    // Accepts the name without its colon: for "m68k:68020" k is 4, so "m68k68020" matches "m68k"
    // and then "68020".
    size_t k = static_cast<size_t>(colon - record->printable_name);
    if (strncasecmp(text, record->printable_name, k) == 0 && strcasecmp(text + k, colon + 1) == 0)
      return true;
  }

  // The numeric form: an optional family prefix, an optional ':', then a
  // processor number.
  const char *rest = text;
  const char *arch = record->arch_name;
  while (*rest && *rest == *arch) rest++, arch++;
  if (*rest == ':') rest++;
  // Text used up by the prefix, such as "m68k:" or an empty string, names no machine and so
  // selects the default record.
  if (*rest == '\0') return record->is_default;
  if (!ISDIGIT(*rest)) return false;
  unsigned long number = 0;
  for (; ISDIGIT(*rest); rest++) {
    number = number * 10 + static_cast<unsigned long>(*rest - '0');
    // Checked after each digit, so a long run of digits is refused before a 64-bit value could
    // wrap.
    if (number > 0xffffffffUL) return false;
  }
  unsigned long mach;
  switch (number) {
    // These small values are already machine numbers and pass unchanged; the larger ones are
    // processor names that need translating, for example 68332 to the cpu32 machine.
    case 1: case 3: case 4: case 5: case 6: case 7: case 8: mach = number; break;
    case 68000: mach = KOB_MACH_M68000; break;
    case 68010: mach = KOB_MACH_M68010; break;
    case 68020: mach = KOB_MACH_M68020; break;
    case 68030: mach = KOB_MACH_M68030; break;
    case 68040: mach = KOB_MACH_M68040; break;
    case 68060: mach = KOB_MACH_M68060; break;
    case 68332: mach = KOB_MACH_CPU32; break;
    case 5200: mach = KOB_MACH_MCF5200; break;
    case 5206: mach = KOB_MACH_MCF5206E; break;
    case 5307: mach = KOB_MACH_MCF5307; break;
    case 5407: mach = KOB_MACH_MCF5407; break;
    case 5282: mach = KOB_MACH_MCF528X; break;
    default: return false;
  }
  // The numbers above belong to the 68k alone, so an equal machine number in another family must
  // not match.
  return record->arch == KOB_ARCH_M68K && record->mach == mach;
}

// Within one family and word size the higher machine number wins, and a tie gives `a`. The 68k
// default has number 0, so it yields to any numbered machine.
const kob_arch_info *kob_generic_compatible(const kob_arch_info *a, const kob_arch_info *b) {
  if (a->arch != b->arch || a->bits_per_word != b->bits_per_word) return nullptr;
  return a->mach >= b->mach ? a : b;
}

const kob_arch_info *kob_arch_from_name(const char *text) {
  for (const kob_arch_info *const *family = arch_families; *family; family++)
    for (const kob_arch_info *record = *family; record; record = record->next)
      if (record->matches(record, text)) return record;
  return nullptr;
}

// Machine 0 asks for the family default. A failed lookup returns null and sets no error; callers
// supply their own fallback.
const kob_arch_info *kob_arch_record(kob_architecture arch, unsigned long mach) {
  for (const kob_arch_info *const *family = arch_families; *family; family++)
    for (const kob_arch_info *record = *family; record; record = record->next)
      if (record->arch == arch && (record->mach == mach || (mach == 0 && record->is_default)))
        return record;
  return nullptr;
}

bool kob_generic_set_architecture(kob *handle, kob_architecture arch, unsigned long mach) {
  const kob_arch_info *record = kob_arch_record(arch, mach);
  if (!record) {
    // Failure replaces the handle's earlier record too, which keeps the pointer valid for the
    // accessors.
    handle->arch_info = &kob_default_arch;
    kob_set_error(KOB_ERR_BAD_VALUE);
    return false;
  }
  handle->arch_info = record;
  return true;
}

// Stores the pointer as given, with no copy or table lookup, so the record must outlive its use by
// the handle.
void kob_set_arch_record(kob *handle, const kob_arch_info *record) { handle->arch_info = record; }
kob_architecture kob_arch_of(const kob *handle) { return handle->arch_info->arch; }
unsigned long kob_machine_of(const kob *handle) { return handle->arch_info->mach; }
int kob_arch_byte_bits(const kob *handle) { return handle->arch_info->bits_per_byte; }
int kob_arch_address_bits(const kob *handle) { return handle->arch_info->bits_per_address; }
const kob_arch_info *kob_arch_record_of(const kob *handle) { return handle->arch_info; }
const char *kob_arch_display_name(const kob *handle) { return handle->arch_info->printable_name; }

// Never returns null, so the result can be printed directly.
const char *kob_arch_mach_name(kob_architecture arch, unsigned long mach) {
  const kob_arch_info *record = kob_arch_record(arch, mach);
  return record ? record->printable_name : "UNKNOWN!";
}

unsigned kob_arch_octets_per_unit(kob_architecture arch, unsigned long mach) {
  const kob_arch_info *record = kob_arch_record(arch, mach);
  return record ? static_cast<unsigned>(record->bits_per_byte / 8) : 1;
}

// Looks the record up again by family and machine instead of reading the handle's own, so one
// outside the table, such as "unknown", gives the fallback of 1.
unsigned kob_octets_per_unit(const kob *handle) {
  return kob_arch_octets_per_unit(kob_arch_of(handle), kob_machine_of(handle));
}

// Counts first, then fills, so both walks must visit the same records: 19 names plus the closing
// null take 20 pointers. Only the array is allocated; the strings belong to the static records.
const char **kob_arch_names(void) {
  size_t count = 0;
  for (const kob_arch_info *const *family = arch_families; *family; family++)
    for (const kob_arch_info *record = *family; record; record = record->next) count++;
  auto names = static_cast<const char **>(kob_malloc_array(count + 1, sizeof(char *)));
  if (!names) return nullptr;
  size_t n = 0;
  for (const kob_arch_info *const *family = arch_families; *family; family++)
    for (const kob_arch_info *record = *family; record; record = record->next)
      names[n++] = record->printable_name;
  names[n] = nullptr;
  return names;
}

const kob_arch_info *kob_compatible_arch(const kob *first, const kob *second,
                                         bool accept_unknowns) {
  // A target named "binary" carries no architecture of its own, so it is let through even when
  // accept_unknowns is false.
  for (const kob *handle : {first, second})
    if (handle->arch_info->arch == KOB_ARCH_UNKNOWN)
      return (accept_unknowns || strcmp(handle->target->name, "binary") == 0)
                 ? handle->arch_info
                 : nullptr;
  // Reached only when both architectures are known; the first handle's record supplies the rule.
  return first->arch_info->compatible(first->arch_info, second->arch_info);
}
