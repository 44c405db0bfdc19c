// The library's error code, its messages and the replaceable diagnostic
// handler with its %B (handle) and %A (section) directives.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kob/coff.h"
#include "kob/internal.h"
#include "support/support.h"

const char kob_version_string[] = VISTRAK_VERSION_STRING;

// One code serves all handles, and a later kob_set_error replaces an earlier one, so it should be
// read soon after the failure.
static kob_error current_error = KOB_ERR_NONE;
static kob_error_handler current_handler = _kob_default_error_handler;
static const char *diagnostic_prefix = nullptr;

static const char *const error_messages[] = {
    N_("No error"),
    N_("System call error"),
    N_("Invalid kob target"),
    N_("File in wrong format"),
    N_("Archive object file in wrong format"),
    N_("Invalid operation"),
    N_("Memory exhausted"),
    N_("No symbols"),
    N_("Archive has no index; run symtix to add one"),
    N_("No more archived files"),
    N_("Malformed archive"),
    N_("File format not recognized"),
    N_("File format is ambiguous"),
    N_("Section has no contents"),
    N_("Nonrepresentable section on output"),
    N_("Symbol needs debug section which does not exist"),
    N_("Bad value"),
    N_("File truncated"),
    N_("File too big"),
    N_("#<Invalid error code>"),
};
// kob_error_text uses the code as an index, so the messages must follow the order of the
// enumeration. This check catches a missing or extra message, but not two that are swapped.
static_assert(sizeof error_messages / sizeof error_messages[0] == KOB_ERR_INVALID_ERROR_CODE + 1);

kob_error kob_get_error(void) { return current_error; }

void kob_set_error(kob_error code) { current_error = code; }

void _kob_set_read_error(kob_error code) {
  // A system call error stays, because it is the code that makes kob_error_text and
  // kob_print_error consult errno for the real cause.
  if (current_error != KOB_ERR_SYSTEM_CALL) current_error = code;
}

const char *kob_error_text(kob_error code) {
  if (code == KOB_ERR_SYSTEM_CALL) {
    // errno is read now, not when the error was set, so calls made in between can change the
    // message.
    int number = errno;
    if (strerrorname_np(number) != nullptr) return strerror(number);
    // Shared by all calls: the next undocumented error overwrites the text returned here.
    static char undocumented[64];
    snprintf(undocumented, sizeof undocumented, _("undocumented error #%d"), number);
    return undocumented;
  }
  unsigned index = static_cast<unsigned>(code);
  // A negative code turns into a large unsigned number, so this one test catches values off either
  // end and gives them the last message.
  if (index > KOB_ERR_INVALID_ERROR_CODE) index = KOB_ERR_INVALID_ERROR_CODE;
  return _(error_messages[index]);
}

void kob_print_error(const char *message) {
  if (current_error == KOB_ERR_SYSTEM_CALL) {
    perror(message);
    return;
  }
  const char *text = kob_error_text(current_error);
  if (message && *message)
    fprintf(stderr, "%s: %s\n", message, text);
  else
    fprintf(stderr, "%s\n", text);
}

kob_error_handler kob_set_error_handler(kob_error_handler handler) {
  // The old handler is returned so that a caller can put it back later.
  kob_error_handler previous = current_handler;
  current_handler = handler;
  return previous;
}

kob_error_handler kob_get_error_handler(void) { return current_handler; }

void kob_set_diagnostic_prefix(const char *name) { diagnostic_prefix = name; }

// Writes the text of a %B or %A argument into at most `space` bytes
// (terminator included) and answers the length written.
static size_t write_directive_text(char *out, size_t space, char directive, va_list *args) {
  int n = 0;
  if (directive == 'B') {
    kob *handle = va_arg(*args, kob *);
    if (handle && handle->archive)
      n = snprintf(out, space, "%s(%s)", handle->archive->filename, handle->filename);
    else
      n = snprintf(out, space, "%s", handle ? handle->filename : "");
  } else {
    kob_section *section = va_arg(*args, kob_section *);
    const char *group = nullptr;
    // A section may have no owner, so that is tested before the target is looked at. Only COFF
    // sections are asked for a group name.
    if (section && section->owner && section->owner->target->flavour == KOB_FLAVOUR_COFF)
      group = coff_section_group_name(section);
    const char *name = section ? section->name : "";
    if (group)
      n = snprintf(out, space, "%s[%s]", name, group);
    else
      n = snprintf(out, space, "%s", name);
  }
  if (n < 0) n = 0;
  // snprintf answers the length it wanted, not the length it wrote: a 1200-byte name in a
  // 1000-byte space counts as 999.
  return static_cast<size_t>(n) < space ? static_cast<size_t>(n) : space - 1;
}

void _kob_default_error_handler(const char *format, ...) {
  fprintf(stderr, "%s: ", diagnostic_prefix ? diagnostic_prefix : "KOB");

  enum { BUFFER_SIZE = 1000 };
  const size_t format_length = strlen(format);
  // The format's own characters are copied into the fixed buffer, so a format that cannot fit
  // there is refused before anything is copied.
  if (format_length >= BUFFER_SIZE) KOB_INTERNAL_ERROR("_kob_default_error_handler");

  char buffer[BUFFER_SIZE];
  char *out = buffer;
  // Room left for names beyond the format's own characters.
  ptrdiff_t available = BUFFER_SIZE - static_cast<ptrdiff_t>(format_length + 1);
  const char *copied_to = format;
  bool rebuilt = false;

  va_list args;
  va_start(args, format);
  // This pass expands %A and %B and leaves the other directives to vfprintf. Both draw on the same
  // argument list, so the arguments for %A and %B must come before all others in a call, wherever
  // the directives stand in the format.
  for (const char *scan = format; (scan = strchr(scan, '%')) != nullptr;) {
    if (scan[1] == '\0') break;
    if (scan[1] != 'A' && scan[1] != 'B') {
      // An ordinary directive; "%%" is stepped over whole so that the
      // letter after it is not taken for a directive of ours.
      scan += scan[1] == '%' ? 2 : 1;
      continue;
    }
    rebuilt = true;
    size_t prefix = static_cast<size_t>(scan - copied_to);
    memcpy(out, copied_to, prefix);
    out += prefix;

    char text[BUFFER_SIZE];
    size_t space = available > 0 ? static_cast<size_t>(available) : 0;
    size_t length = write_directive_text(text, sizeof text, scan[1], &args);
    if (space == 0) {
      // With no room left, two characters take the place of the two of the directive, which the
      // format's length already covers.
      memcpy(out, "**", 2);
      out += 2;
    } else {
      // The bounded formatter keeps one byte for its terminator.
      if (length > space - 1) length = space - 1;
      available -= static_cast<ptrdiff_t>(length);
      // The directive's two characters were counted with the format but are not printed, so they
      // are given back: 959 bytes and a 10-byte name leave 951.
      available += 2;
      // Every '%' of the name is doubled so that it prints literally;
      // characters are dropped from the end until the doubled text fits.
      size_t percents = 0;
      for (size_t i = 0; i < length; i++) percents += text[i] == '%';
      // A space of 100 and a name of 99 percent signs leave 3, so the name is cut to 3 signs,
      // printed as 6 characters. The dropped characters are not given back, which errs on the
      // short side.
      while (length > 0 && static_cast<ptrdiff_t>(percents) > available) {
        length--;
        if (text[length] == '%') percents--;
      }
      for (size_t i = 0; i < length; i++) {
        *out++ = text[i];
        if (text[i] == '%') *out++ = '%';
      }
      available -= static_cast<ptrdiff_t>(percents);
    }
    scan += 2;
    copied_to = scan;
  }
  if (rebuilt) {
    size_t rest = strlen(copied_to);
    // Copies the tail after the last expanded directive, with its terminator. If nothing was
    // expanded, the buffer stays unused and the format is printed as it came.
    memcpy(out, copied_to, rest + 1);
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  vfprintf(stderr, rebuilt ? buffer : format, args);
#pragma GCC diagnostic pop
  va_end(args);
  putc('\n', stderr);
}

void kob_report_failed_check(const char *file, int line) {
  // Only reports, and then returns to the caller, unlike kob_internal_error.
  kob_diagnostic(_("KOB %s assertion fail %s:%d"), kob_version_string, file, line);
}

void kob_internal_error(const char *file, int line, const char *function) {
  if (function)
    kob_diagnostic(_("KOB %s internal error, aborting at %s line %d in %s\n"), kob_version_string,
                   file, line, function);
  else
    kob_diagnostic(_("KOB %s internal error, aborting at %s line %d\n"), kob_version_string, file,
                   line);
  kob_diagnostic(_("Please report this bug.\n"));
  exit_with_cleanup(1);
}

void kob_warn_obsolete_call(const char *what, const char *file, int line, const char *function) {
  // Each caller is reported once: the complement of its name's address is
  // folded into a mask, and a caller adding no new bit is taken as seen.
  static uintptr_t mask = 0;
  if (function) {
    // A caller at 0x1000 sets every bit but bit 12, so its second call adds nothing and stays
    // silent. One at 0x2000 then brings bit 12 and is reported.
    uintptr_t bits = ~reinterpret_cast<uintptr_t>(function);
    if ((bits & ~mask) == 0) return;
    mask |= bits;
    fprintf(stderr, _("Deprecated %s called at %s line %d in %s\n"), what, file, line, function);
  } else {
    // Without a function name there is nothing to remember, so such calls are reported each time.
    fprintf(stderr, _("Deprecated %s called\n"), what);
  }
}
