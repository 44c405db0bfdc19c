// The run driver: start-up, the command line, and the listings of every
// file named on it, in one fixed order.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

#include "disasm/disasm.h"
#include "support/demangle.h"
#include "support/option_parser.h"
#include "support/support.h"
#include "tool/vistrak.h"

static const char bug_report_address[] = "<" VISTRAK_BUG_REPORT_ADDRESS ">";

enum {
  OPTION_ENDIAN = 150,
  OPTION_START_ADDRESS,
  OPTION_STOP_ADDRESS,
  OPTION_ADJUST_VMA,
};

// The long options that only store a value do so through these.
static int show_raw_insn_flag = 0;
static int file_start_context_flag = 0;
static int prefix_addresses_flag = 0;
static int special_syms_flag = 0;

static const long_option long_options[] = {
    {"adjust-vma", OPT_REQUIRED_ARGUMENT, nullptr, OPTION_ADJUST_VMA},
    {"all-headers", OPT_NO_ARGUMENT, nullptr, 'x'},
    {"private-headers", OPT_NO_ARGUMENT, nullptr, 'p'},
    {"architecture", OPT_REQUIRED_ARGUMENT, nullptr, 'm'},
    {"archive-headers", OPT_NO_ARGUMENT, nullptr, 'a'},
    {"debugging", OPT_NO_ARGUMENT, nullptr, 'g'},
    {"debugging-tags", OPT_NO_ARGUMENT, nullptr, 'e'},
    {"demangle", OPT_OPTIONAL_ARGUMENT, nullptr, 'C'},
    {"disassemble", OPT_NO_ARGUMENT, nullptr, 'd'},
    {"disassemble-all", OPT_NO_ARGUMENT, nullptr, 'D'},
    {"disassembler-options", OPT_REQUIRED_ARGUMENT, nullptr, 'M'},
    {"disassemble-zeroes", OPT_NO_ARGUMENT, nullptr, 'z'},
    {"dynamic-reloc", OPT_NO_ARGUMENT, nullptr, 'R'},
    {"dynamic-syms", OPT_NO_ARGUMENT, nullptr, 'T'},
    {"endian", OPT_REQUIRED_ARGUMENT, nullptr, OPTION_ENDIAN},
    {"file-headers", OPT_NO_ARGUMENT, nullptr, 'f'},
    {"file-start-context", OPT_NO_ARGUMENT, &file_start_context_flag, 1},
    {"full-contents", OPT_NO_ARGUMENT, nullptr, 's'},
    {"headers", OPT_NO_ARGUMENT, nullptr, 'h'},
    {"help", OPT_NO_ARGUMENT, nullptr, 'H'},
    {"info", OPT_NO_ARGUMENT, nullptr, 'i'},
    {"line-numbers", OPT_NO_ARGUMENT, nullptr, 'l'},
    {"no-show-raw-insn", OPT_NO_ARGUMENT, &show_raw_insn_flag, -1},
    {"prefix-addresses", OPT_NO_ARGUMENT, &prefix_addresses_flag, 1},
    {"reloc", OPT_NO_ARGUMENT, nullptr, 'r'},
    {"section", OPT_REQUIRED_ARGUMENT, nullptr, 'j'},
    {"section-headers", OPT_NO_ARGUMENT, nullptr, 'h'},
    {"show-raw-insn", OPT_NO_ARGUMENT, &show_raw_insn_flag, 1},
    {"source", OPT_NO_ARGUMENT, nullptr, 'S'},
    {"special-syms", OPT_NO_ARGUMENT, &special_syms_flag, 1},
    {"include", OPT_REQUIRED_ARGUMENT, nullptr, 'I'},
    {"stabs", OPT_NO_ARGUMENT, nullptr, 'G'},
    {"start-address", OPT_REQUIRED_ARGUMENT, nullptr, OPTION_START_ADDRESS},
    {"stop-address", OPT_REQUIRED_ARGUMENT, nullptr, OPTION_STOP_ADDRESS},
    {"syms", OPT_NO_ARGUMENT, nullptr, 't'},
    {"target", OPT_REQUIRED_ARGUMENT, nullptr, 'b'},
    {"version", OPT_NO_ARGUMENT, nullptr, 'V'},
    {"wide", OPT_NO_ARGUMENT, nullptr, 'w'},
    {nullptr, 0, nullptr, 0},
};

void print_usage(FILE *stream, int status) {
  fprintf(stream, _("Usage: %s <option(s)> <file(s)>\n"), program_name);
  fputs(_(" Display information from object <file(s)>.\n"), stream);
  fputs(_(" At least one of the following switches must be given:\n"), stream);
  fputs(_("\
  -a, --archive-headers    Display archive header information\n\
  -f, --file-headers       Display the contents of the overall file header\n\
  -p, --private-headers    Display object format specific file header contents\n\
  -h, --[section-]headers  Display the contents of the section headers\n\
  -x, --all-headers        Display the contents of all headers\n\
  -d, --disassemble        Display assembler contents of executable sections\n\
  -D, --disassemble-all    Display assembler contents of all sections\n\
  -S, --source             Intermix source code with disassembly\n\
  -s, --full-contents      Display the full contents of all sections requested\n\
  -g, --debugging          Display debug information in object file\n\
  -e, --debugging-tags     Display debug information using ctags style\n\
  -G, --stabs              Display (in raw form) any STABS info in the file\n\
  -t, --syms               Display the contents of the symbol table(s)\n\
  -T, --dynamic-syms       Display the contents of the dynamic symbol table\n\
  -r, --reloc              Display the relocation entries in the file\n\
  -R, --dynamic-reloc      Display the dynamic relocation entries in the file\n\
  -v, --version            Display this program's version number\n\
  -i, --info               List object formats and architectures supported\n\
  -H, --help               Display this information\n\
"), stream);
  if (status != 2) {
    fputs(_("\n The following switches are optional:\n"), stream);
    fputs(_("\
  -b, --target=KOBNAME           Specify the target object format as KOBNAME\n\
  -m, --architecture=MACHINE     Specify the target architecture as MACHINE\n\
  -j, --section=NAME             Only display information for section NAME\n\
  -M, --disassembler-options=OPT Pass text OPT on to the disassembler\n\
  -EB --endian=big               Assume big endian format when disassembling\n\
  -EL --endian=little            Assume little endian format when disassembling\n\
      --file-start-context       Include context from start of file (with -S)\n\
  -I, --include=DIR              Add DIR to search list for source files\n\
  -l, --line-numbers             Include line numbers and filenames in output\n\
  -C, --demangle[=STYLE]         Decode mangled/processed symbol names\n\
                                  The STYLE, if specified, can be `auto', `zeb',\n\
                                  `lucid', `arm', `hp', `edg', `zeb-v3', `java'\n\
                                  or `vard'\n\
  -w, --wide                     Format output for more than 80 columns\n\
  -z, --disassemble-zeroes       Do not skip blocks of zeroes when disassembling\n\
      --start-address=ADDR       Only process data whose address is >= ADDR\n\
      --stop-address=ADDR        Only process data whose address is <= ADDR\n\
      --prefix-addresses         Print complete address alongside disassembly\n\
      --[no-]show-raw-insn       Display hex alongside symbolic disassembly\n\
      --adjust-vma=OFFSET        Add OFFSET to all displayed section addresses\n\
      --special-syms             Include special symbols in symbol dumps\n\
\n"), stream);
    print_supported_targets(program_name, stream);
    print_supported_archs(program_name, stream);
    print_disassembler_usage(stream);
  }
  if (status == 0) fprintf(stream, _("Report bugs to %s.\n"), bug_report_address);
  if (stream == stdout) check_output_written();
  fflush(stdout);
  exit(status);
}

// Converts an address option's value; anything left after the number is a
// fatal error naming the option.
static kob_vma parse_address_option(const char *value, const char *option) {
  const char *end;
  kob_vma address = kob_parse_vma(value, &end, 0);
  if (*end != '\0') fatal_error(_("%s: bad number: %s"), option, value);
  return address;
}

static void add_section_name(const char *name) {
  vistrak_settings &s = settings;
  if (s.section_name_count == s.section_name_capacity) {
    s.section_name_capacity += 8;
    s.section_names = static_cast<const char **>(
        checked_realloc(s.section_names, s.section_name_capacity * sizeof(char *)));
  }
  s.section_names[s.section_name_count++] = name;
}

static void add_include_dir(const char *dir) {
  if (*dir == '\0') return;
  settings.include_dirs = static_cast<const char **>(
      checked_realloc(settings.include_dirs, (settings.include_dir_count + 1) * sizeof(char *)));
  settings.include_dirs[settings.include_dir_count++] = dir;
}

static void add_disassembler_options(const char *text) {
  if (!settings.disassembler_options)
    settings.disassembler_options = checked_strdup(text);
  else
    settings.disassembler_options =
        concat_strings_free_old(settings.disassembler_options, settings.disassembler_options, ",",
                                text, static_cast<const char *>(nullptr));
}

// The size of a regular file, or 0 after a warning for anything else.  A
// file that is missing or cannot be examined fails the run, so that a
// script can tell; a name that is not an ordinary file only draws the
// warning.
static off_t check_input_file(const char *name) {
  struct stat status;
  if (stat(name, &status) < 0) {
    if (errno == ENOENT)
      warn(_("'%s': No such file"), name);
    else
      warn(_("Warning: could not locate '%s'.  reason: %s"), name, strerror(errno));
    exit_status = 1;
    return 0;
  }
  if (!S_ISREG(status.st_mode)) {
    warn(_("Warning: '%s' is not an ordinary file"), name);
    return 0;
  }
  return status.st_size;
}

static void adjust_section_vma(kob *, kob_section *section, void *) {
  section->vma += settings.adjust_vma;
  section->lma += settings.adjust_vma;
}

static bool disassembling(void) { return settings.disassemble; }

// The file-format line.  Its text is looked up and cut at its two "%s"
// once: the catalogue does not change during the run, and an archive prints
// the line once per member.  A translation of another shape is formatted
// as it stands.
static void put_format_line(text_output &out, const char *name, const char *target) {
  struct pieces {
    const char *format;
    std::string_view before, middle, after;
    bool cut;
  };
  static const pieces line = [] {
    pieces p{_("\n%s:     file format %s\n"), {}, {}, {}, false};
    const std::string_view text(p.format);
    const size_t first = text.find('%');
    const size_t second = first == text.npos ? text.npos : text.find('%', first + 1);
    if (second != text.npos && text.compare(first, 2, "%s") == 0 && text.compare(second, 2, "%s") == 0 &&
        text.find('%', second + 1) == text.npos) {
      p.before = text.substr(0, first);
      p.middle = text.substr(first + 2, second - first - 2);
      p.after = text.substr(second + 2);
      p.cut = true;
    }
    return p;
  }();
  if (!line.cut) {
    out.print(line.format, name, target);
    return;
  }
  out.put(line.before);
  out.put(name);
  out.put(line.middle);
  out.put(target);
  out.put(line.after);
}

void run_listings(kob *handle) {
  if (settings.adjust_vma != 0) kob_map_over_sections(handle, adjust_section_vma, nullptr);
  text_output &out = standard_output();
  if (!settings.debugging_tags) put_format_line(out, kob_filename(handle), kob_target_name(handle));
  if (settings.archive_headers) dump_archive_header(handle);
  if (settings.file_headers) dump_file_header(handle);
  if (settings.private_headers) dump_private_header(handle);
  if (!settings.debugging_tags) out.put('\n');
  if (settings.section_headers) dump_section_headers(handle);

  if (settings.syms || settings.relocs || disassembling() || settings.debugging)
    object_symbols.table = read_symbol_table(handle, &object_symbols.count);
  if (settings.dynamic_syms || settings.dynamic_relocs ||
      (disassembling() && handle->target->dynamic_symtab_size(handle) > 0))
    object_symbols.dynamic_table = read_dynamic_symbol_table(handle, &object_symbols.dynamic_count);
  if (disassembling()) {
    listing_symbols &o = object_symbols;
    o.synthetic_count = handle->target->read_synthetic_symtab(
        handle, o.count, o.table, o.dynamic_count, o.dynamic_table, &o.synthetic);
    if (object_symbols.synthetic_count < 0) object_symbols.synthetic_count = 0;
  }

  if (settings.syms) dump_symbols(handle, false);
  if (settings.dynamic_syms) dump_symbols(handle, true);
  if (settings.stabs) dump_stabs(handle);
  if (settings.relocs && !disassembling()) dump_relocs(handle);
  if (settings.dynamic_relocs && !disassembling()) dump_dynamic_relocs(handle);
  if (settings.full_contents) dump_contents(handle);
  if (disassembling()) disassemble_object(handle);
  if (settings.debugging && !dump_debugging(handle, settings.debugging_tags)) {
    warn(_("%s: printing debugging information failed"), message_name(handle));
    exit_status = 1;
  }

  release_object_symbols();
}

void examine_object(kob *handle) {
  char **candidates = nullptr;
  if (kob_recognise_with_candidates(handle, KOB_FORMAT_OBJECT, &candidates)) {
    run_listings(handle);
    return;
  }
  if (kob_get_error() == KOB_ERR_FILE_AMBIGUOUS) {
    note_failure(message_name(handle));
    if (candidates) print_candidate_formats(candidates);
    free(candidates);
    return;
  }
  if (kob_get_error() != KOB_ERR_FILE_NOT_RECOGNIZED) {
    note_failure(message_name(handle));
    return;
  }
  if (kob_recognise_with_candidates(handle, KOB_FORMAT_CORE, &candidates)) {
    run_listings(handle);
    return;
  }
  note_failure(message_name(handle));
  if (kob_get_error() == KOB_ERR_FILE_AMBIGUOUS && candidates) {
    print_candidate_formats(candidates);
  }
  free(candidates);
}

void process_input_file(const char *name, const char *target_name) {
  if (check_input_file(name) <= 0) return;
  kob *file = kob_open_read(name, target_name);
  if (!file) {
    note_failure(name);
    return;
  }
  if (kob_recognise(file, KOB_FORMAT_ARCHIVE)) {
    standard_output().print(_("In archive %s:\n"), kob_filename(file));
    kob *previous = nullptr;
    for (;;) {
      kob_set_error(KOB_ERR_NONE);
      kob *member = kob_next_member(file, previous);
      if (!member) break;
      examine_object(member);
      if (previous) kob_close(previous);
      previous = member;
    }
    if (kob_get_error() != KOB_ERR_NO_MORE_ARCHIVED_FILES) note_failure(kob_filename(file));
    if (previous) kob_close(previous);
  } else {
    examine_object(file);
  }
  kob_close(file);
  check_output_written();
}

int vistrak_main(int argc, char **argv) {
  start_program(argv[0], "vistrak");
  // The listings gather their text in blocks of their own (text_output)
  // before it reaches the stream: a small stream buffer writes those
  // blocks on without copying them once more.
  static char output_buffer[4096];
  setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);

  bool seen_action = false;
  int c;
  while ((c = option_parse_long(argc, argv, "pib:m:M:VvCdDlfaHhrRtTxsSI:j:wE:zgeG",
                                long_options, nullptr)) != -1) {
    switch (c) {
      case 0: break;  // a long option that stored its value
      case 'm': settings.machine_name = opt_arg; break;
      case 'M': add_disassembler_options(opt_arg); break;
      case 'j': add_section_name(opt_arg); break;
      case 'l': settings.line_numbers = true; break;
      case 'C':
        settings.demangle = true;
        if (opt_arg) {
          int style = demangling_style_from_name(opt_arg);
          if (style == UNKNOWN_DEMANGLING) fatal_error(_("unknown demangling style `%s'"), opt_arg);
          set_demangling_style(style);
        }
        break;
      case 'w': settings.wide = true; break;
      case OPTION_ADJUST_VMA:
        settings.adjust_vma = parse_address_option(opt_arg, "--adjust-vma");
        break;
      case OPTION_START_ADDRESS:
        settings.start_address = parse_address_option(opt_arg, "--start-address");
        break;
      case OPTION_STOP_ADDRESS:
        settings.stop_address = parse_address_option(opt_arg, "--stop-address");
        break;
      case 'E':
        if (strcmp(opt_arg, "B") == 0)
          settings.endian = KOB_ENDIAN_BIG;
        else if (strcmp(opt_arg, "L") == 0)
          settings.endian = KOB_ENDIAN_LITTLE;
        else {
          warn("%s", _("unrecognized -E option"));
          print_usage(stderr, 1);
        }
        break;
      case OPTION_ENDIAN: {
        size_t length = strlen(opt_arg);
        if (strncmp(opt_arg, "big", length) == 0 && length <= 3)
          settings.endian = KOB_ENDIAN_BIG;
        else if (strncmp(opt_arg, "little", length) == 0 && length <= 6)
          settings.endian = KOB_ENDIAN_LITTLE;
        else {
          warn(_("unrecognized --endian type `%s'"), opt_arg);
          print_usage(stderr, 1);
        }
        break;
      }
      case 'f': settings.file_headers = true; seen_action = true; break;
      case 'i': settings.info = true; seen_action = true; break;
      case 'I': add_include_dir(opt_arg); break;
      case 'x':
        settings.private_headers = settings.syms = settings.relocs = settings.file_headers =
            settings.archive_headers = settings.section_headers = true;
        settings.all_headers = true;
        seen_action = true;
        break;
      case 'p': settings.private_headers = true; seen_action = true; break;
      case 'a': settings.archive_headers = true; seen_action = true; break;
      case 'd': settings.disassemble = true; seen_action = true; break;
      case 'z': settings.disassemble_zeroes = true; break;
      case 'D': settings.disassemble = settings.disassemble_all = true; seen_action = true; break;
      case 'S': settings.disassemble = settings.source = true; seen_action = true; break;
      case 'g': settings.debugging = true; seen_action = true; break;
      case 'e':
        settings.debugging = settings.debugging_tags = true;
        settings.demangle = true;
        seen_action = true;
        break;
      case 'G': settings.stabs = true; seen_action = true; break;
      case 's': settings.full_contents = true; seen_action = true; break;
      case 'r': settings.relocs = true; seen_action = true; break;
      case 'R': settings.dynamic_relocs = true; seen_action = true; break;
      case 't': settings.syms = true; seen_action = true; break;
      case 'T': settings.dynamic_syms = true; seen_action = true; break;
      case 'V':
      case 'v': settings.version = true; seen_action = true; break;
      case 'h': settings.section_headers = true; seen_action = true; break;
      case 'b': settings.target_name = opt_arg; break;
      case 'H': print_usage(stdout, 0);
      default: print_usage(stderr, 1);
    }
  }
  settings.show_raw_insn = show_raw_insn_flag;
  settings.file_start_context = file_start_context_flag != 0;
  settings.prefix_addresses = prefix_addresses_flag != 0;
  settings.special_syms = special_syms_flag != 0;

  if (settings.version) print_program_version("vistrak");
  if (!seen_action) print_usage(stderr, 2);
  disasm_check_options(settings.disassembler_options, [](const char *item) {
    warn(_("unrecognized disassembler option: %s"), item);
  });
  if (settings.info) {
    int result = display_info();
    check_output_written();
    return result;
  }
  if (opt_index == argc)
    process_input_file("a.out", settings.target_name);
  else
    for (int i = opt_index; i < argc; i++) process_input_file(argv[i], settings.target_name);
  check_output_written();
  return exit_status;
}
