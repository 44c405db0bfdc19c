// vistrak-convert: the command line, and the conversion of one file or
// archive into another object format.
#include "tool/convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "kob/archive.h"
#include "support/option_parser.h"
#include "support/support.h"
#include "tool/vistrak.h"

namespace {

const char bug_report_address[] = "<" VISTRAK_BUG_REPORT_ADDRESS ">";

enum {
  OPTION_CHANGE_ADDRESSES = 150,
  OPTION_SET_START,
};

const long_option long_options[] = {
    {"binary-architecture", OPT_REQUIRED_ARGUMENT, nullptr, 'B'},
    {"change-addresses", OPT_REQUIRED_ARGUMENT, nullptr, OPTION_CHANGE_ADDRESSES},
    {"help", OPT_NO_ARGUMENT, nullptr, 'h'},
    {"input-target", OPT_REQUIRED_ARGUMENT, nullptr, 'I'},
    {"only-section", OPT_REQUIRED_ARGUMENT, nullptr, 'j'},
    {"output-target", OPT_REQUIRED_ARGUMENT, nullptr, 'O'},
    {"remove-section", OPT_REQUIRED_ARGUMENT, nullptr, 'R'},
    {"set-start", OPT_REQUIRED_ARGUMENT, nullptr, OPTION_SET_START},
    {"strip-all", OPT_NO_ARGUMENT, nullptr, 'S'},
    {"strip-debug", OPT_NO_ARGUMENT, nullptr, 'g'},
    {"verbose", OPT_NO_ARGUMENT, nullptr, 'v'},
    {"version", OPT_NO_ARGUMENT, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The targets that can write objects, on one line.
void print_output_targets(FILE *stream) {
  fprintf(stream, _("%s: output targets:"), program_name);
  for (const kob_target *const *t = kob_targets; *t; t++)
    if (kob_target_writes(*t, KOB_FORMAT_OBJECT)) fprintf(stream, " %s", (*t)->name);
  fputc('\n', stream);
}

[[noreturn]] void print_convert_usage(FILE *stream, int status) {
  fprintf(stream, _("Usage: %s [option(s)] INPUT OUTPUT\n"), program_name);
  fputs(_(" Copy the object file or archive INPUT to OUTPUT, in another object format.\n"), stream);
  fputs(_(" The options are:\n"), stream);
  fputs(_("\
  -I, --input-target=KOBNAME         Read INPUT as the object format KOBNAME\n\
  -O, --output-target=KOBNAME        Write OUTPUT in the object format KOBNAME\n\
  -B, --binary-architecture=MACHINE  Architecture of an input that names none\n\
  -j, --only-section=NAME            Copy only section NAME (may be repeated)\n\
  -R, --remove-section=NAME          Leave out section NAME (may be repeated)\n\
      --change-addresses=INCREMENT   Add INCREMENT to all addresses\n\
      --set-start=ADDR               Set the start address to ADDR\n\
  -S, --strip-all                    Copy no symbols and no relocations\n\
  -g, --strip-debug                  Copy no debugging sections or symbols\n\
  -v, --verbose                      Name every file and member converted\n\
  -V, --version                      Display this program's version number\n\
  -h, --help                         Display this information\n\
\n"), stream);
  print_supported_targets(program_name, stream);
  print_output_targets(stream);
  print_supported_archs(program_name, stream);
  if (status == 0) fprintf(stream, _("Report bugs to %s.\n"), bug_report_address);
  fflush(stdout);
  exit(status);
}

// An address of the command line: a number as in C (0x for hexadecimal, a
// leading 0 for octal), below 2**32; with `signed_value` it may be negative,
// which counts down from 2**32.
kob_vma parse_address(const char *value, const char *option, bool signed_value) {
  const char *digits = value;
  bool negative = false;
  if (signed_value && (*digits == '-' || *digits == '+')) negative = *digits++ == '-';
  char *end = nullptr;
  errno = 0;
  const unsigned long long number =
      *digits >= '0' && *digits <= '9' ? strtoull(digits, &end, 0) : 0;
  if (!end || end == digits || *end != '\0' || errno != 0 || number > 0xffffffffULL)
    fatal_error(_("%s: bad number: %s"), option, value);
  const kob_vma address = static_cast<kob_vma>(number);
  return negative ? static_cast<kob_vma>(0u - address) : address;
}

// ---- the output file -----------------------------------------------------

// The temporary file being written, removed when the program is stopped or
// ends through a fatal error before it is renamed.
const char *volatile pending_temporary = nullptr;

void remove_pending_temporary(void) {
  if (pending_temporary) unlink(pending_temporary);
  pending_temporary = nullptr;
}

extern "C" void stop_on_signal(int signal_number) {
  if (pending_temporary) unlink(pending_temporary);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Where the output goes: an ordinary file is written under a temporary
// name in its folder (so that the rename is a rename, not a copy) and
// renamed over OUTPUT when complete; anything else that exists (a device)
// is written in place.
struct output_file {
  std::string name;       // OUTPUT
  std::string temporary;  // empty when writing in place
  int descriptor = -1;

  bool open(const char *output) {
    name = output;
    struct stat status;
    const bool exists = stat(output, &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
      descriptor = ::open(output, O_WRONLY);
      if (descriptor < 0) {
        warn("%s: %s", output, strerror(errno));
        return false;
      }
      return true;
    }
    const std::string folder = name.find('/') == std::string::npos
                                   ? std::string(".")
                                   : name.substr(0, name.rfind('/') == 0 ? 1 : name.rfind('/'));
    // The temporary name shows whose it is, within the length of a name.
    const std::string base = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    temporary = folder + "/." + base.substr(0, 64) + ".XXXXXX";
    descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
      warn(_("%s: cannot create a temporary file in %s: %s"), output, folder.c_str(),
           strerror(errno));
      temporary.clear();
      return false;
    }
    pending_temporary = temporary.c_str();
    // The new file gets the mode of the one it replaces, or that of a new
    // file; the library adds the execute bits of an executable.
    mode_t mode;
    if (exists) {
      mode = status.st_mode & 07777;
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      mode = 0666 & ~mask;
    }
    fchmod(descriptor, mode);
    return true;
  }

  // After the handle on the descriptor was closed: OUTPUT takes the place
  // of the file it replaces.
  bool finish() {
    if (temporary.empty()) return true;
    if (rename(temporary.c_str(), name.c_str()) != 0) {
      warn("%s: %s", name.c_str(), strerror(errno));
      discard();
      return false;
    }
    pending_temporary = nullptr;
    temporary.clear();
    return true;
  }

  void discard() {
    if (temporary.empty()) return;
    unlink(temporary.c_str());
    pending_temporary = nullptr;
    temporary.clear();
  }
};

// ---- messages ------------------------------------------------------------

const struct {
  uint32_t kind;
  const char *message;
} loss_messages[] = {
    {LOST_SYMBOLS, N_("%s: symbols dropped: %s cannot hold them")},
    {LOST_LOCAL_SYMBOLS, N_("%s: local symbols dropped: %s cannot hold them")},
    {LOST_UNDEFINED_SYMBOLS, N_("%s: undefined and common symbols dropped: %s cannot hold them")},
    {LOST_DEBUGGING_SYMBOLS, N_("%s: debugging symbols dropped: %s cannot hold them")},
    {LOST_SYMBOLS_OF_DROPPED_SECTIONS,
     N_("%s: symbols of dropped sections dropped: %s cannot hold those sections")},
    {LOST_RELOCS, N_("%s: relocations dropped: %s cannot hold them")},
    {LOST_START_ADDRESS, N_("%s: start address dropped: %s cannot hold it")},
    {LOST_SECTIONS_WITHOUT_CONTENTS, N_("%s: sections without contents dropped: %s cannot hold them")},
    {LOST_UNALLOCATED_SECTIONS, N_("%s: non-allocated sections dropped: %s cannot hold them")},
    {LOST_LOAD_ADDRESSES, N_("%s: load addresses dropped: %s cannot hold them")},
    {LOST_RUN_ADDRESSES, N_("%s: run-time addresses dropped: %s cannot hold them")},
    {LOST_ADDRESSES, N_("%s: addresses dropped: %s cannot hold them")},
};
static_assert(sizeof loss_messages / sizeof loss_messages[0] == LOST_KIND_COUNT);

// One warning per kind of loss in a run.
struct loss_reporter {
  uint32_t reported = 0;
  void report(const char *input, const kob_target *target, uint32_t losses) {
    for (const auto &m : loss_messages)
      if ((losses & m.kind) && !(reported & m.kind)) {
        warn(_(m.message), input, target->name);
        reported |= m.kind;
      }
  }
};

// "archive(member)", the name of a member in messages.
std::string member_name(const kob *archive, const kob *member) {
  return std::string(kob_filename(archive)) + "(" + (kob_filename(member) ? kob_filename(member) : "") + ")";
}

void report_failure(const std::string &subject, const object_copy &copier) {
  warn("%s: %s", subject.c_str(), copier.error().c_str());
}

// Recognises an object, with the dumper's messages when it cannot.
bool recognise_object(kob *handle, const std::string &subject) {
  char **candidates = nullptr;
  if (kob_recognise_with_candidates(handle, KOB_FORMAT_OBJECT, &candidates)) return true;
  report_library_error(subject.c_str());
  if (kob_get_error() == KOB_ERR_FILE_AMBIGUOUS && candidates) print_candidate_formats(candidates);
  free(candidates);
  return false;
}

void say_copy(const convert_settings &how, const std::string &from, const kob *in,
              const std::string &to, const kob_target *target) {
  if (how.verbose)
    printf(_("copy from `%s' [%s] to `%s' [%s]\n"), from.c_str(), kob_target_name(in), to.c_str(),
           target->name);
}

// The input file: an ordinary file (an empty one is still read, since it
// is a valid raw binary image).
bool check_input_file(const char *name) {
  struct stat status;
  if (stat(name, &status) < 0) {
    if (errno == ENOENT)
      warn(_("'%s': No such file"), name);
    else
      warn(_("Warning: could not locate '%s'.  reason: %s"), name, strerror(errno));
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    warn(_("Warning: '%s' is not an ordinary file"), name);
    return false;
  }
  return true;
}

// The output handle of the target and format on the output file's
// descriptor, which becomes the handle's; null after the message.
kob *open_output_handle(const char *output, output_file &file, const kob_target *target,
                        kob_format format) {
  kob *out = kob_open_fd_write(output, target->name, file.descriptor);
  if (!out) {
    report_library_error(output);
    close(file.descriptor);
    file.descriptor = -1;
    return nullptr;
  }
  file.descriptor = -1;
  if (!kob_set_output_format(out, format)) {
    report_library_error(output);
    kob_close_no_write(out);
    return nullptr;
  }
  return out;
}

bool convert_object(kob *in, const char *output, output_file &file, const kob_target *target,
                    const convert_settings &how, loss_reporter &losses) {
  kob *out = open_output_handle(output, file, target, KOB_FORMAT_OBJECT);
  if (!out) return false;
  say_copy(how, kob_filename(in), in, output, target);
  object_copy copier;
  const bool copied = copier.copy(in, out, how.copy);
  losses.report(kob_filename(in), target, copier.losses());
  if (!copied) {
    report_failure(kob_filename(in), copier);
    kob_close_no_write(out);
    return false;
  }
  if (!kob_close(out)) {
    report_library_error(output);
    kob_close_no_write(out);
    return false;
  }
  return true;
}

bool convert_archive(kob *in, const char *output, output_file &file, const kob_target *target,
                     const convert_settings &how, loss_reporter &losses) {
  kob *out = open_output_handle(output, file, target, KOB_FORMAT_ARCHIVE);
  if (!out) return false;

  // Each member is written into memory; the archive is written from those
  // copies once every member has been converted.
  std::vector<kob *> copies;
  bool ok = true;
  kob *previous = nullptr;
  for (;;) {
    kob_set_error(KOB_ERR_NONE);
    kob *member = kob_next_member(in, previous);
    if (!member) {
      if (kob_get_error() != KOB_ERR_NO_MORE_ARCHIVED_FILES) {
        report_library_error(kob_filename(in));
        ok = false;
      }
      break;
    }
    if (previous) kob_close(previous);
    previous = member;
    const std::string name = member_name(in, member);
    if (!recognise_object(member, name)) {
      ok = false;
      break;
    }
    kob *copy = kob_new_handle();
    if (!copy || !kob_choose_target(target->name, copy)) {
      report_library_error(name.c_str());
      if (copy) kob_release_handle(copy);
      ok = false;
      break;
    }
    copy->filename = kob_filename(member);
    if (!kob_to_memory_output(copy) || !kob_set_output_format(copy, KOB_FORMAT_OBJECT)) {
      report_library_error(name.c_str());
      kob_close_no_write(copy);
      ok = false;
      break;
    }
    say_copy(how, name, member, std::string(output) + "(" + kob_filename(member) + ")", target);
    object_copy copier;
    const bool copied = copier.copy(member, copy, how.copy);
    losses.report(kob_filename(in), target, copier.losses());
    if (!copied) {
      report_failure(name, copier);
      kob_close_no_write(copy);
      ok = false;
      break;
    }
    if (!kob_memory_output_to_input(copy) || !kob_archive_take_member_header(copy, member)) {
      report_library_error(name.c_str());
      kob_close_no_write(copy);
      ok = false;
      break;
    }
    if (!copies.empty()) copies.back()->next_member = copy;
    copies.push_back(copy);
  }

  if (ok) {
    kob_set_archive_members(out, copies.empty() ? nullptr : copies.front());
    out->has_map = in->has_map;
    if (!kob_close(out)) {
      report_library_error(output);
      ok = false;
    } else {
      out = nullptr;
    }
  }
  if (out) kob_close_no_write(out);
  for (kob *copy : copies) kob_close(copy);
  if (previous) kob_close(previous);
  return ok;
}

}  // namespace

bool convert_file(const char *input, const char *output, const convert_settings &how) {
  const kob_target *target = nullptr;
  if (how.output_target) {
    target = kob_lookup_target(how.output_target);
    if (!target) {
      report_library_error(how.output_target);
      return false;
    }
  }
  if (!check_input_file(input)) return false;
  kob *in = kob_open_read(input, how.input_target);
  if (!in) {
    report_library_error(input);
    return false;
  }
  const bool archive = kob_recognise(in, KOB_FORMAT_ARCHIVE);
  if (!archive && !recognise_object(in, input)) {
    kob_close(in);
    return false;
  }
  if (!target) target = kob_target_of(in);
  bool ok = false;
  if (!kob_target_writes(target, KOB_FORMAT_OBJECT)) {
    warn(_("%s: cannot write files of this format"), target->name);
  } else if (archive && !kob_target_writes(target, KOB_FORMAT_ARCHIVE)) {
    warn(_("%s: is an archive, and %s cannot hold archives of its objects"), input, target->name);
  } else {
    output_file file;
    loss_reporter losses;
    if (file.open(output)) {
      ok = archive ? convert_archive(in, output, file, target, how, losses)
                   : convert_object(in, output, file, target, how, losses);
      // Everything read from the input was read before OUTPUT takes its
      // place, so INPUT may name the same file.
      ok = ok && file.finish();
      if (!ok) file.discard();
    }
  }
  kob_close(in);
  return ok;
}

int convert_main(int argc, char **argv) {
  start_program(argv[0], "vistrak-convert");
  set_exit_cleanup(remove_pending_temporary);
  for (int signal_number : {SIGHUP, SIGINT, SIGTERM, SIGQUIT})
    if (signal(signal_number, stop_on_signal) == SIG_IGN) signal(signal_number, SIG_IGN);

  convert_settings how;
  bool version = false;
  const char *machine = "m68k";
  int c;
  while ((c = option_parse_long(argc, argv, "I:O:B:j:R:SgvVh", long_options, nullptr)) != -1) {
    switch (c) {
      case 'I': how.input_target = opt_arg; break;
      case 'O': how.output_target = opt_arg; break;
      case 'B': machine = opt_arg; break;
      case 'j': how.copy.only_sections.push_back(opt_arg); break;
      case 'R': how.copy.removed_sections.push_back(opt_arg); break;
      case OPTION_CHANGE_ADDRESSES:
        how.copy.address_change = parse_address(opt_arg, "--change-addresses", true);
        break;
      case OPTION_SET_START:
        how.copy.start = parse_address(opt_arg, "--set-start", false);
        how.copy.start_given = true;
        break;
      case 'S': how.copy.strip_all = true; break;
      case 'g': how.copy.strip_debug = true; break;
      case 'v': how.verbose = true; break;
      case 'V': version = true; break;
      case 'h': print_convert_usage(stdout, 0);
      default: print_convert_usage(stderr, 1);
    }
  }
  if (version) print_program_version("vistrak-convert");
  how.copy.architecture = kob_arch_from_name(machine);
  if (!how.copy.architecture) fatal_error(_("Can't use supplied machine %s"), machine);
  if (argc - opt_index != 2) {
    warn("%s", _("an input file and an output file must be named"));
    print_convert_usage(stderr, 1);
  }
  const bool ok = convert_file(argv[opt_index], argv[opt_index + 1], how);
  fflush(stdout);
  return ok ? 0 : 1;
}
