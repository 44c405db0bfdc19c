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

#include "tool/debug_print_internal.h"
#include "tool/vistrak.h"

namespace debug_printing {

// ---- type-text helpers ---------------------------------------------------
std::string printer_format_value(kob_vma value, bool unsignedp, bool hexp) {
  // Room for the longest result: a 64-bit minimum takes 20 characters with its sign, and 0x with
  // 16 hex digits takes 18.
  char buffer[32];
  // Hex wins over unsignedp, which matters only for decimal output. With all bits set, the decimal
  // forms give -1 when signed and the largest unsigned long when not.
  if (hexp)
    snprintf(buffer, sizeof buffer, "0x%lx", static_cast<unsigned long>(value));
  else if (unsignedp)
    snprintf(buffer, sizeof buffer, "%lu", static_cast<unsigned long>(value));
  else
    snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(static_cast<kob_signed_vma>(value)));
  return buffer;
}

std::string signed_text(kob_signed_vma value) {
  return printer_format_value(static_cast<kob_vma>(value), false, false);
}

std::string unsigned_text(kob_vma value) { return printer_format_value(value, true, false); }

std::string hex_text(kob_vma value) { return printer_format_value(value, true, true); }

// No declaration of a real program comes near this; a hostile file can
// make one type text grow without end (a type shared by every argument of
// every level below it), and printing stops rather than exhaust memory.
constexpr size_t TEXT_LIMIT = size_t(4) << 20;

// Each helper that lengthens a text returns this result, so a text over 4194304 bytes turns into a
// false that the callbacks pass up. The flag in the printer keeps the message to one per run,
// however many callers fail afterwards.
bool within_limit(debug_printer *p, const std::string &text) {
  if (text.size() <= TEXT_LIMIT) return true;
  if (!p->too_long_reported) fputs(_("debug_print_info: type text too long\n"), stderr);
  p->too_long_reported = true;
  return false;
}

// The limit is tested before the entry is made, so a refused text leaves the stack unchanged.
bool printer_push(debug_printer *p, std::string text) {
  if (!within_limit(p, text)) return false;
  printer_type_entry e;
  e.type = std::move(text);
  p->stack.push_back(std::move(e));
  return true;
}

// False means the stack was empty, and *out is then left as it was. The text is moved out, since
// the entry is dropped straight after.
bool printer_pop(debug_printer *p, std::string *out) {
  if (p->stack.empty()) return false;
  *out = std::move(p->stack.back().type);
  p->stack.pop_back();
  return true;
}

// The pointer is good only until the next push or pop; the callers fetch it afresh after changing
// the stack.
printer_type_entry *top(debug_printer *p) { return p->stack.empty() ? nullptr : &p->stack.back(); }

// The entry n places below the top.
printer_type_entry *below(debug_printer *p, size_t n) {
  // n = 0 is the top itself. With three entries, n = 2 gives the bottom one and n = 3 gives null.
  return p->stack.size() > n ? &p->stack[p->stack.size() - 1 - n] : nullptr;
}

bool printer_prepend(debug_printer *p, const std::string &text) {
  printer_type_entry *t = top(p);
  if (!t) return false;
  t->type.insert(0, text);
  return within_limit(p, t->type);
}

bool printer_append(debug_printer *p, const std::string &text) {
  printer_type_entry *t = top(p);
  if (!t) return false;
  t->type += text;
  return within_limit(p, t->type);
}

// Puts a declarator into the top text. "int32" given "*|" becomes "int32 *|", and then the name x
// makes it "int32 *x". Substituting an empty string finishes a text that gets no name: "int32 *|"
// becomes "int32 *".
bool printer_substitute(debug_printer *p, const std::string &text) {
  printer_type_entry *t = top(p);
  if (!t) return false;
  size_t bar = t->type.find('|');
  // Only the first bar is replaced. If the new text brings its own bar, that one marks the place
  // for the next declarator.
  if (bar != std::string::npos) {
    t->type.replace(bar, 1, text);
    return within_limit(p, t->type);
  }
  // A type with a body or a parameter list is put in parentheses before a further declarator
  // follows it, so that the declarator applies to the whole: "enum { A }" given "*|" becomes
  // "(enum { A }) *|". A plain name has no bar and adds no parentheses.
  if (text.find('|') != std::string::npos &&
      t->type.find_first_of("{(") != std::string::npos)
    t->type = "(" + t->type + ")";
  // This comes before the blank is added, so that finishing a text without a bar leaves no
  // trailing space.
  if (text.empty()) return true;
  t->type += ' ';
  t->type += text;
  return within_limit(p, t->type);
}

// Indents inside the text being built, for members of a struct or class; printer_indent does the
// same directly on the stream, for whole declarations.
bool printer_indent_type(debug_printer *p) { return printer_append(p, std::string(p->indent, ' ')); }

void printer_indent(debug_printer *p) {
  for (unsigned i = 0; i < p->indent; ++i) putc(' ', p->f);
}

// The switch has no default, so a compiler can warn about an enumerator that was forgotten; a
// value outside the enumeration reaches the return below it.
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

// The words end in a blank because class_baseclass puts them directly in front of the base's name.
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

// Builds, for example, "%anon7". A '%' cannot occur in a C identifier, so the made-up name does
// not clash with a real tag.
std::string anon_name(unsigned id) { return "%anon" + std::to_string(id); }

// Starts a new access section in the struct or class on top, but only when the visibility differs
// from the last one written. The member's own text must already be popped, or the label would land
// inside it.
bool printer_fix_visibility(debug_printer *p, debug_visibility visibility) {
  printer_type_entry *t = top(p);
  if (!t) return false;
  if (t->visibility == visibility) return true;
  // The text ends with the indentation for the next line. Taking one blank off sets the label one
  // column left of the members: at indent 2 the label follows one blank, and the members after it
  // follow two.
  if (!t->type.empty()) t->type.pop_back();
  t->type += visibility_word(visibility);
  t->type += ":\n";
  t->visibility = visibility;
  return printer_indent_type(p);
}

// The method name stored in the class entry below a method type (and below
// a context type too, when there is one).
const std::string *stored_method(debug_printer *p, bool context) {
  printer_type_entry *e = below(p, context ? 2 : 1);
  return e && e->method ? &*e->method : nullptr;
}

// Each word carries its trailing blank, so that the tag can be added directly and the default case
// adds nothing at all.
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

bool is_reference_parm(debug_parm_kind kind) {
  return kind == DEBUG_PARM_REFERENCE || kind == DEBUG_PARM_REF_REG;
}

bool is_register_parm(debug_parm_kind kind) {
  return kind == DEBUG_PARM_REG || kind == DEBUG_PARM_REF_REG;
}

// ---- the C-like table ----------------------------------------------------
namespace c_like {
// The unit's name starts in the first column and begin_source sets its file names one column in,
// which shows the nesting.
bool begin_unit(void *h, const char *filename) {
  fprintf(as_printer(h)->f, "%s:\n", filename);
  return true;
}

bool begin_source(void *h, const char *filename) {
  fprintf(as_printer(h)->f, " %s:\n", filename);
  return true;
}

bool empty_type(void *h) { return printer_push(as_printer(h), "<undefined>"); }

bool void_type(void *h) { return printer_push(as_printer(h), "void"); }

// Sizes are printed in bits; computed wide so that an absurd size from a
// hostile file cannot wrap.
std::string bits_text(unsigned size) { return std::to_string(static_cast<uint64_t>(size) * 8); }

// The size is in bytes, the name in bits: size 4 gives "int32", or "uint32" when unsigned.
bool int_type(void *h, unsigned size, bool unsignedp) {
  return printer_push(as_printer(h), std::string(unsignedp ? "u" : "") + "int" + bits_text(size));
}

// Only the sizes 4 and 8 have C names; another size is spelled with its bits, so size 10 gives
// "float80".
bool float_type(void *h, unsigned size) {
  if (size == 4) return printer_push(as_printer(h), "float");
  if (size == 8) return printer_push(as_printer(h), "double");
  return printer_push(as_printer(h), "float" + bits_text(size));
}

// Builds on float_type and changes the text it has just pushed, so size 8 gives "complex double".
bool complex_type(void *h, unsigned size) {
  return float_type(h, size) && printer_prepend(as_printer(h), "complex ");
}

bool bool_type(void *h, unsigned size) { return printer_push(as_printer(h), "bool" + bits_text(size)); }

bool enum_type(void *h, const char *tag, const char **names, kob_signed_vma *values) {
  std::string text = "enum ";
  if (tag) {
    text += tag;
    text += ' ';
  }
  text += "{ ";
  // A null names array stands for an enum whose values are not known. Otherwise the array ends
  // with a null pointer, and values runs parallel to it.
  if (!names) {
    text += "/* undefined */";
  } else {
    // A value is written only where it departs from C's implicit numbering. The values 0, 1, 5, 6
    // for A, B, C, D print as "A, B, C = 5, D".
    kob_signed_vma expected = 0;
    for (size_t i = 0; names[i]; ++i) {
      if (i > 0) text += ", ";
      text += names[i];
      if (values[i] != expected) {
        text += " = ";
        text += signed_text(values[i]);
        expected = values[i];
      }
      // The step is done in unsigned arithmetic, because adding one to the largest signed value
      // would be undefined.
      expected = static_cast<kob_signed_vma>(static_cast<kob_vma>(expected) + 1);
    }
  }
  text += " }";
  return printer_push(as_printer(h), text);
}

bool pointer_type(void *h) {
  printer_type_entry *t = top(as_printer(h));
  if (!t) return false;
  // An array binds tighter than a pointer, so a pointer to an array needs parentheses: "int32
  // |[10]" becomes "int32 (*|)[10]". Other types take the bare star.
  size_t bar = t->type.find('|');
  if (bar != std::string::npos && bar + 1 < t->type.size() && t->type[bar + 1] == '[')
    return printer_substitute(as_printer(h), "(*|)");
  return printer_substitute(as_printer(h), "*|");
}

// Pops count argument texts (the last on top) into a list "a, b, ...".
bool pop_argument_list(debug_printer *p, int argcount, bool varargs, std::string *out) {
  // A negative count means the arguments are unknown. Nothing is popped then, so the caller must
  // not have pushed any.
  if (argcount < 0) {
    *out = "/* unknown */";
    return true;
  }
  std::vector<std::string> args(static_cast<size_t>(argcount));
  // The top of the stack is the last argument, so the list is filled from its end to restore the
  // source order. Each text is finished with an empty declarator, since parameters of a type have
  // no names here.
  for (int i = argcount - 1; i >= 0; --i)
    if (!printer_substitute(p, "") || !printer_pop(p, &args[static_cast<size_t>(i)])) return false;
  std::string text;
  for (int i = 0; i < argcount; ++i) {
    if (i > 0) text += ", ";
    text += args[static_cast<size_t>(i)];
  }
  // Two arguments give "a, b, ..." and no argument gives "..." alone, without a leading comma.
  if (varargs) text += argcount == 0 ? "..." : ", ...";
  *out = std::move(text);
  return true;
}

// The arguments lie above the return type and must go first. The bar sits inside parentheses, so
// that a later pointer gives "int32 (*|) (args)", a pointer to a function and not a function
// returning a pointer.
bool function_type(void *h, int argcount, bool varargs) {
  std::string args;
  if (!pop_argument_list(as_printer(h), argcount, varargs, &args)) return false;
  return printer_substitute(as_printer(h), "(|) (" + args + ")");
}

bool reference_type(void *h) { return printer_substitute(as_printer(h), "&|"); }

bool range_type(void *h, kob_signed_vma lower, kob_signed_vma upper) {
  debug_printer *p = as_printer(h);
  // The text is finished first, because the bounds have to follow the whole type: "int32" with
  // bounds 0 and 9 becomes "range (int32):0:9".
  return printer_substitute(p, "") && printer_prepend(p, "range (") &&
         printer_append(p, "):" + signed_text(lower) + ":" + signed_text(upper));
}

// The index type is on top with the element type below it, so the index is popped before the
// bounds go into the element's text. Bounds 0 to 9 give "[10]", 0 to -1 give "[]", and 1 to 5 give
// "[1:5]".
bool array_type(void *h, kob_signed_vma lower, kob_signed_vma upper, bool stringp) {
  debug_printer *p = as_printer(h);
  std::string range;
  if (!printer_pop(p, &range)) return false;
  std::string ab;
  if (lower == 0 && upper == -1)
    ab = "|[]";
  else if (lower == 0)
    ab = "|[" + std::to_string(static_cast<int64_t>(upper) + 1) + "]";
  else
    ab = "|[" + signed_text(lower) + ":" + signed_text(upper) + "]";
  if (!printer_substitute(p, ab)) return false;
  // The index type is shown only when its text is not exactly "int"; an index of "int32" therefore
  // adds ":int32" after the brackets.
  if (range != "int" && !printer_append(p, ":" + range)) return false;
  return !stringp || printer_append(p, " /* string */");
}

bool set_type(void *h, bool bitstringp) {
  debug_printer *p = as_printer(h);
  return printer_substitute(p, "") && printer_prepend(p, "set { ") && printer_append(p, " }") &&
         (!bitstringp || printer_append(p, "/* bitstring */"));
}

bool offset_type(void *h) {
  debug_printer *p = as_printer(h);
  std::string target;
  // The target type is on top and the class type below it. The blank is prepended before the
  // target, so that it ends up between the two: "int32" over "class A" gives "int32 class A::|".
  return printer_substitute(p, "") && printer_pop(p, &target) && printer_substitute(p, "") &&
         printer_prepend(p, " ") && printer_prepend(p, target) && printer_append(p, "::|");
}

// From the top down, the stack holds the domain if there is one, then the arguments with the last
// on top, then the return type. They are popped in that order, and the return type's entry becomes
// the method's text.
bool method_type(void *h, bool domainp, int argcount, bool varargs) {
  debug_printer *p = as_printer(h);
  std::string domain;
  if (domainp) {
    if (!printer_substitute(p, "") || !printer_pop(p, &domain)) return false;
    // The keyword is dropped only when a single word follows it: "class A" becomes "A", while a
    // text with a further blank, such as an id comment, stays whole.
    if (domain.compare(0, 6, "class ") == 0 && domain.find(' ', 6) == std::string::npos)
      domain.erase(0, 6);
    else if (domain.compare(0, 12, "union class ") == 0 &&
             domain.find(' ', 12) == std::string::npos)
      domain.erase(0, 12);
  }
  std::string args;
  if (!pop_argument_list(p, argcount, varargs, &args)) return false;
  return printer_substitute(p, domain + "::| (" + args + ")");
}

bool const_type(void *h) { return printer_substitute(as_printer(h), "const |"); }

bool volatile_type(void *h) { return printer_substitute(as_printer(h), "volatile |"); }

bool begin_struct_type(void *h, const char *tag, unsigned id, bool structp, unsigned size) {
  debug_printer *p = as_printer(h);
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
  if (!printer_push(p, text)) return false;
  // Struct and union members are public by default, so no label appears until a member with
  // another visibility comes.
  top(p)->visibility = DEBUG_VISIBILITY_PUBLIC;
  return printer_indent_type(p);
}

bool struct_field(void *h, const char *name, kob_vma bitpos, kob_vma bitsize,
                     debug_visibility visibility) {
  debug_printer *p = as_printer(h);
  std::string text = "; /* ";
  if (bitsize != 0) text += "bitsize " + unsigned_text(bitsize) + ", ";
  text += "bitpos " + unsigned_text(bitpos) + " */\n";
  std::string field;
  return printer_substitute(p, name) && printer_append(p, text) && printer_indent_type(p) &&
         printer_pop(p, &field) && printer_fix_visibility(p, visibility) && printer_append(p, field);
}

bool end_struct_type(void *h) {
  debug_printer *p = as_printer(h);
  printer_type_entry *t = top(p);
  if (!t) return false;
  if (p->indent >= 2) p->indent -= 2;
  std::string &s = t->type;
  // Each member left the indentation for a line after it, which is now the line of the closing
  // brace. Removing two blanks moves the brace out one level: from 2 to column 0, or from 4 to 2
  // in a nested struct.
  if (s.size() >= 2 && s[s.size() - 1] == ' ' && s[s.size() - 2] == ' ')
    s.resize(s.size() - 2);
  s += '}';
  return true;
}

bool begin_class_type(void *h, const char *tag, unsigned id, bool structp, unsigned size,
                         bool vptr, bool ownvptr) {
  debug_printer *p = as_printer(h);
  p->indent += 2;
  std::string vtable;
  // The type that holds the vtable was pushed before this call. It must be popped before the class
  // entry goes on, and only when the class does not own the vtable itself; otherwise no such entry
  // was pushed.
  if (vptr && !ownvptr && !printer_pop(p, &vtable)) return false;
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
  if (!printer_push(p, text)) return false;
  // A class starts out private, so a first public member gets a "public:" label while a private
  // one gets none.
  top(p)->visibility = DEBUG_VISIBILITY_PRIVATE;
  return printer_indent_type(p);
}

bool class_static_member(void *h, const char *name, const char *physname,
                            debug_visibility visibility) {
  debug_printer *p = as_printer(h);
  std::string member;
  // "static " goes in after the name has been placed, at the front of the finished declaration.
  // The pop uncovers the class for the label and for the member's text.
  return printer_substitute(p, name) && printer_prepend(p, "static ") &&
         printer_append(p, std::string("; /* ") + physname + " */\n") && printer_indent_type(p) &&
         printer_pop(p, &member) && printer_fix_visibility(p, visibility) && printer_append(p, member);
}

// The base type is on top and its class below it. A virtual public base "class B" becomes "public
// virtual B", because the visibility is inserted last and so comes first.
bool class_baseclass(void *h, kob_vma bitpos, bool is_virtual, debug_visibility visibility) {
  debug_printer *p = as_printer(h);
  std::string base;
  if (!printer_substitute(p, "") || !printer_pop(p, &base)) return false;
  if (base.compare(0, 6, "class ") == 0) base.erase(0, 6);
  if (is_virtual) base.insert(0, "virtual ");
  base.insert(0, baseclass_visibility_word(visibility));
  if (bitpos != 0) base += " /* bitpos " + unsigned_text(bitpos) + " */";
  printer_type_entry *c = top(p);
  if (!c) return false;
  // Checked once, with the first base: end_class_type inserts the list one character before the
  // first brace, so there must be a brace and something in front of it.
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
  // Compares the lengths alone, so the usual case does not join the two texts. They are joined
  // only when over the limit, to let within_limit report the failure.
  if (c->type.size() + c->parents.size() <= TEXT_LIMIT) return true;
  return within_limit(p, c->type + c->parents);
}

// The name is kept in the class entry because the type of each variant is pushed above it. The
// variants up to class_end_method all read it from there.
bool class_begin_method(void *h, const char *name) {
  printer_type_entry *t = top(as_printer(h));
  if (!t) return false;
  t->method = name;
  return true;
}

// Expects the method type on top, then the context type if context is set, then the class. Both
// upper entries are popped before the class is touched.
bool class_method_variant(void *h, const char *physname, debug_visibility visibility,
                             bool constp, bool volatilep, kob_vma voffset, bool context) {
  debug_printer *p = as_printer(h);
  // The qualifiers go on while the bar is still open; they end up after the parameter list, as in
  // "void A::f (int32) const".
  if (volatilep && !printer_append(p, " volatile")) return false;
  if (constp && !printer_append(p, " const")) return false;
  // Looked up before anything is popped, because stored_method counts its places from the full
  // stack.
  const std::string *method = stored_method(p, context);
  if (!method) return false;
  std::string method_text, context_text;
  if (!printer_substitute(p, *method) || !printer_pop(p, &method_text)) return false;
  if (context && !printer_pop(p, &context_text)) return false;
  if (!printer_fix_visibility(p, visibility)) return false;
  std::string text = method_text + " /* " + physname + " ";
  // The offset is printed when it is nonzero or when there is a context, so an offset of 0 still
  // shows for a method that has one.
  if (context || voffset != 0) {
    if (context) text += "context " + context_text + " ";
    text += "voffset " + unsigned_text(voffset);
  }
  text += " */;\n";
  return printer_append(p, text) && printer_indent_type(p);
}

// Like class_method_variant, but a static method has no context or vtable offset, so the class is
// always the entry directly below the method type.
bool class_static_method_variant(void *h, const char *physname, debug_visibility visibility,
                                    bool constp, bool volatilep) {
  debug_printer *p = as_printer(h);
  if (volatilep && !printer_append(p, " volatile")) return false;
  if (constp && !printer_append(p, " const")) return false;
  if (!printer_prepend(p, "static ")) return false;
  const std::string *method = stored_method(p, false);
  if (!method) return false;
  std::string method_text;
  return printer_substitute(p, *method) && printer_pop(p, &method_text) &&
         printer_fix_visibility(p, visibility) &&
         printer_append(p, method_text + " /* " + physname + " */;\n") && printer_indent_type(p);
}

bool class_end_method(void *h) {
  printer_type_entry *t = top(as_printer(h));
  if (!t) return false;
  t->method.reset();
  return true;
}

bool end_class_type(void *h) {
  printer_type_entry *t = top(as_printer(h));
  if (!t) return false;
  if (!t->parents.empty()) {
    // Inserting before the blank that precedes the brace keeps that blank: "class A {" with " :
    // public B" becomes "class A : public B {".
    t->type.insert(t->type.find('{') - 1, t->parents);
    t->parents.clear();
  }
  // The shared ending lowers the indent and adds the brace. It has to run last, once the bases are
  // in place.
  return end_struct_type(h);
}

bool named_type_ref(void *h, const char *name) { return printer_push(as_printer(h), name); }

bool tagged_type_ref(void *h, const char *tag, unsigned id, debug_type_kind kind) {
  std::string text = kind_word(kind);
  text += tag ? std::string(tag) : anon_name(id);
  if (tag && is_class_kind(kind)) text += " /* id " + std::to_string(id) + " */";
  return printer_push(as_printer(h), text);
}

bool typedef_decl(void *h, const char *name) {
  debug_printer *p = as_printer(h);
  std::string text;
  // The name goes in at the bar, not at the end, so a function pointer comes out as "typedef int32
  // (*f) (int32);".
  if (!printer_substitute(p, name) || !printer_pop(p, &text)) return false;
  printer_indent(p);
  fprintf(p->f, "typedef %s;\n", text.c_str());
  return true;
}

// The tag argument is not needed, because the type's text on the stack already contains it.
bool tag_decl(void *h, const char *) {
  debug_printer *p = as_printer(h);
  std::string text;
  if (!printer_pop(p, &text)) return false;
  printer_indent(p);
  fprintf(p->f, "%s;\n", text.c_str());
  return true;
}

bool int_constant(void *h, const char *name, kob_vma value) {
  debug_printer *p = as_printer(h);
  printer_indent(p);
  fprintf(p->f, "const int %s = %s;\n", name, printer_format_value(value, false, false).c_str());
  return true;
}

bool float_constant(void *h, const char *name, double value) {
  debug_printer *p = as_printer(h);
  printer_indent(p);
  // %g keeps six significant digits, so 3.14159265 prints as 3.14159.
  fprintf(p->f, "const double %s = %g;\n", name, value);
  return true;
}

bool typed_constant(void *h, const char *name, kob_vma value) {
  debug_printer *p = as_printer(h);
  std::string type;
  if (!printer_pop(p, &type)) return false;
  printer_indent(p);
  fprintf(p->f, "const %s %s = %s;\n", type.c_str(), name,
          printer_format_value(value, false, false).c_str());
  return true;
}

// The type must be on top and is consumed. The storage word goes straight to the stream, in front
// of the finished text, and the value follows as a hex comment.
bool variable(void *h, const char *name, debug_var_kind kind, kob_vma value) {
  debug_printer *p = as_printer(h);
  std::string text;
  if (!printer_substitute(p, name) || !printer_pop(p, &text)) return false;
  printer_indent(p);
  if (kind == DEBUG_VAR_STATIC || kind == DEBUG_VAR_LOCAL_STATIC)
    fputs("static ", p->f);
  else if (kind == DEBUG_VAR_REGISTER)
    fputs("register ", p->f);
  fprintf(p->f, "%s /* %s */;\n", text.c_str(), hex_text(value).c_str());
  return true;
}

// Takes the return type from the stack and prints the header as far as the opening parenthesis.
// That stays open for function_parameter and is closed by the first begin_block.
bool begin_function(void *h, const char *name, bool global) {
  debug_printer *p = as_printer(h);
  std::string text;
  if (!printer_substitute(p, name) || !printer_pop(p, &text)) return false;
  printer_indent(p);
  if (!global) fputs("static ", p->f);
  fprintf(p->f, "%s (", text.c_str());
  // 1 means the list is open and still empty. Each parameter raises it, and 0 means that no list
  // is open.
  p->parameter = 1;
  return true;
}

bool function_parameter(void *h, const char *name, debug_parm_kind kind, kob_vma value) {
  debug_printer *p = as_printer(h);
  // The reference mark goes in before the name, so "int32" for r becomes "int32 &r".
  if (is_reference_parm(kind) && !printer_substitute(p, "&|")) return false;
  std::string text;
  if (!printer_substitute(p, name) || !printer_pop(p, &text)) return false;
  if (p->parameter != 1) fputs(", ", p->f);
  if (is_register_parm(kind)) fputs("register ", p->f);
  fprintf(p->f, "%s /* %s */", text.c_str(), hex_text(value).c_str());
  ++p->parameter;
  return true;
}

bool begin_block(void *h, kob_vma address) {
  debug_printer *p = as_printer(h);
  // Only the function's outermost block finds the list open. Resetting the count keeps nested
  // blocks from printing a second closing parenthesis.
  if (p->parameter > 0) {
    fputs(")\n", p->f);
    p->parameter = 0;
  }
  printer_indent(p);
  fprintf(p->f, "{ /* %s */\n", hex_text(address).c_str());
  p->indent += 2;
  return true;
}

bool end_block(void *h, kob_vma address) {
  debug_printer *p = as_printer(h);
  // The indent is lowered before printing, so the closing brace lines up with the opening one,
  // which begin_block printed before raising it.
  if (p->indent >= 2) p->indent -= 2;
  printer_indent(p);
  fprintf(p->f, "} /* %s */\n", hex_text(address).c_str());
  return true;
}

// Prints nothing, as the braces come from begin_block and end_block.
bool end_function(void *) { return true; }

bool line_number(void *h, const char *filename, unsigned long lineno, kob_vma address) {
  debug_printer *p = as_printer(h);
  printer_indent(p);
  fprintf(p->f, "/* file %s line %lu addr %s */\n", filename, lineno, hex_text(address).c_str());
  return true;
}
}  // namespace c_like

// The designated initialisers must stay in the order in which debug_output_ops declares its
// members, as C++ requires. A new callback has to be entered here as well as written above.
const debug_output_ops c_like_ops = {
    .begin_unit = c_like::begin_unit,
    .begin_source = c_like::begin_source,
    .empty_type = c_like::empty_type,
    .void_type = c_like::void_type,
    .int_type = c_like::int_type,
    .float_type = c_like::float_type,
    .complex_type = c_like::complex_type,
    .bool_type = c_like::bool_type,
    .enum_type = c_like::enum_type,
    .pointer_type = c_like::pointer_type,
    .function_type = c_like::function_type,
    .reference_type = c_like::reference_type,
    .range_type = c_like::range_type,
    .array_type = c_like::array_type,
    .set_type = c_like::set_type,
    .offset_type = c_like::offset_type,
    .method_type = c_like::method_type,
    .const_type = c_like::const_type,
    .volatile_type = c_like::volatile_type,
    .begin_struct_type = c_like::begin_struct_type,
    .struct_field = c_like::struct_field,
    .end_struct_type = c_like::end_struct_type,
    .begin_class_type = c_like::begin_class_type,
    .class_static_member = c_like::class_static_member,
    .class_baseclass = c_like::class_baseclass,
    .class_begin_method = c_like::class_begin_method,
    .class_method_variant = c_like::class_method_variant,
    .class_static_method_variant = c_like::class_static_method_variant,
    .class_end_method = c_like::class_end_method,
    .end_class_type = c_like::end_class_type,
    .named_type_ref = c_like::named_type_ref,
    .tagged_type_ref = c_like::tagged_type_ref,
    .typedef_decl = c_like::typedef_decl,
    .tag_decl = c_like::tag_decl,
    .int_constant = c_like::int_constant,
    .float_constant = c_like::float_constant,
    .typed_constant = c_like::typed_constant,
    .variable = c_like::variable,
    .begin_function = c_like::begin_function,
    .function_parameter = c_like::function_parameter,
    .begin_block = c_like::begin_block,
    .end_block = c_like::end_block,
    .end_function = c_like::end_function,
    .line_number = c_like::line_number,
};

}  // namespace debug_printing

// Sets up one printer for the whole run and walks the store with the chosen table. The printer
// lives on this function's stack frame and reaches the callbacks as their untyped first argument,
// so none of them may keep it after the return.
bool debug_print_info(FILE *stream, debug_handle *handle, kob *object, kob_symbol **symbols,
                      debug_demangler demangler, bool as_tags) {
  using namespace debug_printing;
  debug_printer p;
  p.f = stream;
  p.object = object;
  p.symbols = symbols;
  p.demangler = demangler;
  if (as_tags) {
    // The tags form opens with these header lines, which must precede the first tag; the C-like
    // form has none.
    fputs("!_TAG_FILE_FORMAT\t2\t/extended format/\n", stream);
    fputs("!_TAG_FILE_SORTED\t0\t/0=unsorted, 1=sorted/\n", stream);
    fputs("!_TAG_PROGRAM_AUTHOR\tthe vistrak developers\t//\n", stream);
    fputs("!_TAG_PROGRAM_NAME\tvistrak\t/From ZEB valdrune/\n", stream);
  }
  return debug_write(handle, as_tags ? &tags_ops : &c_like_ops, &p);
}
