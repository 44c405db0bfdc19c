// The old-style demangler's parts, shared by its two halves: the bounds on
// one decode, the operator table, the cursor over a mangled text, the number
// readers and the decoder class.  demangle_old.cpp decodes names and
// encodings; demangle_old_types.cpp decodes types, qualified names and
// templates.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace old_demangling {

// ---- bounds ----------------------------------------------------------------

constexpr size_t MAX_NAME = 1 << 14;    // longest mangled name decoded
constexpr size_t MAX_TEXT = 1 << 14;    // longest text built on the way
constexpr int MAX_DEPTH = 160;          // nested decoding routines
constexpr long MAX_STEPS = 1L << 15;    // decoding steps for one name
constexpr size_t MAX_HELD = 1 << 22;    // bytes held by remembered texts
// The text and the steps a name may take grow with it: PER_CHARACTER for
// each of its characters, at least LEAST, at most the limits above.  Real
// names need a few of each per character; a short hostile one (a count of
// repeats in the millions) would otherwise cost as much as a long one.
constexpr size_t PER_CHARACTER = 64;
constexpr size_t LEAST = 1 << 10;

// One budget for a name and for the names demangled inside it (literal
// template arguments and the like are demangled by nested calls).
struct decode_limits {
  int active = 0;  // nested calls of old_style_demangle
  int depth = 0;
  long steps = 0;
  size_t held = 0;
  bool exceeded = false;
  size_t max_text = MAX_TEXT;
  long max_steps = MAX_STEPS;
  // The names demangled inside this one, by options and text: a back
  // reference decodes the same stretch again, and the name in it need not
  // be demangled again (an Itanium-ABI name is not bound by this budget).
  std::unordered_map<std::string, std::string> nested_names;
};
// The budget of the name being decoded (and of the names inside it).
extern thread_local decode_limits limits;

// Counts one decoding step; false once the budget is spent.
bool step();
// Whether a text built on the way is still within bounds.
bool fits(const std::string &text);
// Counts memory held by the remembered lists.
void hold(size_t bytes);

// Entered by every recursive routine: counts a step and the depth.
struct nest_guard {
  bool ok;
  nest_guard() {
    ++limits.depth;
    ok = step();
    if (limits.depth > MAX_DEPTH) ok = false, limits.exceeded = true;
  }
  ~nest_guard() { --limits.depth; }
  nest_guard(const nest_guard &) = delete;
  nest_guard &operator=(const nest_guard &) = delete;
};

// ---- tables ----------------------------------------------------------------

struct operator_entry {
  const char *code;  // in the mangled name
  const char *text;  // printed after "operator"
  int ansi;          // DMGL_ANSI for the codes of the ANSI encoding
};

extern const operator_entry operator_table[];

// The entry whose code is exactly the text.
const operator_entry *operator_by_code(std::string_view code);
// The first entry whose code begins the text.
const operator_entry *operator_at(std::string_view text);

// Qualifier texts by the sum of qualifier_bit of the qualifiers.
extern const char *const qualifier_texts[8];
int qualifier_bit(char c);
inline bool is_marker(char c) { return c == '$' || c == '.'; }
void append_blank(std::string &text);
// "_GLOBAL_", a marker, 'N', the same marker: an anonymous namespace.
bool is_anonymous_namespace(std::string_view s);

// ---- texts being decoded -----------------------------------------------------

using shared_text = std::shared_ptr<const std::string>;

// A stretch of a mangled text, kept without copying it.
struct text_slice {
  shared_text base;
  size_t offset = 0, length = 0;
};

// The position in a mangled text.  The text need not end in a NUL (a
// remembered stretch ends inside its base), so characters are read only
// through peek.
struct cursor {
  shared_text base;
  const char *p = nullptr;
  const char *end = nullptr;

  cursor() = default;
  explicit cursor(shared_text text) : base(std::move(text)) {
    p = base->data();
    end = p + base->size();
  }
  explicit cursor(const text_slice &s) : base(s.base) {
    p = base->data() + s.offset;
    end = p + s.length;
  }
  size_t remaining() const { return size_t(end - p); }
  bool at_end() const { return p >= end; }
  char peek(size_t k = 0) const { return k < remaining() ? p[k] : '\0'; }
  char cur() const { return peek(0); }
  void skip(size_t n) { p += n < remaining() ? n : remaining(); }
  std::string_view rest() const { return {p, remaining()}; }
  bool starts_with(std::string_view s) const { return rest().starts_with(s); }
};

cursor cursor_over(std::string_view text);
// Offset of the first "__" at or after from; within a longer run of '_'
// the last two of the run.  npos when there is none.
size_t find_separator(const cursor &c, size_t from);
// Offset of the next marker, or the remaining length when there is none.
size_t find_marker(const cursor &c);

// Decimal digits; -1 without a digit or when the value does not fit.
int read_count(cursor &c);
// "_" digits "_", or a single digit; -1 otherwise.
int read_small_index(cursor &c);
// One digit, or a run of digits closed by '_'.
bool read_repeat_count(cursor &c, int &value);

// ---- the decoder ---------------------------------------------------------------

enum class value_kind { none, pointer, reference, integral, boolean, character, real };

struct old_demangle_state {
  int options = 0;
  std::vector<text_slice> types;         // referred to by "T" and "N"
  std::vector<std::string> class_names;  // referred to by "K"
  std::vector<std::string> b_types;      // referred to by "B"
  int constructor_mark = 0;
  int destructor_mark = 0;
  bool is_static = false;
  int template_start = -1;
  int type_qualifiers = 0;
  bool is_import_stub = false;
  bool has_template_args = false;
  std::vector<std::string> template_args;  // referred to by "X" and "Y"
  int nested_depth = 0;
  bool has_last_argument = false;
  std::string last_argument;
  int repeat_count = 0;
};

inline bool odd(int mark) { return (mark & 1) != 0; }

class old_demangler {
 public:
  explicit old_demangler(int options) { st.options = options; }
  bool decode_mangled_name(cursor &c, std::string &result);

 private:
  old_demangle_state st;

  bool has(int bits) const { return (st.options & bits) != 0; }
  bool arm_family() const { return has(DMGL_LUCID | DMGL_ARM | DMGL_HP | DMGL_EDG); }
  bool zeb_or_auto() const { return has(DMGL_ZEB | DMGL_AUTO); }
  const char *scope() const { return has(DMGL_JAVA) ? "." : "::"; }

  // remembered lists
  void remember_type(const cursor &c, const char *from);
  void remember_class_name(const std::string &name);
  size_t reserve_b_type();
  void fill_b_type(size_t slot, const std::string &text);
  bool class_name_at(cursor &c, std::string &text);
  bool template_parameter(cursor &c, std::string &text);
  std::string demangle_nested(std::string_view text);

  // names and encodings
  bool decode_special_name(cursor &c, std::string &out);
  bool split_at_separator(cursor &c, std::string &out);
  bool try_separators(cursor &c, size_t separator, std::string &out);
  void decode_function_name(cursor &c, size_t separator, std::string &out);
  bool decode_arm_vtable(cursor &c, std::string &out);
  bool decode_encoding(cursor &c, std::string &out);
  bool decode_argument_list(cursor &c, std::string &out);
  bool decode_nested_argument_list(cursor &c, std::string &out);
  bool decode_argument(cursor &c, std::string &arg);

  // types, qualified names and templates
  bool decode_type(cursor &c, std::string &result, value_kind *kind = nullptr);
  bool decode_member_pointer(cursor &c, std::string &declarator);
  bool decode_builtin_type(cursor &c, std::string &text, value_kind &kind);
  bool decode_class_name(cursor &c, std::string &text);
  void expand_class_name(cursor &c, size_t n, std::string &text);
  void expand_hp_template(cursor &c, size_t n, std::string &text);
  bool decode_qualified_name(cursor &c, bool function_name, bool append, std::string &result);
  bool decode_template(cursor &c, bool type_mode, bool remember, std::string &text,
                       std::string &raw);
  bool decode_template_template_parameter(cursor &c, std::string &text);
  bool decode_template_value(cursor &c, value_kind kind, std::string &text);
  bool decode_template_expression(cursor &c, value_kind kind, std::string &text);
};

}  // namespace old_demangling
