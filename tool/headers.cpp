// Header and section-table listings: the archive member line (-a), the
// file header (-f), the private header (-p) and the section table (-h).
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

#include "kob/coff.h"
#include "tool/vistrak.h"

// The part of ctime's text that the header line shows: "Mmm dd hh:mm"
// and the first four characters of the year, separated by a blank.  Made
// from the local time directly, as ctime would make it, without its look
// at the time zone on every call (a system call per member of an archive).
// The text of `when` goes to `text` (at most 17 characters); the answer is
// its length, 0 when ctime would give none.
static size_t format_member_time(time_t when, char *text) {
  static const bool zone_known = (tzset(), true);
  (void)zone_known;
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  struct tm local;
  // ctime fails, and the text is empty, for a year it cannot print.
  if (!localtime_r(&when, &local) || local.tm_mon < 0 || local.tm_mon > 11 ||
      local.tm_year > INT_MAX - 1900)
    return 0;
  // ctime's year is "%d" and a newline; a text shorter than 24
  // characters (a year of one or two digits) shows no time at all.
  char year[16];
  char *year_end = year + sizeof year;
  char *year_start = year_end;
  *--year_start = '\n';
  const long full_year = static_cast<long>(local.tm_year) + 1900;
  unsigned long magnitude = full_year < 0 ? 0UL - static_cast<unsigned long>(full_year)
                                          : static_cast<unsigned long>(full_year);
  do {
    *--year_start = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (full_year < 0) *--year_start = '-';
  if (year_end - year_start < 4) return 0;
  memcpy(text, months + 3 * local.tm_mon, 3);
  text[3] = ' ';
  text[4] = local.tm_mday >= 10 ? static_cast<char>('0' + local.tm_mday / 10 % 10) : ' ';
  text[5] = static_cast<char>('0' + local.tm_mday % 10);
  text[6] = ' ';
  text[7] = static_cast<char>('0' + local.tm_hour / 10);
  text[8] = static_cast<char>('0' + local.tm_hour % 10);
  text[9] = ':';
  text[10] = static_cast<char>('0' + local.tm_min / 10);
  text[11] = static_cast<char>('0' + local.tm_min % 10);
  text[12] = ' ';
  memcpy(text + 13, year_start, 4);
  return 17;
}

// The text of a time, kept for the next member: the members of an archive
// mostly share one date, and converting it costs more than the rest of
// the line.
struct member_time_text {
  bool known = false;
  time_t when = 0;
  size_t length = 0;
  char text[17];
};

static void put_member_time(text_output &out, time_t when) {
  static member_time_text last;
  if (!last.known || last.when != when) {
    last.length = format_member_time(when, last.text);
    last.when = when;
    last.known = true;
  }
  out.put(last.text, last.length);
}

void dump_archive_header(kob *handle) {
  text_output &out = standard_output();
  struct stat status;
  if (handle->target->stat_member(handle, &status) == 0) {
    static const struct {
      unsigned bit;
      char letter;
    } bits[9] = {{0400, 'r'}, {0200, 'w'}, {0100, 'x'}, {040, 'r'}, {020, 'w'},
                 {010, 'x'},  {04, 'r'},   {02, 'w'},   {01, 'x'}};
    char *mode = out.reserve(9);
    for (int i = 0; i < 9; i++) mode[i] = (status.st_mode & bits[i].bit) ? bits[i].letter : '-';
    out.commit(9);
    out.put(' ');
    out.put_decimal(static_cast<long>(status.st_uid));
    out.put('/');
    out.put_decimal(static_cast<long>(status.st_gid));
    out.put(' ');
    out.put_decimal_padded(static_cast<long>(status.st_size), 6);
    out.put(' ');
    put_member_time(out, status.st_mtime);
    out.put(' ');
  }
  out.put(kob_filename(handle));
  out.put('\n');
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
  text_output &out = standard_output();
  out.print(_("architecture: %s, "), kob_arch_display_name(handle));
  const uint32_t flags = kob_flags_of(handle);
  out.print(_("flags 0x%08x:\n"), flags);
  const char *separator = "";
  for (const auto &f : flag_names)
    if (flags & f.bit) {
      out.put(separator);
      out.put(f.name);
      separator = ", ";
    }
  out.put(_("\nstart address 0x"));
  out.put_hex8(kob_start_address(handle));
  out.put('\n');
}

void dump_private_header(kob *handle) { handle->target->print_private_header(handle, standard_output().stream());
}

static void dump_section_header(kob *handle, kob_section *section, void *) {
  if (section->flags & SEC_LINKER_CREATED) return;
  text_output &out = standard_output();
  const unsigned octets = kob_octets_per_unit(handle);
  out.print("%3d %-13s %08lx  ", section->index, section->name,
            static_cast<unsigned long>(section->size / (octets ? octets : 1)));
  out.put_hex8(section->vma);
  out.put("  ");
  out.put_hex8(section->lma);
  out.print("  %08lx  2**%u", static_cast<unsigned long>(section->contents_pos), section->align_power);
  if (!settings.wide) out.put("\n                ");
  out.put("  ");

  const uint32_t flags = section->flags;
  const char *separator = "";
  auto name = [&](uint32_t bit, const char *text) {
    if (flags & bit) {
      out.put(separator);
      out.put(text);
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
        out.print(" (COMDAT %s %ld)", group->name, static_cast<long>(group->symbol));
  }
  out.put('\n');
}

void dump_section_headers(kob *handle) {
  text_output &out = standard_output();
  out.put(_("Sections:\n"));
  out.put(_("Idx Name          Size      VMA       LMA       File off  Algn"));
  if (settings.wide) out.put(_("  Flags"));
  if (kob_flags_of(handle) & HAS_LOAD_PAGE) out.put(_("  Pg"));
  out.put('\n');
  kob_map_over_sections(handle, dump_section_header, nullptr);
}
