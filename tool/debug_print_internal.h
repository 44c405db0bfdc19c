// The printer context and the type-text machinery shared by the C-like
// printer and the tags printer.
#pragma once
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tool/debug_print.h"
#include "tool/debug_write.h"

namespace debug_printing {

struct printer_type_entry {
  std::string type;
  debug_visibility visibility = DEBUG_VISIBILITY_IGNORE;
  std::optional<std::string> method;  // method being described; tags: a function's class part
  std::string flavour;                // tags: "struct", "class" ...; "static" for a function
  std::string parents;                // base-class list (placed before the '{' at the
                                      // end of a class); tags: a function's short name
  unsigned num_parents = 0;           // base classes seen
};

struct debug_printer {
  FILE *f;
  unsigned indent = 0;
  std::vector<printer_type_entry> stack;  // top at the back
  int parameter = 0;
  std::string filename;  // tags: current source file
  kob *object = nullptr;
  kob_symbol **symbols = nullptr;
  debug_demangler demangler = nullptr;
  bool too_long_reported = false;
};

inline debug_printer *as_printer(void *p) { return static_cast<debug_printer *>(p); }

// ---- type-text helpers -----------------------------------------------------
std::string printer_format_value(kob_vma value, bool unsignedp, bool hexp);
std::string signed_text(kob_signed_vma value);
std::string unsigned_text(kob_vma value);
std::string hex_text(kob_vma value);
// False (reported once) for a text too long to be a real declaration.
bool within_limit(debug_printer *p, const std::string &text);
bool printer_push(debug_printer *p, std::string text);
bool printer_pop(debug_printer *p, std::string *out);
printer_type_entry *top(debug_printer *p);
// The entry n places below the top.
printer_type_entry *below(debug_printer *p, size_t n);
bool printer_prepend(debug_printer *p, const std::string &text);
bool printer_append(debug_printer *p, const std::string &text);
bool printer_substitute(debug_printer *p, const std::string &text);
bool printer_indent_type(debug_printer *p);
void printer_indent(debug_printer *p);
const char *visibility_word(debug_visibility v);
const char *baseclass_visibility_word(debug_visibility v);
std::string anon_name(unsigned id);
bool printer_fix_visibility(debug_printer *p, debug_visibility visibility);
// The method name stored in the class entry below a method type (and below
// a context type too, when there is one).
const std::string *stored_method(debug_printer *p, bool context);
// "struct ", "union ", "enum ", "class " or "union class ".
const char *kind_word(debug_type_kind kind);
bool is_class_kind(debug_type_kind kind);
bool is_reference_parm(debug_parm_kind kind);
bool is_register_parm(debug_parm_kind kind);

// ---- the C-like callbacks that the tags table shares ---------------------
namespace c_like {
bool empty_type(void *h);
bool void_type(void *h);
bool int_type(void *h, unsigned size, bool unsignedp);
bool float_type(void *h, unsigned size);
bool complex_type(void *h, unsigned size);
bool bool_type(void *h, unsigned size);
bool enum_type(void *h, const char *tag, const char **names, kob_signed_vma *values);
bool pointer_type(void *h);
bool function_type(void *h, int argcount, bool varargs);
bool reference_type(void *h);
bool range_type(void *h, kob_signed_vma lower, kob_signed_vma upper);
bool array_type(void *h, kob_signed_vma lower, kob_signed_vma upper, bool stringp);
bool set_type(void *h, bool bitstringp);
bool offset_type(void *h);
bool method_type(void *h, bool domainp, int argcount, bool varargs);
bool const_type(void *h);
bool volatile_type(void *h);
bool class_begin_method(void *h, const char *name);
bool class_end_method(void *h);
bool named_type_ref(void *h, const char *name);
}  // namespace c_like

extern const debug_output_ops c_like_ops;
extern const debug_output_ops tags_ops;

}  // namespace debug_printing
