// Header and section-table listings: the archive member line (-a), the
// file header (-f), the private header (-p) and the section table (-h).
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

#include "kob/coff.h"
#include "tool/vistrak.h"

void dump_archive_header(kob *handle) {
  struct stat status;
  if (handle->target->stat_member(handle, &status) == 0) {
    char time_text[20] = "";
    const time_t when = status.st_mtime;
    if (const char *text = ctime(&when); text && strlen(text) >= 24)
      snprintf(time_text, sizeof time_text, "%.12s %.4s", text + 4, text + 20);
    char mode[10];
    static const struct {
      unsigned bit;
      char letter;
    } bits[9] = {{0400, 'r'}, {0200, 'w'}, {0100, 'x'}, {040, 'r'}, {020, 'w'},
                 {010, 'x'},  {04, 'r'},   {02, 'w'},   {01, 'x'}};
    for (int i = 0; i < 9; i++) mode[i] = (status.st_mode & bits[i].bit) ? bits[i].letter : '-';
    mode[9] = '\0';
    printf("%s %ld/%ld %6ld %s ", mode, static_cast<long>(status.st_uid),
           static_cast<long>(status.st_gid), static_cast<long>(status.st_size), time_text);
  }
  printf("%s\n", kob_filename(handle));
}

void dump_file_header(kob *handle) {
  static const struct {
    uint32_t bit;
    const char *name;
  } flag_names[] = {
      {HAS_RELOC, "HAS_RELOC"}, {EXEC_P, "EXEC_P"},       {HAS_LINENO, "HAS_LINENO"},
      {HAS_DEBUG, "HAS_DEBUG"}, {HAS_SYMS, "HAS_SYMS"},   {HAS_LOCALS, "HAS_LOCALS"},
      {DYNAMIC, "DYNAMIC"},     {WP_TEXT, "WP_TEXT"},     {D_PAGED, "D_PAGED"},
      {KOB_IS_RELAXABLE, "KOB_IS_RELAXABLE"},              {HAS_LOAD_PAGE, "HAS_LOAD_PAGE"},
  };
  printf(_("architecture: %s, "), kob_arch_display_name(handle));
  const uint32_t flags = kob_flags_of(handle);
  printf(_("flags 0x%08x:\n"), flags);
  const char *separator = "";
  for (const auto &f : flag_names)
    if (flags & f.bit) {
      printf("%s%s", separator, f.name);
      separator = ", ";
    }
  fputs(_("\nstart address 0x"), stdout);
  kob_print_vma(handle, stdout, kob_start_address(handle));
  printf("\n");
}

void dump_private_header(kob *handle) { handle->target->print_private_header(handle, stdout); }

static void dump_section_header(kob *handle, kob_section *section, void *) {
  if (section->flags & SEC_LINKER_CREATED) return;
  const unsigned octets = kob_octets_per_unit(handle);
  printf("%3d %-13s %08lx  ", section->index, section->name,
         static_cast<unsigned long>(section->size / (octets ? octets : 1)));
  kob_print_vma(handle, stdout, section->vma);
  printf("  ");
  kob_print_vma(handle, stdout, section->lma);
  printf("  %08lx  2**%u", static_cast<unsigned long>(section->contents_pos), section->align_power);
  if (!settings.wide) printf("\n                ");
  printf("  ");

  const uint32_t flags = section->flags;
  const char *separator = "";
  auto name = [&](uint32_t bit, const char *text) {
    if (flags & bit) {
      printf("%s%s", separator, text);
      separator = ", ";
    }
  };
  name(SEC_CONTENTS, "CONTENTS");
  name(SEC_ALLOC, "ALLOC");
  name(SEC_CONSTRUCTOR, "CONSTRUCTOR");
  name(SEC_LOAD, "LOAD");
  name(SEC_RELOC, "RELOC");
  name(SEC_READONLY, "READONLY");
  name(SEC_CODE, "CODE");
  name(SEC_DATA, "DATA");
  name(SEC_ROM, "ROM");
  name(SEC_DEBUGGING, "DEBUGGING");
  name(SEC_NEVER_LOAD, "NEVER_LOAD");
  name(SEC_EXCLUDE, "EXCLUDE");
  name(SEC_SORT_ENTRIES, "SORT_ENTRIES");
  name(SEC_SMALL_DATA, "SMALL_DATA");
  if (kob_flavour_of(handle) == KOB_FLAVOUR_COFF) name(SEC_SHARED, "SHARED");
  name(SEC_THREAD_LOCAL, "THREAD_LOCAL");
  name(SEC_GROUP, "GROUP");
  if (flags & SEC_LINK_ONCE) {
    const char *kind;
    switch (flags & SEC_LINK_ONCE_KIND) {
      case SEC_LINK_ONCE_ONE_ONLY: kind = "LINK_ONCE_ONE_ONLY"; break;
      case SEC_LINK_ONCE_SAME_SIZE: kind = "LINK_ONCE_SAME_SIZE"; break;
      case SEC_LINK_ONCE_SAME_CONTENTS: kind = "LINK_ONCE_SAME_CONTENTS"; break;
      default: kind = "LINK_ONCE_DISCARD"; break;
    }
    name(SEC_LINK_ONCE, kind);
    if (kob_flavour_of(handle) == KOB_FLAVOUR_COFF)
      if (const coff_group_info *group = kob_coff_section_group(handle, section))
        printf(" (COMDAT %s %ld)", group->name, static_cast<long>(group->symbol));
  }
  printf("\n");
}

void dump_section_headers(kob *handle) {
  fputs(_("Sections:\n"), stdout);
  fputs(_("Idx Name          Size      VMA       LMA       File off  Algn"), stdout);
  if (settings.wide) fputs(_("  Flags"), stdout);
  if (kob_flags_of(handle) & HAS_LOAD_PAGE) fputs(_("  Pg"), stdout);
  printf("\n");
  kob_map_over_sections(handle, dump_section_header, nullptr);
}
