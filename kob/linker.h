// The part of linker support that reading relocated section contents needs:
// the link information with its reporting callbacks, and link orders.
#pragma once
#include "kob/kob.h"

// Reports from applying relocations.  Each answers false to stop the link.
struct kob_link_callbacks {
  bool (*warning)(kob_link_info *info, const char *message, const char *symbol, kob *handle,
                  kob_section *section, kob_vma address);
  bool (*undefined_symbol)(kob_link_info *info, const char *name, kob *handle,
                           kob_section *section, kob_vma address, bool fatal);
  bool (*reloc_overflow)(kob_link_info *info, const char *name, const char *reloc_name,
                         kob_vma addend, kob *handle, kob_section *section, kob_vma address);
  bool (*reloc_dangerous)(kob_link_info *info, const char *message, kob *handle,
                          kob_section *section, kob_vma address);
  bool (*unattached_reloc)(kob_link_info *info, const char *name, kob *handle,
                           kob_section *section, kob_vma address);
  bool (*multiple_definition)(kob_link_info *info, const char *name, kob *handle,
                              kob_section *section, kob_vma value, kob *other_handle,
                              kob_section *other_section, kob_vma other_value);
};

struct kob_link_info {
  const kob_link_callbacks *callbacks;
  kob_link_hash_table *hash;  // none: the relocated-contents path looks no symbol up
  kob *output;                // the output handle of a relocatable link, or none
  bool relocatable;
};

enum kob_link_order_type {
  KOB_LINK_ORDER_UNDEFINED,
  KOB_LINK_ORDER_INDIRECT,  // the contents of an input section
  KOB_LINK_ORDER_DATA,
  KOB_LINK_ORDER_RELOC
};

// One piece of an output section: here, the input section to read.
struct kob_link_order {
  kob_link_order *next;
  kob_link_order_type type;
  kob_vma offset;
  kob_size size;
  kob_section *section;
};

// Reads the section named by the link order and applies its relocations,
// through the get_relocated_section_contents operation of the section's
// owner (of the handle's target when the section has none).
uint8_t *kob_get_relocated_section_contents(kob *handle, kob_link_info *info,
                                            kob_link_order *order, uint8_t *data,
                                            bool relocatable, kob_symbol **symbols);
