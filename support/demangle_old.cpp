// The old-style demanglers: names mangled by the C++ compilers that came
// before the Itanium ABI, in the zeb encoding (also the fallback of the
// automatic style) and in the lucid, arm, hp and edg encodings.
//
// A function's name is the entity's name, "__", then an encoding of its
// class qualification and parameter types: f__1Ai is A::f(int).  The
// decoder walks the encoding once, putting text in front of and behind the
// partial results, and remembers the types and class names it has seen so
// that later back references can refer to them.
//
// Names come from files and may be hostile.  Every decode is bounded: the
// nesting depth of the recursive routines, the number of decoding steps, the
// length of every text built and the memory held by the remembered lists.
// Past any bound the name is not demangled at all.
#include "support/demangle_old.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "support/demangle.h"
#include "support/demangle_old_internal.h"
#include "support/support.h"

namespace old_demangling {

// ---- bounds ----------------------------------------------------------------

thread_local decode_limits limits;

// Charges one unit of work and tells whether decoding may go on. The exceeded flag is sticky: once
// any bound is passed, later calls to step() and fits() return false as well, which unwinds the
// whole decode. Loops driven by the input should call this on each pass.
bool step() {
  if (++limits.steps > limits.max_steps) limits.exceeded = true;
  return !limits.exceeded;
}

// Called after a text has grown, so it catches an overlong text at the next check rather than
// before the append. It also returns false when some other bound was passed earlier, even if this
// text is short.
bool fits(const std::string &text) {
  if (text.size() > limits.max_text) limits.exceeded = true;
  return !limits.exceeded;
}

// The count only goes up. Entries dropped when a state is rolled back or a list is cleared remain
// charged, so repeated attempts cannot restart the allowance. There is no result; the next step()
// or fits() reports the excess.
void hold(size_t bytes) {
  limits.held += bytes;
  if (limits.held > MAX_HELD) limits.exceeded = true;
}

// ---- tables ----------------------------------------------------------------

const operator_entry operator_table[] = {
    {"nw", " new", DMGL_ANSI},         {"dl", " delete", DMGL_ANSI},
    {"new", " new", 0},                {"delete", " delete", 0},
    {"vn", " new []", DMGL_ANSI},      {"vd", " delete []", DMGL_ANSI},
    {"as", "=", DMGL_ANSI},            {"ne", "!=", DMGL_ANSI},
    {"eq", "==", DMGL_ANSI},           {"ge", ">=", DMGL_ANSI},
    {"gt", ">", DMGL_ANSI},            {"le", "<=", DMGL_ANSI},
    {"lt", "<", DMGL_ANSI},            {"plus", "+", 0},
    {"pl", "+", DMGL_ANSI},            {"apl", "+=", DMGL_ANSI},
    {"minus", "-", 0},                 {"mi", "-", DMGL_ANSI},
    {"ami", "-=", DMGL_ANSI},          {"mult", "*", 0},
    {"ml", "*", DMGL_ANSI},            {"amu", "*=", DMGL_ANSI},
    {"aml", "*=", DMGL_ANSI},          {"convert", "+", 0},
    {"negate", "-", 0},                {"trunc_mod", "%", 0},
    {"md", "%", DMGL_ANSI},            {"amd", "%=", DMGL_ANSI},
    {"trunc_div", "/", 0},             {"dv", "/", DMGL_ANSI},
    {"adv", "/=", DMGL_ANSI},          {"truth_andif", "&&", 0},
    {"aa", "&&", DMGL_ANSI},           {"truth_orif", "||", 0},
    {"oo", "||", DMGL_ANSI},           {"truth_not", "!", 0},
    {"nt", "!", DMGL_ANSI},            {"postincrement", "++", 0},
    {"pp", "++", DMGL_ANSI},           {"postdecrement", "--", 0},
    {"mm", "--", DMGL_ANSI},           {"bit_ior", "|", 0},
    {"or", "|", DMGL_ANSI},            {"aor", "|=", DMGL_ANSI},
    {"bit_xor", "^", 0},               {"er", "^", DMGL_ANSI},
    {"aer", "^=", DMGL_ANSI},          {"bit_and", "&", 0},
    {"ad", "&", DMGL_ANSI},            {"aad", "&=", DMGL_ANSI},
    {"bit_not", "~", 0},               {"co", "~", DMGL_ANSI},
    {"call", "()", 0},                 {"cl", "()", DMGL_ANSI},
    {"alshift", "<<", 0},              {"ls", "<<", DMGL_ANSI},
    {"als", "<<=", DMGL_ANSI},         {"arshift", ">>", 0},
    {"rs", ">>", DMGL_ANSI},           {"ars", ">>=", DMGL_ANSI},
    {"component", "->", 0},            {"pt", "->", DMGL_ANSI},
    {"rf", "->", DMGL_ANSI},           {"indirect", "*", 0},
    {"method_call", "->()", 0},        {"addr", "&", 0},
    {"array", "[]", 0},                {"vc", "[]", DMGL_ANSI},
    {"compound", ", ", 0},             {"cm", ", ", DMGL_ANSI},
    {"cond", "?:", 0},                 {"cn", "?:", DMGL_ANSI},
    {"max", ">?", 0},                  {"mx", ">?", DMGL_ANSI},
    {"min", "<?", 0},                  {"mn", "<?", DMGL_ANSI},
    {"nop", "", 0},                    {"rm", "->*", DMGL_ANSI},
    {"sz", "sizeof ", DMGL_ANSI},
};

// The entry whose code is exactly the text.
const operator_entry *operator_by_code(std::string_view code) {
  for (const operator_entry &e : operator_table)
    if (code == e.code) return &e;
  return nullptr;
}

// The first entry whose code begins the text.
const operator_entry *operator_at(std::string_view text) {
  // The order of the table decides between codes that share a beginning: "new" stands before "ne",
  // so a text starting with "new" matches the longer code. Reordering entries can change what is
  // found.
  for (const operator_entry &e : operator_table)
    if (text.starts_with(e.code)) return &e;
  return nullptr;
}

// Indexed by the or of the bits from qualifier_bit(): 'C' and 'u' give 1 | 4 = 5, "const
// __restrict".
const char *const qualifier_texts[8] = {
    "",         "const",          "volatile",          "const volatile",
    "__restrict", "const __restrict", "volatile __restrict",
    "const volatile __restrict",
};

// Zero means that the character is no qualifier. The bits must stay in step with the index order
// of qualifier_texts.
int qualifier_bit(char c) {
  switch (c) {
    case 'C': return 1;
    case 'V': return 2;
    case 'u': return 4;
    default: return 0;
  }
}


void append_blank(std::string &text) {
  if (!text.empty()) text += ' ';
}

// "_GLOBAL_", a marker, 'N', the same marker: an anonymous namespace.
bool is_anonymous_namespace(std::string_view s) {
  // The length test comes first so that positions 8, 9 and 10 may be read.
  return s.size() > 10 && s.starts_with("_GLOBAL_") && is_marker(s[8]) && s[9] == 'N' &&
         s[10] == s[8];
}

// The text is copied into a string held by a shared pointer. Type slices remembered from this
// cursor keep its base, so they stay readable after the caller's view is gone.
cursor cursor_over(std::string_view text) {
  return cursor(std::make_shared<const std::string>(text));
}

// Offset of the first "__" at or after from; within a longer run of '_'
// the last two of the run.  npos when there is none.
size_t find_separator(const cursor &c, size_t from) {
  // In "foo___1A" the search first hits position 3, then moves to 4 because another '_' follows.
  // The name is then "foo_" and the encoding "1A".
  std::string_view s = c.rest();
  if (from > s.size()) return std::string_view::npos;
  size_t at = s.find("__", from);
  if (at == std::string_view::npos) return at;
  while (at + 2 < s.size() && s[at + 2] == '_') ++at;
  return at;
}

// Offset of the next marker, or the remaining length when there is none.
size_t find_marker(const cursor &c) {
  std::string_view s = c.rest();
  size_t at = s.find_first_of("$.");
  return at == std::string_view::npos ? s.size() : at;
}

// ---- number readers ----------------------------------------------------------

// Decimal digits; -1 without a digit or when the value does not fit.
int read_count(cursor &c) {
  // The whole run of digits is consumed even when the value is too large, so the cursor ends after
  // the number either way. Adding stops at the first value past INT_MAX, which keeps the wider
  // variable from overflowing. Without a digit the cursor does not move.
  if (!ISDIGIT(c.cur())) return -1;
  long long value = 0;
  bool too_big = false;
  while (ISDIGIT(c.cur())) {
    if (!too_big) {
      value = value * 10 + (c.cur() - '0');
      if (value > INT_MAX) too_big = true;
    }
    c.skip(1);
  }
  return too_big ? -1 : int(value);
}

// "_" digits "_", or a single digit; -1 otherwise.
int read_small_index(cursor &c) {
  // "_12_" reads as 12, but "12" reads as 1 and leaves the 2 for the next reader. After a failure
  // the cursor may already have moved, so callers must give up or restore it.
  if (c.cur() == '_') {
    c.skip(1);
    int n = read_count(c);
    if (n < 0 || c.cur() != '_') return -1;
    c.skip(1);
    return n;
  }
  if (ISDIGIT(c.cur())) {
    int n = c.cur() - '0';
    c.skip(1);
    return n;
  }
  return -1;
}

// One digit, or a run of digits closed by '_'.
bool read_repeat_count(cursor &c, int &value) {
  if (!ISDIGIT(c.cur())) return false;
  size_t run = 1;
  while (ISDIGIT(c.peek(run))) ++run;
  // The closing '_' is looked for before anything is consumed, because it decides how the digits
  // are split. "12_" is 12 and the '_' is taken too; "12" without it is 1, with the cursor left on
  // the 2.
  if (run > 1 && c.peek(run) == '_') {
    int n = read_count(c);
    c.skip(1);
    if (n < 0) return false;
    value = n;
    return true;
  }
  value = c.cur() - '0';
  c.skip(1);
  return true;
}

// ---- remembered lists ----------------------------------------------------------

void old_demangler::remember_type(const cursor &c, const char *from) {
  // Types inside a nested argument list are not numbered, so back references count only those of
  // the outer level. What is kept is the slice of the encoding, not the printed text; a reference
  // decodes it again.
  if (st.nested_depth > 0) return;
  st.types.push_back({c.base, size_t(from - c.base->data()), size_t(c.p - from)});
  hold(sizeof(text_slice));
}

// Class names are kept as finished text, unlike types, so a reference to one just appends it.
void old_demangler::remember_class_name(const std::string &name) {
  st.class_names.push_back(name);
  hold(name.size() + sizeof(std::string));
}

// The slot is taken before the class is decoded, so that any entries added meanwhile get higher
// numbers. fill_b_type() supplies the text afterwards. An index is returned because the vector may
// move its elements as it grows.
size_t old_demangler::reserve_b_type() {
  st.b_types.emplace_back();
  hold(sizeof(std::string));
  return st.b_types.size() - 1;
}

void old_demangler::fill_b_type(size_t slot, const std::string &text) {
  if (slot >= st.b_types.size()) return;
  st.b_types[slot] = text;
  hold(text.size());
}

// "K" and an index into the remembered class names.
bool old_demangler::class_name_at(cursor &c, std::string &text) {
  // The 'K' must already be consumed, since the index reader accepts only a digit or '_'. An index
  // past the names seen so far fails the decode.
  int i = read_small_index(c);
  if (i < 0 || size_t(i) >= st.class_names.size()) return false;
  text += st.class_names[size_t(i)];
  return true;
}

// A template parameter: two small indices, the first naming the argument
// of the template function being decoded ("T%d" outside one).
bool old_demangler::template_parameter(cursor &c, std::string &text) {
  // The second index must be present but its value is not used. "01" yields the first template
  // argument when arguments are known, and T0 otherwise.
  int i = read_small_index(c);
  if (i < 0 || (st.has_template_args && size_t(i) >= st.template_args.size())) return false;
  if (read_small_index(c) < 0) return false;
  if (st.has_template_args)
    text += st.template_args[size_t(i)];
  else
    text += "T" + std::to_string(i);
  return true;
}

// A name embedded in the encoding, demangled with the same options when it
// is itself mangled.
std::string old_demangler::demangle_nested(std::string_view text) {
  // The options are part of the key because they change the printed result. The table lives in the
  // shared limits, so a name repeated many times within one outermost call is decoded once, and
  // the next outermost call starts with an empty table.
  std::string key = std::to_string(st.options) + ':';
  key += text;
  if (auto known = limits.nested_names.find(key); known != limits.nested_names.end())
    return known->second;
  std::string copy(text);
  char *demangled = demangle_name(copy.c_str(), st.options);
  // A name that does not demangle is kept as it was written, so this method always yields a text.
  // The C string returned is owned here and freed once copied.
  std::string result = demangled ? std::string(demangled) : std::move(copy);
  free(demangled);
  hold(key.size() + result.size());
  limits.nested_names.emplace(std::move(key), result);
  return result;
}

// ---- names and encodings -------------------------------------------------------

bool old_demangler::decode_mangled_name(cursor &c, std::string &result) {
  // The guard counts the nesting for as long as it is in scope, so it must stay a named local of
  // this method.
  nest_guard guard;
  if (!guard.ok) return false;
  // A thunk decodes its target by calling this method again on the same demangler. The outer
  // name's marks and qualifiers are therefore put aside and restored below, before success is
  // judged, so that a failed decode restores them as well.
  const int saved_constructor = st.constructor_mark;
  const int saved_destructor = st.destructor_mark;
  const bool saved_static = st.is_static;
  const int saved_qualifiers = st.type_qualifiers;
  st.constructor_mark = st.destructor_mark = 0;
  st.type_qualifiers = 0;
  st.is_import_stub = false;

  std::string out;
  bool ok = false;
  if (!c.at_end()) {
    bool special = false;
    if (zeb_or_auto()) {
      // A special form that fails half-way leaves nothing behind.
      const cursor start = c;
      // The whole state is copied, not just the cursor, since a failed attempt may have changed
      // marks or added to the remembered lists, which would shift later back references.
      const old_demangle_state saved = st;
      if (decode_special_name(c, out)) {
        special = true;
        ok = c.at_end() || decode_encoding(c, out);
      } else {
        c = start;
        st = saved;
        out.clear();
      }
    }
    if (!special && split_at_separator(c, out)) ok = c.at_end() || decode_encoding(c, out);
  }

  // The value 2 selects the "keyed to" wording, while an odd value means that the class's own name
  // is still to be printed. Both can hold: a constructor raises 2 to 3, decode_encoding() prints
  // the name and lowers it to 2, and the prefix is still chosen here.
  if (st.constructor_mark == 2)
    out.insert(0, "global constructors keyed to ");
  else if (st.destructor_mark == 2)
    out.insert(0, "global destructors keyed to ");
  else if (st.is_import_stub)
    out.insert(0, "import stub for ");

  st.types.clear();
  st.has_template_args = false;
  st.template_args.clear();
  st.has_last_argument = false;
  st.last_argument.clear();
  st.constructor_mark = saved_constructor;
  st.destructor_mark = saved_destructor;
  st.is_static = saved_static;
  st.type_qualifiers = saved_qualifiers;

  // The length is checked again because a prefix may just have been added. The caller's text is
  // assigned only on success.
  if (!ok || limits.exceeded || !fits(out)) return false;
  result = std::move(out);
  return true;
}

bool old_demangler::decode_special_name(cursor &c, std::string &out) {
  // "_$_" and the class: a destructor.
  if (c.peek(0) == '_' && is_marker(c.peek(1)) && c.peek(2) == '_') {
    // Only the prefix is consumed; the class stays for decode_encoding(), which sees the odd mark.
    // "_$_3foo" becomes foo::~foo(void) when parameters are shown.
    c.skip(3);
    ++st.destructor_mark;
    return true;
  }

  // A virtual table: the class names, separated by markers.
  if (c.starts_with("__vt_") || (c.starts_with("_vt") && is_marker(c.peek(3)))) {
    // The two prefixes differ in length, five characters for "__vt_" and four for "_vt" with its
    // marker. The second character tells them apart.
    c.skip(c.peek(1) == '_' ? 5 : 4);
    // Once no marker is left, none is searched for again.
    bool markers_left = true;
    // find_marker() scans to the end when no marker is left, so without the flag each pass over a
    // long name would scan the whole tail again.
    auto next_marker = [&] {
      size_t m = markers_left ? find_marker(c) : c.remaining();
      if (m == c.remaining()) markers_left = false;
      return m;
    };
    while (!c.at_end()) {
      if (!step()) return false;
      char ch = c.cur();
      if (ch == 'Q' || ch == 'K') {
        if (!decode_qualified_name(c, false, true, out)) return false;
      } else if (ch == 't') {
        std::string text, raw;
        if (!decode_template(c, true, true, text, raw)) return false;
        out += text;
      } else if (ISDIGIT(ch)) {
        int n = read_count(c);
        if (n >= 0 && size_t(n) <= c.remaining()) {
          out.append(c.p, size_t(n));
          c.skip(size_t(n));
        }
      } else {
        size_t m = next_marker();
        out.append(c.p, m);
        c.skip(m);
      }
      size_t m = next_marker();
      // After a component the cursor must stand on a marker or have no marker ahead; text between
      // a component and a later marker is malformed. "_vt$3foo$3bar" gives foo::bar virtual table.
      if (m == 0 && !c.at_end()) {
        c.skip(1);
        out += scope();
      } else if (m < c.remaining()) {
        return false;
      }
      if (!fits(out)) return false;
    }
    out += " virtual table";
    return true;
  }

  // A static data member: the class, a marker and the member's name.
  if (c.cur() == '_' && c.peek(1) != '\0' && std::strchr("0123456789Qt", c.peek(1)) &&
      c.rest().find_first_of("$.") != std::string_view::npos) {
    // After the '_' comes the class in one of three forms, then a marker, and the rest is taken
    // unchanged as the member's name: "_3foo$bar" gives foo::bar.
    c.skip(1);
    char ch = c.cur();
    if (ch == 'Q') {
      if (!decode_qualified_name(c, false, true, out)) return false;
    } else if (ch == 't') {
      std::string text, raw;
      if (!decode_template(c, true, true, text, raw)) return false;
      out += text;
    } else {
      int n = read_count(c);
      if (n < 0 || size_t(n) > c.remaining()) return false;
      if (n > 10 && is_anonymous_namespace(c.rest().substr(0, size_t(n)))) {
        out += "{anonymous}";
        c.skip(size_t(n));
        c.skip(find_marker(c));
      } else {
        out.append(c.p, size_t(n));
        c.skip(size_t(n));
      }
    }
    if (!is_marker(c.cur())) return false;
    c.skip(1);
    out += scope();
    out += c.rest();
    c.skip(c.remaining());
    return true;
  }

  // A thunk: the adjustment and the mangled name of the function.
  if (c.starts_with("__thunk_")) {
    c.skip(8);
    // The count is followed by one separating character and then a complete mangled name, decoded
    // recursively. A count of 8 is shown as delta:-8. The negation cannot overflow, since
    // read_count() gives at most INT_MAX, and the longest result fits the 64-byte buffer.
    int delta = read_count(c);
    if (delta < 0) return false;
    c.skip(1);
    std::string inner;
    if (!decode_mangled_name(c, inner)) return false;
    char head[64];
    std::snprintf(head, sizeof head, "virtual function thunk (delta:%d) for ", -delta);
    out = head + inner;
    c.skip(c.remaining());
    return true;
  }

  // A type-information node or function.
  if (c.starts_with("__t") && (c.peek(3) == 'i' || c.peek(3) == 'f')) {
    const bool node = c.peek(3) == 'i';
    c.skip(4);
    char ch = c.cur();
    if (ch == 'Q' || ch == 'K') {
      if (!decode_qualified_name(c, false, true, out)) return false;
    } else if (ch == 't') {
      std::string text, raw;
      if (!decode_template(c, true, true, text, raw)) return false;
      out += text;
    } else {
      std::string text;
      if (!decode_type(c, text)) return false;
      out += text;
    }
    // The type must use up the whole name, as nothing may follow it: "__tii" is int type_info
    // node, where the first 'i' selects the node form and the second is the type.
    if (!c.at_end()) return false;
    out += node ? " type_info node" : " type_info function";
    return true;
  }
  return false;
}

// Strips a known prefix, then divides the rest at a "__". On success the cursor is either at the
// start of the encoding, for the caller to decode, or at the end, which tells the caller that the
// name is finished.
bool old_demangler::split_at_separator(cursor &c, std::string &out) {
  std::string_view name = c.rest();
  if (name.size() > 6 && (name.starts_with("_imp__") || name.starts_with("__imp_"))) {
    c.skip(6);
    st.is_import_stub = true;
  } else if (name.size() >= 11 && name.starts_with("_GLOBAL_") && is_marker(name[8]) &&
             name[10] == name[8]) {
    if (name[9] == 'D' || name[9] == 'I') {
      (name[9] == 'D' ? st.destructor_mark : st.constructor_mark) = 2;
      c.skip(11);
      const cursor start = c;
      const std::string saved_out = out;
      // The copy is taken after the mark was set to 2, so undoing the attempt keeps the mark and
      // with it the "keyed to" prefix.
      const old_demangle_state saved = st;
      if (decode_special_name(c, out)) return true;
      c = start;
      out = saved_out;
      st = saved;
    }
  } else if (has(DMGL_ARM | DMGL_HP | DMGL_EDG)) {
    if (name.starts_with("__std__")) {
      c.skip(7);
      st.destructor_mark = 2;
    } else if (name.starts_with("__sti__")) {
      c.skip(7);
      st.constructor_mark = 2;
    }
  }

  // Kept for the fallback at the end, which prints the text after the prefix as it stands when no
  // separator works.
  const cursor after_prefix = c;
  bool ok = false;
  size_t sep = find_separator(c, 0);
  if (sep != std::string_view::npos) {
    const char next = c.peek(sep + 2);
    std::string_view after = c.rest().substr(sep + 2);
    if (sep == 0 && (ISDIGIT(next) || next == 'Q' || next == 't' || next == 'K' || next == 'H')) {
      if (has(DMGL_LUCID | DMGL_ARM | DMGL_HP) && ISDIGIT(next)) {
        // A local name: the count is of no use once the name is printed.
        c.skip(2);
        read_count(c);
        out += c.rest();
        c.skip(c.remaining());
        return true;
      }
      // A name that starts directly with "__" and a class has no function name, which marks a
      // constructor here. The mark becomes odd and decode_encoding() supplies the class's name:
      // "__3fooi" is foo::foo(int).
      if (!arm_family()) ++st.constructor_mark;
      c.skip(2);
      return true;
    }
    if ((has(DMGL_ARM) && after.starts_with("pt")) ||
        (has(DMGL_EDG) &&
         (after.starts_with("tm") || after.starts_with("ps") || after.starts_with("pt")))) {
      expand_class_name(c, c.remaining(), out);
      return true;
    }
    if (sep == 0) {
      const cursor start = c;
      const std::string saved_out = out;
      if (arm_family() && decode_arm_vtable(c, out)) return true;
      c = start;
      out = saved_out;
      // The leading underscores belong to the function's name, so the search for a separator
      // starts after them. In "__ct__3fooFv" the run is two long and the separator is found at 4,
      // leaving "__ct" as the name.
      size_t k = 0;
      while (c.peek(k) == '_') ++k;
      size_t next_sep = find_separator(c, k);
      if (next_sep != std::string_view::npos && next_sep + 2 < c.remaining())
        ok = try_separators(c, next_sep, out);
    } else if (sep + 2 < c.remaining()) {
      ok = try_separators(c, sep, out);
    }
  }
  if (!ok && !limits.exceeded && (st.constructor_mark == 2 || st.destructor_mark == 2)) {
    // A global constructor or destructor of something not mangled.
    c = after_prefix;
    // "_GLOBAL_$I$main" has no separator, so "main" is printed as it is and the result reads
    // global constructors keyed to main.
    out.assign(c.rest());
    c.skip(c.remaining());
    return true;
  }
  return ok;
}

bool old_demangler::try_separators(cursor &c, size_t separator, std::string &out) {
  if (separator + 2 >= c.remaining()) return false;
  // With one candidate, or in the arm family, the split is made without testing the encoding,
  // which the caller then decodes. Otherwise the loop below decodes it here and success leaves the
  // cursor at the end, so the caller does not decode it twice.
  if (arm_family() || find_separator(c, separator + 2) == std::string_view::npos) {
    decode_function_name(c, separator, out);
    return true;
  }
  // Several "__" in the name: the first one that gives a valid encoding
  // separates the function's name from it.
  const cursor start = c;
  const std::string saved_out = out;
  const old_demangle_state saved = st;
  // In "a__b__1A" the first candidate is at 1. If "b__1A" is no valid encoding, the next is at 4,
  // giving A::a__b. Each attempt starts from the saved cursor, text and state.
  for (size_t candidate = separator;;) {
    decode_function_name(c, candidate, out);
    if (decode_encoding(c, out)) return true;
    // The step count lives in the shared limits and is not rolled back, so the attempts draw on
    // one allowance. Once it is spent, further candidates would fail as well.
    if (limits.exceeded) return false;
    c = start;
    out = saved_out;
    st = saved;
    candidate = find_separator(c, candidate + 2);
    if (candidate == std::string_view::npos || candidate + 2 >= c.remaining()) return false;
  }
}

void old_demangler::decode_function_name(cursor &c, size_t separator, std::string &out) {
  const std::string name(c.p, separator);
  c.skip(separator + 2);
  // The name is appended first and perhaps replaced at the end, so its position must be noted
  // before the text grows.
  const size_t name_at = out.size();
  out += name;

  if (has(DMGL_HP) && c.cur() == 'X') expand_class_name(c, 0, out);

  // These names are only signals. The text is emptied and the mark made odd, so that
  // decode_encoding() prints the class's name, with '~' for a destructor, in its place.
  if (arm_family() && (name == "__ct" || name == "__dt")) {
    ++(name == "__ct" ? st.constructor_mark : st.destructor_mark);
    out.clear();
    return;
  }

  std::string renamed;
  bool rename = false;
  // A conversion operator embeds the code of its target type. The code gets a cursor of its own,
  // so the main one is not disturbed: "__opi" becomes operator int. If the type does not decode,
  // the name stays as written.
  auto type_operator = [&](std::string_view type_code) {
    cursor tc = cursor_over(type_code);
    std::string type;
    if (decode_type(tc, type)) {
      renamed = "operator " + type;
      rename = true;
    }
  };
  if (name.size() >= 3 && name.starts_with("op") && is_marker(name[2])) {
    // "op$assign_plus" looks up the code after position 10 and adds '=', giving operator+=;
    // "op$plus" looks up from position 3 and gives operator+.
    if (name.size() >= 10 && name.compare(3, 7, "assign_") == 0) {
      if (const operator_entry *op = operator_by_code(std::string_view(name).substr(10))) {
        renamed = std::string("operator") + op->text + "=";
        rename = true;
      }
    } else if (const operator_entry *op = operator_by_code(std::string_view(name).substr(3))) {
      renamed = std::string("operator") + op->text;
      rename = true;
    }
  } else if (name.size() >= 5 && name.starts_with("type") && is_marker(name[4])) {
    type_operator(std::string_view(name).substr(5));
  } else if (name.starts_with("__op")) {
    type_operator(std::string_view(name).substr(4));
  } else if (name.size() >= 4 && name.starts_with("__") && ISLOWER(name[2]) &&
             ISLOWER(name[3])) {
    // Two-letter codes make a name of four characters, as "__pl" for operator+. Assignment codes
    // have three letters beginning with 'a', as "__apl" for operator+=. An unknown code leaves the
    // name alone.
    const operator_entry *op = nullptr;
    if (name.size() == 4)
      op = operator_by_code(std::string_view(name).substr(2, 2));
    else if (name.size() == 5 && name[2] == 'a')
      op = operator_by_code(std::string_view(name).substr(2, 3));
    if (op) {
      renamed = std::string("operator") + op->text;
      rename = true;
    }
  }
  // Only the span of the name itself is replaced, so anything appended after it by the class
  // expansion above is kept.
  if (rename) out.replace(name_at, name.size(), renamed);
}

// "__vtbl__" and counted class names separated by "__"; the last name is
// the outermost class.
bool old_demangler::decode_arm_vtable(cursor &c, std::string &out) {
  if (!c.starts_with("__vtbl__")) return false;
  // A copy of the cursor checks all the counts first, so a failure here changes neither the cursor
  // nor the text, and the second pass can use the counts without testing them.
  cursor check = c;
  check.skip(8);
  while (!check.at_end()) {
    int n = read_count(check);
    if (n < 0 || size_t(n) > check.remaining()) return false;
    check.skip(size_t(n));
    if (check.starts_with("__")) check.skip(2);
  }
  c.skip(8);
  while (!c.at_end()) {
    int n = read_count(c);
    // Each name goes in front of the earlier ones because the innermost comes first:
    // "__vtbl__1A__1B" builds A, then ::A, then B::A.
    out.insert(0, c.p, size_t(n));
    c.skip(size_t(n));
    if (c.starts_with("__")) {
      c.skip(2);
      out.insert(0, scope());
    }
    if (!fits(out)) return false;
  }
  out += " virtual table";
  return true;
}

// The text arrives holding the function's name. Class qualification is inserted in front of it and
// parameters are appended behind, one component of the encoding per pass. For "f__1Ai" it goes
// from f to A::f and then A::f(int). The loop succeeds only when the whole encoding has been used.
bool old_demangler::decode_encoding(cursor &c, std::string &out) {
  bool ok = true;
  bool args_done = false;
  bool return_expected = false;
  const char *run_start = nullptr;  // a run of S, C, V, u before a class
  while (ok && !c.at_end()) {
    if (!step()) return false;
    const char ch = c.cur();
    const bool run_char = ch == 'S' || ch == 'C' || ch == 'V' || ch == 'u';
    if (run_char && !run_start) run_start = c.p;
    // A remembered class type must include the qualifiers written before it, so its slice starts
    // at the beginning of the run: for "C1A" it is the whole of "C1A", not just "1A".
    const char *noted = run_start ? run_start : c.p;
    if (!run_char) run_start = nullptr;
    bool args_expected = false;

    switch (ch) {
      case 'Q':
      case 'K': {
        const char *from = c.p;
        ok = decode_qualified_name(c, true, false, out);
        if (ok && ch == 'Q') remember_type(c, from);
        if (zeb_or_auto()) args_expected = true;
        break;
      }
      case 'S':
        st.is_static = true;
        c.skip(1);
        break;
      case 'C':
      case 'V':
      case 'u':
        st.type_qualifiers |= qualifier_bit(ch);
        c.skip(1);
        break;
      case 'L':
        if (has(DMGL_HP)) {
          size_t at = c.rest().find('_');
          if (at == std::string_view::npos)
            ok = false;
          else
            c.skip(at + 1);
        } else {
          ok = false;
        }
        break;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': {
        // Reset so that a value left by an earlier class is not mistaken for this one's.
        st.template_start = -1;
        const size_t slot = reserve_b_type();
        std::string cls;
        ok = decode_class_name(c, cls);
        if (!ok) break;
        // An odd mark asks for the class's own name as the function's name. For a template it is
        // cut at template_start: with "A<int>" and a start of 1, the constructor is A and the
        // result A<int>::A. The mark is lowered so that an enclosing class does not print it
        // again.
        if (odd(st.constructor_mark) || odd(st.destructor_mark)) {
          std::string own = cls;
          if (st.template_start > 0 && size_t(st.template_start) < own.size())
            own.resize(size_t(st.template_start));
          if (odd(st.destructor_mark)) {
            own.insert(0, "~");
            --st.destructor_mark;
          } else {
            --st.constructor_mark;
          }
          out.insert(0, own);
        }
        remember_class_name(cls);
        fill_b_type(slot, cls);
        out.insert(0, cls + scope());
        remember_type(c, noted);
        // An 'F' introduces the parameters itself and is handled by its own case on the next pass;
        // otherwise they follow the class directly.
        if (has(DMGL_ZEB | DMGL_AUTO | DMGL_EDG) && c.cur() != 'F') args_expected = true;
        break;
      }
      case 'B': {
        std::string type;
        ok = decode_type(c, type);
        if (ok) out.insert(0, type + scope());
        args_expected = true;
        break;
      }
      case 'F':
        c.skip(1);
        args_done = true;
        // In these styles back references count from the first parameter, so the classes
        // remembered so far must be dropped before the list is read.
        if (arm_family()) st.types.clear();
        ok = decode_argument_list(c, out);
        if (ok && has(DMGL_AUTO | DMGL_EDG) && c.cur() == '_') {
          // The return type of a template function, not printed.
          c.skip(1);
          // The type must still be decoded, because that is the only way to find where it ends.
          std::string ignored;
          ok = decode_type(c, ignored);
        }
        break;
      case 't': {
        std::string text, raw;
        ok = decode_template(c, true, true, text, raw);
        if (!ok) break;
        remember_type(c, noted);
        out.insert(0, text + scope());
        if (odd(st.destructor_mark)) {
          out += "~";
          out += raw;
          --st.destructor_mark;
        }
        if (odd(st.constructor_mark) || odd(st.destructor_mark)) {
          out += raw;
          --st.constructor_mark;
        }
        args_expected = true;
        break;
      }
      case '_':
        if (zeb_or_auto() && return_expected) {
          c.skip(1);
          std::string type;
          ok = decode_type(c, type);
          if (ok) {
            // The return type comes after the parameters in the encoding but is printed first, so
            // it goes in front with a blank after it.
            append_blank(type);
            out.insert(0, type);
          }
        } else if (has(DMGL_HP)) {
          c.skip(1);
          while (ISDIGIT(c.cur())) c.skip(1);
        } else {
          ok = false;
        }
        break;
      case 'H':
        if (zeb_or_auto()) {
          std::string raw;
          ok = decode_template(c, false, false, out, raw);
          // A constructor has no return type, so a later '_' is then not accepted as introducing
          // one.
          return_expected = !odd(st.constructor_mark);
          c.skip(1);
          break;
        }
        [[fallthrough]];
      default:
        if (zeb_or_auto()) {
          // In these styles the parameters need no introducing letter, so any character without a
          // case of its own starts the list.
          args_done = true;
          ok = decode_argument_list(c, out);
        } else {
          ok = false;
        }
        break;
    }
    if (ok && args_expected) {
      args_done = true;
      if (has(DMGL_LUCID | DMGL_ARM | DMGL_EDG)) st.types.clear();
      ok = decode_argument_list(c, out);
    }
    if (ok && !fits(out)) ok = false;
  }
  // If the encoding ended without a parameter list, an empty one is added, which prints as (void).
  if (ok && !args_done && zeb_or_auto()) ok = decode_argument_list(c, out);
  if (ok && has(DMGL_PARAMS)) {
    // These words describe the member function, so they follow the closing parenthesis and appear
    // only when parameters are shown: "f__C1A" gives A::f(void) const.
    if (st.is_static) out += " static";
    if (st.type_qualifiers != 0) {
      append_blank(out);
      out += qualifier_texts[st.type_qualifiers & 7];
    }
  }
  return ok;
}

bool old_demangler::decode_argument_list(cursor &c, std::string &out) {
  // The list is decoded in full even when parameters are not shown, since the cursor must move
  // past it and the types must be remembered. Only the output is suppressed.
  const bool params = has(DMGL_PARAMS);
  if (params) {
    out += "(";
    if (c.at_end()) out += "void";
  }
  bool any = false;
  auto add = [&](const std::string &arg) {
    if (params) {
      if (any) out += ", ";
      out += arg;
    }
    any = true;
    return fits(out);
  };
  // Pending repeats keep the loop going even after the encoding has ended. A '_' is left for the
  // caller, as it may introduce a return type, and 'e' is the ellipsis handled below.
  while (st.repeat_count > 0 || (!c.at_end() && c.cur() != '_' && c.cur() != 'e')) {
    if (!step()) return false;
    std::string arg;
    if (st.repeat_count <= 0 && (c.cur() == 'N' || c.cur() == 'T')) {
      // A back reference to a remembered type, r times.
      int repeats = 1;
      const bool counted = c.cur() == 'N';
      c.skip(1);
      // 'N' has a count before its index, 'T' only the index. "N21" asks for type 1 twice. Indices
      // count from 0 in some styles and from 1 in the arm family, which is why the index is
      // lowered further down.
      if (counted && !read_repeat_count(c, repeats)) return false;
      int index;
      // Once ten types are remembered, these styles write the index as plain decimal digits with
      // no closing '_', so the other reader would take only the first digit.
      if (has(DMGL_HP | DMGL_ARM | DMGL_EDG) && st.types.size() >= 10) {
        index = read_count(c);
        if (index < 1) return false;
      } else if (!read_repeat_count(c, index)) {
        return false;
      }
      if (arm_family()) --index;
      if (index < 0 || size_t(index) >= st.types.size()) return false;
      // This must be a copy: decoding the argument remembers a type again, and that push may move
      // the vector's elements.
      const text_slice remembered = st.types[size_t(index)];
      while (repeats > 0 || st.repeat_count > 0) {
        if (repeats > 0) --repeats;
        // Each repetition is charged, so a short reference with a huge count still runs into the
        // step bound.
        if (!step()) return false;
        cursor rc(remembered);
        if (!decode_argument(rc, arg) || !add(arg)) return false;
      }
    } else {
      if (!decode_argument(c, arg) || !add(arg)) return false;
    }
  }
  if (c.cur() == 'e' && !c.at_end()) {
    c.skip(1);
    if (params) {
      // No blank follows this comma, giving (int,...), and an ellipsis alone prints as (...).
      if (any) out += ",";
      out += "...";
    }
  }
  if (params) out += ")";
  return true;
}

bool old_demangler::decode_nested_argument_list(cursor &c, std::string &out) {
  // A list inside a type must not disturb the one around it. The last argument and the pending
  // repeats are put aside, and the raised depth keeps remember_type() from numbering the inner
  // types. They are restored on failure too.
  ++st.nested_depth;
  std::string saved_last = std::move(st.last_argument);
  const bool saved_has_last = st.has_last_argument;
  const int saved_repeat = st.repeat_count;
  st.last_argument.clear();
  st.has_last_argument = false;
  st.repeat_count = 0;
  const bool ok = decode_argument_list(c, out);
  st.last_argument = std::move(saved_last);
  st.has_last_argument = saved_has_last;
  st.repeat_count = saved_repeat;
  --st.nested_depth;
  return ok;
}

bool old_demangler::decode_argument(cursor &c, std::string &arg) {
  // A pending repeat is served before the cursor is read. It fails if no argument has been decoded
  // yet in this list.
  if (st.repeat_count > 0) {
    --st.repeat_count;
    if (!st.has_last_argument) return false;
    arg = st.last_argument;
    return true;
  }
  if (c.cur() == 'n') {
    c.skip(1);
    int n = read_count(c);
    if (n <= 0) return false;
    // This call delivers the first of the copies itself through the recursive call: "n3" returns
    // the last argument once and leaves 2 pending. Counts above 9 must be closed by '_', as in
    // "n12_". The recursion goes one level deep, because the count is now positive.
    st.repeat_count = n;
    if (n > 9) {
      if (c.cur() != '_') return false;
      c.skip(1);
    }
    return decode_argument(c, arg);
  }
  const char *from = c.p;
  std::string type;
  if (!decode_type(c, type)) return false;
  // Only an argument that was actually decoded gets here. Copies made by a repeat return earlier,
  // so they add no entry to the remembered types and do not shift the indices.
  st.last_argument = type;
  st.has_last_argument = true;
  remember_type(c, from);
  arg = std::move(type);
  return true;
}

}  // namespace old_demangling

using namespace old_demangling;

const char *operator_code_for_text(std::string_view text, int options) {
  // The first entry with this text and the same ANSI setting wins, so "*=" with ANSI codes gives
  // "amu" rather than "aml". The text must match the table's spelling, including the leading blank
  // of " new". The pointer refers to the static table and must not be freed.
  const int ansi = options & DMGL_ANSI;
  for (const operator_entry &e : operator_table)
    if (text == e.text && e.ansi == ansi) return e.code;
  return nullptr;
}

char *old_style_demangle(const char *mangled, int options) {
  if (!mangled) return nullptr;
  // Looking one character past the limit is enough to tell a name of the greatest length from one
  // that is too long, without reading the whole of an overlong text.
  const size_t length = strnlen(mangled, MAX_NAME + 1);
  if (length > MAX_NAME) return nullptr;

  // Only the outermost call on a thread resets the limits. A call made while another is decoding
  // shares its remaining allowance, so nesting names does not multiply the work.
  if (limits.active == 0) {
    limits = decode_limits();
    // The allowance grows with the length of the name but is at least LEAST, and it can only lower
    // the default bounds, never raise them.
    const size_t allowance = length * PER_CHARACTER > LEAST ? length * PER_CHARACTER : LEAST;
    if (allowance < limits.max_text) limits.max_text = allowance;
    if (allowance < size_t(limits.max_steps)) limits.max_steps = long(allowance);
  }
  ++limits.active;
  std::string result;
  bool ok;
  {
    old_demangler demangler(options);
    cursor c = cursor_over(std::string_view(mangled, length));
    ok = demangler.decode_mangled_name(c, result);
  }
  --limits.active;
  // The flag is tested besides the result, so a text built after a bound was passed is not
  // returned.
  if (!ok || limits.exceeded) return nullptr;

  // The caller gets its own allocated copy with a closing zero and must release it with free(), as
  // demangle_nested() does with the text it receives.
  char *copy = static_cast<char *>(checked_malloc(result.size() + 1));
  std::memcpy(copy, result.data(), result.size());
  copy[result.size()] = '\0';
  return copy;
}
