// Printing a debugging-information store: as C-like declarations, or as a
// tags file.  Both tables of output callbacks build type texts on a stack;
// a '|' in a text marks where a declarator (a name, or a further pointer,
// array or function part) goes.
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tool/debug.h"
#include "tool/vistrak.h"

namespace {

// One partly built text on the printer's stack. Type callbacks push an entry or rewrite the top
// one, and declaration callbacks pop the finished text and print it. A struct or class entry stays
// in place while the types of its members are built and popped above it, which is why the state of
// an open class is kept here and not in debug_printer.
struct printer_type_entry {
  std::string type;
  // The access label last in force in a struct or class text. fix_visibility compares against it
  // to decide whether a new label is due.
  debug_visibility visibility = DEBUG_VISIBILITY_IGNORE;
  // In the tags table the empty states differ for a function: no value means that its name did not
  // demangle, an empty string that it demangled to a name without a class.
  std::optional<std::string> method;  // method being described; tags: a function's class part
  std::string flavour;                // tags: "struct", "class" ...; "static" for a function
  std::string parents;                // base-class list (placed before the '{' at the
                                      // end of a class); tags: a function's short name
  unsigned num_parents = 0;           // base classes seen
};

// The state that each output callback receives as its void pointer. It lives for a single
// debug_print_info call.
struct debug_printer {
  FILE *f;
  unsigned indent = 0;
  std::vector<printer_type_entry> stack;  // top at the back
  // Position in an open parameter list: 0 when none is open, 1 when no parameter has been seen
  // yet, n + 1 after n parameters. The first block of a function sets it back to 0.
  int parameter = 0;
  std::string filename;  // tags: current source file
  // The object and its symbols serve the tags output, for demangling and for looking up line
  // numbers; the C-like callbacks do not touch them.
  kob *abfd = nullptr;
  kob_symbol **syms = nullptr;
  debug_demangler demangler = nullptr;
  bool too_long_reported = false;
};

debug_printer *P(void *p) { return static_cast<debug_printer *>(p); }

// ---- type-text helpers ---------------------------------------------------
std::string format_value(kob_vma value, bool unsignedp, bool hexp) {
  // Wide enough for any 64-bit value: at most 20 characters in decimal, sign included, or 18 in
  // hexadecimal with the 0x.
  char buffer[32];
  // hexp wins over unsignedp, so hex_text could pass either value for the latter.
  if (hexp)
    snprintf(buffer, sizeof buffer, "0x%lx", static_cast<unsigned long>(value));
  else if (unsignedp)
    snprintf(buffer, sizeof buffer, "%lu", static_cast<unsigned long>(value));
  else
    snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(static_cast<kob_signed_vma>(value)));
  return buffer;
}

std::string signed_text(kob_signed_vma value) {
  return format_value(static_cast<kob_vma>(value), false, false);
}

std::string unsigned_text(kob_vma value) { return format_value(value, true, false); }

std::string hex_text(kob_vma value) { return format_value(value, true, true); }

// No declaration of a real program comes near this; a hostile file can
// make one type text grow without end (a type shared by every argument of
// every level below it), and printing stops rather than exhaust memory.
constexpr size_t TEXT_LIMIT = size_t(4) << 20;

// Tests a text that has already grown, so one step may pass the limit before the failure is seen;
// a text of exactly TEXT_LIMIT bytes is accepted. The message goes out once per run, however many
// callbacks fail afterwards.
bool within_limit(debug_printer *p, const std::string &text) {
  if (text.size() <= TEXT_LIMIT) return true;
  if (!p->too_long_reported) fputs(_("debug_print_info: type text too long\n"), stderr);
  p->too_long_reported = true;
  return false;
}

// The new entry starts with no method, no bases and the IGNORE visibility; the struct and class
// callbacks set their own visibility after pushing.
bool push_type(debug_printer *p, std::string text) {
  if (!within_limit(p, text)) return false;
  printer_type_entry e;
  e.type = std::move(text);
  p->stack.push_back(std::move(e));
  return true;
}

// Hands over the text alone: method, flavour, bases and visibility are lost with the entry, so a
// caller that still needs them must copy them first. An empty stack gives false and leaves *out
// alone.
bool pop_type(debug_printer *p, std::string *out) {
  if (p->stack.empty()) return false;
  *out = std::move(p->stack.back().type);
  p->stack.pop_back();
  return true;
}

printer_type_entry *top(debug_printer *p) { return p->stack.empty() ? nullptr : &p->stack.back(); }

// The entry n places below the top.
printer_type_entry *below(debug_printer *p, size_t n) {
  // n = 0 is the top itself; n = 1 needs at least two entries, otherwise the result is null.
  return p->stack.size() > n ? &p->stack[p->stack.size() - 1 - n] : nullptr;
}

// Goes in front of the whole text, whatever its declarator marker; used for words such as "static
// " or "complex ".
bool prepend_type(debug_printer *p, const std::string &text) {
  printer_type_entry *t = top(p);
  if (!t) return false;
  t->type.insert(0, text);
  return within_limit(p, t->type);
}

bool append_type(debug_printer *p, const std::string &text) {
  printer_type_entry *t = top(p);
  if (!t) return false;
  t->type += text;
  return within_limit(p, t->type);
}

// Puts text where the declarator belongs. With a marker present the first '|' is replaced: "int32
// (|) (int32)" given "*|" becomes "int32 (*|) (int32)". Without one, text is added after a space:
// "int32" given "*|" becomes "int32 *|", and then given "p" becomes "int32 *p". An empty text just
// removes the marker, which is how a type is closed before it is used inside another.
bool substitute_type(debug_printer *p, const std::string &text) {
  printer_type_entry *t = top(p);
  if (!t) return false;
  size_t bar = t->type.find('|');
  if (bar != std::string::npos) {
    t->type.replace(bar, 1, text);
    return within_limit(p, t->type);
  }
  // A text that brings a new marker is a further type part, not a name. If the base already holds
  // a brace or parenthesis, wrapping it keeps the new part applying to the whole: "enum { A }"
  // given "*|" becomes "(enum { A }) *|".
  if (text.find('|') != std::string::npos &&
      t->type.find_first_of("{(") != std::string::npos)
    t->type = "(" + t->type + ")";
  // Without this an unmarked type would gain a trailing space each time it is closed.
  if (text.empty()) return true;
  t->type += ' ';
  t->type += text;
  return within_limit(p, t->type);
}

// Leaves the current indentation at the end of the text, ready for the next member. fix_visibility
// and pr_end_struct_type both count on finding these trailing spaces.
bool indent_type(debug_printer *p) { return append_type(p, std::string(p->indent, ' ')); }

void print_indent(debug_printer *p) {
  for (unsigned i = 0; i < p->indent; ++i) putc(' ', p->f);
}

const char *visibility_word(debug_visibility v) {
  switch (v) {
    case DEBUG_VISIBILITY_PUBLIC:
      return "public";
    case DEBUG_VISIBILITY_PROTECTED:
      return "protected";
    case DEBUG_VISIBILITY_PRIVATE:
      return "private";
    case DEBUG_VISIBILITY_IGNORE:
      return "/* ignore */";
  }
  return "/* ignore */";
}

const char *baseclass_visibility_word(debug_visibility v) {
  switch (v) {
    case DEBUG_VISIBILITY_PUBLIC:
      return "public ";
    case DEBUG_VISIBILITY_PROTECTED:
      return "protected ";
    case DEBUG_VISIBILITY_PRIVATE:
      return "private ";
    default:
      return "/* unknown visibility */ ";
  }
}

std::string anon_name(unsigned id) { return "%anon" + std::to_string(id); }

// Writes an access label into the struct or class on top when the next member's access differs
// from the last one. The member's own text must be popped first, or the label would land in it.
bool fix_visibility(debug_printer *p, debug_visibility visibility) {
  printer_type_entry *t = top(p);
  if (!t) return false;
  if (t->visibility == visibility) return true;
  // Takes back one space of the indentation waiting at the end, so the label stands one column
  // left of the members: at indent 2 the text goes on with " private:", a new line and two spaces.
  if (!t->type.empty()) t->type.pop_back();
  t->type += visibility_word(visibility);
  t->type += ":\n";
  t->visibility = visibility;
  return indent_type(p);
}

// The method name stored in the class entry below a method type (and below
// a context type too, when there is one).
const std::string *stored_method(debug_printer *p, bool context) {
  // With a context the order from the top down is method type, context type, class; without it the
  // class is directly below the method type.
  printer_type_entry *e = below(p, context ? 2 : 1);
  // The pointer refers into the class entry, so it holds while entries above are changed or
  // popped. Null means that no pr_class_begin_method is in force.
  return e && e->method ? &*e->method : nullptr;
}

// ---- the C-like table ----------------------------------------------------
bool pr_begin_unit(void *h, const char *filename) {
  fprintf(P(h)->f, "%s:\n", filename);
  return true;
}

bool pr_begin_source(void *h, const char *filename) {
  fprintf(P(h)->f, " %s:\n", filename);
  return true;
}

bool pr_empty_type(void *h) { return push_type(P(h), "<undefined>"); }

bool pr_void_type(void *h) { return push_type(P(h), "void"); }

// Sizes are printed in bits; computed wide so that an absurd size from a
// hostile file cannot wrap.
std::string bits_text(unsigned size) { return std::to_string(static_cast<uint64_t>(size) * 8); }

// The size is in bytes and the name in bits: an unsigned integer of 4 bytes becomes "uint32".
bool pr_int_type(void *h, unsigned size, bool unsignedp) {
  return push_type(P(h), std::string(unsignedp ? "u" : "") + "int" + bits_text(size));
}

// Sizes 4 and 8 get their C names; another size is named by its bits, so 10 bytes give "float80".
bool pr_float_type(void *h, unsigned size) {
  if (size == 4) return push_type(P(h), "float");
  if (size == 8) return push_type(P(h), "double");
  return push_type(P(h), "float" + bits_text(size));
}

// Builds on the float text for the same size: 8 gives "complex double".
bool pr_complex_type(void *h, unsigned size) {
  return pr_float_type(h, size) && prepend_type(P(h), "complex ");
}

bool pr_bool_type(void *h, unsigned size) { return push_type(P(h), "bool" + bits_text(size)); }

// Pushes the whole enum as one text. A value is written out where it breaks the count from the one
// before, starting at 0: values 0, 1, 5, 6 for A to D give "{ A, B, C = 5, D }".
bool pr_enum_type(void *h, const char *tag, const char **names, kob_signed_vma *values) {
  std::string text = "enum ";
  if (tag) {
    text += tag;
    text += ' ';
  }
  text += "{ ";
  // A null name list stands for an enum that was declared but not defined; an empty list gives
  // empty braces instead.
  if (!names) {
    text += "/* undefined */";
  } else {
    kob_signed_vma expected = 0;
    for (size_t i = 0; names[i]; ++i) {
      if (i > 0) text += ", ";
      text += names[i];
      if (values[i] != expected) {
        text += " = ";
        text += signed_text(values[i]);
        expected = values[i];
      }
      // The step is done on the unsigned type because adding 1 to the largest signed value would
      // be undefined behaviour.
      expected = static_cast<kob_signed_vma>(static_cast<kob_vma>(expected) + 1);
    }
  }
  text += " }";
  return push_type(P(h), text);
}

bool pr_pointer_type(void *h) {
  printer_type_entry *t = top(P(h));
  if (!t) return false;
  // In an array text the marker stands right before '['. The pointer then needs parentheses, so
  // that "int32 |[10]" becomes "int32 (*|)[10]", a pointer to an array, and not "int32 *|[10]", an
  // array of pointers. Function texts already carry their parentheses around the marker.
  size_t bar = t->type.find('|');
  if (bar != std::string::npos && bar + 1 < t->type.size() && t->type[bar + 1] == '[')
    return substitute_type(P(h), "(*|)");
  return substitute_type(P(h), "*|");
}

// Pops count argument texts (the last on top) into a list "a, b, ...".
bool pop_argument_list(debug_printer *p, int argcount, bool varargs, std::string *out) {
  // A negative count means that the arguments are not known; nothing was pushed for them, so
  // nothing is popped.
  if (argcount < 0) {
    *out = "/* unknown */";
    return true;
  }
  // The last argument is on top, so the list is filled from the back and then joined in source
  // order. Each text has its marker removed, since an argument inside a list takes no further
  // declarator.
  std::vector<std::string> args(static_cast<size_t>(argcount));
  for (int i = argcount - 1; i >= 0; --i)
    if (!substitute_type(p, "") || !pop_type(p, &args[static_cast<size_t>(i)])) return false;
  std::string text;
  for (int i = 0; i < argcount; ++i) {
    if (i > 0) text += ", ";
    text += args[static_cast<size_t>(i)];
  }
  // With no fixed arguments the dots stand alone, without a comma.
  if (varargs) text += argcount == 0 ? "..." : ", ...";
  *out = std::move(text);
  return true;
}

// The return type lies below the arguments and becomes the top once they are popped: "int32" with
// one "int32" argument turns into "int32 (|) (int32)". The parentheses around the marker let a
// later pointer part bind to the function.
bool pr_function_type(void *h, int argcount, bool varargs) {
  std::string args;
  if (!pop_argument_list(P(h), argcount, varargs, &args)) return false;
  return substitute_type(P(h), "(|) (" + args + ")");
}

// Uses the same marker as a pointer does: "int32" becomes "int32 &|".
bool pr_reference_type(void *h) { return substitute_type(P(h), "&|"); }

// Closes the base type and wraps it: "int32" with bounds 0 and 9 becomes "range (int32):0:9". No
// marker is left, so a name given later is simply added at the end.
bool pr_range_type(void *h, kob_signed_vma lower, kob_signed_vma upper) {
  debug_printer *p = P(h);
  return substitute_type(p, "") && prepend_type(p, "range (") &&
         append_type(p, "):" + signed_text(lower) + ":" + signed_text(upper));
}

// Expects the index type on top and the element type below it.
bool pr_array_type(void *h, kob_signed_vma lower, kob_signed_vma upper, bool stringp) {
  debug_printer *p = P(h);
  std::string range;
  if (!pop_type(p, &range)) return false;
  std::string ab;
  // Bounds 0 and -1 mean an array of unstated length, "[]". Otherwise a lower bound of 0 is shown
  // as a count, so 0 to 9 gives "[10]", and other arrays show both bounds, as in "[1:10]".
  if (lower == 0 && upper == -1)
    ab = "|[]";
  else if (lower == 0)
    ab = "|[" + std::to_string(static_cast<int64_t>(upper) + 1) + "]";
  else
    ab = "|[" + signed_text(lower) + ":" + signed_text(upper) + "]";
  // For an element type that is itself an array the new bounds go in front of the old ones, as C
  // writes them: five elements of "int32 |[10]" become "int32 |[5][10]".
  if (!substitute_type(p, ab)) return false;
  // The index type is left out only when its text is exactly "int"; a sized one such as "uint32"
  // is shown after a colon.
  if (range != "int" && !append_type(p, ":" + range)) return false;
  return !stringp || append_type(p, " /* string */");
}

// The element type is closed and enclosed, for example "set { uint8 }".
bool pr_set_type(void *h, bool bitstringp) {
  debug_printer *p = P(h);
  return substitute_type(p, "") && prepend_type(p, "set { ") && append_type(p, " }") &&
         (!bitstringp || append_type(p, "/* bitstring */"));
}

// Takes the target type from the top and the base type from below it, and puts the target first:
// "int32" over "struct s" becomes "int32 struct s::|".
bool pr_offset_type(void *h) {
  debug_printer *p = P(h);
  std::string target;
  return substitute_type(p, "") && pop_type(p, &target) && substitute_type(p, "") &&
         prepend_type(p, " ") && prepend_type(p, target) && append_type(p, "::|");
}

// From the top down the stack holds the class (when domainp is set), the arguments with the last
// one uppermost, and the return type. The return type receives the rest: "int32" with class "foo"
// and one "int32" argument becomes "int32 foo::| (int32)".
bool pr_method_type(void *h, bool domainp, int argcount, bool varargs) {
  debug_printer *p = P(h);
  std::string domain;
  if (domainp) {
    if (!substitute_type(p, "") || !pop_type(p, &domain)) return false;
    // The keyword is dropped when a bare tag follows it, so "class foo" gives "foo". A further
    // space means that more than a tag is there, such as an id comment, and the text is kept
    // whole.
    if (domain.compare(0, 6, "class ") == 0 && domain.find(' ', 6) == std::string::npos)
      domain.erase(0, 6);
    else if (domain.compare(0, 12, "union class ") == 0 &&
             domain.find(' ', 12) == std::string::npos)
      domain.erase(0, 12);
  }
  std::string args;
  if (!pop_argument_list(p, argcount, varargs, &args)) return false;
  return substitute_type(p, domain + "::| (" + args + ")");
}

// Qualifies what has been built so far, because the word goes in at the marker: "int32 *|" becomes
// "int32 *const |", a constant pointer, not a pointer to a constant.
bool pr_const_type(void *h) { return substitute_type(P(h), "const |"); }

bool pr_volatile_type(void *h) { return substitute_type(P(h), "volatile |"); }

bool pr_begin_struct_type(void *h, const char *tag, unsigned id, bool structp, unsigned size) {
  debug_printer *p = P(h);
  p->indent += 2;
  std::string text = structp ? "struct " : "union ";
  text += tag ? std::string(tag) : anon_name(id);
  text += " {";
  if (size != 0 || tag) {
    text += " /*";
    if (size != 0) text += " size " + std::to_string(size);
    if (tag) text += " id " + std::to_string(id);
    text += " */";
  }
  text += "\n";
  if (!push_type(p, text)) return false;
  // Members of a C struct are public by default, so public fields at the start get no label.
  top(p)->visibility = DEBUG_VISIBILITY_PUBLIC;
  return indent_type(p);
}

bool pr_struct_field(void *h, const char *name, kob_vma bitpos, kob_vma bitsize,
                     debug_visibility visibility) {
  debug_printer *p = P(h);
  std::string text = "; /* ";
  if (bitsize != 0) text += "bitsize " + unsigned_text(bitsize) + ", ";
  text += "bitpos " + unsigned_text(bitpos) + " */\n";
  std::string field;
  // The line is finished and popped before fix_visibility runs, since that works on the top entry,
  // which must by then be the struct. The line ends with the indentation for the next member.
  return substitute_type(p, name) && append_type(p, text) && indent_type(p) &&
         pop_type(p, &field) && fix_visibility(p, visibility) && append_type(p, field);
}

// Closes the text but leaves it on the stack, where it serves as an ordinary type for a typedef,
// variable or outer field.
bool pr_end_struct_type(void *h) {
  debug_printer *p = P(h);
  printer_type_entry *t = top(p);
  if (!t) return false;
  if (p->indent >= 2) p->indent -= 2;
  std::string &s = t->type;
  // The waiting indentation is still that of the members; two spaces less puts the brace at the
  // level of the opening line.
  if (s.size() >= 2 && s[s.size() - 1] == ' ' && s[s.size() - 2] == ' ')
    s.resize(s.size() - 2);
  s += '}';
  return true;
}

// Like pr_begin_struct_type, but with virtual table details in the opening comment, and members
// start out private as in a C++ class.
bool pr_begin_class_type(void *h, const char *tag, unsigned id, bool structp, unsigned size,
                         bool vptr, bool ownvptr) {
  debug_printer *p = P(h);
  p->indent += 2;
  std::string vtable;
  // The type that holds the virtual table was pushed beforehand only when it is another class. It
  // has to be popped before the class text is pushed over it.
  if (vptr && !ownvptr && !pop_type(p, &vtable)) return false;
  std::string text = structp ? "class " : "union class ";
  text += tag ? std::string(tag) : anon_name(id);
  text += " {";
  if (size != 0 || vptr || ownvptr || tag) {
    text += " /*";
    if (size != 0) text += " size " + std::to_string(size);
    if (vptr) text += std::string(" vtable ") + (ownvptr ? "self " : vtable + " ");
    if (tag) text += " id " + std::to_string(id);
    text += " */";
  }
  text += "\n";
  if (!push_type(p, text)) return false;
  top(p)->visibility = DEBUG_VISIBILITY_PRIVATE;
  return indent_type(p);
}

// Handled like a struct field, with "static " in front and the physical name in the comment
// instead of a bit position.
bool pr_class_static_member(void *h, const char *name, const char *physname,
                            debug_visibility visibility) {
  debug_printer *p = P(h);
  std::string member;
  return substitute_type(p, name) && prepend_type(p, "static ") &&
         append_type(p, std::string("; /* ") + physname + " */\n") && indent_type(p) &&
         pop_type(p, &member) && fix_visibility(p, visibility) && append_type(p, member);
}

// Pops the base type and notes it on the class below, giving entries such as "public virtual B".
// The list stays apart from the text until pr_end_class_type.
bool pr_class_baseclass(void *h, kob_vma bitpos, bool is_virtual, debug_visibility visibility) {
  debug_printer *p = P(h);
  std::string base;
  if (!substitute_type(p, "") || !pop_type(p, &base)) return false;
  if (base.compare(0, 6, "class ") == 0) base.erase(0, 6);
  if (is_virtual) base.insert(0, "virtual ");
  base.insert(0, baseclass_visibility_word(visibility));
  if (bitpos != 0) base += " /* bitpos " + unsigned_text(bitpos) + " */";
  printer_type_entry *c = top(p);
  if (!c) return false;
  // The first base checks that the text has a '{' with something before it, because
  // pr_end_class_type inserts the list one character ahead of that brace. Later bases rely on this
  // check.
  if (c->num_parents == 0) {
    size_t brace = c->type.find('{');
    if (brace == std::string::npos || brace == 0) return false;
  }
  // The separator follows from the bases already listed, not from a ':'
  // in the text: a class tag may itself contain "::".  The list goes in
  // front of the members when the class ends, so that the members already
  // printed are moved once, not once per base.
  c->parents += c->num_parents > 0 ? ", " : " : ";
  c->parents += base;
  ++c->num_parents;
  // The sizes are added up without joining the strings, so that a long base list is not copied for
  // each base. The join below happens only when the limit is already passed, to report it.
  if (c->type.size() + c->parents.size() <= TEXT_LIMIT) return true;
  return within_limit(p, c->type + c->parents);
}

// Keeps the name on the class entry for the variants (overloads) that follow, until
// pr_class_end_method clears it.
bool pr_class_begin_method(void *h, const char *name) {
  printer_type_entry *t = top(P(h));
  if (!t) return false;
  t->method = name;
  return true;
}

// Turns the method type on top into one member line of the class, naming it with the stored method
// name. The context type, when there is one, lies between the method type and the class.
bool pr_class_method_variant(void *h, const char *physname, debug_visibility visibility,
                             bool constp, bool volatilep, kob_vma voffset, bool context) {
  debug_printer *p = P(h);
  // The qualifiers go at the very end, after the argument list, where C++ writes those of a member
  // function.
  if (volatilep && !append_type(p, " volatile")) return false;
  if (constp && !append_type(p, " const")) return false;
  const std::string *method = stored_method(p, context);
  if (!method) return false;
  std::string method_text, context_text;
  if (!substitute_type(p, *method) || !pop_type(p, &method_text)) return false;
  if (context && !pop_type(p, &context_text)) return false;
  // Both upper entries are gone by now, so the label goes into the class text.
  if (!fix_visibility(p, visibility)) return false;
  std::string text = method_text + " /* " + physname + " ";
  // An offset of 0 is shown only together with a context; without one it adds nothing to the line.
  if (context || voffset != 0) {
    if (context) text += "context " + context_text + " ";
    text += "voffset " + unsigned_text(voffset);
  }
  text += " */;\n";
  return append_type(p, text) && indent_type(p);
}

// A static method has no context type and no table offset, so the class is directly below the
// method type.
bool pr_class_static_method_variant(void *h, const char *physname, debug_visibility visibility,
                                    bool constp, bool volatilep) {
  debug_printer *p = P(h);
  if (volatilep && !append_type(p, " volatile")) return false;
  if (constp && !append_type(p, " const")) return false;
  if (!prepend_type(p, "static ")) return false;
  const std::string *method = stored_method(p, false);
  if (!method) return false;
  std::string method_text;
  return substitute_type(p, *method) && pop_type(p, &method_text) &&
         fix_visibility(p, visibility) &&
         append_type(p, method_text + " /* " + physname + " */;\n") && indent_type(p);
}

// After this stored_method finds nothing, and a variant that comes outside a begin and end pair
// fails.
bool pr_class_end_method(void *h) {
  printer_type_entry *t = top(P(h));
  if (!t) return false;
  t->method.reset();
  return true;
}

bool pr_end_class_type(void *h) {
  printer_type_entry *t = top(P(h));
  if (!t) return false;
  if (!t->parents.empty()) {
    // The list goes in before the space that precedes the brace: "class D {" with " : public B"
    // becomes "class D : public B {".
    t->type.insert(t->type.find('{') - 1, t->parents);
    t->parents.clear();
  }
  return pr_end_struct_type(h);
}

bool pr_named_type_ref(void *h, const char *name) { return push_type(P(h), name); }

// The trailing space lets the tag follow directly.
const char *kind_word(debug_type_kind kind) {
  switch (kind) {
    case DEBUG_KIND_STRUCT:
      return "struct ";
    case DEBUG_KIND_UNION:
      return "union ";
    case DEBUG_KIND_ENUM:
      return "enum ";
    case DEBUG_KIND_CLASS:
      return "class ";
    case DEBUG_KIND_UNION_CLASS:
      return "union class ";
    default:
      // A tag on a type that is no struct, class or enum: the tag alone.
      return "";
  }
}

bool is_class_kind(debug_type_kind kind) {
  return kind == DEBUG_KIND_STRUCT || kind == DEBUG_KIND_UNION || kind == DEBUG_KIND_CLASS ||
         kind == DEBUG_KIND_UNION_CLASS;
}

bool pr_tagged_type_ref(void *h, const char *tag, unsigned id, debug_type_kind kind) {
  std::string text = kind_word(kind);
  text += tag ? std::string(tag) : anon_name(id);
  if (tag && is_class_kind(kind)) text += " /* id " + std::to_string(id) + " */";
  return push_type(P(h), text);
}

// The new name takes the declarator's place, so "int32 (*|) (int32)" with the name cb prints
// "typedef int32 (*cb) (int32);".
bool pr_typedef_decl(void *h, const char *name) {
  debug_printer *p = P(h);
  std::string text;
  if (!substitute_type(p, name) || !pop_type(p, &text)) return false;
  print_indent(p);
  fprintf(p->f, "typedef %s;\n", text.c_str());
  return true;
}

// The name argument is not needed, since the text on the stack already holds the tag.
bool pr_tag_decl(void *h, const char *) {
  debug_printer *p = P(h);
  std::string text;
  if (!pop_type(p, &text)) return false;
  print_indent(p);
  fprintf(p->f, "%s;\n", text.c_str());
  return true;
}

// No type was pushed for an integer or floating constant, so nothing is popped; pr_typed_constant,
// by contrast, pops one.
bool pr_int_constant(void *h, const char *name, kob_vma value) {
  debug_printer *p = P(h);
  print_indent(p);
  fprintf(p->f, "const int %s = %s;\n", name, format_value(value, false, false).c_str());
  return true;
}

bool pr_float_constant(void *h, const char *name, double value) {
  debug_printer *p = P(h);
  print_indent(p);
  fprintf(p->f, "const double %s = %g;\n", name, value);
  return true;
}

bool pr_typed_constant(void *h, const char *name, kob_vma value) {
  debug_printer *p = P(h);
  std::string type;
  if (!pop_type(p, &type)) return false;
  print_indent(p);
  fprintf(p->f, "const %s %s = %s;\n", type.c_str(), name,
          format_value(value, false, false).c_str());
  return true;
}

// The value follows the declaration as a hexadecimal comment, whatever kind of variable it is.
// File and function statics print alike.
bool pr_variable(void *h, const char *name, debug_var_kind kind, kob_vma value) {
  debug_printer *p = P(h);
  std::string text;
  if (!substitute_type(p, name) || !pop_type(p, &text)) return false;
  print_indent(p);
  if (kind == DEBUG_VAR_STATIC || kind == DEBUG_VAR_LOCAL_STATIC)
    fputs("static ", p->f);
  else if (kind == DEBUG_VAR_REGISTER)
    fputs("register ", p->f);
  fprintf(p->f, "%s /* %s */;\n", text.c_str(), hex_text(value).c_str());
  return true;
}

// Prints the return type, the name and the opening parenthesis, and leaves the line unfinished.
// pr_function_parameter adds to it and the first pr_begin_block closes it.
bool pr_begin_function(void *h, const char *name, bool global) {
  debug_printer *p = P(h);
  std::string text;
  if (!substitute_type(p, name) || !pop_type(p, &text)) return false;
  print_indent(p);
  if (!global) fputs("static ", p->f);
  fprintf(p->f, "%s (", text.c_str());
  p->parameter = 1;
  return true;
}

// DEBUG_PARM_REF_REG counts both as a reference and as a register parameter, so it gets the "&" as
// well as the "register".
bool is_reference_parm(debug_parm_kind kind) {
  return kind == DEBUG_PARM_REFERENCE || kind == DEBUG_PARM_REF_REG;
}

bool is_register_parm(debug_parm_kind kind) {
  return kind == DEBUG_PARM_REG || kind == DEBUG_PARM_REF_REG;
}

bool pr_function_parameter(void *h, const char *name, debug_parm_kind kind, kob_vma value) {
  debug_printer *p = P(h);
  // The reference mark must go in before the name, while the marker is still there: "int32" named
  // r ends as "int32 &r".
  if (is_reference_parm(kind) && !substitute_type(p, "&|")) return false;
  std::string text;
  if (!substitute_type(p, name) || !pop_type(p, &text)) return false;
  if (p->parameter != 1) fputs(", ", p->f);
  if (is_register_parm(kind)) fputs("register ", p->f);
  fprintf(p->f, "%s /* %s */", text.c_str(), hex_text(value).c_str());
  ++p->parameter;
  return true;
}

bool pr_begin_block(void *h, kob_vma address) {
  debug_printer *p = P(h);
  // Only a function's first block finds the list open and closes it; nested blocks see 0 and go
  // straight to the brace.
  if (p->parameter > 0) {
    fputs(")\n", p->f);
    p->parameter = 0;
  }
  print_indent(p);
  fprintf(p->f, "{ /* %s */\n", hex_text(address).c_str());
  p->indent += 2;
  return true;
}

bool pr_end_block(void *h, kob_vma address) {
  debug_printer *p = P(h);
  // Reduced before printing, so that the closing brace lines up with its opening one.
  if (p->indent >= 2) p->indent -= 2;
  print_indent(p);
  fprintf(p->f, "} /* %s */\n", hex_text(address).c_str());
  return true;
}

// The end of the outermost block has already printed the closing brace.
bool pr_end_function(void *) { return true; }

bool pr_line_number(void *h, const char *filename, unsigned long lineno, kob_vma address) {
  debug_printer *p = P(h);
  print_indent(p);
  fprintf(p->f, "/* file %s line %lu addr %s */\n", filename, lineno, hex_text(address).c_str());
  return true;
}

// The entries are matched to the members of debug_output_ops by position alone. Neighbours of the
// same signature, such as the const and volatile callbacks, could be swapped without the compiler
// noticing.
const debug_output_ops c_ops = {
    pr_begin_unit,
    pr_begin_source,
    pr_empty_type,
    pr_void_type,
    pr_int_type,
    pr_float_type,
    pr_complex_type,
    pr_bool_type,
    pr_enum_type,
    pr_pointer_type,
    pr_function_type,
    pr_reference_type,
    pr_range_type,
    pr_array_type,
    pr_set_type,
    pr_offset_type,
    pr_method_type,
    pr_const_type,
    pr_volatile_type,
    pr_begin_struct_type,
    pr_struct_field,
    pr_end_struct_type,
    pr_begin_class_type,
    pr_class_static_member,
    pr_class_baseclass,
    pr_class_begin_method,
    pr_class_method_variant,
    pr_class_static_method_variant,
    pr_class_end_method,
    pr_end_class_type,
    pr_named_type_ref,
    pr_tagged_type_ref,
    pr_typedef_decl,
    pr_tag_decl,
    pr_int_constant,
    pr_float_constant,
    pr_typed_constant,
    pr_variable,
    pr_begin_function,
    pr_function_parameter,
    pr_begin_block,
    pr_end_block,
    pr_end_function,
    pr_line_number,
};

// ---- the tags table ------------------------------------------------------
// The demangled form of a name, or nothing when it does not demangle.
std::optional<std::string> demangled(debug_printer *p, const char *name) {
  if (!p->demangler) return std::nullopt;
  char *d = p->demangler(p->abfd, name);
  if (!d) return std::nullopt;
  std::optional<std::string> result;
  // A demangler that returns the name unchanged counts as not having demangled it, so callers can
  // treat a result as real C++ structure.
  if (strcmp(d, name) != 0) result = d;
  // The demangler's string is released here, after the copy above; it must come from malloc.
  free(d);
  return result;
}

// The progress line goes to stderr so that it stays out of the tags stream. The filename is kept
// because later tag lines repeat it.
bool tg_begin_unit(void *h, const char *filename) {
  fprintf(stderr, "New compilation unit: %s\n", filename);
  P(h)->filename = filename;
  return true;
}

bool tg_begin_source(void *h, const char *filename) {
  P(h)->filename = filename;
  return true;
}

// Lets the C-like callback build and push the text, then writes a line for the tag, if any, and
// one for each enumerator. The text stays on the stack for whatever uses the type.
bool tg_enum_type(void *h, const char *tag, const char **names, kob_signed_vma *values) {
  debug_printer *p = P(h);
  if (!pr_enum_type(h, tag, names, values)) return false;
  const char *file = p->filename.c_str();
  if (tag) fprintf(p->f, "%s\t%s\t0;\"\tkind:e\ttype:%s\n", tag, file, top(p)->type.c_str());
  if (names)
    for (size_t i = 0; names[i]; ++i)
      fprintf(p->f, "%s\t%s\t0;\"\tkind:g\tenum:%s\tvalue:%s\n", names[i], file,
              tag ? tag : "unknown", signed_text(values[i]).c_str());
  return true;
}

// Unlike the C-like version, the text on the stack is the name and not a growing body, because
// members are written as lines of their own. The struct's line can go out at once, its kind letter
// being the first letter of the flavour, 's' or 'u'.
bool tg_begin_struct_type(void *h, const char *tag, unsigned id, bool structp, unsigned) {
  debug_printer *p = P(h);
  std::string name = tag ? std::string(tag) : anon_name(id);
  if (!push_type(p, name)) return false;
  printer_type_entry *t = top(p);
  t->flavour = structp ? "struct" : "union";
  fprintf(p->f, "%s\t%s\t0;\"\tkind:%c\n", name.c_str(), p->filename.c_str(), t->flavour[0]);
  t->visibility = DEBUG_VISIBILITY_PUBLIC;
  return indent_type(p);
}

// Records the access only; a tag line carries it in a field, so no label text is needed.
bool tags_fix_visibility(debug_printer *p, debug_visibility visibility) {
  printer_type_entry *t = top(p);
  if (!t) return false;
  t->visibility = visibility;
  return true;
}

// Pops the field type so that the struct is on top, then names that struct in the line through its
// flavour and text, as in "struct:s".
bool tg_struct_field(void *h, const char *name, kob_vma, kob_vma, debug_visibility visibility) {
  debug_printer *p = P(h);
  std::string type;
  if (!pop_type(p, &type) || !tags_fix_visibility(p, visibility)) return false;
  // An unnamed field gets no line, but its type has been popped all the same, which keeps the
  // stack in step.
  if (*name) {
    printer_type_entry *t = top(p);
    fprintf(p->f, "%s\t%s\t0;\"\tkind:m\ttype:%s\t%s:%s\taccess:%s\n", name,
            p->filename.c_str(), type.c_str(), t->flavour.c_str(), t->type.c_str(),
            visibility_word(visibility));
  }
  return true;
}

// The line was written at the start; the name left on the stack now serves as the type's text.
bool tg_end_struct_type(void *) { return true; }

// Nothing is printed yet: the base classes arrive later, so tg_end_class_type writes the class
// line.
bool tg_begin_class_type(void *h, const char *tag, unsigned id, bool structp, unsigned,
                         bool vptr, bool ownvptr) {
  debug_printer *p = P(h);
  p->indent += 2;
  std::string vtable;
  if (vptr && !ownvptr && !pop_type(p, &vtable)) return false;
  if (!push_type(p, tag ? std::string(tag) : anon_name(id))) return false;
  printer_type_entry *t = top(p);
  t->flavour = structp ? "class" : "union class";
  t->parents.clear();
  t->num_parents = 0;
  if (vptr) {
    t->type += " vtable ";
    t->type += ownvptr ? std::string("self ") : vtable + " ";
  }
  t->visibility = DEBUG_VISIBILITY_PRIVATE;
  return true;
}

bool tg_class_static_member(void *h, const char *name, const char *,
                            debug_visibility visibility) {
  debug_printer *p = P(h);
  // The member's type is still on top at this point, with the class one place below. The class
  // name qualifies the shown type: an int32 member count of C gives "static int32 C::count".
  printer_type_entry *c = below(p, 1);
  if (!c) return false;
  std::string full = c->type + "::" + name;
  std::string type;
  if (!substitute_type(p, full) || !prepend_type(p, "static ") || !pop_type(p, &type) ||
      !tags_fix_visibility(p, visibility))
    return false;
  fprintf(p->f, "%s\t%s\t0;\"\tkind:x\ttype:%s\tclass:%s\taccess:%s\n", name,
          p->filename.c_str(), type.c_str(), top(p)->type.c_str(), visibility_word(visibility));
  return true;
}

// Gathers the bases as "public A, private B". No " : " leads the list, since it goes into an
// "inherits:" field and not into a declaration.
bool tg_class_baseclass(void *h, kob_vma, bool is_virtual, debug_visibility visibility) {
  debug_printer *p = P(h);
  std::string base;
  if (!pop_type(p, &base)) return false;
  if (base.compare(0, 6, "class ") == 0) base.erase(0, 6);
  if (is_virtual) base.insert(0, "virtual ");
  base.insert(0, baseclass_visibility_word(visibility));
  printer_type_entry *c = top(p);
  if (!c) return false;
  if (c->num_parents) c->parents += ", ";
  c->parents += base;
  ++c->num_parents;
  return within_limit(p, c->parents);
}

// Expects the same stack as pr_class_method_variant. The context type is not shown, but it must be
// popped so that the class is on top when its name is printed.
bool tg_class_method_variant(void *h, const char *, debug_visibility visibility, bool constp,
                             bool volatilep, kob_vma, bool context) {
  debug_printer *p = P(h);
  if (volatilep && !append_type(p, " volatile")) return false;
  if (constp && !append_type(p, " const")) return false;
  const std::string *stored = stored_method(p, context);
  if (!stored) return false;
  std::string method = *stored;
  std::string method_text, context_text;
  if (!substitute_type(p, method) || !pop_type(p, &method_text)) return false;
  if (context && !pop_type(p, &context_text)) return false;
  if (!tags_fix_visibility(p, visibility)) return false;
  fprintf(p->f, "%s\t%s\t0;\"\tkind:p\ttype:%s\tclass:%s\n", method.c_str(),
          p->filename.c_str(), method_text.c_str(), top(p)->type.c_str());
  return true;
}

// Written like the non-static variant, without a context type to remove and with an access field
// at the end.
bool tg_class_static_method_variant(void *h, const char *, debug_visibility visibility,
                                    bool constp, bool volatilep) {
  debug_printer *p = P(h);
  if (volatilep && !append_type(p, " volatile")) return false;
  if (constp && !append_type(p, " const")) return false;
  if (!prepend_type(p, "static ")) return false;
  const std::string *stored = stored_method(p, false);
  if (!stored) return false;
  std::string method = *stored;
  std::string method_text;
  if (!substitute_type(p, method) || !pop_type(p, &method_text) ||
      !tags_fix_visibility(p, visibility))
    return false;
  fprintf(p->f, "%s\t%s\t0;\"\tkind:p\ttype:%s\tclass:%s\taccess:%s\n", method.c_str(),
          p->filename.c_str(), method_text.c_str(), top(p)->type.c_str(),
          visibility_word(visibility));
  return true;
}

// By now the bases have been gathered, so the whole line can be written. The entry is left on the
// stack as the type.
bool tg_end_class_type(void *h) {
  debug_printer *p = P(h);
  printer_type_entry *t = top(p);
  if (!t) return false;
  fprintf(p->f, "%s\t%s\t0;\"\tkind:c\ttype:%s", t->type.c_str(), p->filename.c_str(),
          t->flavour.c_str());
  if (t->num_parents) fprintf(p->f, "\tinherits:%s", t->parents.c_str());
  fputc('\n', p->f);
  return true;
}

// Gives no id comment, unlike pr_tagged_type_ref; the text is the kind word and the tag.
bool tg_tagged_type_ref(void *h, const char *tag, unsigned id, debug_type_kind kind) {
  return push_type(P(h), kind_word(kind) + (tag ? std::string(tag) : anon_name(id)));
}

bool tg_typedef_decl(void *h, const char *name) {
  debug_printer *p = P(h);
  std::string type;
  if (!pop_type(p, &type)) return false;
  fprintf(p->f, "%s\t%s\t0;\"\tkind:t\ttype:%s\n", name, p->filename.c_str(), type.c_str());
  return true;
}

// The type's own callbacks have already written its line. The text still has to be popped, or it
// would be taken for part of the next declaration.
bool tg_tag_decl(void *h, const char *) {
  std::string type;
  return pop_type(P(h), &type);
}

bool tg_int_constant(void *h, const char *name, kob_vma value) {
  debug_printer *p = P(h);
  print_indent(p);
  fprintf(p->f, "%s\t%s\t0;\"\tkind:v\ttype:const int\tvalue:%s\n", name, p->filename.c_str(),
          format_value(value, false, false).c_str());
  return true;
}

bool tg_float_constant(void *h, const char *name, double value) {
  debug_printer *p = P(h);
  print_indent(p);
  fprintf(p->f, "%s\t%s\t0;\"\tkind:v\ttype:const double\tvalue:%g\n", name,
          p->filename.c_str(), value);
  return true;
}

bool tg_typed_constant(void *h, const char *name, kob_vma value) {
  debug_printer *p = P(h);
  std::string type;
  if (!pop_type(p, &type)) return false;
  print_indent(p);
  fprintf(p->f, "%s\t%s\t0;\"\tkind:v\ttype:const %s\tvalue:%s\n", name, p->filename.c_str(),
          type.c_str(), format_value(value, false, false).c_str());
  return true;
}

bool tg_variable(void *h, const char *name, debug_var_kind kind, kob_vma) {
  debug_printer *p = P(h);
  std::string type;
  if (!pop_type(p, &type)) return false;
  std::string shown = name;
  std::optional<std::string> cls;
  if (std::optional<std::string> d = demangled(p, name)) {
    // The split is at the first "::", so "C::count" gives class C and name count, while "a::b::c"
    // gives class a and name "b::c".
    size_t sep = d->find("::");
    if (sep != std::string::npos) {
      cls = d->substr(0, sep);
      shown = d->substr(sep + 2);
    } else {
      shown = *d;
    }
  }
  fprintf(p->f, "%s\t%s\t0;\"\tkind:v\ttype:%s", shown.c_str(), p->filename.c_str(),
          type.c_str());
  if (kind == DEBUG_VAR_STATIC || kind == DEBUG_VAR_LOCAL_STATIC)
    fputs("\tfile:", p->f);
  else if (kind == DEBUG_VAR_REGISTER)
    fputs("\tregister:", p->f);
  if (cls) fprintf(p->f, "\tclass:%s", cls->c_str());
  fputc('\n', p->f);
  return true;
}

// Turns the return type on top into the function's entry, which stays on the stack until the first
// tg_begin_block prints and pops it. The fields are reused: flavour holds "static" or nothing,
// method the class part and parents the short name.
bool tg_begin_function(void *h, const char *name, bool global) {
  debug_printer *p = P(h);
  printer_type_entry *t = top(p);
  if (!t) return false;
  t->flavour = global ? "" : "static";
  std::optional<std::string> d = demangled(p, name);
  std::string short_name;
  if (d) {
    // A demangled name brings its own argument list, so the whole of it goes into the type text
    // and tg_function_parameter adds nothing to it.
    if (!substitute_type(p, *d)) return false;
    size_t sep = d->find("::");
    if (sep != std::string::npos) {
      top(p)->method = d->substr(0, sep);
      short_name = d->substr(sep + 2);
    } else {
      top(p)->method = std::string();
      short_name = *d;
    }
    // The short name is the tag itself and drops the arguments: "C::f(int)" gives class C and tag
    // f.
    size_t paren = short_name.find('(');
    if (paren != std::string::npos) short_name.resize(paren);
  } else {
    if (!substitute_type(p, name)) return false;
    top(p)->method.reset();
    short_name = name;
  }
  t = top(p);
  t->parents = short_name;
  // Without demangling the list is built by hand from here: two int32 parameters of f lead to
  // "int32 f(int32 a, int32 b)", with the closing parenthesis added in tg_begin_block.
  if (!t->method) t->type += "(";
  p->parameter = 1;
  return true;
}

// The parameter's type is popped in either case, to bring the function's entry back to the top,
// but its text is used only when the name did not demangle.
bool tg_function_parameter(void *h, const char *name, debug_parm_kind kind, kob_vma) {
  debug_printer *p = P(h);
  if (is_reference_parm(kind) && !substitute_type(p, "&|")) return false;
  std::string text;
  if (!substitute_type(p, name) || !pop_type(p, &text)) return false;
  printer_type_entry *t = top(p);
  if (!t) return false;
  if (!t->method) {
    if (p->parameter != 1) t->type += ", ";
    if (is_register_parm(kind)) t->type += "register ";
    t->type += text;
    if (!within_limit(p, t->type)) return false;
  }
  ++p->parameter;
  return true;
}

// Carries the address through kob_map_over_sections and brings the line number back.
struct line_search {
  kob_vma address;
  kob_symbol **syms;
  bool found;
  unsigned line;
};

void line_search_section(kob *abfd, kob_section *section, void *data) {
  line_search *s = static_cast<line_search *>(data);
  // The walk goes on over the remaining sections after a hit, so found makes the first hit stand.
  // Sections that take no memory are passed over, since their addresses say nothing about code.
  if (s->found || !(section->flags & SEC_ALLOC)) return;
  uint64_t start = section->vma;
  // The end is exclusive: a section at 0x1000 of size 0x100 covers 0x1000 to 0x10ff.
  if (s->address < start || s->address >= start + section->size) return;
  const char *file = nullptr;
  const char *function = nullptr;
  unsigned line = 0;
  // The lookup takes an offset within the section, not an address. If it finds nothing, found
  // stays false and a later section may still match.
  if (kob_find_source_line(abfd, section, s->syms, s->address - section->vma, &file, &function,
                           &line)) {
    s->found = true;
    s->line = line;
  }
}

void tags_line_of_address(debug_printer *p, kob_vma address) {
  line_search s{address, p->syms, false, 0};
  if (p->abfd) kob_map_over_sections(p->abfd, line_search_section, &s);
  if (s.found)
    fprintf(p->f, "%u", s.line);
  else
    fputs("??", p->f);
}

bool tg_begin_block(void *h, kob_vma address) {
  debug_printer *p = P(h);
  // Only the first block after tg_begin_function completes a tag; inner blocks find 0 here and
  // write nothing.
  if (p->parameter <= 0) return true;
  p->parameter = 0;
  printer_type_entry *t = top(p);
  if (!t) return false;
  fprintf(p->f, "%s\t%s\t", t->parents.c_str(), p->filename.c_str());
  tags_line_of_address(p, address);
  // 'm' needs a class part that is not empty. A plain function is 'f', whether its name demangled
  // or not.
  char kind = t->method && !t->method->empty() ? 'm' : 'f';
  if (!t->method) t->type += ")";
  // The class and the static flag are copied out before the pop below destroys the entry that
  // holds them.
  std::string cls = t->method ? *t->method : std::string();
  bool is_static = t->flavour == "static";
  std::string type;
  if (!pop_type(p, &type)) return false;
  fprintf(p->f, ";\"\tkind:%c\ttype:%s", kind, type.c_str());
  if (is_static) fputs("\tfile:", p->f);
  if (kind == 'm') fprintf(p->f, "\tclass:%s", cls.c_str());
  fputc('\n', p->f);
  return true;
}

// A function's line is complete once its first block has begun, so the ends of blocks and
// functions and the line numbers are accepted without output.
bool tg_nothing_address(void *, kob_vma) { return true; }
bool tg_nothing(void *) { return true; }
bool tg_line_number(void *, const char *, unsigned long, kob_vma) { return true; }

// Shares the C-like callbacks that only build type texts, as both tables keep to the same stack
// and marker rules, and replaces those that write output. The order matters here just as in c_ops.
const debug_output_ops tags_ops = {
    tg_begin_unit,
    tg_begin_source,
    pr_empty_type,
    pr_void_type,
    pr_int_type,
    pr_float_type,
    pr_complex_type,
    pr_bool_type,
    tg_enum_type,
    pr_pointer_type,
    pr_function_type,
    pr_reference_type,
    pr_range_type,
    pr_array_type,
    pr_set_type,
    pr_offset_type,
    pr_method_type,
    pr_const_type,
    pr_volatile_type,
    tg_begin_struct_type,
    tg_struct_field,
    tg_end_struct_type,
    tg_begin_class_type,
    tg_class_static_member,
    tg_class_baseclass,
    pr_class_begin_method,
    tg_class_method_variant,
    tg_class_static_method_variant,
    pr_class_end_method,
    tg_end_class_type,
    pr_named_type_ref,
    tg_tagged_type_ref,
    tg_typedef_decl,
    tg_tag_decl,
    tg_int_constant,
    tg_float_constant,
    tg_typed_constant,
    tg_variable,
    tg_begin_function,
    tg_function_parameter,
    tg_begin_block,
    tg_nothing_address,
    tg_nothing,
    tg_line_number,
};

}  // namespace

// Runs the whole store through one of the two tables and returns what debug_write reports. The
// demangler may be null, in which case names are shown as stored.
bool debug_print_info(FILE *stream, debug_handle *handle, kob *object, kob_symbol **symbols,
                      debug_demangler demangler, bool as_tags) {
  debug_printer p;
  p.f = stream;
  p.abfd = object;
  p.syms = symbols;
  p.demangler = demangler;
  if (as_tags) {
    fputs("!_TAG_FILE_FORMAT\t2\t/extended format/\n", stream);
    // The file is declared unsorted because lines are written in the order in which the store is
    // visited.
    fputs("!_TAG_FILE_SORTED\t0\t/0=unsorted, 1=sorted/\n", stream);
    fputs("!_TAG_PROGRAM_AUTHOR\tthe vistrak developers\t//\n", stream);
    fputs("!_TAG_PROGRAM_NAME\tvistrak\t/From ZEB valdrune/\n", stream);
  }
  return debug_write(handle, as_tags ? &tags_ops : &c_ops, &p);
}
