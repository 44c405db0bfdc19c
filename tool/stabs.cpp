// The stabs reader: entries, symbol strings and the type-string grammar.
//
// Every scan in here stops at the end of the string: the strings come from
// files and may end anywhere.
#include "tool/stabs.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/support.h"
#include "tool/vistrak.h"

namespace {
// A type number's index is split by this value: the quotient picks the chunk and the remainder the
// slot in it. Index 35 goes to chunk 2, slot 3.
constexpr int STABS_CHUNK = 16;
// Built-in types have the numbers -1 down to -34, so this is both the size of the cache in
// stabs_state and the lower limit that xcoff_type checks.
constexpr int XCOFF_TYPE_COUNT = 34;
// Type strings nest; real ones a few dozen levels at most.
constexpr unsigned MAX_TYPE_DEPTH = 500;
}  // namespace

// A null slot means that the number has not been defined yet. A chunk must not move or be freed
// while the types are in use, since indirect types keep the addresses of its slots.
struct stabs_type_chunk {
  debug_type *types[STABS_CHUNK];
};

// The types of one file number.  Chunks live on the store's arena because
// indirect types point at their slots.
struct stabs_type_table {
  std::unordered_map<unsigned, stabs_type_chunk *> chunks;
};

// One include file, opened by a BINCL entry and closed by an EINCL entry. It sits on two lists at
// once: next links the includes seen so far, while next_stack links just those still open.
struct stabs_bincl {
  stabs_bincl *next;        // include list
  stabs_bincl *next_stack;  // include stack
  const char *name;
  kob_vma hash;
  // The file number that the include's types carry, which is an index into stabs_state::files. It
  // has a meaning only within the unit that opened the include, because the numbering restarts
  // with each unit.
  int file;
  stabs_type_table *saved;  // the file number's types, once the include ended
};

// A local variable held back until the block or function it belongs to is known. record_variable
// queues it and emit_pending hands it to the store.
struct stabs_pending_var {
  stabs_pending_var *next;
  const char *name;
  debug_type *type;
  debug_var_kind kind;
  kob_vma value;
};

// A struct, union or enum tag that was referred to before its definition. Users get the indirect
// type over slot, so filling slot later completes every earlier reference in one step.
struct stabs_undefined_tag {
  stabs_undefined_tag *next;
  const char *name;
  // DEBUG_KIND_ILLEGAL stands for a kind not known yet. A later reference that knows the kind
  // replaces it, and stabs_finish falls back to a struct.
  debug_type_kind kind;
  debug_type *slot;
  debug_type *type;  // indirect type over slot
  bool defined;      // left the list
};

// Everything the reader carries from one entry to the next. Some of it belongs to the current
// unit, such as files and main_filename, and some lasts for the whole read, such as the include
// index, the table storage and the tags.
struct stabs_state {
  debug_handle *handle = nullptr;
  kob *abfd = nullptr;
  bool sections = true;
  kob_symbol **syms = nullptr;
  long symcount = 0;
  // The SO text gathered for the next unit; it is copied to the store only
  // when the unit starts, so that a long run of SO entries costs no more
  // than its text.
  std::string so_text;
  // Set while SO text is being gathered and the new unit has not started. The next entry that does
  // not continue the text starts the unit.
  bool so_pending = false;
  // The address of the last SO entry. A further SO entry extends the text only when it has the
  // same value, and otherwise begins another unit.
  kob_vma so_value = 0;
  kob_vma file_start_offset = 0;
  // The start address of the latest function. Line entries inside a function, block entries and
  // the empty FUN entry have offsets from it, so it is added to their values.
  kob_vma function_start_offset = 0;
  int gcc_compiled = 0;
  bool n_opt_found = false;
  const char *main_filename = nullptr;
  stabs_bincl *bincl_stack = nullptr;
  stabs_bincl *bincl_list = nullptr;
  bool within_function = false;
  // The lowest address at which a later FUN entry showed the open function to have ended.
  // DEBUG_ALL_ONES means that none has been seen.
  kob_vma function_end = DEBUG_ALL_ONES;
  int block_depth = 0;
  // Newest first, since record_variable pushes at the head. emit_pending walks it in that order,
  // so the variables of a block reach the store in the reverse of their order in the file.
  stabs_pending_var *pending = nullptr;
  // The tables of the current unit, indexed by file number. Two entries, even in different units,
  // may point at the same table when an EXCL entry reuses an include.
  std::vector<stabs_type_table *> files;
  // Owns the tables that files and stabs_bincl::saved point at. A deque keeps its elements in
  // place when it grows at the end, which a vector would not. Nothing is removed between units,
  // because an EXCL entry may ask for a table from an earlier one.
  std::deque<stabs_type_table> tables;
  debug_type *xcoff_types[XCOFF_TYPE_COUNT] = {};
  stabs_undefined_tag *tags = nullptr;
  // The tags still undefined, by name. The keys are views of the names held by the tags
  // themselves, so a name has to outlive its entry here.
  std::unordered_map<std::string_view, stabs_undefined_tag *> tag_index;
  // The newest include of each name and hash, for EXCL entries.
  std::unordered_map<std::string, stabs_bincl *> bincl_index;

  // The string of the entry being parsed, for messages.
  const char *stab_string = "";
  unsigned depth = 0;
  // Symbol names, less the leading character, for 'G' symbols.
  bool symbols_indexed = false;
  // The keys point into the symbols' own names, so the symbol table given to stabs_begin must stay
  // alive as long as this state.
  std::unordered_map<std::string_view, kob_symbol *> symbol_index;
};

namespace {
using cursor = const char **;

// A type number is written either plain, as in 12 or -5, or as a pair in parentheses, as in
// (1,12). These first characters are enough to tell a number from a type descriptor letter.
bool starts_type_number(char c) { return ISDIGIT(c) || c == '(' || c == '-'; }

bool same_number(stabs_typenum a, stabs_typenum b) {
  return a.file == b.file && a.index == b.index;
}

// Appends the next file number to the current unit. With a null table the number gets a fresh,
// empty one; otherwise it shares the given table, and types defined under one number are visible
// under the other.
void new_file_number(stabs_state *info, stabs_type_table *table) {
  if (!table) {
    info->tables.emplace_back();
    table = &info->tables.back();
  }
  info->files.push_back(table);
}

// File numbers count from 0 again in each unit, and number 0, the main file, exists from the
// start. Only the numbering is dropped: the old tables stay in info->tables for includes that are
// reused later.
void reset_type_numbers(stabs_state *info) {
  info->files.clear();
  new_file_number(info, nullptr);
}

// Reads past the expected character, or reports a bad stab.
bool expect(stabs_state *info, cursor pp, char c) {
  // At the end of the string the character is the terminator, which does not match, so the cursor
  // cannot be moved past the end here.
  if (**pp != c) {
    stabs_bad(info);
    return false;
  }
  ++*pp;
  return true;
}

// Nesting guard for the recursive type parser.
struct depth_guard {
  // The count goes up on entry and down in the destructor, so each early return of the parser
  // restores it. Nested calls share the count through the state: the 500th level still parses and
  // the 501st is refused.
  explicit depth_guard(stabs_state *info) : info_(info) { ++info_->depth; }
  ~depth_guard() { --info_->depth; }
  bool too_deep() const { return info_->depth > MAX_TYPE_DEPTH; }
  stabs_state *info_;
};

// Copies the list to the store with one slot more than it has items. That last slot is left as
// debug_new_array made it, and it must be null because readers such as holds_slot stop there. An
// empty list gives an array with just the end mark, not a null pointer.
template <typename T> T **null_terminated(debug_handle *dh, const std::vector<T *> &items) {
  T **array = debug_new_array<T *>(dh, items.size() + 1);
  for (size_t i = 0; i < items.size(); ++i) array[i] = items[i];
  return array;
}
}  // namespace

// ---- messages --------------------------------------------------------------
void stabs_bad(stabs_state *info) { fprintf(stderr, _("Bad stab: %s\n"), info->stab_string); }

void stabs_warn(stabs_state *info, const char *text) {
  fprintf(stderr, _("Warning: %s: %s\n"), _(text), info->stab_string);
}

// ---- state -----------------------------------------------------------------
stabs_state *stabs_begin(debug_handle *handle, kob *object, bool sections, kob_symbol **symbols,
                         long symcount) {
  stabs_state *info = new stabs_state;
  info->handle = handle;
  info->abfd = object;
  info->sections = sections;
  info->syms = symbols;
  info->symcount = symcount;
  reset_type_numbers(info);
  return info;
}

void stabs_free(stabs_state *state) { delete state; }

// ---- numbers and the type-number table -------------------------------------
kob_vma stabs_parse_number(stabs_state *info, const char **pp, bool *overflow) {
  // The C library's unsigned conversion in base 0, over 32 bits.
  if (overflow) *overflow = false;
  // Work on a copy of the cursor, so that text without digits leaves the caller's position
  // untouched even after spaces or a sign were skipped.
  const char *p = *pp;
  while (ISSPACE(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  unsigned base = 10;
  // The prefix counts as hexadecimal only when a hex digit follows. For "0x;" the base is 8, the 0
  // is the whole number and the cursor stops at the x.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && ISXDIGIT(p[2])) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    // The leading 0 is not skipped, so it counts as a digit and a lone "0" is a valid conversion.
    // "017" gives 0, 1, then 15.
    base = 8;
  }
  const char *digits = p;
  uint64_t value = 0;
  bool over = false;
  for (;; ++p) {
    unsigned d;
    if (*p >= '0' && *p <= '9')
      d = static_cast<unsigned>(*p - '0');
    else if (*p >= 'a' && *p <= 'f')
      d = static_cast<unsigned>(*p - 'a' + 10);
    else if (*p >= 'A' && *p <= 'F')
      d = static_cast<unsigned>(*p - 'A' + 10);
    else
      break;
    if (d >= base) break;
    value = value * base + d;
    // The value is pinned at the limit after an overflow, so the 64-bit sum cannot wrap however
    // many digits follow. The loop still runs on to move the cursor past the whole number.
    if (value > 0xffffffffu) {
      over = true;
      value = 0xffffffffu;
    }
  }
  if (p == digits) return 0;  // no conversion: the cursor stays
  *pp = p;
  // An overflowing number reads as 0. A caller that passes the overflow flag handles the case
  // itself, as parse_range_type does for 64-bit bounds; for the others a warning is printed here.
  if (over) {
    if (overflow)
      *overflow = true;
    else
      stabs_warn(info, N_("numeric overflow"));
    return 0;
  }
  kob_vma result = static_cast<kob_vma>(value);
  return negative ? 0u - result : result;
}

// A plain number belongs to file 0, so "12" and "(0,12)" name the same type. The pair form fails
// when the comma or the closing parenthesis is missing. The numbers are not checked against the
// tables here; stabs_find_slot does that.
bool stabs_parse_type_number(stabs_state *info, const char **pp, stabs_typenum *number) {
  if (**pp != '(') {
    number->file = 0;
    number->index = static_cast<int>(stabs_parse_number(info, pp, nullptr));
    return true;
  }
  ++*pp;
  number->file = static_cast<int>(stabs_parse_number(info, pp, nullptr));
  if (!expect(info, pp, ',')) return false;
  number->index = static_cast<int>(stabs_parse_number(info, pp, nullptr));
  return expect(info, pp, ')');
}

// Finds the place where a type number's definition is kept, making the chunk on first use. The
// slot may still be empty. Its address stays valid after the map grows, because the map holds only
// pointers to the chunks. Null, with a message, means that the file number is unknown in this unit
// or the index is negative.
debug_type **stabs_find_slot(stabs_state *info, stabs_typenum number) {
  if (number.file < 0 || static_cast<size_t>(number.file) >= info->files.size()) {
    fprintf(stderr, _("Type file number %d out of range\n"), number.file);
    return nullptr;
  }
  if (number.index < 0) {
    fprintf(stderr, _("Type index number %d out of range\n"), number.index);
    return nullptr;
  }
  stabs_type_table *table = info->files[static_cast<size_t>(number.file)];
  unsigned chunk_index = static_cast<unsigned>(number.index) / STABS_CHUNK;
  // A reference to the map's entry, so that the assignment on the next line also stores the new
  // chunk in the table.
  stabs_type_chunk *&chunk = table->chunks[chunk_index];
  if (!chunk) chunk = debug_new<stabs_type_chunk>(info->handle);
  return &chunk->types[number.index % STABS_CHUNK];
}

bool stabs_record_type(stabs_state *info, stabs_typenum number, debug_type *type) {
  debug_type **slot = stabs_find_slot(info, number);
  if (!slot) return false;
  *slot = type;
  return true;
}

namespace {
// The built-in types of negative type numbers, made once per state.
debug_type *xcoff_type(debug_handle *dh, stabs_state *info, int typenum) {
  if (typenum >= 0 || typenum < -XCOFF_TYPE_COUNT) {
    fprintf(stderr, _("Unrecognized XCOFF type %d\n"), typenum);
    return nullptr;
  }
  // Maps -1 to entry 0 and -34 to entry 33. The check above keeps the index inside the cache.
  int index = -typenum - 1;
  if (info->xcoff_types[index]) return info->xcoff_types[index];
  const char *name = nullptr;
  debug_type *t = nullptr;
  switch (-typenum) {
    case 1: name = "int"; t = debug_make_int_type(dh, 4, false); break;
    case 2: name = "char"; t = debug_make_int_type(dh, 1, false); break;
    case 3: name = "short"; t = debug_make_int_type(dh, 2, false); break;
    case 4: name = "long"; t = debug_make_int_type(dh, 4, false); break;
    case 5: name = "unsigned char"; t = debug_make_int_type(dh, 1, true); break;
    case 6: name = "signed char"; t = debug_make_int_type(dh, 1, false); break;
    case 7: name = "unsigned short"; t = debug_make_int_type(dh, 2, true); break;
    case 8: name = "unsigned int"; t = debug_make_int_type(dh, 4, true); break;
    case 9: name = "unsigned long"; t = debug_make_int_type(dh, 4, true); break;
    case 10: name = "unsigned long"; t = debug_make_int_type(dh, 4, true); break;
    case 11: name = "void"; t = debug_make_void_type(dh); break;
    case 12: name = "float"; t = debug_make_float_type(dh, 4); break;
    case 13: name = "double"; t = debug_make_float_type(dh, 8); break;
    case 14: name = "long double"; t = debug_make_float_type(dh, 8); break;
    case 15: name = "integer"; t = debug_make_int_type(dh, 4, false); break;
    case 16: name = "boolean"; t = debug_make_bool_type(dh, 4); break;
    case 17: name = "short real"; t = debug_make_float_type(dh, 4); break;
    case 18: name = "real"; t = debug_make_float_type(dh, 8); break;
    case 19: name = "stringptr"; t = nullptr; break;
    case 20: name = "character"; t = debug_make_int_type(dh, 1, true); break;
    case 21: name = "logical*1"; t = debug_make_bool_type(dh, 1); break;
    case 22: name = "logical*2"; t = debug_make_bool_type(dh, 2); break;
    case 23: name = "logical*4"; t = debug_make_bool_type(dh, 4); break;
    case 24: name = "logical"; t = debug_make_bool_type(dh, 4); break;
    case 25: name = "complex"; t = debug_make_complex_type(dh, 8); break;
    case 26: name = "double complex"; t = debug_make_complex_type(dh, 16); break;
    case 27: name = "integer*1"; t = debug_make_int_type(dh, 1, false); break;
    case 28: name = "integer*2"; t = debug_make_int_type(dh, 2, false); break;
    case 29: name = "integer*4"; t = debug_make_int_type(dh, 4, false); break;
    case 30: name = "wchar"; t = debug_make_int_type(dh, 2, false); break;
    case 31: name = "long long"; t = debug_make_int_type(dh, 8, false); break;
    case 32: name = "unsigned long long"; t = debug_make_int_type(dh, 8, true); break;
    case 33: name = "logical*8"; t = debug_make_bool_type(dh, 8); break;
    case 34: name = "integer*8"; t = debug_make_int_type(dh, 8, false); break;
  }
  t = debug_name_type(dh, name, t);
  info->xcoff_types[index] = t;
  return t;
}
}  // namespace

debug_type *stabs_find_type(debug_handle *dh, stabs_state *info, stabs_typenum number) {
  // Negative numbers are looked up among the built-in types before the tables are tried, since
  // stabs_find_slot would reject them.
  if (number.file == 0 && number.index < 0) return xcoff_type(dh, info, number.index);
  debug_type **slot = stabs_find_slot(info, number);
  if (!slot) return nullptr;
  // The number is used before it is defined, as in a struct that points to itself. The indirect
  // type refers to the slot, so it leads to the real type once stabs_record_type fills the slot.
  if (!*slot) return debug_make_indirect_type(dh, slot, nullptr);
  return *slot;
}

// Resolves a tag by name: first among the types the store already has, then among the tags still
// waiting for a definition, and last by making a new waiting tag. Repeated references to one
// undefined name therefore share one indirect type, and a single definition completes them all.
debug_type *stabs_find_tagged_type(debug_handle *dh, stabs_state *info, const char *name,
                                   size_t length, debug_type_kind kind) {
  // The name is not terminated in the type string, hence the copy. The same copy serves the
  // lookup, the tag's name and the key of tag_index.
  char *copy = debug_strndup(dh, name, length);
  if (debug_type *t = debug_find_tagged_type(dh, copy, DEBUG_KIND_ILLEGAL)) return t;
  auto it = info->tag_index.find(std::string_view(copy));
  if (it != info->tag_index.end()) {
    if (it->second->kind == DEBUG_KIND_ILLEGAL) it->second->kind = kind;
    return it->second->type;
  }
  stabs_undefined_tag *tag = debug_new<stabs_undefined_tag>(dh);
  tag->name = copy;
  tag->kind = kind;
  tag->type = debug_make_indirect_type(dh, &tag->slot, copy);
  tag->next = info->tags;
  info->tags = tag;
  info->tag_index.emplace(std::string_view(copy), tag);
  return tag->type;
}

// ---- the type-string parser ------------------------------------------------
namespace {
debug_type *parse_range_type(debug_handle *dh, stabs_state *info, const char *type_name,
                             cursor pp, const stabs_typenum *defining);
debug_type *parse_enum_type(debug_handle *dh, stabs_state *info, cursor pp);
debug_type *parse_struct_type(debug_handle *dh, stabs_state *info, const char *type_name,
                              cursor pp, bool structp, const stabs_typenum *defining);
debug_type *parse_array_type(debug_handle *dh, stabs_state *info, cursor pp, bool stringp);

// Reads the part after 'b', such as "s4;0;32;": a sign letter, an optional 'c', two numbers that
// are read only to move the cursor, and the width in bits. Here 32 bits make a signed integer of 4
// bytes. The last ';' may be missing.
debug_type *parse_builtin_int(debug_handle *dh, stabs_state *info, cursor pp) {
  bool unsignedp;
  switch (**pp) {
    case 's':
      unsignedp = false;
      break;
    case 'u':
      unsignedp = true;
      break;
    default:
      stabs_bad(info);
      return nullptr;
  }
  ++*pp;
  if (**pp == 'c') ++*pp;  // a character type; the flag is not kept
  stabs_parse_number(info, pp, nullptr);
  if (!expect(info, pp, ';')) return nullptr;
  stabs_parse_number(info, pp, nullptr);
  if (!expect(info, pp, ';')) return nullptr;
  kob_vma bits = stabs_parse_number(info, pp, nullptr);
  if (**pp == ';') ++*pp;
  // A width of zero bits is how void is written in this form.
  if (bits == 0) return debug_make_void_type(dh);
  return debug_make_int_type(dh, bits / 8, unsignedp);
}

// Reads the part after 'R': a format number and a size in bytes, each closed by ';'. "1;8;" makes
// a float of 8 bytes, and "3;8;" a complex type of 8 bytes.
debug_type *parse_builtin_float(debug_handle *dh, stabs_state *info, cursor pp) {
  kob_vma details = stabs_parse_number(info, pp, nullptr);
  if (!expect(info, pp, ';')) return nullptr;
  kob_vma bytes = stabs_parse_number(info, pp, nullptr);
  if (!expect(info, pp, ';')) return nullptr;
  if (details == 3 || details == 4 || details == 5) return debug_make_complex_type(dh, bytes);
  return debug_make_float_type(dh, bytes);
}

debug_type *parse_method_type(debug_handle *dh, stabs_state *info, cursor pp) {
  // A second '#' is the short form, which gives the return type and nothing else. The null domain
  // and null argument list mark the method as a stub, which parse_method_variants recognises and
  // completes from the mangled name.
  if (**pp == '#') {
    ++*pp;
    debug_type *return_type = stabs_parse_type(dh, info, nullptr, pp, nullptr);
    if (!return_type) return nullptr;
    if (!expect(info, pp, ';')) return nullptr;
    return debug_make_method_type(dh, return_type, nullptr, nullptr, false);
  }
  debug_type *domain = stabs_parse_type(dh, info, nullptr, pp, nullptr);
  if (!domain) return nullptr;
  if (!expect(info, pp, ',')) return nullptr;
  debug_type *return_type = stabs_parse_type(dh, info, nullptr, pp, nullptr);
  if (!return_type) return nullptr;
  std::vector<debug_type *> args;
  // A missing ';' cannot run past the string: at its end the comma check fails.
  while (**pp != ';') {
    if (!expect(info, pp, ',')) return nullptr;
    debug_type *arg = stabs_parse_type(dh, info, nullptr, pp, nullptr);
    if (!arg) return nullptr;
    args.push_back(arg);
  }
  ++*pp;
  bool varargs;
  // A list that ends in void is complete, and any other list may take further arguments. With type
  // 4 as void, "1,2,3,4;" is a method of class 1 that returns 2 and takes one argument of type 3.
  // The void itself is only a mark and is removed from the list.
  if (args.empty() || debug_get_type_kind(dh, args.back()) != DEBUG_KIND_VOID) {
    varargs = true;
  } else {
    args.pop_back();
    varargs = false;
  }
  return debug_make_method_type(dh, return_type, domain, null_terminated(dh, args), varargs);
}

// Whether the type reaches the slot of its own number without a pointer
// in between: an array that is its own element, a struct that holds
// itself, a type number defined through a loop of other numbers.  A
// pointer back to the type is how lists are made and is fine.
bool holds_slot(debug_type *type, debug_type **slot, unsigned depth) {
  // The step limit ends the walk when types form a loop that does not pass through the slot in
  // question; such a loop counts as not holding it.
  for (unsigned steps = 0; type && steps < 64; ++steps) {
    switch (type->kind) {
      case DEBUG_KIND_INDIRECT:
        // Compare the slot's address before following it. While the number is being defined its
        // slot may still be empty, so the address is the only sign that the reference leads back.
        if (type->u.kindirect->slot == slot) return true;
        type = type->u.kindirect->slot ? *type->u.kindirect->slot : nullptr;
        break;
      case DEBUG_KIND_NAMED:
      case DEBUG_KIND_TAGGED:
        type = type->u.knamed->type;
        break;
      case DEBUG_KIND_CONST:
        type = type->u.kconst;
        break;
      case DEBUG_KIND_VOLATILE:
        type = type->u.kvolatile;
        break;
      case DEBUG_KIND_ARRAY:
        type = type->u.karray->element_type;
        break;
      case DEBUG_KIND_STRUCT:
      case DEBUG_KIND_UNION:
      case DEBUG_KIND_CLASS:
      case DEBUG_KIND_UNION_CLASS:
        // Fields are looked into only while depth lasts, which keeps the recursion short.
        // contains_itself starts with 1, so the fields of the type are checked, but not the fields
        // of a struct held in one of them.
        if (depth == 0 || !type->u.kclass || !type->u.kclass->fields) return false;
        for (debug_field **f = type->u.kclass->fields; *f; ++f)
          if (!(*f)->static_member && holds_slot((*f)->type, slot, depth - 1)) return true;
        return false;
      default:
        return false;
    }
  }
  return false;
}

// Looks the slot up with find instead of calling stabs_find_slot, so that a mere check prints no
// message and makes no chunk. With no chunk there is no slot that a type could refer to, so the
// answer is no.
bool contains_itself(stabs_state *info, stabs_typenum number, debug_type *type) {
  if (number.file < 0 || number.index < 0) return false;
  if (static_cast<size_t>(number.file) >= info->files.size()) return false;
  stabs_type_table *table = info->files[static_cast<size_t>(number.file)];
  auto it = table->chunks.find(static_cast<unsigned>(number.index) / STABS_CHUNK);
  if (it == table->chunks.end()) return false;
  debug_type **slot = &it->second->types[number.index % STABS_CHUNK];
  return holds_slot(type, slot, 1);
}

// Reads the part after 'x': a kind letter, then a tag name up to ':'. "sfoo:" refers to struct
// foo, which need not be defined yet. An unknown kind letter is reported and taken as a struct, so
// the name is still read.
debug_type *parse_cross_reference(debug_handle *dh, stabs_state *info, cursor pp) {
  debug_type_kind kind;
  switch (**pp) {
    case 's':
      kind = DEBUG_KIND_STRUCT;
      break;
    case 'u':
      kind = DEBUG_KIND_UNION;
      break;
    case 'e':
      kind = DEBUG_KIND_ENUM;
      break;
    case '\0':
      stabs_bad(info);
      return nullptr;
    default:
      stabs_warn(info, N_("unrecognized cross reference type"));
      kind = DEBUG_KIND_STRUCT;
      break;
  }
  ++*pp;
  const char *start = *pp;
  const char *colon = strchr(start, ':');
  if (!colon) {
    stabs_bad(info);
    return nullptr;
  }
  // Only a '<' before the colon matters; looking further would scan the
  // rest of the string at every cross reference.
  const char *angle = static_cast<const char *>(memchr(start, '<', size_t(colon - start)));
  // For "A<B::C>:" the first colon lies inside the brackets. The walk below counts the '<', passes
  // the inner "::" at nesting 1, and stops at the last colon, which gives the whole name
  // "A<B::C>".
  if (angle && colon[1] == ':') {
    // A template argument may hold "::"; the name ends at the first ':'
    // outside the angle brackets.
    int nest = 0;
    const char *q = start;
    for (; *q; ++q) {
      if (*q == '<')
        ++nest;
      else if (*q == '>')
        --nest;
      else if (*q == ':' && nest == 0)
        break;
    }
    if (*q != ':') {
      stabs_bad(info);
      return nullptr;
    }
    colon = q;
  }
  size_t length = static_cast<size_t>(colon - start);
  debug_type *t = stabs_find_tagged_type(dh, info, start, length, kind);
  *pp = colon + 1;
  return t;
}
}  // namespace

// Parses one type at the cursor and leaves the cursor behind it. A number alone refers to a type;
// a number with '=' defines it, and the parsed type is then stored in its slot. On failure the
// result is null and the cursor may be anywhere. A non-null slotp receives the slot of an
// outermost definition, or null, so the caller can later replace the stored type by its named or
// tagged form.
debug_type *stabs_parse_type(debug_handle *dh, stabs_state *info, const char *type_name,
                             const char **pp, debug_type ***slotp) {
  depth_guard guard(info);
  if (guard.too_deep()) {
    stabs_bad(info);
    return nullptr;
  }
  if (slotp) *slotp = nullptr;

  stabs_typenum number{-1, -1};
  bool defining = false;
  if (starts_type_number(**pp)) {
    if (!stabs_parse_type_number(info, pp, &number)) return nullptr;
    // Without '=' this is only a reference, and the type may still be undefined.
    if (**pp != '=') return stabs_find_type(dh, info, number);
    ++*pp;
    defining = true;
    if (slotp && number.file >= 0 && number.index >= 0) {
      *slotp = stabs_find_slot(info, number);
      if (!*slotp) return nullptr;
    }
  }

  // Type attributes: '@' text ';'.  '@' and a type number is the
  // member-pointer form instead.
  long size = -1;
  bool stringp = false;
  while (defining && **pp == '@' && !starts_type_number((*pp)[1])) {
    const char *end = strchr(*pp, ';');
    if (!end) {
      stabs_bad(info);
      return nullptr;
    }
    const char *p = *pp + 2;
    switch ((*pp)[1]) {
      case 's': {
        kob_signed_vma bits = static_cast<kob_signed_vma>(stabs_parse_number(info, &p, nullptr));
        // The attribute is in bits: "@s16;" gives 2 bytes. A value below 8 bits leaves the size
        // unset, so the type keeps the size it gets from its own description.
        if (bits / 8 >= 1) size = bits / 8;
        break;
      }
      case 'S':
        stringp = true;
        break;
      default:
        break;
    }
    *pp = end + 1;
  }

  const stabs_typenum *defined = defining ? &number : nullptr;
  char descriptor = **pp;
  if (descriptor == '\0') {
    stabs_bad(info);
    return nullptr;
  }
  ++*pp;
  debug_type *dtype = nullptr;
  switch (descriptor) {
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8':
    case '9': case '(': case '-': {
      --*pp;
      const char *start = *pp;
      stabs_typenum other;
      if (!stabs_parse_type_number(info, pp, &other)) return nullptr;
      // A number defined as itself, as in "15=15", is how void is written. Any other number is
      // parsed again from its start, because it may be a definition of its own, as in "12=13=*1".
      // The type name is passed on, since parse_range_type may need it at the inner level.
      if (defining && same_number(other, number)) {
        dtype = debug_make_void_type(dh);
      } else {
        *pp = start;
        dtype = stabs_parse_type(dh, info, type_name, pp, nullptr);
      }
      break;
    }
    case '*':
      dtype = debug_make_pointer_type(dh, stabs_parse_type(dh, info, nullptr, pp, nullptr));
      break;
    case '&':
      dtype = debug_make_reference_type(dh, stabs_parse_type(dh, info, nullptr, pp, nullptr));
      break;
    case 'f':
      dtype = debug_make_function_type(dh, stabs_parse_type(dh, info, nullptr, pp, nullptr),
                                       nullptr, false);
      break;
    case 'k':
      dtype = debug_make_const_type(dh, stabs_parse_type(dh, info, nullptr, pp, nullptr));
      break;
    case 'B':
      dtype = debug_make_volatile_type(dh, stabs_parse_type(dh, info, nullptr, pp, nullptr));
      break;
    case '@': {
      debug_type *domain = stabs_parse_type(dh, info, nullptr, pp, nullptr);
      if (!domain) return nullptr;
      if (!expect(info, pp, ',')) return nullptr;
      debug_type *member = stabs_parse_type(dh, info, nullptr, pp, nullptr);
      if (!member) return nullptr;
      dtype = debug_make_offset_type(dh, domain, member);
      break;
    }
    case '#':
      dtype = parse_method_type(dh, info, pp);
      break;
    case 'r':
      dtype = parse_range_type(dh, info, type_name, pp, defined);
      break;
    case 'b':
      dtype = parse_builtin_int(dh, info, pp);
      break;
    case 'R':
      dtype = parse_builtin_float(dh, info, pp);
      break;
    case 'e':
      dtype = parse_enum_type(dh, info, pp);
      break;
    case 's':
    case 'u':
      dtype = parse_struct_type(dh, info, type_name, pp, descriptor == 's', defined);
      break;
    case 'a':
      if (**pp != 'r') {
        stabs_bad(info);
        return nullptr;
      }
      ++*pp;
      dtype = parse_array_type(dh, info, pp, stringp);
      break;
    case 'S':
      dtype = debug_make_set_type(dh, stabs_parse_type(dh, info, nullptr, pp, nullptr), stringp);
      break;
    case 'x':
      dtype = parse_cross_reference(dh, info, pp);
      break;
    default:
      stabs_bad(info);
      return nullptr;
  }
  if (!dtype) return nullptr;
  // Checked before the definition is stored. The warning does not stop the parse: the type is
  // recorded all the same, so code that walks types has to expect loops.
  if (defining && contains_itself(info, number, dtype))
    stabs_warn(info, N_("type contains itself"));
  // Nested definitions are recorded by their own calls, so by now the inner numbers of this string
  // are already in the table.
  if (defining && !stabs_record_type(info, number, dtype)) return nullptr;
  if (size != -1) debug_record_type_size(dh, dtype, static_cast<unsigned>(size));
  return dtype;
}

namespace {
bool starts_with(const char *text, const char *prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

// Reads the part after 'r': a base type and two bounds. Ranges also serve to describe the basic
// types, so the bounds are first matched against known patterns. "1;-128;127;" becomes a signed
// integer of 1 byte and "1;0;65535;" an unsigned one of 2 bytes. What fits no pattern becomes a
// true range over the base type.
debug_type *parse_range_type(debug_handle *dh, stabs_state *info, const char *type_name,
                             cursor pp, const stabs_typenum *defining) {
  const char *start = *pp;
  stabs_typenum base;
  if (!stabs_parse_type_number(info, pp, &base)) return nullptr;
  debug_type *index_type = nullptr;
  // The base is itself defined here, so go back and parse it as a full type. The range is then
  // known to be a real one, and the patterns for basic types are skipped.
  if (**pp == '=') {
    *pp = start;
    index_type = stabs_parse_type(dh, info, nullptr, pp, nullptr);
    if (!index_type) return nullptr;
  }
  if (**pp == ';') ++*pp;

  // The start of each bound is kept, because 64-bit bounds overflow the number parser and are
  // recognised by their text instead.
  const char *s2 = *pp;
  bool ov2, ov3;
  kob_signed_vma n2 = static_cast<kob_signed_vma>(stabs_parse_number(info, pp, &ov2));
  if (!expect(info, pp, ';')) return nullptr;
  const char *s3 = *pp;
  kob_signed_vma n3 = static_cast<kob_signed_vma>(stabs_parse_number(info, pp, &ov3));
  if (!expect(info, pp, ';')) return nullptr;

  // True when the range is based on the very number being defined, as in "1=r1;0;127;". Basic
  // types are written that way, having no other type to build on, and some patterns below hold
  // only in this case.
  bool self = defining && same_number(base, *defining);
  if ((ov2 || ov3) && !index_type) {
    // Bounds of 64-bit types, which do not fit the 32-bit numbers: in
    // octal, or in decimal as the compiler writes them for long long.
    if ((starts_with(s2, "01000000000000000000000;") &&
         starts_with(s3, "0777777777777777777777;")) ||
        (starts_with(s2, "-9223372036854775808;") && starts_with(s3, "9223372036854775807;")))
      return debug_make_int_type(dh, 8, false);
    if (!ov2 && n2 == 0 &&
        (starts_with(s3, "01777777777777777777777;") || starts_with(s3, "18446744073709551615;")))
      return debug_make_int_type(dh, 8, true);
    stabs_warn(info, N_("numeric overflow"));
  }

  if (!index_type) {
    int64_t lower = n2, upper = n3;
    // The order of these tests matters. A zero upper bound carries a size in the lower one: with
    // itself as base "8;0;" is a complex type of 8 bytes, and with another base a float of 8
    // bytes.
    if (self && lower == 0 && upper == 0) return debug_make_void_type(dh);
    if (self && upper == 0 && lower > 0) return debug_make_complex_type(dh, n2);
    if (upper == 0 && lower > 0) return debug_make_float_type(dh, n2);
    // Bounds 0 and -1 stand for the full unsigned range, which does not tell the width. Only the
    // type's name separates the 8-byte types from the usual 4 bytes, which is why the name is
    // passed down from the symbol.
    if (lower == 0 && upper == -1) {
      if (type_name && strcmp(type_name, "long long int") == 0)
        return debug_make_int_type(dh, 8, false);
      if (type_name && strcmp(type_name, "long long unsigned int") == 0)
        return debug_make_int_type(dh, 8, true);
      return debug_make_int_type(dh, 4, true);
    }
    if (self && lower == 0 && upper == 127) return debug_make_int_type(dh, 1, false);
    if (lower == 0) {
      // A negative upper bound other than -1 is a size in bytes: "0;-8;" is an unsigned integer of
      // 8 bytes.
      if (upper < 0) return debug_make_int_type(dh, static_cast<unsigned>(-upper), true);
      if (upper == 255) return debug_make_int_type(dh, 1, true);
      if (upper == 65535) return debug_make_int_type(dh, 2, true);
    }
    if (upper == 0 && lower < 0 && (self || lower == -8))
      return debug_make_int_type(dh, static_cast<unsigned>(-lower), true);
    // A signed range is one longer on the negative side: -32768 equals -32767 - 1, so
    // "-32768;32767;" is taken as 2 bytes.
    if (lower == -upper - 1 || lower == upper + 1) {
      if (upper == 127) return debug_make_int_type(dh, 1, false);
      if (upper == 32767) return debug_make_int_type(dh, 2, false);
      if (upper == 2147483647) return debug_make_int_type(dh, 4, false);
    }
  }

  // A range over itself that matched no pattern has no usable base, since its number is only now
  // being defined.
  if (self) {
    stabs_bad(info);
    return nullptr;
  }
  if (!index_type) index_type = stabs_find_type(dh, info, base);
  if (!index_type) {
    stabs_warn(info, N_("missing index type"));
    index_type = debug_make_int_type(dh, 4, false);
  }
  return debug_make_range_type(dh, index_type, n2, n3);
}

// Reads the part after 'e', a run of name:value pairs that each end with a comma.
// "red:0,green:1,;" gives two enumerators. The names and values go into two arrays of the same
// length, and the null name at the end marks the end of both.
debug_type *parse_enum_type(debug_handle *dh, stabs_state *info, cursor pp) {
  if (**pp == '-') {
    // An extra field before the enumerators.
    const char *colon = strchr(*pp, ':');
    if (!colon) {
      stabs_bad(info);
      return nullptr;
    }
    *pp = colon + 1;
  }
  std::vector<const char *> names;
  std::vector<kob_signed_vma> values;
  while (**pp != '\0' && **pp != ';' && **pp != ',') {
    const char *colon = strchr(*pp, ':');
    if (!colon) {
      stabs_bad(info);
      return nullptr;
    }
    names.push_back(debug_strndup(dh, *pp, static_cast<size_t>(colon - *pp)));
    *pp = colon + 1;
    values.push_back(static_cast<kob_signed_vma>(stabs_parse_number(info, pp, nullptr)));
    if (!expect(info, pp, ',')) return nullptr;
  }
  if (**pp == ';') ++*pp;
  const char **name_array = debug_new_array<const char *>(dh, names.size() + 1);
  kob_signed_vma *value_array = debug_new_array<kob_signed_vma>(dh, values.size() + 1);
  for (size_t i = 0; i < names.size(); ++i) {
    name_array[i] = names[i];
    value_array[i] = values[i];
  }
  return debug_make_enum_type(dh, name_array, value_array);
}

debug_type *parse_array_type(debug_handle *dh, stabs_state *info, cursor pp, bool stringp) {
  // The index type: type number 0 stands for int.
  debug_type *index_type = nullptr;
  const char *p = *pp;
  const char *after = nullptr;
  // Type 0 is taken as int only when it is a plain reference. With '=' behind it the number is
  // being defined, and the general parser must see the definition.
  if (strncmp(p, "(0,0)", 5) == 0) {
    after = p + 5;
  } else if (*p == '0') {
    const char *q = p;
    if (stabs_parse_number(info, &q, nullptr) == 0) after = q;
  }
  if (after && *after != '=') {
    index_type = debug_find_named_type(dh, "int");
    if (!index_type) index_type = debug_make_int_type(dh, 4, false);
    *pp = after;
  } else {
    index_type = stabs_parse_type(dh, info, nullptr, pp, nullptr);
    if (!index_type) return nullptr;
  }
  if (!expect(info, pp, ';')) return nullptr;

  bool adjustable = false;
  auto bound = [&](kob_signed_vma *value) {
    // A bound that does not begin with a number has a letter in front and is not a constant. The
    // letter is skipped and the array counts as adjustable, which gives it the bounds 0 and -1, an
    // empty range, whatever numbers were read.
    if (!ISDIGIT(**pp) && **pp != '-') {
      if (**pp == '\0') {
        stabs_bad(info);
        return false;
      }
      ++*pp;
      adjustable = true;
    }
    *value = static_cast<kob_signed_vma>(stabs_parse_number(info, pp, nullptr));
    return expect(info, pp, ';');
  };
  kob_signed_vma lower, upper;
  if (!bound(&lower) || !bound(&upper)) return nullptr;
  debug_type *element = stabs_parse_type(dh, info, nullptr, pp, nullptr);
  if (!element) return nullptr;
  if (adjustable) {
    lower = 0;
    upper = -1;
  }
  return debug_make_array_type(dh, element, index_type, lower, upper, stringp);
}

// ---- structs and classes ---------------------------------------------------
bool parse_baseclasses(debug_handle *dh, stabs_state *info, cursor pp,
                       debug_baseclass ***result) {
  *result = nullptr;
  // Base classes are optional, and without the '!' the result stays null. parse_struct_type relies
  // on that null to tell a plain struct from a class.
  if (**pp != '!') return true;
  ++*pp;
  kob_vma count = stabs_parse_number(info, pp, nullptr);
  if (!expect(info, pp, ',')) return false;
  // The count comes from the file: the list grows as entries are read, and
  // the string's end stops a count that lies.
  std::vector<debug_baseclass *> bases;
  // Each entry has a virtual digit, a visibility digit, the bit position, a comma, the type and a
  // ';'. "020,5;" is a non-virtual public base of type 5 at bit 0.
  for (kob_vma i = 0; i < count; ++i) {
    bool is_virtual = false;
    switch (**pp) {
      case '0':
        break;
      case '1':
        is_virtual = true;
        break;
      case '\0':
        stabs_bad(info);
        return false;
      default:
        stabs_warn(info, N_("unknown virtual character for baseclass"));
        break;
    }
    ++*pp;
    debug_visibility visibility = DEBUG_VISIBILITY_PUBLIC;
    switch (**pp) {
      case '0':
        visibility = DEBUG_VISIBILITY_PRIVATE;
        break;
      case '1':
        visibility = DEBUG_VISIBILITY_PROTECTED;
        break;
      case '2':
        break;
      case '\0':
        stabs_bad(info);
        return false;
      default:
        stabs_warn(info, N_("unknown visibility character for baseclass"));
        break;
    }
    ++*pp;
    kob_vma bitpos = stabs_parse_number(info, pp, nullptr);
    if (!expect(info, pp, ',')) return false;
    debug_type *type = stabs_parse_type(dh, info, nullptr, pp, nullptr);
    if (!type) return false;
    bases.push_back(debug_make_baseclass(dh, type, bitpos, is_virtual, visibility));
    if (**pp != ';') return false;
    ++*pp;
  }
  *result = null_terminated(dh, bases);
  return true;
}

// The visibility is an optional '/' and one character before the field's type; without it the
// field is public. An unknown character is reported and passed over, but the end of the string is
// not.
debug_visibility field_visibility(stabs_state *info, cursor pp) {
  debug_visibility visibility = DEBUG_VISIBILITY_PUBLIC;
  if (**pp != '/') return visibility;
  ++*pp;
  switch (**pp) {
    case '0':
      visibility = DEBUG_VISIBILITY_PRIVATE;
      break;
    case '1':
      visibility = DEBUG_VISIBILITY_PROTECTED;
      break;
    case '2':
      break;
    default:
      stabs_warn(info, N_("unknown visibility character for field"));
      break;
  }
  if (**pp) ++*pp;
  return visibility;
}

// A virtual-table or virtual-base pointer field written as an abbreviation.
debug_field *parse_cpp_abbrev(debug_handle *dh, stabs_state *info, cursor pp) {
  ++*pp;  // the '$' or '.'
  if (!expect(info, pp, 'v')) return nullptr;
  char code = **pp;
  if (code == '\0') {
    stabs_bad(info);
    return nullptr;
  }
  ++*pp;
  debug_type *context = stabs_parse_type(dh, info, nullptr, pp, nullptr);
  if (!context) return nullptr;
  const char *name;
  switch (code) {
    case 'f':
      name = "_vptr$";
      break;
    case 'b': {
      const char *type_name = debug_get_type_name(dh, context);
      if (!type_name) {
        stabs_warn(info, N_("unnamed $vb type"));
        type_name = "FOO";
      }
      std::string text = std::string("_vb$") + type_name;
      name = debug_strdup(dh, text.c_str());
      break;
    }
    default:
      stabs_warn(info, N_("unrecognized C++ abbreviation"));
      name = "INVALID_CPLUSPLUS_ABBREV";
      break;
  }
  if (!expect(info, pp, ':')) return nullptr;
  debug_type *type = stabs_parse_type(dh, info, nullptr, pp, nullptr);
  if (!type) return nullptr;
  if (!expect(info, pp, ',')) return nullptr;
  kob_vma bitpos = stabs_parse_number(info, pp, nullptr);
  if (!expect(info, pp, ';')) return nullptr;
  return debug_make_field(dh, name, type, bitpos, 0, DEBUG_VISIBILITY_PRIVATE);
}

// A normal field is "x:1,0,32;": name, type, bit position and bit size. A second ':' in place of
// the comma makes it a static member, and the text up to ';' is then its physical name.
debug_field *parse_one_field(debug_handle *dh, stabs_state *info, cursor pp, bool *staticsp) {
  const char *colon = strchr(*pp, ':');
  if (!colon) {
    stabs_bad(info);
    return nullptr;
  }
  const char *name = debug_strndup(dh, *pp, static_cast<size_t>(colon - *pp));
  *pp = colon + 1;
  debug_visibility visibility = field_visibility(info, pp);
  debug_type *type = stabs_parse_type(dh, info, nullptr, pp, nullptr);
  if (!type) return nullptr;
  if (**pp == ':') {
    ++*pp;
    const char *semi = strchr(*pp, ';');
    if (!semi) {
      stabs_bad(info);
      return nullptr;
    }
    const char *physname = debug_strndup(dh, *pp, static_cast<size_t>(semi - *pp));
    *pp = semi + 1;
    *staticsp = true;
    return debug_make_static_member(dh, name, type, physname, visibility);
  }
  if (!expect(info, pp, ',')) return nullptr;
  kob_vma bitpos = stabs_parse_number(info, pp, nullptr);
  if (!expect(info, pp, ',')) return nullptr;
  kob_vma bitsize = stabs_parse_number(info, pp, nullptr);
  if (!expect(info, pp, ';')) return nullptr;
  // A field with neither position nor size takes no room in the struct, so it is marked to be
  // ignored whatever visibility was read.
  if (bitpos == 0 && bitsize == 0) visibility = DEBUG_VISIBILITY_IGNORE;
  return debug_make_field(dh, name, type, bitpos, bitsize, visibility);
}

bool parse_fields(debug_handle *dh, stabs_state *info, cursor pp, debug_field ***result,
                  bool *staticsp) {
  *result = nullptr;
  *staticsp = false;
  std::vector<debug_field *> fields;
  // The fields end at ';' or where a name followed by "::" shows that the methods begin. At the
  // end of the string no colon is found, so parse_one_field reports the error and the loop cannot
  // run on.
  while (**pp != ';') {
    const char *p = *pp;
    debug_field *field;
    if ((*p == '$' || *p == '.') && p[1] != '_') {
      field = parse_cpp_abbrev(dh, info, pp);
    } else {
      // A name followed by "::" starts the methods.
      const char *colon = strchr(p, ':');
      if (colon && colon[1] == ':') break;
      field = parse_one_field(dh, info, pp, staticsp);
    }
    if (!field) return false;
    fields.push_back(field);
  }
  *result = null_terminated(dh, fields);
  return true;
}

bool is_cplus_marker(char c) { return c == '$' || c == '.'; }

// The physical name and the type of a stub method, whose type string
// gives only the return type: the argument types come from the mangled
// name.
bool parse_stub_method(debug_handle *dh, stabs_state *info, const char *type_name,
                       const stabs_typenum *defining, const char *method_name,
                       const char *argtypes, bool constp, bool volatilep, debug_type *stub_type,
                       const char **physname_out, debug_type **type_out) {
  if (!defining) {
    stabs_bad(info);
    return false;
  }
  // The class is still being parsed, so its slot is usually empty and this gives an indirect type
  // that resolves once the class is recorded.
  debug_type *class_type = stabs_find_type(dh, info, *defining);
  if (!class_type) return false;
  debug_type *return_type = debug_get_return_type(dh, stub_type);
  if (!return_type) {
    stabs_bad(info);
    return false;
  }
  const char *a = argtypes;
  bool full_ctor = (a[0] == '_' && a[1] == '_' && (ISDIGIT(a[2]) || a[2] == 'Q' || a[2] == 't')) ||
                   starts_with(a, "__ct");
  bool ctor = full_ctor || (type_name && strcmp(method_name, type_name) == 0);
  bool dtor = (a[0] == '_' && is_cplus_marker(a[1]) && a[2] == '_') || starts_with(a, "__dt");
  bool v3 = starts_with(a, "_Z");

  const char *physname;
  size_t name_length;
  // Here the text is already a complete physical name, so nothing is put in front of it. The name
  // length 0 goes with it to stabs_demangle_argtypes.
  if (dtor || full_ctor || v3) {
    physname = a;
    name_length = 0;
  } else {
    // Otherwise the name is put together as method, "__", qualifiers, class name length, class
    // name and arguments. A const method get of class Box with arguments "i" gives "get__C3Boxi",
    // with a name length of 3. A constructor leaves the method part empty, as in "__3Boxi".
    std::string suffix = "__";
    if (constp) suffix += 'C';
    if (volatilep) suffix += 'V';
    // A class name with template arguments is left out, together with its length.
    bool use_type_name = type_name && !strchr(type_name, '<');
    if (use_type_name) suffix += std::to_string(strlen(type_name));
    std::string name;
    if (!ctor) {
      if (method_name[0] == 'o' && method_name[1] == 'p' && is_cplus_marker(method_name[2])) {
        const char *code = stabs_operator_code(method_name + 3);
        if (!code) {
          fprintf(stderr, _("No mangling for \"%s\"\n"), method_name);
          return false;
        }
        name = std::string("op") + code;
      } else {
        name = method_name;
      }
    }
    std::string full = name + suffix + (use_type_name ? type_name : "") + a;
    physname = debug_strdup(dh, full.c_str());
    name_length = name.size();
  }

  debug_type *type;
  // No argument text, or a destructor, means no arguments. The list is then an array holding just
  // its end mark; a null list would mark the method as a stub again.
  if (*a == '\0' || dtor) {
    type = debug_make_method_type(dh, return_type, class_type, debug_new_array<debug_type *>(dh, 1),
                                  false);
  } else {
    bool varargs = false;
    debug_type **args = nullptr;
    if (!stabs_demangle_argtypes(dh, info, physname, name_length, &args, &varargs))
      return false;
    type = debug_make_method_type(dh, return_type, class_type, args, varargs);
  }
  *physname_out = physname;
  *type_out = type;
  return type != nullptr;
}

// Reads the overloads that share one method name, up to a closing ';'. Each has a type, ':', its
// argument text, ';', a visibility digit, a qualifier letter and a character for its sort: '*' is
// virtual, '?' static and '.' plain. "7:i;2A." is a public plain method of type 7 with the
// argument text "i".
bool parse_method_variants(debug_handle *dh, stabs_state *info, const char *type_name,
                           const stabs_typenum *defining, const char *method_name, cursor pp,
                           std::vector<debug_method_variant *> *variants) {
  debug_type *look_ahead = nullptr;
  do {
    debug_type *type;
    if (look_ahead) {
      type = look_ahead;
      look_ahead = nullptr;
    } else {
      type = stabs_parse_type(dh, info, nullptr, pp, nullptr);
      if (!type) return false;
    }
    if (!expect(info, pp, ':')) return false;
    const char *semi = strchr(*pp, ';');
    if (!semi) {
      stabs_bad(info);
      return false;
    }
    const char *argtypes = debug_strndup(dh, *pp, static_cast<size_t>(semi - *pp));
    *pp = semi + 1;

    debug_type *real = debug_get_real_type(dh, type);
    // A method type with a null argument list came from the short "##" form, so its arguments have
    // to be worked out from the mangled name below.
    bool stub = real && real->kind == DEBUG_KIND_METHOD && !real->u.kmethod->arg_types;

    debug_visibility visibility;
    switch (**pp) {
      case '0':
        visibility = DEBUG_VISIBILITY_PRIVATE;
        break;
      case '1':
        visibility = DEBUG_VISIBILITY_PROTECTED;
        break;
      default:
        visibility = DEBUG_VISIBILITY_PUBLIC;
        break;
    }
    if (**pp) ++*pp;

    bool constp = false, volatilep = false;
    switch (**pp) {
      case 'A':
        ++*pp;
        break;
      case 'B':
        constp = true;
        ++*pp;
        break;
      case 'C':
        volatilep = true;
        ++*pp;
        break;
      case 'D':
        constp = volatilep = true;
        ++*pp;
        break;
      // These belong to the next field. They are left in place, as the qualifier letter may be
      // absent without a warning.
      case '*':
      case '?':
      case '.':
        break;
      default:
        stabs_warn(info, N_("const/volatile indicator missing"));
        break;
    }

    kob_vma voffset = 0;
    debug_type *context = nullptr;
    bool staticp = false;
    switch (**pp) {
      case '*':
        ++*pp;
        // The offset is kept to its low 31 bits, so a set top bit in the file does not count.
        voffset = stabs_parse_number(info, pp, nullptr) & 0x7fffffff;
        if (!expect(info, pp, ';')) return false;
        if (**pp != ';' && **pp != '\0') {
          debug_type *t = stabs_parse_type(dh, info, nullptr, pp, nullptr);
          if (!t) return false;
          // What follows the offset may be the class that introduced the virtual method or already
          // the type of the next overload. Only the character behind it tells: ':' means the next
          // overload, whose type is kept so that the next turn does not parse it again.
          if (**pp == ':') {
            look_ahead = t;
          } else {
            context = t;
            if (!expect(info, pp, ';')) return false;
          }
        }
        break;
      case '?':
        ++*pp;
        staticp = true;
        // A static method whose text does not begin with the method's name has only arguments
        // there, not a physical name, so it is completed like a stub.
        if (strncmp(argtypes, method_name, strlen(method_name)) != 0) stub = true;
        break;
      case '.':
        ++*pp;
        break;
      default:
        // Not passed through the catalogue, as the other readers print it.
        fprintf(stderr, "Warning: %s: %s\n", "member function type missing", info->stab_string);
        break;
    }

    const char *physname = argtypes;
    if (stub && !parse_stub_method(dh, info, type_name, defining, method_name, argtypes, constp,
                                   volatilep, type, &physname, &type))
      return false;
    variants->push_back(
        staticp ? debug_make_static_method_variant(dh, physname, type, visibility, constp,
                                                   volatilep)
                : debug_make_method_variant(dh, physname, type, visibility, constp, volatilep,
                                            voffset, context));
  } while (**pp != ';' && **pp != '\0');
  if (**pp == ';') ++*pp;
  return true;
}

bool parse_methods(debug_handle *dh, stabs_state *info, const char *type_name,
                   const stabs_typenum *defining, cursor pp, debug_method ***result) {
  *result = nullptr;
  std::vector<debug_method *> methods;
  while (**pp != ';') {
    const char *colon = strchr(*pp, ':');
    if (!colon || colon[1] != ':') break;
    const char *name;
    if (starts_with(*pp, "op$")) {
      // op$::text. : the name is the text up to the '.'.
      const char *text = colon + 2;
      const char *dot = strchr(text, '.');
      if (!dot) {
        stabs_bad(info);
        return false;
      }
      name = debug_strndup(dh, text, static_cast<size_t>(dot - text));
      *pp = dot + 1;
    } else {
      name = debug_strndup(dh, *pp, static_cast<size_t>(colon - *pp));
      *pp = colon + 2;
    }
    std::vector<debug_method_variant *> variants;
    if (!parse_method_variants(dh, info, type_name, defining, name, pp, &variants)) return false;
    methods.push_back(debug_make_method(dh, name, null_terminated(dh, variants)));
  }
  // Left null when there are no methods, unlike the field list, so that parse_struct_type can
  // still choose a plain struct.
  if (!methods.empty()) *result = null_terminated(dh, methods);
  return true;
}

// Reads the optional end of a class, such as "~%12;", which names the type that holds the virtual
// table pointer. When that is the class itself only ownvptr is set, because its type does not
// exist yet; another class is parsed into vptrbase.
bool parse_vtable_part(debug_handle *dh, stabs_state *info, cursor pp,
                       const stabs_typenum *defining, debug_type **vptrbase, bool *ownvptr) {
  *vptrbase = nullptr;
  *ownvptr = false;
  if (**pp == ';') ++*pp;
  if (**pp != '~') return true;
  ++*pp;
  if (**pp == '=' || **pp == '+' || **pp == '-') ++*pp;
  if (**pp != '%') return true;
  ++*pp;
  // The number is read with a copy of the cursor, so that for another class the full type parser
  // can start at the number again.
  const char *p = *pp;
  stabs_typenum number;
  if (!stabs_parse_type_number(info, &p, &number)) return false;
  if (defining && same_number(number, *defining)) {
    *ownvptr = true;
    *pp = p;
  } else {
    *vptrbase = stabs_parse_type(dh, info, nullptr, pp, nullptr);
    if (!*vptrbase) return false;
  }
  const char *semi = strchr(*pp, ';');
  if (!semi) {
    stabs_bad(info);
    return false;
  }
  *pp = semi + 1;
  return true;
}

debug_type *parse_struct_type(debug_handle *dh, stabs_state *info, const char *type_name,
                              cursor pp, bool structp, const stabs_typenum *defining) {
  kob_vma size = stabs_parse_number(info, pp, nullptr);
  debug_baseclass **baseclasses;
  debug_field **fields;
  bool statics;
  debug_method **methods;
  debug_type *vptrbase;
  bool ownvptr;
  // The parts must be read in this order, as they follow each other in the string. A failure stops
  // the chain, and the outputs of the parts not reached stay unset and are not used.
  if (!parse_baseclasses(dh, info, pp, &baseclasses) ||
      !parse_fields(dh, info, pp, &fields, &statics) ||
      !parse_methods(dh, info, type_name, defining, pp, &methods) ||
      !parse_vtable_part(dh, info, pp, defining, &vptrbase, &ownvptr))
    return nullptr;
  // A class type is made only when something needs it: a static member, a base class, a method or
  // a virtual table pointer. A description with fields alone stays a plain struct or union.
  if (!statics && !baseclasses && !methods && !vptrbase && !ownvptr)
    return debug_make_struct_type(dh, structp, size, fields);
  return debug_make_class_type(dh, structp, size, fields, baseclasses, methods, vptrbase,
                               ownvptr);
}
}  // namespace

// ---- entries and symbol strings ---------------------------------------------
namespace {
// Hands the waiting locals to whatever block or function is open now, so callers must open the
// block first or call this before closing it. The record call stands before "&& ok" so that one
// failure does not keep the remaining variables from being recorded.
bool emit_pending(debug_handle *dh, stabs_state *info) {
  bool ok = true;
  for (stabs_pending_var *v = info->pending; v; v = v->next)
    ok = debug_record_variable(dh, v->name, v->type, v->kind, v->value) && ok;
  info->pending = nullptr;
  return ok;
}

bool record_variable(debug_handle *dh, stabs_state *info, const char *name, debug_type *type,
                     debug_var_kind kind, kob_vma value) {
  // Globals, file statics and variables outside a function have no block to wait for and go
  // straight to the store. So do locals in units where n_opt_found is set and gcc_compiled is 0.
  // The rest wait, because their entries come before the block entry that they belong to.
  if (kind == DEBUG_VAR_GLOBAL || kind == DEBUG_VAR_STATIC || !info->within_function ||
      (info->gcc_compiled == 0 && info->n_opt_found))
    return debug_record_variable(dh, name, type, kind, value);
  stabs_pending_var *v = debug_new<stabs_pending_var>(dh);
  v->name = name;
  v->type = type;
  v->kind = kind;
  v->value = value;
  v->next = info->pending;
  info->pending = v;
  return true;
}

// The waiting variables must be handed over before the function closes, or they would land outside
// it. The state is reset even if the store reports a failure.
bool end_function(debug_handle *dh, stabs_state *info, kob_vma address) {
  bool ok = emit_pending(dh, info);
  ok = debug_end_function(dh, address) && ok;
  info->within_function = false;
  info->function_end = DEBUG_ALL_ONES;
  return ok;
}

// The address a global's symbol gives it, when the symbol table has one.
bool global_symbol_value(stabs_state *info, const char *name, kob_vma *value) {
  if (!info->symbols_indexed) {
    // Set before the loop, so the index is built once even if the table has no usable symbols. The
    // work is put off until the first global needs it.
    info->symbols_indexed = true;
    char leading = info->abfd && info->abfd->target ? info->abfd->target->leading_char : '\0';
    for (long i = 0; i < info->symcount && info->syms; ++i) {
      kob_symbol *s = info->syms[i];
      if (!s || !s->name) continue;
      const char *n = s->name;
      if (leading != '\0' && *n == leading) ++n;
      // The first symbol of a name wins; try_emplace leaves an existing entry as it is.
      info->symbol_index.try_emplace(std::string_view(n), s);
    }
  }
  auto it = info->symbol_index.find(std::string_view(name));
  if (it == info->symbol_index.end()) return false;
  *value = kob_symbol_address(it->second);
  return true;
}

// The name of a symbol string: everything before the first ':' that is
// not part of a "::".
bool symbol_name_end(stabs_state *info, const char *string, const char **end) {
  const char *p = strchr(string, ':');
  if (!p) {
    *end = nullptr;
    return true;
  }
  // In "A::b:F1" the first colon opens a "::", so the search goes on behind the pair and finds the
  // colon before F. A string without a colon is no error: the end is null and parse_stab_string
  // passes over the entry.
  while (p[1] == ':') {
    p = strchr(p + 2, ':');
    if (!p) {
      stabs_bad(info);
      return false;
    }
  }
  *end = p;
  return true;
}

// Types after the first, each behind a ';': parsed for their definitions.
bool skip_more_types(debug_handle *dh, stabs_state *info, cursor pp) {
  while (**pp == ';') {
    ++*pp;
    if (**pp == '\0') break;
    if (!stabs_parse_type(dh, info, nullptr, pp, nullptr)) return false;
  }
  return true;
}

// Completes the references made before a tag was defined. They share the indirect type over
// tag->slot, so setting the slot is enough. The entry then leaves the index, and tag->defined
// keeps stabs_finish from replacing the type.
bool fill_undefined_tag(stabs_state *info, const char *name, debug_type *tagged,
                        debug_type *parsed) {
  auto it = info->tag_index.find(std::string_view(name));
  if (it == info->tag_index.end()) return true;
  stabs_undefined_tag *tag = it->second;
  // A tag defined as a cross reference to itself stays undefined: filling
  // it would make the type its own definition.  Rather than trusting where
  // the reference sat in the string, the chain of the parsed type tells
  // whether it leads back to the tag.
  debug_type *t = parsed;
  // The step limit ends the walk if the chain loops without passing through the tag.
  for (unsigned steps = 0; t && steps < 1000; ++steps) {
    if (t == tag->type) return true;
    if (t->kind == DEBUG_KIND_INDIRECT)
      t = t->u.kindirect->slot ? *t->u.kindirect->slot : nullptr;
    else if (t->kind == DEBUG_KIND_NAMED || t->kind == DEBUG_KIND_TAGGED)
      t = t->u.knamed->type;
    else
      break;
  }
  tag->slot = tagged;
  tag->defined = true;
  info->tag_index.erase(it);
  return true;
}

bool parse_stab_string(debug_handle *dh, stabs_state *info, int stabtype, kob_vma value,
                       const char *string) {
  const char *p;
  if (!symbol_name_end(info, string, &p)) return false;
  if (!p) return true;

  const char *name;
  if (string[0] == '$') {
    switch (string[1]) {
      case 't':
        name = "this";
        break;
      case 'e':
        name = "eh_throw";
        break;
      case 'v':
      case '_':
      case 'X':
        name = debug_strndup(dh, string, static_cast<size_t>(p - string));
        break;
      default:
        stabs_warn(info, N_("unknown C++ encoded name"));
        name = debug_strndup(dh, string, static_cast<size_t>(p - string));
        break;
    }
  } else if (p == string || (p == string + 1 && string[0] == ' ')) {
    name = nullptr;
  } else {
    name = debug_strndup(dh, string, static_cast<size_t>(p - string));
  }

  ++p;
  char descriptor;
  // A type number right after the colon means that no descriptor letter was written, which is the
  // form for a plain local variable, as in "i:1". The number is not consumed, because it starts
  // the type.
  if (starts_type_number(*p)) {
    descriptor = 'l';
  } else if (*p == '\0') {
    stabs_bad(info);
    return false;
  } else {
    descriptor = *p++;
  }

  // Something without a name cannot be recorded or printed; it is passed
  // over rather than ending the whole read.
  auto unnamed = [&]() { return name == nullptr; };
  debug_type *type;
  switch (descriptor) {
    case 'c': {
      if (*p != '=') {
        stabs_bad(info);
        return false;
      }
      ++p;
      char kind = *p;
      if (kind == '\0') {
        stabs_bad(info);
        return false;
      }
      ++p;
      switch (kind) {
        case 'r':
          if (unnamed()) return true;
          return debug_record_float_const(dh, name, strtod(p, nullptr));
        case 'i':
          if (unnamed()) return true;
          return debug_record_int_const(dh, name,
                                        static_cast<kob_vma>(strtol(p, nullptr, 10)));
        case 'e': {
          type = stabs_parse_type(dh, info, nullptr, &p, nullptr);
          if (!type) return false;
          if (*p != ',') {
            stabs_bad(info);
            return false;
          }
          ++p;
          if (unnamed()) return true;
          return debug_record_typed_const(dh, name, type,
                                          static_cast<kob_vma>(strtol(p, nullptr, 10)));
        }
        default:
          stabs_bad(info);
          return false;
      }
    }
    case 'C':
      type = stabs_parse_type(dh, info, nullptr, &p, nullptr);
      if (!type) return false;
      return debug_record_label(dh, name, type, value);
    case 'f':
    case 'F':
      type = stabs_parse_type(dh, info, nullptr, &p, nullptr);
      if (!type) return false;
      if (!skip_more_types(dh, info, &p)) return false;
      return debug_record_function(dh, name, type, descriptor == 'F', value);
    case 'G':
      type = stabs_parse_type(dh, info, nullptr, &p, nullptr);
      if (!type) return false;
      if (unnamed()) return true;
      // A global's address comes from the symbol table when it has the name; the result is ignored
      // because value is otherwise left as it was.
      global_symbol_value(info, name, &value);
      return record_variable(dh, info, name, type, DEBUG_VAR_GLOBAL, value);
    case 'l':
    case 's':
    case 'X':
      type = stabs_parse_type(dh, info, nullptr, &p, nullptr);
      if (!type) return false;
      if (unnamed()) return true;
      return record_variable(dh, info, name, type, DEBUG_VAR_LOCAL, value);
    case 'p':
      // "pF" is a parameter that is a function. The type read is what the function returns, so it
      // is wrapped as a function and then as a pointer.
      if (*p == 'F') {
        ++p;
        type = stabs_parse_type(dh, info, nullptr, &p, nullptr);
        if (!type) return false;
        type = debug_make_pointer_type(dh, debug_make_function_type(dh, type, nullptr, false));
      } else {
        type = stabs_parse_type(dh, info, nullptr, &p, nullptr);
        if (!type) return false;
      }
      if (unnamed()) return true;
      return debug_record_parameter(dh, name, type, DEBUG_PARM_STACK, value);
    case 'P':
      if (stabtype == STAB_FUN) {
        // A prototype: its types are only parsed for their definitions.
        if (!stabs_parse_type(dh, info, nullptr, &p, nullptr)) return false;
        return skip_more_types(dh, info, &p);
      }
      [[fallthrough]];
    case 'R':
      type = stabs_parse_type(dh, info, nullptr, &p, nullptr);
      if (!type) return false;
      if (unnamed()) return true;
      return debug_record_parameter(dh, name, type, DEBUG_PARM_REG, value);
    case 'r':
      type = stabs_parse_type(dh, info, nullptr, &p, nullptr);
      if (!type) return false;
      if (unnamed()) return true;
      return record_variable(dh, info, name, type, DEBUG_VAR_REGISTER, value);
    case 'S':
      type = stabs_parse_type(dh, info, nullptr, &p, nullptr);
      if (!type) return false;
      if (unnamed()) return true;
      return record_variable(dh, info, name, type, DEBUG_VAR_STATIC, value);
    case 'V':
      type = stabs_parse_type(dh, info, nullptr, &p, nullptr);
      if (!type) return false;
      if (unnamed()) return true;
      return record_variable(dh, info, name, type, DEBUG_VAR_LOCAL_STATIC, value);
    case 'v':
      type = stabs_parse_type(dh, info, nullptr, &p, nullptr);
      if (!type) return false;
      if (unnamed()) return true;
      return debug_record_parameter(dh, name, type, DEBUG_PARM_REFERENCE, value);
    case 'a':
      type = stabs_parse_type(dh, info, nullptr, &p, nullptr);
      if (!type) return false;
      if (unnamed()) return true;
      return debug_record_parameter(dh, name, type, DEBUG_PARM_REF_REG, value);
    case 't': {
      debug_type **slot;
      type = stabs_parse_type(dh, info, name, &p, &slot);
      if (!type) return false;
      if (!name) return true;
      type = debug_name_type(dh, name, type);
      if (!type) return false;
      // The parser stored the bare type under its number. Replacing it with the named type makes
      // later references to that number show the name. The slot is null when the string only
      // refers to a type and defines none.
      if (slot) *slot = type;
      return true;
    }
    case 'T': {
      // "Tt" defines the tag and a typedef of the same name together. The typedef is laid over the
      // tagged type, and the slot ends up with the outermost of the two.
      bool also_typedef = *p == 't';
      if (also_typedef) ++p;
      debug_type **slot;
      debug_type *parsed = stabs_parse_type(dh, info, name, &p, &slot);
      if (!parsed) return false;
      if (!name) return true;
      type = debug_tag_type(dh, name, parsed);
      if (!type) return false;
      if (slot) *slot = type;
      if (!fill_undefined_tag(info, name, type, parsed)) return false;
      if (also_typedef) {
        type = debug_name_type(dh, name, type);
        if (!type) return false;
        if (slot) *slot = type;
      }
      return true;
    }
    default:
      stabs_bad(info);
      return false;
  }
}

// The zero byte keeps the two parts apart: without it the name "a1" with hash 2 and the name "a"
// with hash 12 would give the same key. A name read as a C string cannot hold a zero byte itself.
std::string bincl_key(const char *name, kob_vma hash) {
  std::string key(name);
  key.push_back('\0');
  key.append(std::to_string(hash));
  return key;
}

// Accepts paths from a root with either slash, and drive letters such as "c:".
bool is_absolute_path(const char *s) {
  return s[0] == '/' || s[0] == '\\' || (s[0] != '\0' && s[1] == ':');
}
}  // namespace

// Takes the entries one at a time, in file order, since file numbers, open functions and blocks
// all depend on what came before. Entry types that only change the state return from the switch;
// the others fall out of it and have their string parsed as a symbol. False means that the read
// cannot go on.
bool stabs_parse_entry(debug_handle *dh, stabs_state *info, int type, int desc, kob_vma value,
                       const char *string) {
  if (!string) string = "";
  info->stab_string = string;

  // The SO entries of a unit (a directory, then the file) end when
  // something else arrives.
  if (info->so_pending &&
      !(type == STAB_SO && *string != '\0' && value == info->so_value)) {
    const char *name = debug_strdup(dh, info->so_text.c_str());
    if (!debug_set_filename(dh, name)) return false;
    info->main_filename = name;
    info->gcc_compiled = 0;
    info->n_opt_found = false;
    // The new unit's numbering must be in place before its first type is parsed, so the unit is
    // started ahead of the switch that handles the current entry.
    reset_type_numbers(info);
    info->so_pending = false;
  }

  switch (type) {
    case STAB_SO:
      if (info->within_function) {
        kob_vma end = value;
        // Text may follow the function before the next unit begins, so an earlier end that was
        // seen in between is preferred to this entry's address. An empty SO closes the unit, and
        // its own address is used.
        if (*string != '\0' && info->function_end != DEBUG_ALL_ONES && info->function_end < end)
          end = info->function_end;
        if (!end_function(dh, info, end)) return false;
      }
      if (*string == '\0') return true;
      // The pieces add up: "/src/" and then "a.c" at the same address give "/src/a.c". An absolute
      // path replaces what was gathered.
      if (!info->so_pending || is_absolute_path(string))
        info->so_text = string;
      else
        info->so_text += string;
      info->so_pending = true;
      info->so_value = value;
      return true;

    case STAB_SOL:
      return debug_start_source(dh, debug_strdup(dh, string));

    case STAB_BINCL: {
      stabs_bincl *b = debug_new<stabs_bincl>(dh);
      b->name = debug_strdup(dh, string);
      b->hash = value;
      // Taken before the table is added, so it is the number the include is about to get. The
      // first include of a unit gets 1, as 0 is the main file.
      b->file = static_cast<int>(info->files.size());
      b->next = info->bincl_list;
      info->bincl_list = b;
      // A later include with the same name and hash replaces the earlier one, so an EXCL entry
      // finds the newest.
      info->bincl_index[bincl_key(b->name, b->hash)] = b;
      b->next_stack = info->bincl_stack;
      info->bincl_stack = b;
      new_file_number(info, nullptr);
      return debug_start_source(dh, b->name);
    }

    case STAB_EINCL: {
      stabs_bincl *b = info->bincl_stack;
      if (b) {
        info->bincl_stack = b->next_stack;
        // Keep the table for EXCL entries, which may come in a later unit when files has been
        // rebuilt. The file number alone would then no longer lead to it.
        if (b->file >= 0 && static_cast<size_t>(b->file) < info->files.size())
          b->saved = info->files[static_cast<size_t>(b->file)];
      }
      // After the include the source is again the enclosing one, or the main file when no include
      // is left open.
      const char *name = info->bincl_stack ? info->bincl_stack->name : info->main_filename;
      return debug_start_source(dh, name);
    }

    case STAB_EXCL: {
      auto it = info->bincl_index.find(bincl_key(string, value));
      stabs_bincl *b = it == info->bincl_index.end() ? nullptr : it->second;
      if (!b) stabs_warn(info, N_("Undefined N_EXCL"));
      // Stands for an include whose types were already given elsewhere. It takes up a file number
      // even when that include is not found, since the numbers of later includes would otherwise
      // shift and their types be mixed up.
      new_file_number(info, b ? b->saved : nullptr);
      return true;
    }

    case STAB_SLINE:
      // The line number is kept to 16 bits, so a desc that was read as a negative number comes out
      // right: -1 becomes 65535.
      return debug_record_line(dh, static_cast<unsigned long>(desc) & 0xffff,
                               value + (info->within_function ? info->function_start_offset : 0));

    case STAB_LBRAC:
      if (info->n_opt_found && desc == 1) return true;
      if (!info->within_function) {
        fprintf(stderr, "%s", _("N_LBRAC not within function\n"));
        return false;
      }
      // The block is opened before the waiting variables are handed over, because the entries of a
      // block's variables come ahead of its LBRAC.
      if (!debug_start_block(dh, value + info->file_start_offset + info->function_start_offset))
        return false;
      if (!emit_pending(dh, info)) return false;
      ++info->block_depth;
      return true;

    case STAB_RBRAC:
      if (info->n_opt_found && desc == 1) return true;
      // Variables seen since the last bracket belong to the block that ends here, so they go out
      // before it is closed.
      if (!emit_pending(dh, info)) return false;
      if (!debug_end_block(dh, value + info->file_start_offset + info->function_start_offset))
        return false;
      --info->block_depth;
      if (info->block_depth < 0) {
        fprintf(stderr, "%s", _("Too many N_RBRACs\n"));
        return false;
      }
      return true;

    case STAB_BCOMM:
      return debug_start_common_block(dh, string);

    case STAB_ECOMM:
      return debug_end_common_block(dh, string);

    case STAB_FUN:
      if (*string == '\0') {
        // A FUN entry with an empty string ends the function, and its value is the function's
        // length, not an address. With a start of 0x1000 and a value of 0x40 the end is 0x1040.
        if (info->within_function && !end_function(dh, info, value + info->function_start_offset))
          return false;
        info->within_function = false;
        info->function_end = DEBUG_ALL_ONES;
        return true;
      }
      // A constant in the text section marks where the open function ended.
      if (info->within_function &&
          (info->function_end == DEBUG_ALL_ONES || info->function_end > value))
        info->function_end = value;
      break;

    case STAB_OPT:
      if (strcmp(string, "qcm2_compiled.") == 0)
        info->gcc_compiled = 2;
      else if (strcmp(string, "qcm_compiled.") == 0)
        info->gcc_compiled = 1;
      else
        info->n_opt_found = true;
      return true;

    case 0x1f:
    case 0x0c:
    case STAB_OBJ:
    case STAB_ENDM:
    case STAB_MAIN:
    case STAB_WARNING:
      return true;

    default:
      break;
  }

  const char *colon = strchr(string, ':');
  if (colon && (colon[1] == 'f' || colon[1] == 'F')) {
    // A new function closes the one before it, at the earlier of its own address and the end
    // already noted. This must happen before the new start offset is set and before
    // parse_stab_string records the new function.
    if (info->within_function) {
      kob_vma end = value;
      if (info->function_end != DEBUG_ALL_ONES && info->function_end < end)
        end = info->function_end;
      if (!end_function(dh, info, end)) return false;
    }
    info->function_start_offset = value;
    info->within_function = true;
  }
  return parse_stab_string(dh, info, type, value, string);
}

// To be called once after the last entry. It closes a function that is still open, at the end
// noted so far or DEBUG_ALL_ONES, and gives every tag that was never defined a type of its own, so
// that no indirect type over a tag is left without a target.
bool stabs_finish(debug_handle *dh, stabs_state *info) {
  if (info->within_function && !end_function(dh, info, info->function_end)) return false;
  for (stabs_undefined_tag *tag = info->tags; tag; tag = tag->next) {
    if (tag->defined) continue;
    debug_type_kind kind = tag->kind == DEBUG_KIND_ILLEGAL ? DEBUG_KIND_STRUCT : tag->kind;
    debug_type *t = debug_make_undefined_type(dh, tag->name, kind);
    if (!t) return false;
    tag->slot = t;
    tag->defined = true;
  }
  info->tag_index.clear();
  return true;
}
