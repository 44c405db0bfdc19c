// Demangling styles, the dispatch of demangle_name, the Ada rules and the
// symbol-name glue of the listings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "kob/kob.h"
#include "support/demangle.h"
#include "tool/vistrak.h"

namespace {

// Pins down which set of rules demangle_name applies to a name and what text comes out. The choice
// follows from two inputs, the style bits in the call's options and the process-wide
// current_demangling_style, so the tests set that global and the fixture puts it back afterwards.
// Results arrive as heap strings that pass through one helper, which frees them and turns null
// into comparable text. The later tests call the Ada rules directly and then the symbol-name glue,
// which peels decoration off a name before demangling it.
constexpr int P = DMGL_PARAMS | DMGL_ANSI;

// The results come from the C allocator, so they need free, not delete. Each call must therefore
// hand back its own allocation, even for an unchanged name; a literal or the caller's own pointer
// would break here.
struct free_deleter {
  void operator()(char *p) const { free(p); }
};
using text = std::unique_ptr<char, free_deleter>;

// Takes ownership of the result and releases it on return, after the text has been copied. A null
// result becomes "<null>", so the tables can tell a refused name from an empty string, which is a
// valid result.
std::string shown(char *result) {
  text owned(result);
  return owned ? std::string(owned.get()) : std::string("<null>");
}

// Every test leaves the process-wide style as it found it.
class DemangleStyles : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = current_demangling_style; }
  // Assigns the variable directly, so the old value returns whatever it was, without the table
  // check of set_demangling_style. It also runs after a failed ASSERT, which keeps one failure
  // from changing the style for later tests.
  void TearDown() override { current_demangling_style = saved_; }
  int saved_ = AUTO_DEMANGLING;
};

TEST_F(DemangleStyles, TableInOrder) {
  static const struct {
    const char *name;
    int value;
    const char *description;
  } expected[] = {
      {"none", -1, "Demangling disabled"},
      {"auto", 0x100, "Automatic selection based on executable"},
      {"zeb", 0x200, "ZEB (q++) style demangling"},
      {"lucid", 0x400, "Lucid (lcc) style demangling"},
      {"arm", 0x800, "ARM style demangling"},
      {"hp", 0x1000, "HP (aCC) style demangling"},
      {"edg", 0x2000, "EDG style demangling"},
      {"zeb-v3", 0x4000, "ZEB (q++) V3 ABI-style demangling"},
      {"java", 0x4, "Java style demangling"},
      {"vard", 0x8000, "VARD style demangling"},
  };
  // Declared outside the loop because its final value is the number of entries found, checked
  // below against the expected count.
  size_t i = 0;
  for (; demangler_styles[i].name; ++i) {
    // Must be an ASSERT: a table longer than expected would otherwise make the next lines read
    // past the end of the array.
    ASSERT_LT(i, sizeof expected / sizeof expected[0]);
    EXPECT_STREQ(demangler_styles[i].name, expected[i].name);
    EXPECT_EQ(demangler_styles[i].value, expected[i].value);
    EXPECT_STREQ(demangler_styles[i].description, expected[i].description);
    EXPECT_EQ(demangling_style_from_name(expected[i].name), expected[i].value);
  }
  // Catches a table that ends too early, which the loop alone would accept.
  EXPECT_EQ(i, sizeof expected / sizeof expected[0]);
  // The end marker has a null name and the value 0, the same 0 that the lookup gives for an
  // unknown name. That works because no real style has the value 0; "none" is -1.
  EXPECT_EQ(demangler_styles[i].value, 0);
  // The mask is the union of the style bits: 0x100 up to 0x8000 give 0xff00, and Java's 0x4 makes
  // it 0xff04.
  EXPECT_EQ(DMGL_STYLE_MASK, 0xff04);
}

TEST_F(DemangleStyles, SelectionByNameAndValue) {
  EXPECT_EQ(demangling_style_from_name("zeb"), 0x200);
  // Matching is exact and case-sensitive. "zeb-" is longer than "zeb" and shorter than "zeb-v3",
  // so it selects neither.
  EXPECT_EQ(demangling_style_from_name("ZEB"), 0);
  EXPECT_EQ(demangling_style_from_name("zeb-"), 0);
  EXPECT_EQ(demangling_style_from_name(""), 0);
  EXPECT_EQ(demangling_style_from_name("gnu"), 0);

  // Holds only if nothing run earlier has left another style behind, which is what the fixture's
  // restore ensures.
  EXPECT_EQ(current_demangling_style, AUTO_DEMANGLING);
  EXPECT_EQ(set_demangling_style(VARD_DEMANGLING), VARD_DEMANGLING);
  EXPECT_EQ(current_demangling_style, VARD_DEMANGLING);
  EXPECT_EQ(set_demangling_style(NO_DEMANGLING), NO_DEMANGLING);
  EXPECT_EQ(current_demangling_style, NO_DEMANGLING);
  // Values outside the table change nothing.
  EXPECT_EQ(set_demangling_style(0x123), 0);
  // 0 is the value of the end marker, so a search by value must stop before comparing against it.
  EXPECT_EQ(set_demangling_style(0), 0);
  EXPECT_EQ(set_demangling_style(DMGL_AUTO | DMGL_ZEB), 0);
  EXPECT_EQ(current_demangling_style, NO_DEMANGLING);
}

// Style none is the exception to the rule that option bits win: even with DMGL_ZEB_V3 passed,
// "_Z1fv" comes back as it is. The result is still a fresh string, because shown frees it.
TEST_F(DemangleStyles, NoneReturnsEveryNameUnchanged) {
  set_demangling_style(NO_DEMANGLING);
  for (const char *name : {"_Z1fv", "foo__3Bari", "_ada_main", "plain", ""}) {
    EXPECT_EQ(shown(demangle_name(name, P)), name);
    EXPECT_EQ(shown(demangle_name(name, P | DMGL_ZEB_V3)), name);
  }
}

// The same name under different rules shows which ones ran: "_ZN3foo3barEi" gives "foo::bar(int)"
// under the V3 rules but "<_ZN3foo3barEi>" under the Ada rules. A "<null>" in a V3 row means that
// the name was refused and no other style was tried.
TEST_F(DemangleStyles, DispatchByStyleBits) {
  struct dispatch_case {
    int style;    // current style
    int options;  // passed to demangle_name
    const char *mangled;
    const char *expected;
  };
  static const dispatch_case cases[] = {
      // The current style applies when the options carry none.
      {AUTO_DEMANGLING, P, "_Z1fv", "f()"},
      {ZEB_V3_DEMANGLING, P, "_Z1fv", "f()"},
      {ZEB_V3_DEMANGLING, P, "_Zjunk", "<null>"},
      {ZEB_V3_DEMANGLING, P, "foo__3Bari", "<null>"},
      {JAVA_DEMANGLING, P, "_ZN4java4lang6String6charAtEi", "java.lang.String.charAt(int)"},
      {JAVA_DEMANGLING, P, "_ZN1A1fEP6JArrayIiE", "A.f(int[])"},
      {VARD_DEMANGLING, P, "_ZN3foo3barEi", "<_ZN3foo3barEi>"},
      {VARD_DEMANGLING, P, "pkg__proc", "pkg.proc"},
      // Style bits in the options win over the current style.
      {VARD_DEMANGLING, P | DMGL_ZEB_V3, "_ZN3foo3barEi", "foo::bar(int)"},
      {ZEB_V3_DEMANGLING, P | DMGL_VARD, "pkg__proc", "pkg.proc"},
      {ZEB_V3_DEMANGLING, P | DMGL_JAVA, "_ZN1A1fEi", "A.f(int)"},
      // Auto tries the Itanium rules first and keeps their options.
      {AUTO_DEMANGLING, 0, "_ZN3foo3barEi", "foo::bar"},
      {AUTO_DEMANGLING, P | DMGL_VERBOSE, "_ZNSs4sizeEv",
       "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::size()"},
      {AUTO_DEMANGLING, P | DMGL_TYPES, "PKc", "char const*"},
      {AUTO_DEMANGLING, P, "_GLOBAL__I_main", "global constructors keyed to main"},
  };
  for (const dispatch_case &c : cases) {
    // An ASSERT, since after a failed switch the row would run in the previous row's style and
    // report a misleading mismatch.
    ASSERT_EQ(set_demangling_style(c.style), c.style);
    EXPECT_EQ(shown(demangle_name(c.mangled, c.options)), c.expected)
        << c.mangled << " in style 0x" << std::hex << c.style << ", options 0x" << c.options;
  }
}

// Names the Itanium rules refuse go on to the old-style demangler in
// style auto.
TEST_F(DemangleStyles, AutoFallsBackToTheOldStyles) {
  set_demangling_style(AUTO_DEMANGLING);
  // The old scheme reads this as method foo, then a class name of 3 letters, Bar, then i for an
  // int parameter. The explicit V3 bits on the next call rule out this second attempt.
  EXPECT_EQ(shown(demangle_name("foo__3Bari", P)), "Bar::foo(int)");
  EXPECT_EQ(shown(demangle_name("foo__3Bari", P | DMGL_ZEB_V3)), "<null>");
}

TEST_F(DemangleStyles, AdaRules) {
  // Three outcomes are possible. A name that changes comes back rewritten, one that breaks the Ada
  // rules comes back in angle brackets, and one with nothing to change gives null. The "_ada_"
  // prefix goes before the check, so "_ada_Main" yields "<Main>" without it.
  static const char *const cases[][2] = {
      {"_ada_main", "main"},
      {"pkg__proc", "pkg.proc"},
      {"pkg__proc__2", "pkg.proc"},
      {"pkg__proc$3", "pkg.proc"},
      {"a__b__c", "a.b.c"},
      {"pkg__proc___X12", "pkg.proc"},
      {"pkg__proc___12", "<pkg__proc___12>"},
      {"Pkg__Proc", "<Pkg__Proc>"},
      {"_pkg", "<_pkg>"},
      {"<pkg>", "<pkg>"},
      {"has blank", "<has blank>"},
      {"_ada_Main", "<Main>"},
      // Nothing to change: not an Ada name.
      {"main", "<null>"},
      {"12345", "<null>"},
      // A "__" in the last two characters is kept; so are leading
      // characters before the first letter.
      {"proc__", "<null>"},
      {"pkg__x", "pkg.x"},
      {"9__pkg__x", "9__pkg.x"},
      {"x__12", "x"},
      {"__12", "<__12>"},
      // Nothing would be left of the name: it is not an Ada name.
      {"$12", "<null>"},
      {"__", "<__>"},
      {"x$", "<null>"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(shown(ada_demangle(c[0])), c[1]) << c[0];
    // Asking for the same name through the dispatcher shows that it passes the Ada result on
    // untouched, including null. The option bits select the rules, so the test sets no style.
    EXPECT_EQ(shown(demangle_name(c[0], P | DMGL_VARD)), c[1]) << c[0];
  }
}

// A target record with only the field the glue reads.
struct fake_object {
  kob_target target{};
  kob handle{};
  // The handle points at the target inside the same object, so the object must outlive each use of
  // the handle, and a copy would still point at the original's target. A leading character of '\0'
  // means that the target adds none.
  explicit fake_object(char leading) {
    target.name = "fake";
    target.leading_char = leading;
    handle.target = &target;
  }
};

TEST_F(DemangleStyles, SymbolNameGlue) {
  set_demangling_style(AUTO_DEMANGLING);
  // Leading dots and everything from the first '@' are set aside, the middle is demangled, and the
  // pieces are joined again: "._Z1fi@x@y" splits into ".", "_Z1fi" and "@x@y". Unlike
  // demangle_name, the glue returns the original text when nothing demangles, not null.
  static const char *const plain_cases[][2] = {
      {"_Z1fv", "f()"},
      {"_ZN3foo3barEi", "foo::bar(int)"},
      {".._Z1fv", "..f()"},
      {"_Z1fv@@VERS_1", "f()@@VERS_1"},
      {"._Z1fi@x@y", ".f(int)@x@y"},
      {"main", "main"},
      {".Lfoo@bar", ".Lfoo@bar"},
      {"", ""},
      {"...", "..."},
      {"@", "@"},
  };
  for (const auto &c : plain_cases) {
    EXPECT_EQ(shown(demangle_symbol_name(nullptr, c[0])), c[1]) << c[0];
    // A null handle and a target without a leading character must give the same answers, so both
    // run over the same rows.
    fake_object none('\0');
    EXPECT_EQ(shown(demangle_symbol_name(&none.handle, c[0])), c[1]) << c[0];
  }

  fake_object underscore('_');
  // Just one leading character is removed, before dots and '@' are handled. "__Z1fv" becomes
  // "_Z1fv" and demangles, while "_Z1fv" becomes "Z1fv", which no longer looks mangled and stays
  // so.
  static const char *const leading_cases[][2] = {
      {"__Z1fv", "f()"},
      {"_main", "main"},
      {"main", "main"},
      {"_Z1fv", "Z1fv"},
      {"_._Z1fv@v", ".f()@v"},
      {"_", ""},
  };
  for (const auto &c : leading_cases)
    EXPECT_EQ(shown(demangle_symbol_name(&underscore.handle, c[0])), c[1]) << c[0];

  // Without demangling the name after the leading character comes back.
  set_demangling_style(NO_DEMANGLING);
  EXPECT_EQ(shown(demangle_symbol_name(&underscore.handle, "__Z1fv@v")), "_Z1fv@v");
  EXPECT_EQ(shown(demangle_symbol_name(nullptr, ".._Z1fv")), ".._Z1fv");
}

}  // namespace
