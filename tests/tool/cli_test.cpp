// The command line end to end: usage and version texts, option errors,
// and the per-file messages for names that cannot be listed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include <string>

#include "tests/common/test_util.h"

namespace {

// Runs the program with many command lines and compares its exit status, standard output and
// standard error with exact expected texts. The usage text is kept in two parts, because a run
// that asks for no action prints only the first, while help and option errors print both. Tests of
// accepted options name a file that does not exist: the message about that file shows that parsing
// succeeded and the run went on. File tests work in a fresh scratch directory, so relative names
// find only what the test put there.
const std::string short_usage =
    "Usage: vistrak <option(s)> <file(s)>\n"
    " Display information from object <file(s)>.\n"
    " At least one of the following switches must be given:\n"
    "  -a, --archive-headers    Display archive header information\n"
    "  -f, --file-headers       Display the contents of the overall file header\n"
    "  -p, --private-headers    Display object format specific file header contents\n"
    "  -h, --[section-]headers  Display the contents of the section headers\n"
    "  -x, --all-headers        Display the contents of all headers\n"
    "  -d, --disassemble        Display assembler contents of executable sections\n"
    "  -D, --disassemble-all    Display assembler contents of all sections\n"
    "  -S, --source             Intermix source code with disassembly\n"
    "  -s, --full-contents      Display the full contents of all sections requested\n"
    "  -g, --debugging          Display debug information in object file\n"
    "  -e, --debugging-tags     Display debug information using ctags style\n"
    "  -G, --stabs              Display (in raw form) any STABS info in the file\n"
    "  -t, --syms               Display the contents of the symbol table(s)\n"
    "  -T, --dynamic-syms       Display the contents of the dynamic symbol table\n"
    "  -r, --reloc              Display the relocation entries in the file\n"
    "  -R, --dynamic-reloc      Display the dynamic relocation entries in the file\n"
    "  -v, --version            Display this program's version number\n"
    "  -i, --info               List object formats and architectures supported\n"
    "  -H, --help               Display this information\n";

// Starts with a newline to leave a blank line after the first part. The architecture list is one
// long output line, split here over several literals with no newline between them. A change to the
// options, targets or architectures the program prints must be repeated here.
const std::string optional_block =
    "\n The following switches are optional:\n"
    "  -b, --target=KOBNAME           Specify the target object format as KOBNAME\n"
    "  -m, --architecture=MACHINE     Specify the target architecture as MACHINE\n"
    "  -j, --section=NAME             Only display information for section NAME\n"
    "  -M, --disassembler-options=OPT Pass text OPT on to the disassembler\n"
    "  -EB --endian=big               Assume big endian format when disassembling\n"
    "  -EL --endian=little            Assume little endian format when disassembling\n"
    "      --file-start-context       Include context from start of file (with -S)\n"
    "  -I, --include=DIR              Add DIR to search list for source files\n"
    "  -l, --line-numbers             Include line numbers and filenames in output\n"
    "  -C, --demangle[=STYLE]         Decode mangled/processed symbol names\n"
    "                                  The STYLE, if specified, can be `auto', `zeb',\n"
    "                                  `lucid', `arm', `hp', `edg', `zeb-v3', `java'\n"
    "                                  or `vard'\n"
    "  -w, --wide                     Format output for more than 80 columns\n"
    "  -z, --disassemble-zeroes       Do not skip blocks of zeroes when disassembling\n"
    "      --start-address=ADDR       Only process data whose address is >= ADDR\n"
    "      --stop-address=ADDR        Only process data whose address is <= ADDR\n"
    "      --prefix-addresses         Print complete address alongside disassembly\n"
    "      --[no-]show-raw-insn       Display hex alongside symbolic disassembly\n"
    "      --adjust-vma=OFFSET        Add OFFSET to all displayed section addresses\n"
    "      --special-syms             Include special symbols in symbol dumps\n"
    "\n"
    "vistrak: supported targets: coff-m68k versados ieee srec symbolsrec tekhex binary ihex elf32-m68k\n"
    "vistrak: supported architectures: m68k m68k:68000 m68k:68008 m68k:68010 m68k:68020 "
    "m68k:68030 m68k:68040 m68k:cpu32 m68k:5200 m68k:5206e m68k:5307 m68k:5407 m68k:68060 "
    "m68k:528x m68k:521x m68k:5249 m68k:547x m68k:548x m68k:cfv4e\n"
    "\n"
    "The following 68k specific disassembler options are supported for use\n"
    "with the -M switch (multiple options should be separated by commas):\n"
    "  motorola    Motorola syntax with $ hexadecimal numbers: move.l ($10,a0),d0\n"
    "  hex         MIT syntax with hexadecimal numbers: movel %a0@(0x10),%d0\n";

// Must stay below both parts: objects of one source file are initialized in the order they are
// defined.
const std::string full_usage = short_usage + optional_block;

TEST(CommandLine, NoArgumentsGiveTheShortUsageWithStatus2) {
  run_result r = run_vistrak({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, short_usage);
}

// These options only change how a listing looks, so the run ends with the usage text before the
// file name is looked at; otherwise a message about the missing file would appear.
TEST(CommandLine, OnlyModifiersAreNotAnAction) {
  run_result r = run_vistrak({"-l", "-C", "-w", "somefile"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, short_usage);
}

// "--hel" is accepted as a unique abbreviation. The "-d" and "x" that follow must have no effect:
// standard error stays empty although there is an action and a file name to act on.
TEST(CommandLine, HelpGoesToStandardOutput) {
  for (const char *option : {"-H", "--help", "--hel"}) {
    run_result r = run_vistrak({option, "-d", "x"});
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_EQ(r.err, "") << option;
    // The line about reporting bugs belongs to help alone; option errors print the same usage text
    // without it.
    EXPECT_EQ(r.out, full_usage + "Report bugs to <vistrak-bugs@example.org>.\n") << option;
  }
}

// The last case puts the version option after an action and a file name. No message about the file
// may appear, so all the options must be read before any file is opened.
TEST(CommandLine, VersionWinsOverEverythingElse) {
  const std::string version =
      "ZEB vistrak " VISTRAK_VERSION_STRING "\n"
      "Copyright 2026 The vistrak developers.\n"
      "This program is free software; you may redistribute it under the terms of\n"
      "its licence.  This program has absolutely no warranty.\n";
  for (auto args : std::vector<std::vector<std::string>>{
           {"-V"}, {"-v"}, {"--version"}, {"-d", "missing-file", "-v"}}) {
    run_result r = run_vistrak(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, version);
    EXPECT_EQ(r.err, "");
  }
}

// One command line the option parser must reject, with standard error expected to be the message
// directly followed by one of the two usage texts.
struct option_error {
  std::vector<std::string> args;
  std::string message;  // the line before the usage text
  int status;
  // Selects the long usage text when true and the short one when false. It has the same name as
  // the constant, so c.full_usage is this flag and a bare full_usage is the text.
  bool full_usage;
};

TEST(CommandLine, OptionErrorsPrintTheParserMessageAndTheUsage) {
  // The cases cover different ways to fail. "--d" could be --disassemble, --demangle or
  // --debugging, so it is ambiguous. "--adjust-vma" and "-j" come last and find no value. "-Eb"
  // shows that case matters, "-EBIG" that nothing may follow the letter, and "bigger" that a value
  // may be shorter than "big" but not longer.
  const option_error cases[] = {
      {{"-q", "x"}, "vistrak: invalid option -- q\n", 1, true},
      {{"--frobnicate", "x"}, "vistrak: unrecognized option `--frobnicate'\n", 1, true},
      {{"--d", "x"}, "vistrak: option `--d' is ambiguous\n", 1, true},
      {{"-d", "--adjust-vma"}, "vistrak: option `--adjust-vma' requires an argument\n", 1, true},
      {{"--syms=yes", "x"}, "vistrak: option `--syms' doesn't allow an argument\n", 1, true},
      {{"-d", "-j"}, "vistrak: option requires an argument -- j\n", 1, true},
      {{"-d", "-Eb", "x"}, "vistrak: unrecognized -E option\n", 1, true},
      {{"-d", "-EBIG", "x"}, "vistrak: unrecognized -E option\n", 1, true},
      {{"-d", "--endian=bigger", "x"}, "vistrak: unrecognized --endian type `bigger'\n", 1, true},
      {{"-d", "--endian=x", "x"}, "vistrak: unrecognized --endian type `x'\n", 1, true},
  };
  for (const auto &c : cases) {
    run_result r = run_vistrak(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message + (c.full_usage ? full_usage : short_usage)) << c.args[0];
  }
}

// The long option takes its value cut short, as "bi" or "lit", while the short forms are exactly
// -EB and -EL. Status 1 here comes from the missing file and not from the option, which is why the
// message is compared too.
TEST(CommandLine, AcceptedEndianValues) {
  scratch_dir dir;
  // Every accepted spelling leaves the run to go on to the (missing) file.
  for (const char *value : {"--endian=", "--endian=b", "--endian=bi", "--endian=big",
                            "--endian=l", "--endian=lit", "--endian=little", "-EB", "-EL"}) {
    run_result r = run_vistrak({"-d", value, "nope"}, {}, dir.path());
    EXPECT_EQ(r.status, 1) << value;
    EXPECT_EQ(r.err, "vistrak: 'nope': No such file\n") << value;
  }
}

// Unlike the parser errors above, a bad number gives its message alone, without the usage text,
// and stops the run before "x" is looked for.
TEST(CommandLine, BadAddressesAreFatal) {
  // The whole value must be a number: "0x10zz" and "12q" have characters left over, "0x" has no
  // digits after its prefix, and "09" fails because a leading 0 means octal, where 9 is no digit.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-d", "--start-address=0x10zz", "x"}, "vistrak: --start-address: bad number: 0x10zz\n"},
      {{"-d", "--stop-address", "12q", "x"}, "vistrak: --stop-address: bad number: 12q\n"},
      {{"-d", "--adjust-vma=0x", "x"}, "vistrak: --adjust-vma: bad number: 0x\n"},
      {{"-d", "--adjust-vma=09", "x"}, "vistrak: --adjust-vma: bad number: 09\n"},
  };
  for (const auto &[args, message] : cases) {
    run_result r = run_vistrak(args);
    EXPECT_EQ(r.status, 1) << args[1];
    EXPECT_EQ(r.err, message);
  }
}

// The style is checked while the options are handled, so there is no message about the file "x",
// and no usage text either.
TEST(CommandLine, UnknownDemanglingStyleIsFatal) {
  run_result r = run_vistrak({"-t", "--demangle=klingon", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vistrak: unknown demangling style `klingon'\n");
}

// A name that is not an ordinary file, or an empty file, only draws a
// warning (or nothing); a missing file, or one that cannot be examined,
// fails the run so that a script can tell.  The next name is still tried.
TEST(Files, MissingFilesFailNamesThatAreNotOrdinaryFilesOnlyWarn) {
  scratch_dir dir;
  mkdir((dir.path() + "/subdir").c_str(), 0755);
  dir.write("empty", "");
  // The empty file stands between two names that draw warnings, so the expected text also shows
  // that it adds no line of its own.
  run_result r = run_vistrak({"-d", "subdir", "empty", "/dev/null"}, {}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "vistrak: Warning: 'subdir' is not an ordinary file\n"
            "vistrak: Warning: '/dev/null' is not an ordinary file\n");

  // The missing file comes first on purpose: the warning after it shows that the run went on, and
  // status 1 shows that the names after it do not clear the failure.
  r = run_vistrak({"-d", "missing", "subdir", "empty"}, {}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "vistrak: 'missing': No such file\n"
            "vistrak: Warning: 'subdir' is not an ordinary file\n");
}

TEST(Files, UnreachableFileGivesTheSystemReason) {
  scratch_dir dir;
  // An ordinary file used as if it were a directory makes the lookup fail with "Not a directory"
  // instead of "No such file", which leads to the other message. It is worded as a warning, yet
  // the status is still 1.
  dir.write("plain", "x");
  run_result r = run_vistrak({"-f", "plain/inside"}, {}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vistrak: Warning: could not locate 'plain/inside'.  reason: Not a directory\n");
}

// The fresh directory holds no a.out, so the message reveals the default name without depending on
// what lies in the directory the tests are started from.
TEST(Files, WithoutFileNamesTheFileIsAOut) {
  scratch_dir dir;
  run_result r = run_vistrak({"-d"}, {}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vistrak: 'a.out': No such file\n");
}

// Listings that cannot be written are a failure with the reason, whether
// the output is a full device or closed; the listing of -i, which writes
// scratch files of its own, cannot be caught in one of them.  A reader that
// goes away ends the run by the signal, without a word.
TEST(Files, OutputThatCannotBeWrittenFailsTheRun) {
  scratch_dir dir;
  // A real object is needed so that the listing produces output; without any, there would be no
  // write to fail.
  dir.write("sample.o", read_file_bytes(VISTRAK_SAMPLE));
  struct {
    std::vector<std::string> args;
    // A path to use as standard output, or null to run with it closed. Writing to /dev/full fails
    // for lack of space, and writing to a closed descriptor fails as a bad one, hence the two
    // reasons in the expected messages.
    const char *output;
    std::string err;
  } cases[] = {
      {{"-d", "sample.o"}, "/dev/full", "vistrak: write error: No space left on device\n"},
      {{"-d", "sample.o"}, nullptr, "vistrak: write error: Bad file descriptor\n"},
      {{"-i"}, nullptr, "vistrak: write error: Bad file descriptor\n"},
      {{"-i"}, "/dev/full", "vistrak: write error: No space left on device\n"},
      {{"--version"}, "/dev/full", "vistrak: write error: No space left on device\n"},
      {{"--help"}, nullptr, "vistrak: write error: Bad file descriptor\n"},
      // A message for the missing file, then the write error of the
      // listing before it.
      {{"-h", "sample.o", "missing"}, "/dev/full",
       "vistrak: write error: No space left on device\n"},
  };
  for (const auto &c : cases) {
    run_result r = run_vistrak_writing_to(c.args, c.output, dir.path());
    EXPECT_EQ(r.status, 1) << c.args[0] << (c.output ? c.output : " closed");
    EXPECT_EQ(r.err, c.err) << c.args[0] << (c.output ? c.output : " closed");
  }

  // Naming the sample fifty times with two listings makes for plenty of output, so the program
  // still has something to write once the reader is gone.
  std::vector<std::string> many = {"-d", "-s"};
  for (int i = 0; i < 50; i++) many.push_back("sample.o");
  run_result r = run_vistrak_into_closed_pipe(many, dir.path());
  // Death by a signal is reported as 128 plus its number, as a shell does: 128 + 13 = 141 where
  // SIGPIPE is 13.
  EXPECT_EQ(r.status, 128 + SIGPIPE);
  EXPECT_EQ(r.err, "");
}

// A leading '-' negates modulo 2^32, as a 32-bit conversion does; only a
// magnitude beyond 32 bits saturates (and so means "not given").
TEST(Files, NegativeAddressesWrapRound) {
  scratch_dir dir;
  // The records are not adjacent, so they become two sections: .sec1 with 2 bytes at 0x100, and
  // .sec2 with 16 bytes from 0xffffffe8 to 0xfffffff7, close enough to the top of the address
  // space for small negative numbers to fall inside it.
  dir.write("two.srec",
            "S1050100AABB94\n"
            "S315FFFFFFE8000102030405060708090A0B0C0D0E0F8D\n");
  const std::string head = "\ntwo.srec:     file format srec\n\n";
  // Modulo 2^32, -0x10 is 0xfffffff0. Added to 0x100 it gives 0xf0, and added to 0xffffffe8 it
  // gives 0xffffffd8. As a start address it skips the first 8 bytes of .sec2 and all of .sec1,
  // whose heading is still printed. The decimal -20 is 0xffffffec; as a stop address it is itself
  // excluded, which leaves the 4 bytes from 0xffffffe8 to 0xffffffeb.
  struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-s", "--adjust-vma=-0x10", "two.srec"},
       head + "Contents of section .sec1:\n"
              " 00f0 aabb                                 ..              \n"
              "Contents of section .sec2:\n"
              " ffffffd8 00010203 04050607 08090a0b 0c0d0e0f  ................\n"},
      {{"-s", "--start-address=-0x10", "two.srec"},
       head + "Contents of section .sec1:\n"
              "Contents of section .sec2:\n"
              " fffffff0 08090a0b 0c0d0e0f                    ........        \n"},
      {{"-s", "-j", ".sec2", "--stop-address=-20", "two.srec"},
       head + "Contents of section .sec2:\n"
              " ffffffe8 00010203                             ....            \n"},
      // Too large to be an address, negated or not: as if not given.
      {{"-s", "-j", ".sec2", "--start-address=-0x100000000", "two.srec"},
       head + "Contents of section .sec2:\n"
              " ffffffe8 00010203 04050607 08090a0b 0c0d0e0f  ................\n"},
  };
  for (const auto &c : cases) {
    run_result r = run_vistrak(c.args, {}, dir.path());
    EXPECT_EQ(r.status, 0) << c.args[1];
    EXPECT_EQ(r.err, "") << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
  }
}

// The missing name stands between the two unrecognized files, so the messages must come in
// command-line order and neither kind of failure may end the run.
TEST(Files, UnrecognisedFilesFailButTheRestAreStillProcessed) {
  scratch_dir dir;
  dir.write("junk1", "this is not an object file\n");
  // Zero bytes still count as contents: this file must be refused as unrecognized, whereas a file
  // of length zero is passed over without a message.
  dir.write("junk2", std::string(100, '\0'));
  run_result r = run_vistrak({"-f", "junk1", "missing", "junk2"}, {}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "vistrak: junk1: File format not recognized\n"
            "vistrak: 'missing': No such file\n"
            "vistrak: junk2: File format not recognized\n");
}

TEST(Files, TargetNamesAndTheEnvironment) {
  scratch_dir dir;
  dir.write("junk", "garbage garbage garbage\n");
  // The two messages tell apart a target name that is unknown and a known one that does not fit
  // the file. ZEBTARGET is used when no -b is given, and a bad name there fails just as it does on
  // the command line. "default" is accepted, and so is "m68k-any-coff", although the usage text
  // does not list it among the supported targets.
  struct {
    std::vector<std::string> args;
    env_changes env;
    std::string err;
  } cases[] = {
      {{"-f", "-b", "no-such-target", "junk"}, {}, "vistrak: junk: Invalid kob target\n"},
      {{"-f", "junk"}, {{"ZEBTARGET", "no-such-target"}}, "vistrak: junk: Invalid kob target\n"},
      {{"-f", "junk"}, {{"ZEBTARGET", "default"}}, "vistrak: junk: File format not recognized\n"},
      {{"-f", "junk"}, {{"ZEBTARGET", "m68k-any-coff"}},
       "vistrak: junk: File format not recognized\n"},
      {{"-f", "--target=srec", "junk"}, {}, "vistrak: junk: File format not recognized\n"},
  };
  for (const auto &c : cases) {
    run_result r = run_vistrak(c.args, c.env, dir.path());
    EXPECT_EQ(r.status, 1) << c.args[2];
    EXPECT_EQ(r.err, c.err) << c.args[2];
  }
}

TEST(OptionOrder, FileNamesArePermutedUnlessPosixlyCorrect) {
  scratch_dir dir;
  // A single message about 'nope' shows that "-d" was taken as an option even after a file name;
  // read as a file, it would have drawn a message of its own.
  run_result permuted = run_vistrak({"nope", "-d"}, {}, dir.path());
  EXPECT_EQ(permuted.status, 1);
  EXPECT_EQ(permuted.err, "vistrak: 'nope': No such file\n");

  // Under POSIXLY_CORRECT the first operand ends the options, so "-d" is a
  // file name and no action was asked for.
  run_result strict = run_vistrak({"nope", "-d"}, {{"POSIXLY_CORRECT", "1"}}, dir.path());
  EXPECT_EQ(strict.status, 2);
  EXPECT_EQ(strict.err, short_usage);
}

// Both words after "--" would be valid options, yet each must be looked up as a file, in the order
// given. The action has to come before the "--".
TEST(OptionOrder, DoubleDashEndsTheOptions) {
  scratch_dir dir;
  run_result r = run_vistrak({"-d", "--", "-x", "--syms"}, {}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vistrak: '-x': No such file\nvistrak: '--syms': No such file\n");
}

// Each command line holds at least one action, or the run would end with the usage text. In
// "-dj.text" the value of -j is the rest of the word. "--demangle" takes a style only after "=",
// so the "--syms" behind it remains an option of its own. "--disassemble-a" is long enough to rule
// out both --disassemble and --disassembler-options.
TEST(OptionOrder, AbbreviationsValuesAndGroupedShortOptions) {
  scratch_dir dir;
  // Unique prefixes, "=value", separate values, glued short values and
  // grouped short options are all accepted.
  for (auto args : std::vector<std::vector<std::string>>{
           {"--disassemble-a", "--section=.text", "--start-address", "0x10", "nope"},
           {"-dj.text", "nope"},
           {"-xsSG", "-j", ".data", "--stop-address=16", "nope"},
           {"--demangle", "--syms", "nope"},
           {"--syms", "--line", "--wid", "--prefix-addresses", "--show-raw", "nope"},
           {"--syms", "--no-show", "--special", "--file-start", "-I", "", "-Idir", "nope"},
       }) {
    run_result r = run_vistrak(args, {}, dir.path());
    EXPECT_EQ(r.status, 1) << args[0];
    // Exactly one message is allowed: an option value such as "0x10" or ".data" mistaken for a
    // file name would add another line.
    EXPECT_EQ(r.err, "vistrak: 'nope': No such file\n") << args[0];
  }
}

}  // namespace
