// The stabs reader: numbers, the type-number table and the type-string
// grammar, C++ classes included.
//
// Every scan in here stops at the end of the string: the strings come from
// files and may end anywhere.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tool/debug_read_stabs_internal.h"
#include "tool/vistrak.h"

// A file number is simply a position in files. A null table means a fresh, empty one; otherwise
// the given table is shared, and types recorded under the new number also appear under the old
// one. tables is a deque because adding at its end leaves the existing elements where they are, so
// the pointers held in files and in stabs_bincl::saved stay valid.
void stabs_new_file_number(stabs_state *state, stabs_type_table *table) {
  if (!table) {
    state->tables.emplace_back();
    table = &state->tables.back();
  }
  state->files.push_back(table);
}

void stabs_reset_type_numbers(stabs_state *state) {
  // Only the numbering is dropped. The tables stay in the state, since an EXCL entry of a later
  // unit may still bring back a saved one.
  state->files.clear();
  stabs_new_file_number(state, nullptr);
}

// ---- numbers and the type-number table -------------------------------------
kob_vma stabs_parse_number(stabs_state *state, const char **pp, bool *overflow) {
  // The C library's unsigned conversion in base 0, over 32 bits.
  if (overflow) *overflow = false;
  // Works on a copy of the cursor, which moves only after at least one digit was read. Leading
  // spaces or a sign without digits therefore leave *pp where it was, and the result is 0.
  const char *p = *pp;
  while (ISSPACE(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  unsigned base = 10;
  // The prefix counts only if a hex digit follows: "0xg" is read as the octal number 0, and the
  // cursor stops at the x.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && ISXDIGIT(p[2])) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  // For octal the leading '0' is not skipped, so a lone "0" still counts as one digit and as a
  // conversion.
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
    // A digit too large for the base ends the number: "089" gives 0 and leaves the cursor at the
    // 8.
    if (d >= base) break;
    value = value * base + d;
    // Clamping keeps the 64-bit accumulator from wrapping however many digits follow, while over
    // remembers what happened. The loop still consumes the remaining digits, so the cursor lands
    // behind the whole number.
    if (value > 0xffffffffu) {
      over = true;
      value = 0xffffffffu;
    }
  }
  if (p == digits) return 0;  // no conversion: the cursor stays
  *pp = p;
  // An overflow yields 0. A caller that passes a flag handles it alone and no message is printed;
  // parse_range_type does this because it then compares the text of the bounds.
  if (over) {
    if (overflow)
      *overflow = true;
    else
      stabs_warn(state, N_("numeric overflow"));
    return 0;
  }
  kob_vma result = static_cast<kob_vma>(value);
  // The negation is done in unsigned arithmetic, where it wraps. Callers that expect negative
  // values cast to kob_signed_vma, which turns the result for "-5" back into -5.
  return negative ? 0u - result : result;
}

// A bare number belongs to file number 0: "5" reads as file 0, index 5, and "(2,7)" as file 2,
// index 7. A bare negative number gives a negative index in file 0, which stabs_find_type takes as
// a built-in type.
bool stabs_parse_type_number(stabs_state *state, const char **pp, stabs_typenum *number) {
  if (**pp != '(') {
    number->file = 0;
    number->index = static_cast<int>(stabs_parse_number(state, pp, nullptr));
    return true;
  }
  ++*pp;
  number->file = static_cast<int>(stabs_parse_number(state, pp, nullptr));
  if (!expect(state, pp, ',')) return false;
  number->index = static_cast<int>(stabs_parse_number(state, pp, nullptr));
  return expect(state, pp, ')');
}

// Gives the place where a type number's type is kept, making the chunk on first use. The caller
// gets an address and not the type, because forward references point at the slot itself. A null
// slot means that the number is not defined yet, and a null return that the number is out of
// range.
debug_type **stabs_find_slot(stabs_state *state, stabs_typenum number) {
  if (number.file < 0 || static_cast<size_t>(number.file) >= state->files.size()) {
    fprintf(stderr, _("Type file number %d out of range\n"), number.file);
    return nullptr;
  }
  if (number.index < 0) {
    fprintf(stderr, _("Type index number %d out of range\n"), number.index);
    return nullptr;
  }
  stabs_type_table *table = state->files[static_cast<size_t>(number.file)];
  // Index 35 lies in chunk 2 at position 3. The map holds only the chunks that are used, so a huge
  // index from the file costs one chunk and not a huge array.
  unsigned chunk_index = static_cast<unsigned>(number.index) / STABS_CHUNK;
  // chunk is a reference into the map, so the assignment below also stores the new chunk there.
  stabs_type_chunk *&chunk = table->chunks[chunk_index];
  if (!chunk) chunk = debug_new<stabs_type_chunk>(state->handle);
  return &chunk->types[number.index % STABS_CHUNK];
}

// Filling the slot also resolves the indirect types that were made for this number while it was
// undefined, since they hold the slot's address.
bool stabs_record_type(stabs_state *state, stabs_typenum number, debug_type *type) {
  debug_type **slot = stabs_find_slot(state, number);
  if (!slot) return false;
  *slot = type;
  return true;
}

namespace {
// The built-in types of negative type numbers, made once per state.
debug_type *builtin_type(debug_handle *store, stabs_state *state, int typenum) {
  // Valid numbers run from -1 to -34 and map to cache indexes 0 to 33.
  if (typenum >= 0 || typenum < -BUILTIN_TYPE_COUNT) {
    fprintf(stderr, _("Unrecognized XCOFF type %d\n"), typenum);
    return nullptr;
  }
  int index = -typenum - 1;
  if (state->builtin_types[index]) return state->builtin_types[index];
  const char *name = nullptr;
  debug_type *t = nullptr;
  // The sizes are fixed byte counts that do not depend on the target: "long" is 4 bytes here,
  // "long double" 8 and "wchar" 2.
  switch (-typenum) {
    case 1: name = "int"; t = debug_make_int_type(store, 4, false); break;
    case 2: name = "char"; t = debug_make_int_type(store, 1, false); break;
    case 3: name = "short"; t = debug_make_int_type(store, 2, false); break;
    case 4: name = "long"; t = debug_make_int_type(store, 4, false); break;
    case 5: name = "unsigned char"; t = debug_make_int_type(store, 1, true); break;
    case 6: name = "signed char"; t = debug_make_int_type(store, 1, false); break;
    case 7: name = "unsigned short"; t = debug_make_int_type(store, 2, true); break;
    case 8: name = "unsigned int"; t = debug_make_int_type(store, 4, true); break;
    case 9: name = "unsigned long"; t = debug_make_int_type(store, 4, true); break;
    case 10: name = "unsigned long"; t = debug_make_int_type(store, 4, true); break;
    case 11: name = "void"; t = debug_make_void_type(store); break;
    case 12: name = "float"; t = debug_make_float_type(store, 4); break;
    case 13: name = "double"; t = debug_make_float_type(store, 8); break;
    case 14: name = "long double"; t = debug_make_float_type(store, 8); break;
    case 15: name = "integer"; t = debug_make_int_type(store, 4, false); break;
    case 16: name = "boolean"; t = debug_make_bool_type(store, 4); break;
    case 17: name = "short real"; t = debug_make_float_type(store, 4); break;
    case 18: name = "real"; t = debug_make_float_type(store, 8); break;
    case 19: name = "stringptr"; t = nullptr; break;
    case 20: name = "character"; t = debug_make_int_type(store, 1, true); break;
    case 21: name = "logical*1"; t = debug_make_bool_type(store, 1); break;
    case 22: name = "logical*2"; t = debug_make_bool_type(store, 2); break;
    case 23: name = "logical*4"; t = debug_make_bool_type(store, 4); break;
    case 24: name = "logical"; t = debug_make_bool_type(store, 4); break;
    case 25: name = "complex"; t = debug_make_complex_type(store, 8); break;
    case 26: name = "double complex"; t = debug_make_complex_type(store, 16); break;
    case 27: name = "integer*1"; t = debug_make_int_type(store, 1, false); break;
    case 28: name = "integer*2"; t = debug_make_int_type(store, 2, false); break;
    case 29: name = "integer*4"; t = debug_make_int_type(store, 4, false); break;
    case 30: name = "wchar"; t = debug_make_int_type(store, 2, false); break;
    case 31: name = "long long"; t = debug_make_int_type(store, 8, false); break;
    case 32: name = "unsigned long long"; t = debug_make_int_type(store, 8, true); break;
    case 33: name = "logical*8"; t = debug_make_bool_type(store, 8); break;
    case 34: name = "integer*8"; t = debug_make_int_type(store, 8, false); break;
  }
  t = debug_name_type(store, name, t);
  state->builtin_types[index] = t;
  return t;
}
}  // namespace

// Turns a number into a type without ever treating an undefined number as an error: it gets an
// indirect type over the slot, which resolves once the number is recorded. Negative indexes mean
// built-in types in file 0 only; (1,-3) goes on to stabs_find_slot and is refused there.
debug_type *stabs_find_type(debug_handle *store, stabs_state *state, stabs_typenum number) {
  if (number.file == 0 && number.index < 0) return builtin_type(store, state, number.index);
  debug_type **slot = stabs_find_slot(state, number);
  if (!slot) return nullptr;
  if (!*slot) return debug_make_indirect_type(store, slot, nullptr);
  return *slot;
}

// Looks for a tag that the store already knows, then for one still waiting for its definition, and
// only then makes a new undefined tag. The name is copied first because it is a piece of a longer
// string and has no terminator at length.
debug_type *stabs_find_tagged_type(debug_handle *store, stabs_state *state, const char *name,
                                   size_t length, debug_type_kind kind) {
  char *copy = debug_strndup(store, name, length);
  if (debug_type *t = debug_find_tagged_type(store, copy, DEBUG_KIND_ILLEGAL)) return t;
  auto it = state->tag_index.find(std::string_view(copy));
  if (it != state->tag_index.end()) {
    // A kind that was unknown so far is filled in by the first reference that states one; a known
    // kind is left alone.
    if (it->second->kind == DEBUG_KIND_ILLEGAL) it->second->kind = kind;
    return it->second->type;
  }
  stabs_undefined_tag *tag = debug_new<stabs_undefined_tag>(store);
  tag->name = copy;
  tag->kind = kind;
  // The type points at the slot inside the tag, so fill_undefined_tag or stabs_finish completes
  // all references with one store.
  tag->type = debug_make_indirect_type(store, &tag->slot, copy);
  tag->next = state->tags;
  state->tags = tag;
  // The key is a view of the tag's own copy of the name, not of the caller's text, so it stays
  // valid for later lookups.
  state->tag_index.emplace(std::string_view(copy), tag);
  return tag->type;
}

// ---- the type-string parser ------------------------------------------------
namespace {
debug_type *parse_range_type(debug_handle *store, stabs_state *state, const char *type_name,
                             cursor pp, const stabs_typenum *defining);
debug_type *parse_enum_type(debug_handle *store, stabs_state *state, cursor pp);
debug_type *parse_struct_type(debug_handle *store, stabs_state *state, const char *type_name,
                              cursor pp, bool structp, const stabs_typenum *defining);
debug_type *parse_array_type(debug_handle *store, stabs_state *state, cursor pp, bool stringp);

// Reads the text after 'b': a sign letter, an optional 'c', and three numbers. Only the last one,
// the width in bits, is used: "s4;0;32;" gives a signed integer of 32 / 8 = 4 bytes. The first two
// are read just to move the cursor.
debug_type *parse_builtin_int(debug_handle *store, stabs_state *state, cursor pp) {
  bool unsignedp;
  switch (**pp) {
    case 's':
      unsignedp = false;
      break;
    case 'u':
      unsignedp = true;
      break;
    default:
      stabs_bad(state);
      return nullptr;
  }
  ++*pp;
  if (**pp == 'c') ++*pp;  // a character type; the flag is not kept
  stabs_parse_number(state, pp, nullptr);
  if (!expect(state, pp, ';')) return nullptr;
  stabs_parse_number(state, pp, nullptr);
  if (!expect(state, pp, ';')) return nullptr;
  kob_vma bits = stabs_parse_number(state, pp, nullptr);
  // The last ';' is optional, unlike the two before it.
  if (**pp == ';') ++*pp;
  // A width of zero bits is how void is written in this form.
  if (bits == 0) return debug_make_void_type(store);
  return debug_make_int_type(store, bits / 8, unsignedp);
}

// Reads a format code and a size in bytes: "1;4;" is a 4-byte float, and "3;8;" a complex type of
// 8 bytes in all.
debug_type *parse_builtin_float(debug_handle *store, stabs_state *state, cursor pp) {
  kob_vma details = stabs_parse_number(state, pp, nullptr);
  if (!expect(state, pp, ';')) return nullptr;
  kob_vma bytes = stabs_parse_number(state, pp, nullptr);
  if (!expect(state, pp, ';')) return nullptr;
  if (details == 3 || details == 4 || details == 5) return debug_make_complex_type(store, bytes);
  return debug_make_float_type(store, bytes);
}

debug_type *parse_method_type(debug_handle *store, stabs_state *state, cursor pp) {
  // The caller has consumed one '#'; a second one marks the short form, which gives the return
  // type alone.
  if (**pp == '#') {
    ++*pp;
    debug_type *return_type = stabs_parse_type(store, state, nullptr, pp, nullptr);
    if (!return_type) return nullptr;
    if (!expect(state, pp, ';')) return nullptr;
    // The null argument list is a signal: parse_method_variants takes it as a stub and gets the
    // arguments from the mangled name. A method known to take no arguments has an empty list
    // instead.
    return debug_make_method_type(store, return_type, nullptr, nullptr, false);
  }
  debug_type *domain = stabs_parse_type(store, state, nullptr, pp, nullptr);
  if (!domain) return nullptr;
  if (!expect(state, pp, ',')) return nullptr;
  debug_type *return_type = stabs_parse_type(store, state, nullptr, pp, nullptr);
  if (!return_type) return nullptr;
  std::vector<debug_type *> args;
  // The list ends at the ';'. If the string ends first, expect fails on the missing ',' and the
  // loop cannot run on.
  while (**pp != ';') {
    if (!expect(state, pp, ',')) return nullptr;
    debug_type *arg = stabs_parse_type(store, state, nullptr, pp, nullptr);
    if (!arg) return nullptr;
    args.push_back(arg);
  }
  ++*pp;
  bool varargs;
  // A closing void marks a fixed argument list and is removed from it: (int, void) becomes (int),
  // while (int) without the void is taken as int followed by variable arguments.
  if (args.empty() || debug_get_type_kind(store, args.back()) != DEBUG_KIND_VOID) {
    varargs = true;
  } else {
    args.pop_back();
    varargs = false;
  }
  return debug_make_method_type(store, return_type, domain, null_terminated(store, args), varargs);
}

// Whether the type reaches the slot of its own number without a pointer
// in between: an array that is its own element, a struct that holds
// itself, a type number defined through a loop of other numbers.  A
// pointer back to the type is how lists are made and is fine.
bool holds_slot(debug_type *type, debug_type **slot, unsigned depth) {
  // A chain can loop without passing through the wanted slot, so the number of steps is limited.
  // Kinds not listed, pointers among them, end the walk with false.
  for (unsigned steps = 0; type && steps < 64; ++steps) {
    switch (type->kind) {
      case DEBUG_KIND_INDIRECT:
        // The address of the slot is compared, not its content, because the type under test has
        // not been recorded there yet.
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
        // contains_itself starts with a depth of 1, so the fields of one struct are looked at, but
        // not the fields of structs held inside it. This keeps the search from multiplying through
        // nested structs. Static members are passed over, as they take no room in the object.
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

// Looks the slot up by hand instead of through stabs_find_slot, so that a plain check neither
// prints a message nor makes a chunk. Without a chunk nothing can have referred to the number, and
// the answer is false.
bool contains_itself(stabs_state *state, stabs_typenum number, debug_type *type) {
  if (number.file < 0 || number.index < 0) return false;
  if (static_cast<size_t>(number.file) >= state->files.size()) return false;
  stabs_type_table *table = state->files[static_cast<size_t>(number.file)];
  auto it = table->chunks.find(static_cast<unsigned>(number.index) / STABS_CHUNK);
  if (it == table->chunks.end()) return false;
  debug_type **slot = &it->second->types[number.index % STABS_CHUNK];
  return holds_slot(type, slot, 1);
}

debug_type *parse_cross_reference(debug_handle *store, stabs_state *state, cursor pp) {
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
      stabs_bad(state);
      return nullptr;
    // An unknown letter is still consumed like a known one, and the name behind it is read as a
    // struct's.
    default:
      stabs_warn(state, N_("unrecognized cross reference type"));
      kind = DEBUG_KIND_STRUCT;
      break;
  }
  ++*pp;
  const char *start = *pp;
  const char *colon = strchr(start, ':');
  if (!colon) {
    stabs_bad(state);
    return nullptr;
  }
  // Only a '<' before the colon matters; looking further would scan the
  // rest of the string at every cross reference.
  const char *angle = static_cast<const char *>(memchr(start, '<', size_t(colon - start)));
  if (angle && colon[1] == ':') {
    // A template argument may hold "::"; the name ends at the first ':'
    // outside the angle brackets.
    int nest = 0;
    // In "vec<a::b>:" the nesting is 1 at the inner "::", so both colons are passed over; after
    // the '>' it is 0 again and the last ':' ends the name.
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
      stabs_bad(state);
      return nullptr;
    }
    colon = q;
  }
  size_t length = static_cast<size_t>(colon - start);
  debug_type *t = stabs_find_tagged_type(store, state, start, length, kind);
  *pp = colon + 1;
  return t;
}
}  // namespace

// Parses one type and leaves the cursor behind its text. "5" refers to type 5, while "5=*1"
// defines it as a pointer to type 1 and records it. The other parsers here call back into this
// function for the types nested in theirs. A null return means failure; if slotp is given, it
// receives the number's slot so that the caller can replace the recorded type by a named one.
debug_type *stabs_parse_type(debug_handle *store, stabs_state *state, const char *type_name,
                             const char **pp, debug_type ***slotp) {
  // Each nested call raises the depth and the guard's destructor lowers it again on every return
  // path, so a deeply nested string ends in a bad stab and not in an exhausted stack.
  depth_guard guard(state);
  if (guard.too_deep()) {
    stabs_bad(state);
    return nullptr;
  }
  if (slotp) *slotp = nullptr;

  stabs_typenum number{-1, -1};
  bool defining = false;
  if (starts_type_number(**pp)) {
    if (!stabs_parse_type_number(state, pp, &number)) return nullptr;
    if (**pp != '=') return stabs_find_type(store, state, number);
    ++*pp;
    defining = true;
    // Negative numbers have no slot; an attempt to define one is refused later by
    // stabs_record_type.
    if (slotp && number.file >= 0 && number.index >= 0) {
      *slotp = stabs_find_slot(state, number);
      if (!*slotp) return nullptr;
    }
  }

  // Type attributes: '@' text ';'.  '@' and a type number is the
  // member-pointer form instead.
  long size = -1;
  bool stringp = false;
  // Several attributes may follow one another, and each is skipped as a whole up to its ';',
  // whether or not its letter is known.
  while (defining && **pp == '@' && !starts_type_number((*pp)[1])) {
    const char *end = strchr(*pp, ';');
    if (!end) {
      stabs_bad(state);
      return nullptr;
    }
    const char *p = *pp + 2;
    switch ((*pp)[1]) {
      case 's': {
        kob_signed_vma bits = static_cast<kob_signed_vma>(stabs_parse_number(state, &p, nullptr));
        // "@s64;" sets a size of 8 bytes; fewer than 8 bits leave the size unset.
        if (bits / 8 >= 1) size = bits / 8;
        break;
      }
      case 'S':
        // The flag is handed on only to array and set types.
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
    stabs_bad(state);
    return nullptr;
  }
  ++*pp;
  debug_type *dtype = nullptr;
  switch (descriptor) {
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8':
    case '9': case '(': case '-': {
      // The digit or parenthesis is part of a number, so the cursor steps back to read it in full.
      --*pp;
      const char *start = *pp;
      stabs_typenum other;
      if (!stabs_parse_type_number(state, pp, &other)) return nullptr;
      // A type defined as itself, such as "19=19", is the way void is written. Any other number is
      // parsed again from its start, since it may carry a definition of its own, as in "5=3=*1".
      if (defining && same_number(other, number)) {
        dtype = debug_make_void_type(store);
      } else {
        *pp = start;
        dtype = stabs_parse_type(store, state, type_name, pp, nullptr);
      }
      break;
    }
    case '*':
      dtype = debug_make_pointer_type(store, stabs_parse_type(store, state, nullptr, pp, nullptr));
      break;
    case '&':
      dtype = debug_make_reference_type(store, stabs_parse_type(store, state, nullptr, pp, nullptr));
      break;
    case 'f':
      dtype = debug_make_function_type(store, stabs_parse_type(store, state, nullptr, pp, nullptr),
                                       nullptr, false);
      break;
    case 'k':
      dtype = debug_make_const_type(store, stabs_parse_type(store, state, nullptr, pp, nullptr));
      break;
    case 'B':
      dtype = debug_make_volatile_type(store, stabs_parse_type(store, state, nullptr, pp, nullptr));
      break;
    // A pointer to member: "@1,2" has class type 1 and member type 2. The attribute loop above
    // leaves this form alone because a type number follows the '@'.
    case '@': {
      debug_type *domain = stabs_parse_type(store, state, nullptr, pp, nullptr);
      if (!domain) return nullptr;
      if (!expect(state, pp, ',')) return nullptr;
      debug_type *member = stabs_parse_type(store, state, nullptr, pp, nullptr);
      if (!member) return nullptr;
      dtype = debug_make_offset_type(store, domain, member);
      break;
    }
    case '#':
      dtype = parse_method_type(store, state, pp);
      break;
    case 'r':
      // The number being defined goes along because a range over itself, as in "1=r1;...",
      // describes a basic type and not a subrange.
      dtype = parse_range_type(store, state, type_name, pp, defined);
      break;
    case 'b':
      dtype = parse_builtin_int(store, state, pp);
      break;
    case 'R':
      dtype = parse_builtin_float(store, state, pp);
      break;
    case 'e':
      dtype = parse_enum_type(store, state, pp);
      break;
    case 's':
    case 'u':
      dtype = parse_struct_type(store, state, type_name, pp, descriptor == 's', defined);
      break;
    case 'a':
      // An 'a' is valid only as the pair "ar".
      if (**pp != 'r') {
        stabs_bad(state);
        return nullptr;
      }
      ++*pp;
      dtype = parse_array_type(store, state, pp, stringp);
      break;
    case 'S':
      dtype = debug_make_set_type(store, stabs_parse_type(store, state, nullptr, pp, nullptr), stringp);
      break;
    case 'x':
      dtype = parse_cross_reference(store, state, pp);
      break;
    default:
      stabs_bad(state);
      return nullptr;
  }
  if (!dtype) return nullptr;
  // Such a type only draws a warning and is recorded all the same, so code that follows types
  // through their slots has to limit its steps, as holds_slot and fill_undefined_tag do.
  if (defining && contains_itself(state, number, dtype))
    stabs_warn(state, N_("type contains itself"));
  if (defining && !stabs_record_type(state, number, dtype)) return nullptr;
  // The size is attached only when an attribute gave one; -1 stands for none.
  if (size != -1) debug_record_type_size(store, dtype, static_cast<unsigned>(size));
  return dtype;
}

namespace {
// Whether a bound's text is the octal number `digits` (given without its
// leading zeros, up to the ';').  Compilers pad octal bounds as they like:
// g++ writes the top of long long as 00777777777777777777777.
bool octal_bound_is(const char *text, const char *digits) {
  // The leading zero is required, so a decimal number with the same digits does not match. As
  // digits ends in ';', a longer number with the same beginning does not match either.
  if (text[0] != '0') return false;
  while (*text == '0') ++text;
  return starts_with(text, digits);
}

// Reads "base;lower;upper;" and works out which type is meant, since basic types are also written
// as ranges. The tests run from special to general and their order matters; only what none of them
// claims becomes a real range type.
debug_type *parse_range_type(debug_handle *store, stabs_state *state, const char *type_name,
                             cursor pp, const stabs_typenum *defining) {
  const char *start = *pp;
  stabs_typenum base;
  if (!stabs_parse_type_number(state, pp, &base)) return nullptr;
  debug_type *index_type = nullptr;
  // The number turned out to be a definition, so the cursor goes back and the whole of it is
  // parsed as the index type. The tests for basic types are then skipped.
  if (**pp == '=') {
    *pp = start;
    index_type = stabs_parse_type(store, state, nullptr, pp, nullptr);
    if (!index_type) return nullptr;
  }
  if (**pp == ';') ++*pp;

  // The text of both bounds is remembered because a bound above 32 bits comes back from
  // stabs_parse_number as 0.
  const char *s2 = *pp;
  bool ov2, ov3;
  kob_signed_vma n2 = static_cast<kob_signed_vma>(stabs_parse_number(state, pp, &ov2));
  if (!expect(state, pp, ';')) return nullptr;
  const char *s3 = *pp;
  kob_signed_vma n3 = static_cast<kob_signed_vma>(stabs_parse_number(state, pp, &ov3));
  if (!expect(state, pp, ';')) return nullptr;

  bool self = defining && same_number(base, *defining);
  if ((ov2 || ov3) && !index_type) {
    // Bounds of 64-bit types, which do not fit the 32-bit numbers: in
    // octal, or in decimal as the compiler writes them for long long.
    if ((octal_bound_is(s2, "1000000000000000000000;") &&
         octal_bound_is(s3, "777777777777777777777;")) ||
        (starts_with(s2, "-9223372036854775808;") && starts_with(s3, "9223372036854775807;")))
      return debug_make_int_type(store, 8, false);
    // The same test for the unsigned 64-bit type, whose lower bound is a plain 0 and whose upper
    // bound overflows.
    if (!ov2 && n2 == 0 &&
        (octal_bound_is(s3, "1777777777777777777777;") ||
         starts_with(s3, "18446744073709551615;")))
      return debug_make_int_type(store, 8, true);
    // Parsing goes on with 0 in place of the bound that did not fit.
    stabs_warn(state, N_("numeric overflow"));
  }

  if (!index_type) {
    // Working in 64 bits lets the negations below be taken of any 32-bit bound without overflow.
    int64_t lower = n2, upper = n3;
    if (self && lower == 0 && upper == 0) return debug_make_void_type(store);
    // With an upper bound of 0, a positive lower bound is a size in bytes: "r1;8;0;" inside
    // another type's definition is an 8-byte float, and the same bounds over the type's own number
    // make a complex type. The test with self has to come first, as the next one would take both.
    if (self && upper == 0 && lower > 0) return debug_make_complex_type(store, n2);
    if (upper == 0 && lower > 0) return debug_make_float_type(store, n2);
    // Bounds of 0 and -1 mean an unsigned type with all bits set at the top. They do not tell its
    // width, so the symbol's name picks out the two 8-byte types and the rest get 4 bytes.
    if (lower == 0 && upper == -1) {
      if (type_name && strcmp(type_name, "long long int") == 0)
        return debug_make_int_type(store, 8, false);
      if (type_name && strcmp(type_name, "long long unsigned int") == 0)
        return debug_make_int_type(store, 8, true);
      return debug_make_int_type(store, 4, true);
    }
    // A range of 0 to 127 over itself is a 1-byte character type; over another type it is left to
    // become an ordinary range.
    if (self && lower == 0 && upper == 127) return debug_make_int_type(store, 1, false);
    if (lower == 0) {
      // A negative upper bound is a size in bytes: 0 and -8 give an 8-byte unsigned type. The
      // bound -1 was dealt with above.
      if (upper < 0) return debug_make_int_type(store, static_cast<unsigned>(-upper), true);
      if (upper == 255) return debug_make_int_type(store, 1, true);
      if (upper == 65535) return debug_make_int_type(store, 2, true);
    }
    // The mirrored form, with the size in the lower bound. For a range over another type only -8
    // is accepted, so other negative lower bounds can remain real ranges.
    if (upper == 0 && lower < 0 && (self || lower == -8))
      return debug_make_int_type(store, static_cast<unsigned>(-lower), true);
    // "1=r1;-2147483648;2147483647;" meets the first condition, since -2147483647 - 1 is the lower
    // bound, and gives a 4-byte int. The second one accepts a lower bound written without its
    // sign, such as 128 with 127.
    if (lower == -upper - 1 || lower == upper + 1) {
      if (upper == 127) return debug_make_int_type(store, 1, false);
      if (upper == 32767) return debug_make_int_type(store, 2, false);
      if (upper == 2147483647) return debug_make_int_type(store, 4, false);
    }
  }

  // A range over its own number that fits no basic type has no other type to be a range of.
  if (self) {
    stabs_bad(state);
    return nullptr;
  }
  // An ordinary subrange: "r1;1;10;" inside another definition becomes the range 1 to 10 over type
  // 1.
  if (!index_type) index_type = stabs_find_type(store, state, base);
  // A base number out of range leaves no index type; a 4-byte int takes its place so that the
  // bounds are not lost.
  if (!index_type) {
    stabs_warn(state, N_("missing index type"));
    index_type = debug_make_int_type(store, 4, false);
  }
  return debug_make_range_type(store, index_type, n2, n3);
}

// Reads "name:value," pairs up to a ';': "red:0,blue:5,;" gives the names red and blue with the
// values 0 and 5. The number of pairs is not stated in the string, so they are gathered in vectors
// first and copied to the store's arrays at the end.
debug_type *parse_enum_type(debug_handle *store, stabs_state *state, cursor pp) {
  if (**pp == '-') {
    // An extra field before the enumerators.
    const char *colon = strchr(*pp, ':');
    if (!colon) {
      stabs_bad(state);
      return nullptr;
    }
    *pp = colon + 1;
  }
  std::vector<const char *> names;
  std::vector<kob_signed_vma> values;
  while (**pp != '\0' && **pp != ';' && **pp != ',') {
    const char *colon = strchr(*pp, ':');
    if (!colon) {
      stabs_bad(state);
      return nullptr;
    }
    names.push_back(debug_strndup(store, *pp, static_cast<size_t>(colon - *pp)));
    *pp = colon + 1;
    values.push_back(static_cast<kob_signed_vma>(stabs_parse_number(state, pp, nullptr)));
    if (!expect(state, pp, ',')) return nullptr;
  }
  if (**pp == ';') ++*pp;
  // The extra element ends the list, in the same way as null_terminated does it.
  const char **name_array = debug_new_array<const char *>(store, names.size() + 1);
  kob_signed_vma *value_array = debug_new_array<kob_signed_vma>(store, values.size() + 1);
  for (size_t i = 0; i < names.size(); ++i) {
    name_array[i] = names[i];
    value_array[i] = values[i];
  }
  return debug_make_enum_type(store, name_array, value_array);
}

// Reads the text after "ar": index type, lower bound, upper bound and element type. "1;0;9;2" is
// an array of type 2 indexed from 0 to 9 by type 1.
debug_type *parse_array_type(debug_handle *store, stabs_state *state, cursor pp, bool stringp) {
  // The index type: type number 0 stands for int.
  debug_type *index_type = nullptr;
  const char *p = *pp;
  const char *after = nullptr;
  if (strncmp(p, "(0,0)", 5) == 0) {
    after = p + 5;
  } else if (*p == '0') {
    // A copy of the cursor is used because a leading 0 does not prove that the number is zero;
    // "012" is octal 10 and has to be parsed as a normal type number.
    const char *q = p;
    if (stabs_parse_number(state, &q, nullptr) == 0) after = q;
  }
  // An '=' after the zero means that type 0 is being defined here, so the full parser has to read
  // it. Otherwise an existing type named "int" is preferred to a new unnamed one.
  if (after && *after != '=') {
    index_type = debug_find_named_type(store, "int");
    if (!index_type) index_type = debug_make_int_type(store, 4, false);
    *pp = after;
  } else {
    index_type = stabs_parse_type(store, state, nullptr, pp, nullptr);
    if (!index_type) return nullptr;
  }
  if (!expect(state, pp, ';')) return nullptr;

  bool adjustable = false;
  // A bound may begin with a letter where the size is not fixed at compile time. That character is
  // skipped and noted, and the number behind it is read only to move the cursor.
  auto bound = [&](kob_signed_vma *value) {
    if (!ISDIGIT(**pp) && **pp != '-') {
      if (**pp == '\0') {
        stabs_bad(state);
        return false;
      }
      ++*pp;
      adjustable = true;
    }
    *value = static_cast<kob_signed_vma>(stabs_parse_number(state, pp, nullptr));
    return expect(state, pp, ';');
  };
  kob_signed_vma lower, upper;
  if (!bound(&lower) || !bound(&upper)) return nullptr;
  debug_type *element = stabs_parse_type(store, state, nullptr, pp, nullptr);
  if (!element) return nullptr;
  // One bound that is not constant makes the pair useless, so both are replaced by 0 and -1.
  if (adjustable) {
    lower = 0;
    upper = -1;
  }
  return debug_make_array_type(store, element, index_type, lower, upper, stringp);
}

// ---- structs and classes ---------------------------------------------------
bool parse_baseclasses(debug_handle *store, stabs_state *state, cursor pp,
                       debug_baseclass ***result) {
  *result = nullptr;
  // A null list tells parse_struct_type that there are no base classes, which is one of its
  // conditions for a plain struct.
  if (**pp != '!') return true;
  ++*pp;
  kob_vma count = stabs_parse_number(state, pp, nullptr);
  if (!expect(state, pp, ',')) return false;
  // The count comes from the file: the list grows as entries are read, and
  // the string's end stops a count that lies.
  std::vector<debug_baseclass *> bases;
  // Each entry holds a virtual digit, a visibility digit, a bit position, a ',' and a type, closed
  // by ';'. In "!1,020,5;" there is one base class: not virtual, public, at bit 0, of type 5.
  for (kob_vma i = 0; i < count; ++i) {
    bool is_virtual = false;
    switch (**pp) {
      case '0':
        break;
      case '1':
        is_virtual = true;
        break;
      case '\0':
        stabs_bad(state);
        return false;
      default:
        stabs_warn(state, N_("unknown virtual character for baseclass"));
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
        stabs_bad(state);
        return false;
      default:
        stabs_warn(state, N_("unknown visibility character for baseclass"));
        break;
    }
    ++*pp;
    kob_vma bitpos = stabs_parse_number(state, pp, nullptr);
    if (!expect(state, pp, ',')) return false;
    debug_type *type = stabs_parse_type(store, state, nullptr, pp, nullptr);
    if (!type) return false;
    bases.push_back(debug_make_baseclass(store, type, bitpos, is_virtual, visibility));
    if (**pp != ';') return false;
    ++*pp;
  }
  *result = null_terminated(store, bases);
  return true;
}

debug_visibility field_visibility(stabs_state *state, cursor pp) {
  debug_visibility visibility = DEBUG_VISIBILITY_PUBLIC;
  // Without a '/' the field is public and the cursor does not move.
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
      stabs_warn(state, N_("unknown visibility character for field"));
      break;
  }
  // An unknown character is passed over like a known one, but the terminator is not, so the
  // callers still see the end of the string.
  if (**pp) ++*pp;
  return visibility;
}

// A virtual-table or virtual-base pointer field written as an abbreviation.
debug_field *parse_cpp_abbrev(debug_handle *store, stabs_state *state, cursor pp) {
  ++*pp;  // the '$' or '.'
  if (!expect(state, pp, 'v')) return nullptr;
  char code = **pp;
  if (code == '\0') {
    stabs_bad(state);
    return nullptr;
  }
  // Next come the context type, a ':', the field's own type and its bit position. "$vf5:2,0;"
  // gives the field "_vptr$" of type 2 at bit 0; with 'b' the name is "_vb$" and the name of the
  // context type.
  ++*pp;
  debug_type *context = stabs_parse_type(store, state, nullptr, pp, nullptr);
  if (!context) return nullptr;
  const char *name;
  switch (code) {
    case 'f':
      name = "_vptr$";
      break;
    case 'b': {
      const char *type_name = debug_get_type_name(store, context);
      if (!type_name) {
        stabs_warn(state, N_("unnamed $vb type"));
        type_name = "FOO";
      }
      std::string text = std::string("_vb$") + type_name;
      name = debug_strdup(store, text.c_str());
      break;
    }
    default:
      stabs_warn(state, N_("unrecognized C++ abbreviation"));
      name = "INVALID_CPLUSPLUS_ABBREV";
      break;
  }
  if (!expect(state, pp, ':')) return nullptr;
  debug_type *type = stabs_parse_type(store, state, nullptr, pp, nullptr);
  if (!type) return nullptr;
  if (!expect(state, pp, ',')) return nullptr;
  kob_vma bitpos = stabs_parse_number(state, pp, nullptr);
  if (!expect(state, pp, ';')) return nullptr;
  // The form has no width, so 0 is passed for the bit size.
  return debug_make_field(store, name, type, bitpos, 0, DEBUG_VISIBILITY_PRIVATE);
}

// Reads one named field. "x:1,32,8;" is a field x of type 1 at bit 32, 8 bits wide. If a ':'
// follows the type instead of a ',', the field is a static member, and the text up to the ';' is
// its physical name.
debug_field *parse_one_field(debug_handle *store, stabs_state *state, cursor pp, bool *staticsp) {
  const char *colon = strchr(*pp, ':');
  if (!colon) {
    stabs_bad(state);
    return nullptr;
  }
  const char *name = debug_strndup(store, *pp, static_cast<size_t>(colon - *pp));
  *pp = colon + 1;
  debug_visibility visibility = field_visibility(state, pp);
  debug_type *type = stabs_parse_type(store, state, nullptr, pp, nullptr);
  if (!type) return nullptr;
  if (**pp == ':') {
    ++*pp;
    const char *semi = strchr(*pp, ';');
    if (!semi) {
      stabs_bad(state);
      return nullptr;
    }
    const char *physname = debug_strndup(store, *pp, static_cast<size_t>(semi - *pp));
    *pp = semi + 1;
    *staticsp = true;
    return debug_make_static_member(store, name, type, physname, visibility);
  }
  if (!expect(state, pp, ',')) return nullptr;
  kob_vma bitpos = stabs_parse_number(state, pp, nullptr);
  if (!expect(state, pp, ',')) return nullptr;
  kob_vma bitsize = stabs_parse_number(state, pp, nullptr);
  if (!expect(state, pp, ';')) return nullptr;
  // A field with neither position nor width occupies nothing, so its declared visibility is
  // replaced by the mark to ignore it.
  if (bitpos == 0 && bitsize == 0) visibility = DEBUG_VISIBILITY_IGNORE;
  return debug_make_field(store, name, type, bitpos, bitsize, visibility);
}

bool parse_fields(debug_handle *store, stabs_state *state, cursor pp, debug_field ***result,
                  bool *staticsp) {
  *result = nullptr;
  *staticsp = false;
  std::vector<debug_field *> fields;
  // Leaves the cursor at the ';' behind the last field or at the name of the first method;
  // parse_methods starts from either. A string that ends early is caught in parse_one_field, which
  // finds no ':'.
  while (**pp != ';') {
    const char *p = *pp;
    debug_field *field;
    // A marker followed by '_' begins an ordinary field name and not an abbreviation.
    if ((*p == '$' || *p == '.') && p[1] != '_') {
      field = parse_cpp_abbrev(store, state, pp);
    } else {
      // A name followed by "::" starts the methods.
      const char *colon = strchr(p, ':');
      if (colon && colon[1] == ':') break;
      field = parse_one_field(store, state, pp, staticsp);
    }
    if (!field) return false;
    fields.push_back(field);
  }
  *result = null_terminated(store, fields);
  return true;
}

bool is_cplus_marker(char c) { return c == '$' || c == '.'; }

// The physical name and the type of a stub method, whose type string
// gives only the return type: the argument types come from the mangled
// name.
bool parse_stub_method(debug_handle *store, stabs_state *state, const char *type_name,
                       const stabs_typenum *defining, const char *method_name,
                       const char *argtypes, bool constp, bool volatilep, debug_type *stub_type,
                       const char **physname_out, debug_type **type_out) {
  // The class's own number is needed to name the class as the method's domain, so a struct parsed
  // without one cannot hold stub methods.
  if (!defining) {
    stabs_bad(state);
    return false;
  }
  // The class is still being parsed and its slot is normally empty, so this gives an indirect type
  // that resolves when the class is recorded.
  debug_type *class_type = stabs_find_type(store, state, *defining);
  if (!class_type) return false;
  debug_type *return_type = debug_get_return_type(store, stub_type);
  if (!return_type) {
    stabs_bad(state);
    return false;
  }
  const char *a = argtypes;
  // These forms show that argtypes is already a complete mangled name and not just the arguments:
  // "__3Foo" and "__ct" for constructors, "_$_" or "__dt" at the start for destructors, and "_Z"
  // for the newer scheme. Such a name is used as it stands.
  bool full_ctor = (a[0] == '_' && a[1] == '_' && (ISDIGIT(a[2]) || a[2] == 'Q' || a[2] == 't')) ||
                   starts_with(a, "__ct");
  bool ctor = full_ctor || (type_name && strcmp(method_name, type_name) == 0);
  bool dtor = (a[0] == '_' && is_cplus_marker(a[1]) && a[2] == '_') || starts_with(a, "__dt");
  bool v3 = starts_with(a, "_Z");

  const char *physname;
  size_t name_length;
  if (dtor || full_ctor || v3) {
    physname = a;
    name_length = 0;
  } else {
    // Builds the older g++ name from its parts. For a const method get of class Foo with the
    // argument text "i", the name is "get", the suffix "__C3", then "Foo" and "i", which makes
    // "get__C3Fooi".
    std::string suffix = "__";
    if (constp) suffix += 'C';
    if (volatilep) suffix += 'V';
    // A template's name with its '<' is left out altogether, both the length and the text.
    bool use_type_name = type_name && !strchr(type_name, '<');
    if (use_type_name) suffix += std::to_string(strlen(type_name));
    std::string name;
    // A constructor has no name in front of the "__", so name stays empty and the result begins
    // with the suffix.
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
    physname = debug_strdup(store, full.c_str());
    // Tells the decoder where the method's name ends, so that a "__" inside the name is not
    // mistaken for the separator.
    name_length = name.size();
  }

  debug_type *type;
  // No arguments are to be decoded here. The array of one element is an empty list, which differs
  // from the null that marks a stub.
  if (*a == '\0' || dtor) {
    type = debug_make_method_type(store, return_type, class_type, debug_new_array<debug_type *>(store, 1),
                                  false);
  } else {
    // A name that cannot be decoded has had its message; the method is
    // then described with its arguments unknown rather than losing the
    // whole unit.
    bool varargs = false;
    debug_type **args = stabs_demangle_argtypes(store, state, physname, name_length, &varargs);
    type = debug_make_method_type(store, return_type, class_type, args, varargs);
  }
  *physname_out = physname;
  *type_out = type;
  return type != nullptr;
}

// Reads the overloads of one method name, each as a type, ':', the argument text, ';', a
// visibility digit, a const or volatile letter and a kind mark. "10:i;2A." is a public, ordinary
// method of type 10 with argument text "i". The list ends at a ';', which is consumed, or at the
// end of the string.
bool parse_method_variants(debug_handle *store, stabs_state *state, const char *type_name,
                           const stabs_typenum *defining, const char *method_name, cursor pp,
                           std::vector<debug_method_variant *> *variants) {
  // Holds a type that was read behind a virtual method but turned out to belong to the next
  // overload; the next round uses it and does not parse again.
  debug_type *look_ahead = nullptr;
  do {
    debug_type *type;
    if (look_ahead) {
      type = look_ahead;
      look_ahead = nullptr;
    } else {
      type = stabs_parse_type(store, state, nullptr, pp, nullptr);
      if (!type) return false;
    }
    if (!expect(state, pp, ':')) return false;
    const char *semi = strchr(*pp, ';');
    if (!semi) {
      stabs_bad(state);
      return false;
    }
    const char *argtypes = debug_strndup(store, *pp, static_cast<size_t>(semi - *pp));
    *pp = semi + 1;

    debug_type *real = debug_get_real_type(store, type);
    // Methods in the short form have no argument list, and the mangled name has to supply it.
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
      // These are the kind marks read by the next switch. The const letter is simply absent, and
      // the cursor has to stay.
      case '*':
      case '?':
      case '.':
        break;
      default:
        stabs_warn(state, N_("const/volatile indicator missing"));
        break;
    }

    kob_vma voffset = 0;
    debug_type *context = nullptr;
    bool staticp = false;
    switch (**pp) {
      case '*':
        ++*pp;
        // The mask drops bit 31 and keeps the lower 31 bits as the offset.
        voffset = stabs_parse_number(state, pp, nullptr) & 0x7fffffff;
        if (!expect(state, pp, ';')) return false;
        // Behind the offset may come the class that first declared the virtual method, or directly
        // the next overload. Both begin with a type, so only the character after it decides: a ':'
        // means the next overload, anything else has to be the ';' that closes the context.
        if (**pp != ';' && **pp != '\0') {
          debug_type *t = stabs_parse_type(store, state, nullptr, pp, nullptr);
          if (!t) return false;
          if (**pp == ':') {
            look_ahead = t;
          } else {
            context = t;
            if (!expect(state, pp, ';')) return false;
          }
        }
        break;
      case '?':
        ++*pp;
        staticp = true;
        // If the text does not begin with the method's name, it is not the full physical name, so
        // the method goes through parse_stub_method even though its type may have arguments.
        if (strncmp(argtypes, method_name, strlen(method_name)) != 0) stub = true;
        break;
      case '.':
        ++*pp;
        break;
      default:
        // Not passed through the catalogue, as the other readers print it.
        fprintf(stderr, "Warning: %s: %s\n", "member function type missing", state->stab_string);
        break;
    }

    // For a method that is not a stub the text is the physical name itself; parse_stub_method
    // otherwise replaces both the name and the type.
    const char *physname = argtypes;
    if (stub && !parse_stub_method(store, state, type_name, defining, method_name, argtypes, constp,
                                   volatilep, type, &physname, &type))
      return false;
    variants->push_back(
        staticp ? debug_make_static_method_variant(store, physname, type, visibility, constp,
                                                   volatilep)
                : debug_make_method_variant(store, physname, type, visibility, constp, volatilep,
                                            voffset, context));
  } while (**pp != ';' && **pp != '\0');
  if (**pp == ';') ++*pp;
  return true;
}

// Reads "name::" groups until the next ':' is not doubled or a ';' comes up, and leaves the rest
// to parse_vtable_part.
bool parse_methods(debug_handle *store, stabs_state *state, const char *type_name,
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
        stabs_bad(state);
        return false;
      }
      name = debug_strndup(store, text, static_cast<size_t>(dot - text));
      *pp = dot + 1;
    } else {
      name = debug_strndup(store, *pp, static_cast<size_t>(colon - *pp));
      *pp = colon + 2;
    }
    std::vector<debug_method_variant *> variants;
    if (!parse_method_variants(store, state, type_name, defining, name, pp, &variants)) return false;
    methods.push_back(debug_make_method(store, name, null_terminated(store, variants)));
  }
  // The result stays null without methods, because parse_struct_type takes a list that is not null
  // as the sign of a class.
  if (!methods.empty()) *result = null_terminated(store, methods);
  return true;
}

bool parse_vtable_part(debug_handle *store, stabs_state *state, cursor pp,
                       const stabs_typenum *defining, debug_type **vptrbase, bool *ownvptr) {
  *vptrbase = nullptr;
  *ownvptr = false;
  // This ';' closes the lists of fields and methods. What follows is optional, and without a '~'
  // both results keep their empty values.
  if (**pp == ';') ++*pp;
  if (**pp != '~') return true;
  ++*pp;
  if (**pp == '=' || **pp == '+' || **pp == '-') ++*pp;
  if (**pp != '%') return true;
  ++*pp;
  // The number is read on a copy of the cursor. If it is the class's own, as in "~%5;" while 5 is
  // being defined, the class holds the table pointer itself. Otherwise the type is parsed from the
  // original cursor, since its number may carry a definition.
  const char *p = *pp;
  stabs_typenum number;
  if (!stabs_parse_type_number(state, &p, &number)) return false;
  if (defining && same_number(number, *defining)) {
    *ownvptr = true;
    *pp = p;
  } else {
    *vptrbase = stabs_parse_type(store, state, nullptr, pp, nullptr);
    if (!*vptrbase) return false;
  }
  // Whatever stands between the type and the ';' is skipped.
  const char *semi = strchr(*pp, ';');
  if (!semi) {
    stabs_bad(state);
    return false;
  }
  *pp = semi + 1;
  return true;
}

debug_type *parse_struct_type(debug_handle *store, stabs_state *state, const char *type_name,
                              cursor pp, bool structp, const stabs_typenum *defining) {
  kob_vma size = stabs_parse_number(state, pp, nullptr);
  debug_baseclass **baseclasses;
  debug_field **fields;
  bool statics;
  debug_method **methods;
  debug_type *vptrbase;
  bool ownvptr;
  // The parts have a fixed order in the string, and each parser starts where the one before it
  // left the cursor. Each of them sets its results on entry, so after all four succeed there are
  // no unset values; after a failure none of them is read.
  if (!parse_baseclasses(store, state, pp, &baseclasses) ||
      !parse_fields(store, state, pp, &fields, &statics) ||
      !parse_methods(store, state, type_name, defining, pp, &methods) ||
      !parse_vtable_part(store, state, pp, defining, &vptrbase, &ownvptr))
    return nullptr;
  // "8x:1,0,32;y:1,32,32;;" has a size of 8 and two fields but no class features, so it becomes a
  // plain struct or union. A single static member, base class, method or table pointer is enough
  // to make it a class.
  if (!statics && !baseclasses && !methods && !vptrbase && !ownvptr)
    return debug_make_struct_type(store, structp, size, fields);
  return debug_make_class_type(store, structp, size, fields, baseclasses, methods, vptrbase,
                               ownvptr);
}
}  // namespace
