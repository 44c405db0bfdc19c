// The tags printer: one line per named entity of the debugging
// information, with the C-like printer's type texts.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "tool/debug_print_internal.h"
#include "tool/vistrak.h"

namespace debug_printing {
namespace tags {
// The demangled form of a name, or nothing when it does not demangle.
std::optional<std::string> demangled(debug_printer *p, const char *name) {
  // Without a demangler every name is treated as plain, and the callers take their undecorated
  // path.
  if (!p->demangler) return std::nullopt;
  char *d = p->demangler(p->object, name);
  if (!d) return std::nullopt;
  std::optional<std::string> result;
  // A demangler that hands back the same text has found nothing, so this counts as no result. The
  // text is copied into the string before the buffer is freed.
  if (strcmp(d, name) != 0) result = d;
  free(d);
  return result;
}

// The name stored here becomes the second field of the tag lines that follow. The notice goes to
// stderr so that it cannot mix with the tags.
bool begin_unit(void *h, const char *filename) {
  fprintf(stderr, "New compilation unit: %s\n", filename);
  as_printer(h)->filename = filename;
  return true;
}

bool begin_source(void *h, const char *filename) {
  as_printer(h)->filename = filename;
  return true;
}

// The C-like callback builds the type text first and leaves it on the stack. It is only looked at
// here, not popped, because the enum is still a type that a later callback may consume.
bool enum_type(void *h, const char *tag, const char **names, kob_signed_vma *values) {
  debug_printer *p = as_printer(h);
  if (!c_like::enum_type(h, tag, names, values)) return false;
  const char *file = p->filename.c_str();
  if (tag) fprintf(p->f, "%s\t%s\t0;\"\tkind:e\ttype:%s\n", tag, file, top(p)->type.c_str());
  // A null list means no enumerators are known. Otherwise a null name ends it, and values must
  // hold a number for each name before that. Enumerators of an enum without a tag are written with
  // "enum:unknown".
  if (names)
    for (size_t i = 0; names[i]; ++i)
      fprintf(p->f, "%s\t%s\t0;\"\tkind:g\tenum:%s\tvalue:%s\n", names[i], file,
              tag ? tag : "unknown", signed_text(values[i]).c_str());
  return true;
}

// The line is written at once, since nothing in it depends on the fields. The entry stays on the
// stack so that struct_field can name its owner; a struct "node" gives kind "s", a union kind "u",
// from the first letter of the flavour.
bool begin_struct_type(void *h, const char *tag, unsigned id, bool structp, unsigned) {
  debug_printer *p = as_printer(h);
  std::string name = tag ? std::string(tag) : anon_name(id);
  if (!printer_push(p, name)) return false;
  printer_type_entry *t = top(p);
  t->flavour = structp ? "struct" : "union";
  fprintf(p->f, "%s\t%s\t0;\"\tkind:%c\n", name.c_str(), p->filename.c_str(), t->flavour[0]);
  t->visibility = DEBUG_VISIBILITY_PUBLIC;
  return printer_indent_type(p);
}

// Works on whatever entry is on top, so a member's own type must be popped first; otherwise the
// member would be marked instead of its struct or class.
bool record_visibility(debug_printer *p, debug_visibility visibility) {
  printer_type_entry *t = top(p);
  if (!t) return false;
  t->visibility = visibility;
  return true;
}

bool struct_field(void *h, const char *name, kob_vma, kob_vma, debug_visibility visibility) {
  debug_printer *p = as_printer(h);
  std::string type;
  // The pop uncovers the struct entry. The visibility call also proves that an entry is there,
  // which the code below relies on when it uses top without a check.
  if (!printer_pop(p, &type) || !record_visibility(p, visibility)) return false;
  // A field without a name gets no line, but its type has been popped all the same, so the stack
  // stays balanced.
  if (*name) {
    printer_type_entry *t = top(p);
    fprintf(p->f, "%s\t%s\t0;\"\tkind:m\ttype:%s\t%s:%s\taccess:%s\n", name,
            p->filename.c_str(), type.c_str(), t->flavour.c_str(), t->type.c_str(),
            visibility_word(visibility));
  }
  return true;
}

// Nothing is left to write, and the struct's entry stays on the stack as the finished type.
bool end_struct_type(void *) { return true; }

bool begin_class_type(void *h, const char *tag, unsigned id, bool structp, unsigned,
                         bool vptr, bool ownvptr) {
  debug_printer *p = as_printer(h);
  p->indent += 2;
  std::string vtable;
  // When the virtual table belongs to another class, that class's type lies on top of the stack.
  // It has to come off before the new class is pushed over it.
  if (vptr && !ownvptr && !printer_pop(p, &vtable)) return false;
  if (!printer_push(p, tag ? std::string(tag) : anon_name(id))) return false;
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

// The member's type is on top and the class one below, so the qualified name is built before the
// pop. Member "n" of class "A" is put into the type text as "A::n", while the first field of the
// line stays "n".
bool class_static_member(void *h, const char *name, const char *,
                            debug_visibility visibility) {
  debug_printer *p = as_printer(h);
  printer_type_entry *c = below(p, 1);
  if (!c) return false;
  std::string full = c->type + "::" + name;
  std::string type;
  if (!printer_substitute(p, full) || !printer_prepend(p, "static ") || !printer_pop(p, &type) ||
      !record_visibility(p, visibility))
    return false;
  fprintf(p->f, "%s\t%s\t0;\"\tkind:x\ttype:%s\tclass:%s\taccess:%s\n", name,
          p->filename.c_str(), type.c_str(), top(p)->type.c_str(), visibility_word(visibility));
  return true;
}

// Collects one base class in the class entry; end_class_type writes the list. The prefixes are
// inserted back to front: "class B" becomes "B", then "virtual B" if virtual, and last the
// visibility word goes before both.
bool class_baseclass(void *h, kob_vma, bool is_virtual, debug_visibility visibility) {
  debug_printer *p = as_printer(h);
  std::string base;
  if (!printer_pop(p, &base)) return false;
  if (base.compare(0, 6, "class ") == 0) base.erase(0, 6);
  if (is_virtual) base.insert(0, "virtual ");
  base.insert(0, baseclass_visibility_word(visibility));
  printer_type_entry *c = top(p);
  if (!c) return false;
  // The count, not the text, decides on the comma, so the first base gets none.
  if (c->num_parents) c->parents += ", ";
  c->parents += base;
  ++c->num_parents;
  return within_limit(p, c->parents);
}

// Expects the method type on top, then the context type if there is one, then the class. The
// qualifiers must be added while the method type is still on the stack, and both types must be
// gone before the visibility is recorded on the class.
bool class_method_variant(void *h, const char *, debug_visibility visibility, bool constp,
                             bool volatilep, kob_vma, bool context) {
  debug_printer *p = as_printer(h);
  if (volatilep && !printer_append(p, " volatile")) return false;
  if (constp && !printer_append(p, " const")) return false;
  const std::string *stored = stored_method(p, context);
  if (!stored) return false;
  // The pointer leads into a stack entry, so the name is copied before the stack is changed.
  std::string method = *stored;
  std::string method_text, context_text;
  if (!printer_substitute(p, method) || !printer_pop(p, &method_text)) return false;
  if (context && !printer_pop(p, &context_text)) return false;
  if (!record_visibility(p, visibility)) return false;
  fprintf(p->f, "%s\t%s\t0;\"\tkind:p\ttype:%s\tclass:%s\n", method.c_str(),
          p->filename.c_str(), method_text.c_str(), top(p)->type.c_str());
  return true;
}

// A static method has no context type, so the class lies directly below the method type and a
// single pop uncovers it.
bool class_static_method_variant(void *h, const char *, debug_visibility visibility,
                                    bool constp, bool volatilep) {
  debug_printer *p = as_printer(h);
  if (volatilep && !printer_append(p, " volatile")) return false;
  if (constp && !printer_append(p, " const")) return false;
  if (!printer_prepend(p, "static ")) return false;
  const std::string *stored = stored_method(p, false);
  if (!stored) return false;
  std::string method = *stored;
  std::string method_text;
  if (!printer_substitute(p, method) || !printer_pop(p, &method_text) ||
      !record_visibility(p, visibility))
    return false;
  fprintf(p->f, "%s\t%s\t0;\"\tkind:p\ttype:%s\tclass:%s\taccess:%s\n", method.c_str(),
          p->filename.c_str(), method_text.c_str(), top(p)->type.c_str(),
          visibility_word(visibility));
  return true;
}

// Unlike a struct, a class gets its line only at the end, because its base classes arrive after
// begin_class_type. The entry is not popped and remains as the class's type.
bool end_class_type(void *h) {
  debug_printer *p = as_printer(h);
  printer_type_entry *t = top(p);
  if (!t) return false;
  fprintf(p->f, "%s\t%s\t0;\"\tkind:c\ttype:%s", t->type.c_str(), p->filename.c_str(),
          t->flavour.c_str());
  if (t->num_parents) fprintf(p->f, "\tinherits:%s", t->parents.c_str());
  fputc('\n', p->f);
  return true;
}

// The word from kind_word ends in a space, so a struct tagged "node" gives "struct node". Without
// a tag, anon_name turns the id into the same name that the definition was given.
bool tagged_type_ref(void *h, const char *tag, unsigned id, debug_type_kind kind) {
  return printer_push(as_printer(h), kind_word(kind) + (tag ? std::string(tag) : anon_name(id)));
}

bool typedef_decl(void *h, const char *name) {
  debug_printer *p = as_printer(h);
  std::string type;
  if (!printer_pop(p, &type)) return false;
  fprintf(p->f, "%s\t%s\t0;\"\tkind:t\ttype:%s\n", name, p->filename.c_str(), type.c_str());
  return true;
}

// The tag's line was already written when the type itself was described. The type still has to be
// popped, or it would stay on the stack below everything that follows.
bool tag_decl(void *h, const char *) {
  std::string type;
  return printer_pop(as_printer(h), &type);
}

// No type comes with this constant on the stack, so nothing is popped and the type is fixed text.
bool int_constant(void *h, const char *name, kob_vma value) {
  debug_printer *p = as_printer(h);
  printer_indent(p);
  fprintf(p->f, "%s\t%s\t0;\"\tkind:v\ttype:const int\tvalue:%s\n", name, p->filename.c_str(),
          printer_format_value(value, false, false).c_str());
  return true;
}

bool float_constant(void *h, const char *name, double value) {
  debug_printer *p = as_printer(h);
  printer_indent(p);
  // %g keeps six significant digits, so 3.14159265 is written as 3.14159.
  fprintf(p->f, "%s\t%s\t0;\"\tkind:v\ttype:const double\tvalue:%g\n", name,
          p->filename.c_str(), value);
  return true;
}

bool typed_constant(void *h, const char *name, kob_vma value) {
  debug_printer *p = as_printer(h);
  std::string type;
  // The pop comes before any output, so a failure leaves no half-written line.
  if (!printer_pop(p, &type)) return false;
  printer_indent(p);
  fprintf(p->f, "%s\t%s\t0;\"\tkind:v\ttype:const %s\tvalue:%s\n", name, p->filename.c_str(),
          type.c_str(), printer_format_value(value, false, false).c_str());
  return true;
}

bool variable(void *h, const char *name, debug_var_kind kind, kob_vma) {
  debug_printer *p = as_printer(h);
  std::string type;
  if (!printer_pop(p, &type)) return false;
  std::string shown = name;
  std::optional<std::string> cls;
  // A demangled "A::count" is split at the first "::" into class "A" and shown name "count". A
  // name that does not demangle is shown as it is, without a class field.
  if (std::optional<std::string> d = demangled(p, name)) {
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
  // These fields carry no value; their presence is the mark. Global and plain local variables get
  // neither.
  if (kind == DEBUG_VAR_STATIC || kind == DEBUG_VAR_LOCAL_STATIC)
    fputs("\tfile:", p->f);
  else if (kind == DEBUG_VAR_REGISTER)
    fputs("\tregister:", p->f);
  if (cls) fprintf(p->f, "\tclass:%s", cls->c_str());
  fputc('\n', p->f);
  return true;
}

// Only prepares the entry; begin_block writes the line once the parameters and the address are
// known. The method field has three states: a class name, an empty string for a demangled name
// without a class, and no value for a plain name. The last one tells the later callbacks to build
// the parameter list themselves.
bool begin_function(void *h, const char *name, bool global) {
  debug_printer *p = as_printer(h);
  printer_type_entry *t = top(p);
  if (!t) return false;
  t->flavour = global ? "" : "static";
  std::optional<std::string> d = demangled(p, name);
  std::string short_name;
  if (d) {
    if (!printer_substitute(p, *d)) return false;
    size_t sep = d->find("::");
    if (sep != std::string::npos) {
      top(p)->method = d->substr(0, sep);
      short_name = d->substr(sep + 2);
    } else {
      top(p)->method = std::string();
      short_name = *d;
    }
    // The demangled text may include the parameter list, which does not belong in the tag name:
    // "run(int)" becomes "run".
    size_t paren = short_name.find('(');
    if (paren != std::string::npos) short_name.resize(paren);
  } else {
    if (!printer_substitute(p, name)) return false;
    top(p)->method.reset();
    short_name = name;
  }
  t = top(p);
  t->parents = short_name;
  // Opened only for plain names; begin_block adds the closing parenthesis under the same
  // condition.
  if (!t->method) t->type += "(";
  // A positive value means that a function line is still waiting to be written, and 1 that no
  // parameter has been seen.
  p->parameter = 1;
  return true;
}

bool function_parameter(void *h, const char *name, debug_parm_kind kind, kob_vma) {
  debug_printer *p = as_printer(h);
  // The "|" keeps a place open after the "&", into which the next substitution puts the
  // parameter's name.
  if (is_reference_parm(kind) && !printer_substitute(p, "&|")) return false;
  std::string text;
  if (!printer_substitute(p, name) || !printer_pop(p, &text)) return false;
  printer_type_entry *t = top(p);
  if (!t) return false;
  // With a demangled name the parameter's text is dropped, but its type has been popped either
  // way.
  if (!t->method) {
    if (p->parameter != 1) t->type += ", ";
    if (is_register_parm(kind)) t->type += "register ";
    t->type += text;
    if (!within_limit(p, t->type)) return false;
  }
  ++p->parameter;
  return true;
}

// Carries the query and the answer through the untyped data pointer of the section walk. The line
// has a meaning only when found is set.
struct line_search {
  kob_vma address;
  kob_symbol **symbols;
  bool found;
  unsigned line;
};

void line_search_section(kob *object, kob_section *section, void *data) {
  line_search *s = static_cast<line_search *>(data);
  // The callback returns nothing and so cannot end the walk; after a hit the remaining sections
  // are skipped here. Sections that take no memory at run time are passed over.
  if (s->found || !(section->flags & SEC_ALLOC)) return;
  uint64_t start = section->vma;
  // The end is exclusive: a section at 0x1000 of size 0x20 covers 0x1000 to 0x101f. The lookup
  // below takes an offset, so address 0x1010 is passed on as 0x10.
  if (s->address < start || s->address >= start + section->size) return;
  const char *file = nullptr;
  const char *function = nullptr;
  unsigned line = 0;
  if (kob_find_source_line(object, section, s->symbols, s->address - section->vma, &file, &function,
                           &line)) {
    s->found = true;
    s->line = line;
  }
}

void tags_line_of_address(debug_printer *p, kob_vma address) {
  line_search s{address, p->symbols, false, 0};
  if (p->object) kob_map_over_sections(p->object, line_search_section, &s);
  if (s.found)
    fprintf(p->f, "%u", s.line);
  else
    fputs("??", p->f);
}

// The first block after begin_function is the function's body, and its address gives the line
// number. Setting the counter to zero makes the blocks nested inside it return at once.
bool begin_block(void *h, kob_vma address) {
  debug_printer *p = as_printer(h);
  if (p->parameter <= 0) return true;
  p->parameter = 0;
  printer_type_entry *t = top(p);
  if (!t) return false;
  fprintf(p->f, "%s\t%s\t", t->parents.c_str(), p->filename.c_str());
  tags_line_of_address(p, address);
  char kind = t->method && !t->method->empty() ? 'm' : 'f';
  if (!t->method) t->type += ")";
  // The class and the static mark are copied out before the pop, which removes the entry that
  // holds them.
  std::string cls = t->method ? *t->method : std::string();
  bool is_static = t->flavour == "static";
  std::string type;
  if (!printer_pop(p, &type)) return false;
  fprintf(p->f, ";\"\tkind:%c\ttype:%s", kind, type.c_str());
  if (is_static) fputs("\tfile:", p->f);
  if (kind == 'm') fprintf(p->f, "\tclass:%s", cls.c_str());
  fputc('\n', p->f);
  return true;
}

bool end_block(void *, kob_vma) { return true; }
bool end_function(void *) { return true; }
bool line_number(void *, const char *, unsigned long, kob_vma) { return true; }
}  // namespace tags

// The type callbacks come from the C-like printer, so both printers build the same type texts on
// the same stack. Its class_begin_method and class_end_method are kept too, as the method variants
// here read the name from the class entry. A callback left out of this list would be a null
// pointer, which is why even those that do nothing are named.
const debug_output_ops tags_ops = {
    .begin_unit = tags::begin_unit,
    .begin_source = tags::begin_source,
    .empty_type = c_like::empty_type,
    .void_type = c_like::void_type,
    .int_type = c_like::int_type,
    .float_type = c_like::float_type,
    .complex_type = c_like::complex_type,
    .bool_type = c_like::bool_type,
    .enum_type = tags::enum_type,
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
    .begin_struct_type = tags::begin_struct_type,
    .struct_field = tags::struct_field,
    .end_struct_type = tags::end_struct_type,
    .begin_class_type = tags::begin_class_type,
    .class_static_member = tags::class_static_member,
    .class_baseclass = tags::class_baseclass,
    .class_begin_method = c_like::class_begin_method,
    .class_method_variant = tags::class_method_variant,
    .class_static_method_variant = tags::class_static_method_variant,
    .class_end_method = c_like::class_end_method,
    .end_class_type = tags::end_class_type,
    .named_type_ref = c_like::named_type_ref,
    .tagged_type_ref = tags::tagged_type_ref,
    .typedef_decl = tags::typedef_decl,
    .tag_decl = tags::tag_decl,
    .int_constant = tags::int_constant,
    .float_constant = tags::float_constant,
    .typed_constant = tags::typed_constant,
    .variable = tags::variable,
    .begin_function = tags::begin_function,
    .function_parameter = tags::function_parameter,
    .begin_block = tags::begin_block,
    .end_block = tags::end_block,
    .end_function = tags::end_function,
    .line_number = tags::line_number,
};

}  // namespace debug_printing
