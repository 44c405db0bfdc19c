// The target and architecture listing (-i).  Which architectures a target
// supports is found out by creating a scratch output file with it and
// asking it to accept each architecture.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "support/support.h"
#include "tool/vistrak.h"

// Prints the names the library knows and, for -i, what each target can do. display_info walks
// kob_targets twice: first a block per target with its byte orders and the architectures it
// accepts, then a table of architectures against targets, cut into groups that fit the screen.
// Support is found by calling set_architecture on a scratch handle, which is closed again without
// writing. An error in the first walk ends the listing before the table, while one in the table
// just sets the exit status.
static const char *endian_name(kob_endian endian) {
  switch (endian) {
    case KOB_ENDIAN_BIG: return _("big endian");
    case KOB_ENDIAN_LITTLE: return _("little endian");
    default: return _("endianness unknown");
  }
}

void print_supported_targets(const char *name, FILE *stream) {
  if (name)
    fprintf(stream, _("%s: supported targets:"), name);
  else
    fputs(_("Supported targets:"), stream);
  const char **names = kob_target_names();
  if (names)
    for (const char **n = names; *n; n++) fprintf(stream, " %s", *n);
  fputc('\n', stream);
  // The array is the caller's to free, but its strings are left alone; free accepts the null that
  // the loop above was guarded against.
  free(names);
}

void print_supported_archs(const char *name, FILE *stream) {
  if (name)
    fprintf(stream, _("%s: supported architectures:"), name);
  else
    fputs(_("Supported architectures:"), stream);
  const char **names = kob_arch_names();
  if (names)
    for (const char **n = names; *n; n++) fprintf(stream, " %s", *n);
  fputc('\n', stream);
  free(names);
}

// A scratch output handle of the target with its format set to object;
// null when either step failed (reported unless the target simply cannot
// write objects).
static kob *open_scratch(const char *scratch, const kob_target *target, const char *subject,
                         bool *opened, int *result) {
  *opened = false;
  kob *handle = kob_open_write(scratch, target->name);
  if (!handle) {
    report_library_error(subject);
    *result = 1;
    return nullptr;
  }
  *opened = true;
  if (!kob_set_output_format(handle, KOB_FORMAT_OBJECT)) {
    if (kob_get_error() != KOB_ERR_INVALID_OPERATION) {
      report_library_error(target->name);
      *result = 1;
    }
    // The caller gets null and so cannot close the handle; it has to be closed here.
    kob_close_no_write(handle);
    return nullptr;
  }
  return handle;
}

int display_info(void) {
  int result = 0;
  printf(_("KOB header file version %s\n"), kob_version_string);

  char *scratch = create_temp_file(nullptr);
  for (const kob_target *const *t = kob_targets; *t; t++) {
    const kob_target *target = *t;
    kob *handle = kob_open_write(scratch, target->name);
    printf("%s\n (header %s, data %s)\n", target->name, endian_name(target->header_byte_order),
           endian_name(target->byte_order));
    // The heading is already out, so a target that fails to open is listed without architectures.
    // With no handle there is nothing to close, hence the continue.
    if (!handle) {
      report_library_error(scratch);
      result = 1;
      continue;
    }
    if (!kob_set_output_format(handle, KOB_FORMAT_OBJECT)) {
      if (kob_get_error() != KOB_ERR_INVALID_OPERATION) {
        report_library_error(target->name);
        result = 1;
      }
    } else {
      for (int arch = KOB_ARCH_M68K; arch <= KOB_ARCH_LAST; arch++)
        if (target->set_architecture(handle, static_cast<kob_architecture>(arch), 0))
          printf("  %s\n", kob_arch_mach_name(static_cast<kob_architecture>(arch), 0));
    }
    kob_close_no_write(handle);
  }
  unlink(scratch);
  free(scratch);
  if (result) return 1;

  int columns = 0;
  if (const char *env = getenv("COLUMNS")) columns = atoi(env);
  // atoi gives 0 for text that is not a number, so an unset, empty or non-numeric COLUMNS ends up
  // here alike.
  if (columns == 0) columns = 80;

  size_t target_count = 0;
  while (kob_targets[target_count]) target_count++;

  for (size_t first = 0; first < target_count;) {
    // Signed widths: a negative column count is narrower than any group,
    // so every target stands alone.
    long width = static_cast<long>(strlen(kob_targets[first]->name)) + 16;
    size_t last = first + 1;
    // With 80 columns and names of 10 characters, width starts at 26 and grows by 11 to 37, 48, 59
    // and 70; the next step would reach 81, so the group holds five targets.
    while (last < target_count && width < columns &&
           width + static_cast<long>(strlen(kob_targets[last]->name)) + 1 < columns) {
      width += static_cast<long>(strlen(kob_targets[last]->name)) + 1;
      last++;
    }

    // Fifteen blanks match the row label below, which is 14 characters and a space.
    printf("\n%*s", 15, " ");
    for (size_t t = first; t < last; t++) printf("%s ", kob_targets[t]->name);
    putchar('\n');

    scratch = create_temp_file(nullptr);
    for (int arch = KOB_ARCH_M68K; arch <= KOB_ARCH_LAST; arch++) {
      const char *arch_name = kob_arch_mach_name(static_cast<kob_architecture>(arch), 0);
      if (strcmp(arch_name, "UNKNOWN!") == 0) continue;
      printf("%*s ", 14, arch_name);
      for (size_t t = first; t < last; t++) {
        const kob_target *target = kob_targets[t];
        bool opened;
        kob *handle = open_scratch(scratch, target, target->name, &opened, &result);
        if (handle && target->set_architecture(handle, static_cast<kob_architecture>(arch), 0))
          printf("%s ", target->name);
        else {
          // One dash per character of the name keeps the later columns in line.
          for (size_t i = strlen(target->name); i > 0; i--) putchar('-');
          putchar(' ');
        }
        if (handle) kob_close_no_write(handle);
      }
      putchar('\n');
    }
    unlink(scratch);
    free(scratch);
    // last is at least first + 1, so the loop advances even when a single name is wider than the
    // screen.
    first = last;
  }
  return result;
}
