// The IEEE-695 debugging reader: the records of a module's debugging part
// (block begin and end, names, types, attributes, and the C++ class records
// that compilers carry in miscellaneous attribute records) into the store.
//
// The bytes come from a file: every read stops at their end, indices are
// checked against what the bytes can hold before a table grows for them,
// and lookups by name go through indexes, so that hostile input costs time
// and memory in proportion to its size.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tool/debug_read.h"
#include "tool/vistrak.h"

namespace {

// Depth of state::blocks. parse_bb reports an error when a seventeenth block would be opened, so a
// push stays inside the array.
constexpr unsigned BLOCK_STACK_SIZE = 16;
constexpr unsigned EXPRESSION_STACK_SIZE = 10;
// Built-in indices from 32 to 59 stand for pointers to the type 32 lower: 51 is a pointer to 19,
// "char". Indices from 60 up to 255 are rejected by builtin_type.
constexpr unsigned BUILTIN_COUNT = 60;
// Type numbers below this name built-in types; the rest are table entries less this base, so 256
// is types[0] and 300 is types[44].
constexpr uint32_t FIRST_TYPE = 256;
// Variable numbers start here, so number 32 is entries[0]. Lower numbers are errors, except that
// parse_atn takes 0 to mean no variable and lets 1 to 31 pass with code 9.
constexpr uint32_t FIRST_VARIABLE = 32;
constexpr kob_vma NO_FUNCTION_TYPE = 0xffffffff;
// Alias chains (typedefs, qualifiers, forward references) longer than this
// are not followed when looking for a type that contains itself; the write
// walk has its own guard for what lies beyond.
constexpr unsigned ALIAS_STEPS = 64;

// Record bytes.
enum : uint8_t {
  // Highest byte that can begin a number: 0x00 to 0x7f are the value itself, 0x80 to 0x88 give the
  // count of value bytes that follow.
  NUMBER_LAST = 0x88,
  COMMA = 0x90,
  OP_PLUS = 0xa5,
  OP_MINUS = 0xa6,
  ATTRIBUTE_SECOND = 0xce,
  ITEM_R = 0xd2,
  NAME_LONG1 = 0xde,
  NAME_LONG2 = 0xdf,
  // Bytes from here up begin records. An expression that meets one ends there and leaves the byte
  // for the next reader.
  FIRST_RECORD = 0xe0,
  E2 = 0xe2,
  NN = 0xf0,
  ATN = 0xf1,
  TY = 0xf2,
  BB = 0xf8,
  BE = 0xf9,
};

// What the TY and ATN records said a variable is. cxx_reference compares it with the scope a
// reference record asks for when several variables share one name.
enum var_kind { VAR_UNKNOWN, VAR_EXTERNAL, VAR_GLOBAL, VAR_STATIC, VAR_LOCAL, VAR_FUNCTION };

// An open block, pushed as the last step of parse_bb and popped by parse_be. The kind decides
// which fields its BE record carries, since BE does not repeat it.
struct block_entry {
  unsigned kind;            // the BB number; 0x86 for a nameless BB6
  const char *filename;     // BB5
  kob_vma function_type;    // index into the type table, or NO_FUNCTION_TYPE
  // Set when parse_bb recorded no function for a BB6, so that parse_be reads the end address
  // without ending a function in the store.
  bool skip;
};

struct variable {
  // Null until a record names the variable; the readers take a null name to mean that the number
  // is undefined, even when the table is long enough to hold it.
  const char *name = nullptr;  // set by NN
  debug_type *type = nullptr;
  // Where the variable's pointer type, or its function's pointer return type, is kept behind an
  // indirect type. make_reference rewrites what this points at; null means there is no pointer to
  // change.
  debug_type **slot = nullptr;
  var_kind kind = VAR_UNKNOWN;
};

struct type_entry {
  debug_type *type = nullptr;
  // Null when the type was defined before its first use. Otherwise parse_ty stores the definition
  // here, which completes the types that already refer to the entry.
  debug_type **slot = nullptr;       // of the indirect type of a forward use
  // One element per argument, set for those that are pointers. cxx_default_arguments follows them
  // to turn an argument into a reference.
  debug_type ***arg_slots = nullptr; // per argument, for wrapped pointers
  size_t arg_count = 0;
  // Width given by a 'g' record, 0 for other types. A struct member of such a type has its offset
  // read as bits instead of bytes.
  unsigned bit_size = 0;
};

struct tag_record {
  const char *name;
  debug_type *type;     // the tagged type
  // Starts out pointing at the plain struct. cxx_class stores the class here instead, so types
  // that reached the tag earlier see the class without being rebuilt.
  debug_type **slot;    // what the tagged type's indirect type points at
  // The fields of the struct as its type record gave them; C++ records
  // refer to these even after a class has taken the struct's place.
  debug_field **fields = nullptr;
  // Allocated by tag_fields and filled by cxx_class for pointer members. A reference record for a
  // member therefore needs the class record to have come first.
  debug_type ***field_slots = nullptr;  // per field of the struct
  std::unordered_map<std::string_view, size_t> field_index;
  bool indexed = false;
};

// Variables with their name index: lookups by name come up often in C++
// records.
struct variable_table {
  std::vector<variable> entries;
  // Every index that was given a name, oldest first. An index stays listed after its variable is
  // renamed, so a lookup must compare the entry's current name as well.
  std::unordered_map<std::string_view, std::vector<uint32_t>> by_name;

  void clear() {
    entries.clear();
    by_name.clear();
  }
};

struct state {
  // The work allowance is 64 units per byte plus a fixed 1048576, so 1000 bytes allow 1112576
  // units. The fixed part keeps short inputs from running out.
  state(debug_handle *handle, kob *file, const uint8_t *bytes, size_t length)
      : dh(handle), object(file), start(bytes), p(bytes), end(bytes + length),
        work_left(64 * static_cast<uint64_t>(length) + (1u << 20)) {}
  debug_handle *dh;
  kob *object;
  const uint8_t *start;
  const uint8_t *p;
  const uint8_t *end;

  block_entry blocks[BLOCK_STACK_SIZE] = {};
  unsigned depth = 0;
  // Lets a BB10 supply the file name when no BB1 or BB2 has set one yet, without replacing a name
  // already given.
  bool saw_filename = false;
  // The module's own variables, and the copy kept when a BB2 block closes. A BB1 empties the
  // first; find_variable then falls back on the second.
  variable_table vars, global_vars;
  bool have_global_vars = false;
  // Unlike the variables, the global types are copied into the module's table at each BB1, because
  // type numbers index that one table directly.
  std::vector<type_entry> types, global_types;
  bool have_global_types = false;
  debug_type *builtins[BUILTIN_COUNT] = {};
  // Owns the tag records. They are held by pointer so that the addresses in tag_by_name stay good
  // when this vector grows.
  std::vector<std::unique_ptr<tag_record>> tags;
  std::unordered_map<std::string_view, tag_record *> tag_by_name;  // the newest of each name
  // The object's sections by their index, made on first use.
  std::unordered_map<uint64_t, kob_vma> section_addresses;
  bool sections_indexed = false;
  // Work that grows with more than the bytes (copies of the global tables,
  // searches among variables of one name) is counted against what the
  // bytes can justify.
  uint64_t work_left = 0;
};

// ---- reporting ---------------------------------------------------------------

bool report(state &s, const uint8_t *at, const char *message) {
  const char *file = kob_filename(s.object) ? kob_filename(s.object) : "";
  if (at)
    fprintf(stderr, "%s: 0x%lx: %s (0x%x)\n", file, static_cast<unsigned long>(at - s.start), message,
            at < s.end ? *at : 0u);
  else
    fprintf(stderr, "%s: %s\n", file, message);
  return false;
}

bool unexpected_end(state &s) { return report(s, nullptr, _("unexpected end of debugging information")); }

// Charges work before it is done. The comparison comes first because the counter is unsigned and
// would wrap to a huge allowance if it went below zero.
bool spend(state &s, uint64_t work) {
  if (work > s.work_left) return report(s, nullptr, _("debugging information too complex"));
  s.work_left -= work;
  return true;
}

// ---- primitives --------------------------------------------------------------

bool is_number_start(const state &s) { return s.p < s.end && *s.p <= NUMBER_LAST; }

bool read_byte(state &s, uint8_t *byte) {
  if (s.p >= s.end) return unexpected_end(s);
  *byte = *s.p++;
  return true;
}

// Reads a number of either form. A byte below 0x80 is the value; otherwise its low four bits count
// the bytes that follow, highest first. The bytes 82 01 2c give n = 2 and the value 0x012c, or
// 300, and 0x80 alone gives 0. On failure nothing is consumed.
bool read_number(state &s, uint64_t *value) {
  if (s.p >= s.end) return unexpected_end(s);
  const uint8_t first = *s.p;
  if (first < 0x80) {
    *value = first;
    s.p++;
    return true;
  }
  if (first > NUMBER_LAST) return report(s, s.p, _("invalid number"));
  const unsigned n = first & 0x0f;
  // The comparison is made on sizes before any value byte is touched. With n at most 8, the loop
  // below fits its result in 64 bits without loss.
  if (static_cast<size_t>(s.end - s.p) < 1 + static_cast<size_t>(n)) return unexpected_end(s);
  uint64_t v = 0;
  for (unsigned i = 0; i < n; i++) v = v << 8 | s.p[1 + i];
  s.p += 1 + n;
  *value = v;
  return true;
}

// Absence is a success: it returns true with `*present` false and leaves `*value` as it was, so
// callers must look at `*present` or give the value a default.
bool read_optional_number(state &s, uint64_t *value, bool *present) {
  *present = is_number_start(s);
  return !*present || read_number(s, value);
}

// A short name begins with its length, so the bytes below 0x80 can begin a number as well. The
// byte cannot tell the two apart; the caller must know from its place in the record which one may
// come.
bool is_name_start(const state &s) {
  return s.p < s.end && (*s.p < 0x80 || *s.p == NAME_LONG1 || *s.p == NAME_LONG2);
}

// A name, copied into the store (the bytes do not outlive the parse).
bool read_name(state &s, const char **name, size_t *length = nullptr) {
  if (s.p >= s.end) return unexpected_end(s);
  const uint8_t *at = s.p;
  // The first byte is either the length itself, up to 127, or a mark that one or two length bytes
  // follow. For df 01 04 the length is 1 * 256 + 4 = 260.
  size_t n = *s.p;
  if (n == NAME_LONG1) {
    if (s.end - s.p < 2) return unexpected_end(s);
    n = s.p[1];
    s.p += 2;
  } else if (n == NAME_LONG2) {
    if (s.end - s.p < 3) return unexpected_end(s);
    n = static_cast<size_t>(s.p[1]) << 8 | s.p[2];
    s.p += 3;
  } else if (n < 0x80) {
    s.p++;
  } else {
    return report(s, at, _("invalid string length"));
  }
  // Checked after the length bytes are consumed, so the comparison covers just the characters, and
  // before the copy is made.
  if (static_cast<size_t>(s.end - s.p) < n) return unexpected_end(s);
  *name = debug_strndup(s.dh, reinterpret_cast<const char *>(s.p), n);
  // The count from the record. It can differ from what strlen gives, should the characters include
  // a zero byte.
  if (length) *length = n;
  s.p += n;
  return true;
}

// Like read_optional_number, this succeeds without touching `*name` when no name follows. Lists of
// members and enumerators end this way: their loops run until the next byte cannot begin a name.
bool read_optional_name(state &s, const char **name, bool *present, size_t *length = nullptr) {
  *present = is_name_start(s);
  return !*present || read_name(s, name, length);
}

// ---- expressions -------------------------------------------------------------

bool section_address(state &s, uint64_t index, kob_vma *address) {
  if (!s.sections_indexed) {
    for (kob_section *section = s.object->sections; section; section = section->next)
      if (!(section->flags & SEC_DEBUGGING))
        s.section_addresses.emplace(static_cast<unsigned>(section->format_index), section->vma);
    s.sections_indexed = true;
  }
  auto it = s.section_addresses.find(index);
  if (it == s.section_addresses.end()) return false;
  *address = it->second;
  return true;
}

// Evaluates a postfix expression on a small stack. Numbers and section addresses are pushed and an
// operator replaces the top two values: with section 1 at 0x1000, the bytes d2 01 10 a5 push
// 0x1000 and 0x10 and leave 0x1010. It ends at a comma, at a record byte or at the end of the
// bytes.
bool read_expression(state &s, kob_vma *value) {
  const uint8_t *start = s.p;
  kob_vma stack[EXPRESSION_STACK_SIZE];
  unsigned depth = 0;
  while (s.p < s.end) {
    const uint8_t *at = s.p;
    const uint8_t byte = *s.p;
    if (byte <= NUMBER_LAST || byte == ITEM_R) {
      uint64_t v;
      kob_vma pushed;
      if (byte == ITEM_R) {
        s.p++;
        if (!read_number(s, &v)) return false;
        if (!section_address(s, v, &pushed)) return report(s, at, _("unknown section"));
      } else {
        if (!read_number(s, &v)) return false;
        pushed = static_cast<kob_vma>(v);
      }
      if (depth == EXPRESSION_STACK_SIZE) return report(s, at, _("expression stack overflow"));
      stack[depth++] = pushed;
    } else if (byte == OP_PLUS || byte == OP_MINUS) {
      s.p++;
      if (depth < 2) return report(s, at, _("expression stack underflow"));
      kob_vma a = stack[--depth], b = stack[--depth];
      stack[depth++] = a + b;
    } else if (byte == COMMA) {
      // The comma belongs to the expression and is consumed, unlike a record byte, which is left
      // for the caller.
      s.p++;
      break;
    } else if (byte >= FIRST_RECORD) {
      break;
    } else {
      // The result of report is dropped on purpose of going on: the byte is skipped, and the depth
      // check after the loop still decides whether the expression stands.
      report(s, at, _("unsupported IEEE expression operator"));
      s.p++;
    }
  }
  // Exactly one value must remain. This also turns away an empty expression, where the depth is 0,
  // and operands left without an operator.
  if (depth != 1) return report(s, start, _("expression stack mismatch"));
  *value = stack[0];
  return true;
}

// An ASN record: 0xE2 0xCE, a number and an expression.
bool expect_asn(state &s, kob_vma *value) {
  if (s.end - s.p < 2 || s.p[0] != E2 || s.p[1] != ATTRIBUTE_SECOND)
    return report(s, s.p, _("missing required ASN"));
  s.p += 2;
  uint64_t ignored;
  return read_number(s, &ignored) && read_expression(s, value);
}

// An ATN65 record: 0xF1 0xCE, any number, 0, 65, then a name.
bool expect_atn65(state &s, const char **name, size_t *length = nullptr) {
  const uint8_t *at = s.p;
  if (s.end - s.p < 2 || s.p[0] != ATN || s.p[1] != ATTRIBUTE_SECOND)
    return report(s, at, _("missing required ATN65"));
  s.p += 2;
  uint64_t ignored, zero, code;
  if (!read_number(s, &ignored) || !read_number(s, &zero) || !read_number(s, &code)) return false;
  if (zero != 0 || code != 65) return report(s, at, _("bad ATN65 record"));
  return read_name(s, name, length);
}

// ---- types -------------------------------------------------------------------

debug_type *builtin_type(state &s, const uint8_t *at, uint64_t index) {
  if (index < BUILTIN_COUNT && s.builtins[index]) return s.builtins[index];
  debug_handle *dh = s.dh;
  debug_type *type = nullptr;
  const char *name = nullptr;
  switch (index) {
    // The name stays null here, so this void is returned unnamed, unlike index 1.
    case 0: type = debug_make_void_type(dh); break;
    case 1: type = debug_make_void_type(dh); name = "void"; break;
    case 2: type = debug_make_int_type(dh, 1, false); name = "signed char"; break;
    case 3: type = debug_make_int_type(dh, 1, true); name = "unsigned char"; break;
    case 4: type = debug_make_int_type(dh, 2, false); name = "signed short int"; break;
    case 5: type = debug_make_int_type(dh, 2, true); name = "unsigned short int"; break;
    case 6: type = debug_make_int_type(dh, 4, false); name = "signed long"; break;
    case 7: type = debug_make_int_type(dh, 4, true); name = "unsigned long"; break;
    case 8: type = debug_make_int_type(dh, 8, false); name = "signed long long"; break;
    case 9: type = debug_make_int_type(dh, 8, true); name = "unsigned long long"; break;
    case 10: type = debug_make_float_type(dh, 4); name = "float"; break;
    case 11: type = debug_make_float_type(dh, 8); name = "double"; break;
    case 12: type = debug_make_float_type(dh, 12); name = "long double"; break;
    case 13: type = debug_make_float_type(dh, 16); name = "long long double"; break;
    case 14: {
      debug_type *element = builtin_type(s, at, 19), *index_type = builtin_type(s, at, 16);
      if (!element || !index_type) return nullptr;
      // The bounds 0 and -1 carry no length, because the index alone does not say how long the
      // string is.
      type = debug_make_array_type(dh, element, index_type, 0, -1, true);
      name = "QUOTED STRING";
      break;
    }
    case 15: type = debug_make_int_type(dh, 4, true); name = "instruction address"; break;
    case 16: type = debug_make_int_type(dh, 4, false); name = "int"; break;
    case 17: type = debug_make_int_type(dh, 4, true); name = "unsigned"; break;
    case 18: type = debug_make_int_type(dh, 4, true); name = "unsigned int"; break;
    case 19: type = debug_make_int_type(dh, 1, false); name = "char"; break;
    case 20: type = debug_make_int_type(dh, 4, false); name = "long"; break;
    case 21: type = debug_make_int_type(dh, 2, false); name = "short"; break;
    case 22: type = debug_make_int_type(dh, 2, true); name = "unsigned short"; break;
    case 23: type = debug_make_int_type(dh, 2, false); name = "short int"; break;
    case 24: type = debug_make_int_type(dh, 2, false); name = "signed short"; break;
    case 25: report(s, at, _("BCD float type not supported")); return nullptr;
    default:
      // Takes 32 off to find the target, so 48 points at 16, "int". A target that cannot be made
      // fails the pointer as well: 57 leads to 25, which is not supported.
      if (index >= 32 && index < BUILTIN_COUNT) {
        debug_type *target = builtin_type(s, at, index - 32);
        if (!target) return nullptr;
        type = debug_make_pointer_type(dh, target);
        break;
      }
      report(s, at, _("unknown builtin type"));
      return nullptr;
  }
  if (name) type = debug_name_type(dh, name, type);
  if (!type) return nullptr;
  // The index is below BUILTIN_COUNT here, since the switch returned for the other values, so the
  // store stays inside the array.
  s.builtins[index] = type;
  return type;
}

// Makes room for type index `index` (already less 256); the table never
// grows beyond what the bytes could define.
bool reserve_type(state &s, const uint8_t *at, uint64_t index) {
  // The limit is the length of the whole input: in 1000 bytes, table index 1000 and above is
  // refused before any memory is taken for it.
  if (index >= static_cast<uint64_t>(s.end - s.start)) return report(s, at, _("illegal type index"));
  // Growing the table may move its entries, so a reference to an entry must not be kept across a
  // call that reads another type index.
  if (index >= s.types.size()) s.types.resize(static_cast<size_t>(index) + 1);
  return true;
}

// The type of a type index: a built-in type, a defined one, or an
// indirect type that its definition fills in later.
bool read_type_index(state &s, debug_type **type, uint64_t *raw = nullptr) {
  const uint8_t *at = s.p;
  uint64_t index;
  if (!read_number(s, &index)) return false;
  if (raw) *raw = index;
  if (index < FIRST_TYPE) {
    *type = builtin_type(s, at, index);
    return *type != nullptr;
  }
  index -= FIRST_TYPE;
  if (!reserve_type(s, at, index)) return false;
  // Taken after reserve_type, which may have moved the table. The index is in range from there on.
  type_entry &entry = s.types[static_cast<size_t>(index)];
  if (!entry.type) {
    entry.slot = debug_new<debug_type *>(s.dh);
    entry.type = debug_make_indirect_type(s.dh, entry.slot, "");
  }
  *type = entry.type;
  return true;
}

// Whether `type` leads back to `self` through typedefs, qualifiers,
// tags, filled forward references or element types, without a pointer or
// a struct in between.
bool contains_itself(debug_type *type, debug_type *self) {
  // Follows one link per step. An unfilled forward reference yields null and ends the loop, which
  // counts as not leading back; so does running out of steps.
  for (unsigned step = 0; type && step < ALIAS_STEPS; step++) {
    if (type == self) return true;
    switch (type->kind) {
      case DEBUG_KIND_INDIRECT: type = *type->u.kindirect->slot; break;
      case DEBUG_KIND_NAMED:
      case DEBUG_KIND_TAGGED: type = type->u.knamed->type; break;
      case DEBUG_KIND_CONST: type = type->u.kconst; break;
      case DEBUG_KIND_VOLATILE: type = type->u.kvolatile; break;
      case DEBUG_KIND_ARRAY: type = type->u.karray->element_type; break;
      case DEBUG_KIND_RANGE: type = type->u.krange->type; break;
      case DEBUG_KIND_SET: type = type->u.kset->type; break;
      // Pointers, structs, functions and basic types stop the walk. A struct may thus refer to
      // itself through a pointer, as a list node does, without being refused.
      default: return false;
    }
  }
  return false;
}

bool is_pointer(state &s, debug_type *type) { return debug_get_type_kind(s.dh, type) == DEBUG_KIND_POINTER; }

// Wraps a pointer in an indirect type over a new slot, so that a later
// C++ reference record can turn it into a reference.
debug_type *wrap_in_slot(state &s, debug_type *type, debug_type ***slot) {
  *slot = debug_new<debug_type *>(s.dh);
  **slot = type;
  return debug_make_indirect_type(s.dh, *slot, "");
}

// Copies a vector into an array in the store with a null after the last item. An empty vector
// gives an array holding just the null, which callers must tell apart from a null pointer where
// that matters.
template <typename T> T **null_terminated(state &s, const std::vector<T *> &items) {
  T **array = debug_new_array<T *>(s.dh, items.size() + 1);
  for (size_t i = 0; i < items.size(); i++) array[i] = items[i];
  array[items.size()] = nullptr;
  return array;
}

// An index into the variable table (already less 32), checked against
// what the bytes could name.
bool reserve_variable(state &s, const uint8_t *at, uint64_t index) {
  if (index >= static_cast<uint64_t>(s.end - s.start)) return report(s, at, _("illegal variable index"));
  // Resizing may move the variables, so a pointer to one must be taken after this call and not
  // before it.
  if (index >= s.vars.entries.size()) s.vars.entries.resize(static_cast<size_t>(index) + 1);
  return true;
}

// Names an entry that already exists; callers run reserve_variable first. The entry's place under
// an earlier name is not removed, and find_variable passes over it by comparing names.
void name_variable(variable_table &table, uint32_t index, const char *name) {
  table.entries[index].name = name;
  table.by_name[name].push_back(index);
}

// Defines one type. It reads the type number, the variable whose name the type takes and a code
// letter, and the switch builds the type from the fields that letter calls for. After the switch
// the type is checked, named or tagged, and entered in the table, where it also fills the slot of
// earlier forward uses.
bool parse_ty(state &s) {
  const uint8_t *record = s.p - 1;
  const uint8_t *at = s.p;
  uint64_t type_index;
  if (!read_number(s, &type_index)) return false;
  if (type_index < FIRST_TYPE) return report(s, at, _("illegal type index"));
  type_index -= FIRST_TYPE;
  if (!reserve_type(s, at, type_index)) return false;

  if (s.p >= s.end) return unexpected_end(s);
  if (*s.p != ATTRIBUTE_SECOND) return report(s, s.p, _("unknown TY code"));
  s.p++;
  at = s.p;
  uint64_t var_index;
  if (!read_number(s, &var_index)) return false;
  if (var_index < FIRST_VARIABLE) return report(s, at, _("illegal variable index"));
  var_index -= FIRST_VARIABLE;
  // The name must have been given by an earlier NN record. Variable numbers that merely fall
  // inside the table, without a name, are refused too.
  if (var_index >= s.vars.entries.size() || !s.vars.entries[static_cast<size_t>(var_index)].name)
    return report(s, at, _("undefined variable in TY"));
  const uint32_t vi = static_cast<uint32_t>(var_index);
  const char *name = s.vars.entries[vi].name;
  // A type record with an empty name still defines its type number, but gets no typedef, no tag
  // and no tag record.
  const bool named = name[0] != '\0';

  const uint8_t *code_at = s.p;
  uint8_t code;
  if (!read_byte(s, &code)) return false;
  debug_handle *dh = s.dh;
  debug_type *type = nullptr;
  debug_type ***arg_slots = nullptr;
  size_t arg_count = 0;
  unsigned bit_size = 0;
  bool tag = false;  // make a tag record for a struct
  uint64_t a, b, c, d;
  bool present;

  switch (code) {
    case '!':
      if (!read_number(s, &a)) return false;
      type = debug_make_int_type(dh, static_cast<unsigned>(a), false);
      break;
    case 'A':
    // Both bounds come from the record and the index type is the built-in int. Code 'Z' below
    // gives the upper bound alone and starts at 0, so a 9 there means 0 to 9.
    case 'a': {
      debug_type *element, *index_type = builtin_type(s, code_at, 16);
      if (!index_type || !read_type_index(s, &element) || !read_number(s, &a) || !read_number(s, &b)) return false;
      type = debug_make_array_type(dh, element, index_type, static_cast<kob_signed_vma>(a),
                                   static_cast<kob_signed_vma>(b), false);
      break;
    }
    // The names carry no values here, so each takes its position: three names become 0, 1 and 2.
    // The size read first is not used.
    case 'E': {
      if (!read_number(s, &a)) return false;
      std::vector<const char *> names;
      for (;;) {
        const char *n;
        if (!read_optional_name(s, &n, &present)) return false;
        if (!present) break;
        names.push_back(n);
      }
      // One element more than the names, so the array is not empty when there are none.
      auto *values = debug_new_array<kob_signed_vma>(dh, names.size() + 1);
      for (size_t i = 0; i < names.size(); i++) values[i] = static_cast<kob_signed_vma>(i);
      type = debug_make_enum_type(dh, null_terminated(s, names), values);
      break;
    }
    // The numbers after each member type go into the field as bit position and bit size unchanged,
    // whereas codes 'S' and 'U' give one offset that is usually in bytes.
    case 'G': {
      if (!read_number(s, &a)) return false;
      std::vector<debug_field *> fields;
      for (;;) {
        const char *n;
        if (!read_optional_name(s, &n, &present)) return false;
        if (!present) break;
        debug_type *ftype;
        if (!read_type_index(s, &ftype) || !read_number(s, &b) || !read_number(s, &c)) return false;
        fields.push_back(debug_make_field(dh, n, ftype, static_cast<kob_vma>(b), static_cast<kob_vma>(c),
                                          DEBUG_VISIBILITY_PUBLIC));
      }
      type = debug_make_struct_type(dh, true, static_cast<kob_vma>(a), null_terminated(s, fields));
      tag = true;
      break;
    }
    case 'N': {
      std::vector<const char *> names;
      std::vector<kob_signed_vma> values;
      for (;;) {
        const char *n;
        size_t length;
        if (!read_optional_name(s, &n, &present, &length)) return false;
        if (!present) break;
        if (!read_number(s, &a)) return false;
        // A nameless enumerator is dropped, but only after its value was read; leaving earlier
        // would take that value for the next name.
        if (length == 0) continue;
        names.push_back(n);
        values.push_back(static_cast<kob_signed_vma>(a));
      }
      auto *array = debug_new_array<kob_signed_vma>(dh, values.size() + 1);
      for (size_t i = 0; i < values.size(); i++) array[i] = values[i];
      type = debug_make_enum_type(dh, null_terminated(s, names), array);
      break;
    }
    case 'O':
    case 'P': {
      debug_type *target;
      if (!read_type_index(s, &target)) return false;
      type = debug_make_pointer_type(dh, target);
      break;
    }
    case 'R': {
      if (!read_number(s, &a) || !read_number(s, &b) || !read_number(s, &c) || !read_number(s, &d)) return false;
      // The third number is a sign flag, where 0 makes the base type unsigned, and the fourth is
      // its size. The first two are the bounds of the range.
      debug_type *base = debug_make_int_type(dh, static_cast<unsigned>(d), c == 0);
      type = debug_make_range_type(dh, base, static_cast<kob_signed_vma>(a), static_cast<kob_signed_vma>(b));
      break;
    }
    case 'S':
    case 'U': {
      if (!read_number(s, &a)) return false;
      std::vector<debug_field *> fields;
      for (;;) {
        const char *n;
        if (!read_optional_name(s, &n, &present)) return false;
        if (!present) break;
        debug_type *ftype;
        uint64_t raw, offset;
        if (!read_type_index(s, &ftype, &raw) || !read_number(s, &offset)) return false;
        // Offsets are in bytes unless the member's type came from a 'g' record. A plain member at
        // offset 4 gets bit position 32 and size 0; one whose type is 3 bits wide, with offset 35,
        // gets position 35 and size 3.
        kob_vma bitpos = static_cast<kob_vma>(offset * 8), bitsize = 0;
        if (raw >= FIRST_TYPE) {
          // In range because read_type_index has reserved the entry. The width is known only if
          // the 'g' record came before this struct; an entry still undefined has width 0, and its
          // offset is taken as bytes.
          const type_entry &entry = s.types[static_cast<size_t>(raw - FIRST_TYPE)];
          if (entry.bit_size) {
            bitpos = static_cast<kob_vma>(offset);
            bitsize = entry.bit_size;
          }
        }
        fields.push_back(debug_make_field(dh, n, ftype, bitpos, bitsize, DEBUG_VISIBILITY_PUBLIC));
      }
      type = debug_make_struct_type(dh, code == 'S', static_cast<kob_vma>(a), null_terminated(s, fields));
      tag = true;
      break;
    }
    case 'T':
      // Takes over an existing type; the name is put on it after the switch, which is what makes
      // it a typedef.
      if (!read_type_index(s, &type)) return false;
      break;
    case 'V':
      type = debug_make_void_type(dh);
      break;
    case 'X': {
      debug_type *return_type;
      if (!read_number(s, &a) || !read_type_index(s, &return_type) || !read_number(s, &b)) return false;
      // The list of names at the end is read and dropped, to bring the position to the next
      // record.
      for (;;) {
        const char *n;
        if (!read_optional_name(s, &n, &present)) return false;
        if (!present) break;
      }
      // The function's variable gets the slot of the return type, so a later reference record for
      // the function's name changes what the function returns. A nameless function cannot be
      // looked up, so nothing is wrapped for it.
      if (named && is_pointer(s, return_type))
        return_type = wrap_in_slot(s, return_type, &s.vars.entries[vi].slot);
      type = debug_make_function_type(dh, return_type, nullptr, false);
      s.vars.entries[vi].kind = VAR_EXTERNAL;
      break;
    }
    case 'Z': {
      debug_type *element, *index_type = builtin_type(s, code_at, 16);
      if (!index_type || !read_type_index(s, &element) || !read_number(s, &a)) return false;
      type = debug_make_array_type(dh, element, index_type, 0, static_cast<kob_signed_vma>(a), false);
      break;
    }
    case 'c':
    case 'd': {
      const char *ignored;
      if (!read_name(s, &ignored)) return false;
      type = debug_make_complex_type(dh, code == 'c' ? 4 : 8);
      break;
    }
    case 'f':
      return report(s, code_at, _("Pascal file name not supported"));
    case 'g': {
      if (!read_number(s, &a) || !read_number(s, &b)) return false;
      // The underlying type is optional. Without one the type is a 4-byte integer, unsigned when
      // the first number is 0.
      if (is_number_start(s)) {
        if (!read_type_index(s, &type)) return false;
      } else {
        type = debug_make_int_type(dh, 4, a == 0);
      }
      bit_size = static_cast<unsigned>(b);
      break;
    }
    // The number picks the qualifier: 1 is const, 2 is volatile, and others end the parse.
    case 'n': {
      debug_type *target;
      if (!read_number(s, &a) || !read_type_index(s, &target)) return false;
      if (a == 1)
        type = debug_make_const_type(dh, target);
      else if (a == 2)
        type = debug_make_volatile_type(dh, target);
      else
        return report(s, code_at, _("unsupported qualifier"));
      break;
    }
    case 's': {
      debug_type *element;
      if (!read_number(s, &a) || !read_type_index(s, &element)) return false;
      type = debug_make_set_type(dh, element, false);
      break;
    }
    case 'x': {
      debug_type *return_type;
      uint64_t count;
      if (!read_number(s, &a) || !read_number(s, &b) || !read_number(s, &c) ||
          !read_type_index(s, &return_type) || !read_number(s, &count))
        return false;
      debug_type **args = nullptr;
      bool varargs = false;
      // This count means that the arguments are not known. `args` then stays null, which differs
      // from the empty list that a count of 0 gives, and there are no argument slots.
      if (static_cast<kob_vma>(count) != 0xffffffff) {
        // Each argument takes at least one byte.
        if (count > static_cast<uint64_t>(s.end - s.p)) return unexpected_end(s);
        std::vector<debug_type *> list;
        for (uint64_t i = 0; i < count; i++) {
          debug_type *arg;
          if (!read_type_index(s, &arg)) return false;
          list.push_back(arg);
        }
        // A last argument that points to void marks a variable argument list and is not an
        // argument itself: (char *, void *) becomes one argument with varargs set.
        if (!list.empty() && is_pointer(s, list.back()) &&
            debug_get_type_kind(dh, debug_get_target_type(dh, list.back())) == DEBUG_KIND_VOID) {
          list.pop_back();
          varargs = true;
        }
        arg_count = list.size();
        // Made after the marker was removed, so the elements match the real arguments one to one.
        // The extra element keeps the array from being empty.
        arg_slots = debug_new_array<debug_type **>(dh, arg_count + 1);
        for (size_t i = 0; i < list.size(); i++)
          if (is_pointer(s, list[i])) list[i] = wrap_in_slot(s, list[i], &arg_slots[i]);
        args = null_terminated(s, list);
      }
      uint64_t level, father;
      if (!read_number(s, &level) || !read_optional_number(s, &father, &present)) return false;
      if (named && is_pointer(s, return_type))
        return_type = wrap_in_slot(s, return_type, &s.vars.entries[vi].slot);
      type = debug_make_function_type(dh, return_type, args, varargs);
      s.vars.entries[vi].kind = VAR_FUNCTION;
      break;
    }
    default:
      return report(s, code_at, _("unknown TY code"));
  }
  if (!type) return false;

  type_entry &entry = s.types[static_cast<size_t>(type_index)];
  // Only a type used before its definition can lead back to itself, which is why the slot is
  // tested first. A typedef of its own number is caught here. The check must come before the slot
  // is filled at the end, because that store would close the loop.
  if (entry.slot && contains_itself(type, entry.type))
    return report(s, record, _("type refers to itself"));

  // The variable keeps the type as it was before naming or tagging. cxx_class relies on this to
  // find a function type under a method's mangled name.
  s.vars.entries[vi].type = type;
  if (named) {
    if (code == 'T') {
      type = debug_name_type(dh, name, type);
    } else if (code == 'E' || code == 'N') {
      type = debug_tag_type(dh, name, type);
    } else if (tag) {
      // The tag is put on an indirect type over a slot and not on the struct itself, so that
      // cxx_class can replace the struct later. The original field list is saved now for the same
      // reason.
      auto record_of_tag = std::make_unique<tag_record>();
      record_of_tag->name = name;
      record_of_tag->slot = debug_new<debug_type *>(dh);
      *record_of_tag->slot = type;
      record_of_tag->fields = debug_get_fields(dh, type);
      type = debug_tag_type(dh, name, debug_make_indirect_type(dh, record_of_tag->slot, name));
      record_of_tag->type = type;
      // A later struct of the same name takes over the entry, while the older record stays alive
      // in `tags`. The raw pointer is taken before the move below; moving the owner does not move
      // the record.
      s.tag_by_name[record_of_tag->name] = record_of_tag.get();
      s.tags.push_back(std::move(record_of_tag));
    }
    if (!type) return false;
  }
  type_entry &filled = s.types[static_cast<size_t>(type_index)];
  filled.type = type;
  filled.arg_slots = arg_slots;
  filled.arg_count = arg_count;
  filled.bit_size = bit_size;
  // From here on, the indirect types given out for earlier uses of this number lead to the
  // finished type.
  if (filled.slot) *filled.slot = type;
  return true;
}

// ---- blocks ------------------------------------------------------------------

bool parse_bb(state &s) {
  const uint8_t *record = s.p - 1;
  uint8_t kind;
  uint64_t size;
  const char *name;
  size_t name_length;
  if (!read_byte(s, &kind) || !read_number(s, &size) || !read_name(s, &name, &name_length)) return false;
  debug_handle *dh = s.dh;
  block_entry block{kind, nullptr, NO_FUNCTION_TYPE, false};
  uint64_t a, ignored;
  bool present;
  kob_vma address;

  switch (kind) {
    case 1:
      if (!debug_set_filename(dh, name)) return false;
      s.saw_filename = true;
      // Variable and type numbers start afresh with each module. The types begin as a copy of the
      // global ones, so that a module can refer to a global type by its number; the copy is
      // charged as work because its size does not depend on this record's bytes.
      s.vars.clear();
      s.types.clear();
      if (s.have_global_types) {
        if (!spend(s, s.global_types.size())) return false;
        s.types = s.global_types;
      }
      break;
    case 2:
      if (!debug_set_filename(dh, "*global*")) return false;
      s.saw_filename = true;
      break;
    case 3:
      break;
    case 4:
    case 6: {
      const uint8_t *type_at;
      if (!read_number(s, &a)) return false;
      type_at = s.p;
      uint64_t type_index;
      if (!read_number(s, &type_index) || !read_expression(s, &address)) return false;
      // A nameless BB6 is an inner block of a function. It is stored as 0x86 so that its BE record
      // ends a block and not the function around it.
      if (kind == 6 && name_length == 0) {
        if (!debug_start_block(dh, address)) return false;
        block.kind = 0x86;
        break;
      }
      // Such a block is pushed like the others, which keeps BB and BE in balance, but no function
      // is recorded for it.
      if (kind == 6 && name_length <= 8 && strncmp(name, "__XRYCPP", name_length) == 0) {
        block.skip = true;
        break;
      }
      debug_type *return_type;
      // A built-in type number is the return type itself. The block's function type then stays
      // NO_FUNCTION_TYPE, and cxx_default_arguments refuses to work in it.
      if (type_index < FIRST_TYPE) {
        return_type = builtin_type(s, type_at, type_index);
        if (!return_type) return false;
      } else {
        const uint64_t index = type_index - FIRST_TYPE;
        if (!reserve_type(s, type_at, index)) return false;
        type_entry &entry = s.types[static_cast<size_t>(index)];
        // The function's type may be defined later, so the same forward reference is made here as
        // in read_type_index.
        if (!entry.type) {
          entry.slot = debug_new<debug_type *>(dh);
          entry.type = debug_make_indirect_type(dh, entry.slot, "");
        }
        return_type = entry.type;
        // If the entry is known to be a function type, its return type is what the function record
        // needs; otherwise the entry's type is passed as it stands.
        if (debug_get_type_kind(dh, return_type) == DEBUG_KIND_FUNCTION)
          return_type = debug_get_return_type(dh, return_type);
        // Kept as an index and not as a pointer, because the type table may move while the block
        // is open.
        block.function_type = static_cast<kob_vma>(index);
      }
      if (!debug_record_function(dh, name, return_type, kind == 4, address)) return false;
      break;
    }
    case 5:
      // Up to six numbers may follow, and none of them is used. The loop stops at the first one
      // missing.
      for (int i = 0; i < 6; i++) {
        if (!read_optional_number(s, &ignored, &present)) return false;
        if (!present) break;
      }
      if (!debug_start_source(dh, name)) return false;
      // Remembered so that parse_be can go back to this source file when a file nested in it ends.
      block.filename = name;
      break;
    case 10: {
      if (!s.saw_filename) {
        if (!debug_set_filename(dh, name)) return false;
        s.saw_filename = true;
      }
      const char *other;
      if (!read_name(s, &other) || !read_number(s, &ignored) || !read_optional_name(s, &other, &present))
        return false;
      for (int i = 0; i < 6; i++) {
        if (!read_optional_number(s, &ignored, &present)) return false;
        if (!present) break;
      }
      break;
    }
    case 11:
      // The fields are read to move past them; their values are not used.
      if (!read_number(s, &ignored) || !read_number(s, &ignored) || !read_expression(s, &address) ||
          !read_optional_number(s, &ignored, &present))
        return false;
      break;
    default:
      return report(s, record + 1, _("unknown BB type"));
  }
  if (s.depth == BLOCK_STACK_SIZE) return report(s, nullptr, _("stack overflow"));
  s.blocks[s.depth++] = block;
  return true;
}

// Closes the innermost block. The stack says which kind it is, and so whether an end address
// follows. That address is read even where nothing uses it, or its bytes would be taken for the
// next record.
bool parse_be(state &s) {
  if (s.depth == 0) return report(s, s.p - 1, _("stack underflow"));
  const block_entry block = s.blocks[--s.depth];
  kob_vma address;
  switch (block.kind) {
    case 2:
      // Copying the tables can cost far more than the few bytes of this record, so their sizes are
      // charged first.
      if (!spend(s, s.vars.entries.size() + s.vars.by_name.size() + s.types.size())) return false;
      // The names of the copy's index are the same strings, held by the
      // store.
      s.global_vars = s.vars;
      s.have_global_vars = true;
      s.global_types = s.types;
      s.have_global_types = true;
      break;
    case 4:
    case 6:
      if (!read_expression(s, &address)) return false;
      // The store is given the address one past the recorded one: an end of 0x1ff is passed on as
      // 0x200.
      if (!block.skip && !debug_end_function(s.dh, address + 1)) return false;
      break;
    case 0x86:
      if (!read_expression(s, &address)) return false;
      if (!debug_end_block(s.dh, address + 1)) return false;
      break;
    case 5:
      // The closing block is already popped, so this finds the nearest source file around it and
      // makes it current again. When there is none, the current source is left as it is.
      for (unsigned i = s.depth; i-- > 0;)
        if (s.blocks[i].kind == 5) {
          if (!debug_start_source(s.dh, s.blocks[i].filename)) return false;
          break;
        }
      break;
    case 11:
      if (!read_expression(s, &address)) return false;
      break;
    default:
      break;
  }
  return true;
}

// ---- names -------------------------------------------------------------------

bool parse_nn(state &s) {
  const uint8_t *at = s.p;
  uint64_t index;
  if (!read_number(s, &index)) return false;
  if (index < FIRST_VARIABLE) return report(s, at, _("illegal variable index"));
  index -= FIRST_VARIABLE;
  if (!reserve_variable(s, at, index)) return false;
  const char *name;
  if (!read_name(s, &name)) return false;
  name_variable(s.vars, static_cast<uint32_t>(index), name);
  return true;
}

// ---- C++ records -------------------------------------------------------------

// The records of one C++ miscellaneous record: values in ASN records and
// names in ATN65 records, so many of them in all.
struct cxx_reader {
  state &s;
  // Values and names still to come. It is lowered before each read and may fall below zero when a
  // record holds fewer than its kind needs, so it is signed and loops test for more than zero.
  int64_t count;

  bool value(kob_vma *v) {
    count--;
    return expect_asn(s, v);
  }
  bool name(const char **n, size_t *length = nullptr) {
    count--;
    return expect_atn65(s, n, length);
  }
};

// The two low bits choose the visibility and the others are ignored: flags of 0x25 give 1,
// private. The value 3 sets `*ok` to false, and the caller reports it.
debug_visibility visibility_of(kob_vma flags, bool *ok) {
  *ok = true;
  switch (flags & 3) {
    case 0: return DEBUG_VISIBILITY_PUBLIC;
    case 1: return DEBUG_VISIBILITY_PRIVATE;
    case 2: return DEBUG_VISIBILITY_PROTECTED;
    default: *ok = false; return DEBUG_VISIBILITY_IGNORE;
  }
}

tag_record *find_tag(state &s, std::string_view name) {
  auto it = s.tag_by_name.find(name);
  return it == s.tag_by_name.end() ? nullptr : it->second;
}

// The fields of the struct a tag stands for, and the index of their names;
// null when it has none.
debug_field **tag_fields(state &s, tag_record *tag) {
  debug_field **fields = tag->fields;
  // A list holding just its null end counts as no fields, so callers have a single case to test.
  if (fields && !fields[0]) fields = nullptr;
  if (fields && !tag->indexed) {
    size_t n = 0;
    // The index is built on first need, and emplace keeps the first field of a repeated name.
    // Fields without a name are entered under an empty one.
    for (; fields[n]; n++) tag->field_index.emplace(fields[n]->name ? fields[n]->name : "", n);
    tag->field_slots = debug_new_array<debug_type **>(s.dh, n + 1);
    tag->indexed = true;
  }
  return fields;
}

bool field_named(state &s, tag_record *tag, std::string_view name, size_t *index) {
  // This call also builds the index, so it must come before the lookup below.
  if (!tag_fields(s, tag)) return false;
  auto it = tag->field_index.find(name);
  if (it == tag->field_index.end()) return false;
  *index = it->second;
  return true;
}

// The variable of a name, in the module's table and then in the global
// one, the latest first; null with `*failed` set when the search is more
// work than the bytes allow.
variable *find_variable(state &s, std::string_view name, bool *failed) {
  *failed = false;
  // The module's table comes first, so a module's variable hides a global one of the same name.
  for (variable_table *table : {&s.vars, &s.global_vars}) {
    auto it = table->by_name.find(name);
    if (it == table->by_name.end()) continue;
    // Walking backwards finds the newest variable first. Each step is charged, because many
    // variables may share one name and be looked up many times.
    for (auto index = it->second.rbegin(); index != it->second.rend(); ++index) {
      if (!spend(s, 1)) {
        *failed = true;
        return nullptr;
      }
      variable &v = table->entries[*index];
      // The index may still list this entry under a name it had before.
      if (v.name && name == v.name) return &v;
    }
  }
  return nullptr;
}

struct method_group {
  const char *name;
  std::vector<debug_method_variant *> variants;
};

// Builds a class and puts it in place of the struct its tag stands for. Each round of the loop
// reads an id and the values that go with it, adding to the bases, fields or methods until the
// count is used up. Positions and sizes of members are not in these records; they come from the
// original struct, found by field name.
bool cxx_class(state &s, cxx_reader &in, const uint8_t *at) {
  debug_handle *dh = s.dh;
  kob_vma class_code;
  const char *tag_name;
  if (!in.value(&class_code) || !in.name(&tag_name)) return false;
  tag_record *tag = find_tag(s, tag_name);
  if (!tag) return report(s, at, _("undefined C++ object"));

  std::vector<debug_field *> fields;
  std::vector<debug_baseclass *> bases;
  std::vector<method_group> methods;
  std::unordered_map<std::string_view, size_t> method_index;
  debug_type *vptr_base = nullptr;
  bool own_vptr = false;

  while (in.count > 0) {
    const uint8_t *spec_at = s.p;
    kob_vma id;
    if (!in.value(&id)) return false;
    switch (id) {
      case 'b': {
        kob_vma flags, inline_flag;
        const char *base_name, *field_name;
        size_t field_length;
        if (!in.value(&flags) || !in.name(&base_name) || !in.value(&inline_flag) ||
            !in.name(&field_name, &field_length))
          return false;
        // Friends add nothing to the class. The test comes after all of the entry's values were
        // read, so the next round starts at the next id.
        if (flags & 0x10) break;  // a friend
        // Just one of the two may be given: a field name with a flag of 0, or a nonzero flag
        // without a field name. Both or neither is refused.
        if ((inline_flag != 0) == (field_length != 0)) return report(s, spec_at, _("unsupported C++ object type"));
        tag_record *base = find_tag(s, base_name);
        if (!base) return report(s, spec_at, _("C++ base class not defined"));
        kob_vma bitpos = 0;
        if (field_length) {
          if (!tag_fields(s, tag)) return report(s, spec_at, _("C++ object has no fields"));
          size_t index;
          if (!field_named(s, tag, field_name, &index))
            return report(s, spec_at, _("C++ base class not found in container"));
          // The base lies where the named field of the struct lies. Without a field name the
          // position stays 0.
          bitpos = static_cast<kob_vma>(debug_get_field_bitpos(dh, tag_fields(s, tag)[index]));
        }
        bases.push_back(debug_make_baseclass(dh, base->type, bitpos, (flags & 0x2) != 0,
                                             (flags & 0x1) ? DEBUG_VISIBILITY_PRIVATE : DEBUG_VISIBILITY_PUBLIC));
        break;
      }
      case 'd': {
        kob_vma flags;
        const char *field_name, *mangled;
        if (!in.value(&flags) || !in.name(&field_name) || !in.name(&mangled)) return false;
        bool ok;
        const debug_visibility visibility = visibility_of(flags, &ok);
        if (!ok) return report(s, spec_at, _("unknown C++ visibility"));
        // A static member has no place in the struct. Its type comes from the variable with the
        // mangled name, or is void when that variable is unknown or has no type.
        if (flags & 0x4) {
          bool failed;
          variable *v = find_variable(s, mangled, &failed);
          if (failed) return false;
          debug_type *type = v && v->type ? v->type : debug_make_void_type(dh);
          fields.push_back(debug_make_static_member(dh, field_name, type, mangled, visibility));
          break;
        }
        debug_field **struct_fields = tag_fields(s, tag);
        if (!struct_fields) return report(s, spec_at, _("C++ object has no fields"));
        size_t index;
        // The struct lists the member under the second name of the entry, while the class field
        // gets the first one.
        if (!field_named(s, tag, mangled, &index))
          return report(s, spec_at, _("C++ data member not found in container"));
        debug_field *field = struct_fields[index];
        const kob_signed_vma bitpos = debug_get_field_bitpos(dh, field), bitsize = debug_get_field_bitsize(dh, field);
        if (bitpos == -1 || bitsize == -1) return report(s, spec_at, _("bad C++ field bit pos or size"));
        debug_type *type = debug_get_field_type(dh, field);
        // The slot is kept with the tag under the struct's field index, which is how cxx_reference
        // finds the member again.
        if (is_pointer(s, type)) type = wrap_in_slot(s, type, &tag->field_slots[index]);
        fields.push_back(debug_make_field(dh, field_name, type, static_cast<kob_vma>(bitpos),
                                          static_cast<kob_vma>(bitsize), visibility));
        break;
      }
      case 'm':
      case 'v': {
        kob_vma flags, offset = 0, control;
        const char *method_name, *mangled;
        if (!in.value(&flags) || !in.name(&method_name) || !in.name(&mangled)) return false;
        // A virtual method carries one more value, its offset, between the names and the control
        // number. The order of these reads follows the record.
        if (id == 'v' && !in.value(&offset)) return false;
        if (!in.value(&control)) return false;
        if (flags & 0x10) break;  // a friend
        bool ok;
        const debug_visibility visibility = visibility_of(flags, &ok);
        if (!ok) return report(s, spec_at, _("unknown C++ visibility"));
        debug_type *type;
        bool failed;
        variable *v = find_variable(s, mangled, &failed);
        if (failed) return false;
        // When the function's variable is known, its parameters and return type make a method type
        // of this class. When it is not, a function returning void with unknown parameters stands
        // in.
        if (v) {
          if (!v->type) return report(s, spec_at, _("no type information for C++ method function"));
          if (debug_get_type_kind(dh, v->type) != DEBUG_KIND_FUNCTION)
            return report(s, spec_at, _("bad type for C++ method function"));
          bool varargs;
          debug_type **args = debug_get_parameter_types(dh, v->type, &varargs);
          type = debug_make_method_type(dh, debug_get_return_type(dh, v->type), tag->type, args, varargs);
        } else {
          type = debug_make_function_type(dh, debug_make_void_type(dh), nullptr, false);
        }
        if (!type) return false;
        const bool constp = flags & 0x20, volatilep = flags & 0x40;
        debug_method_variant *variant;
        if (flags & 0x4) {
          if (id == 'v') return report(s, spec_at, _("C++ static virtual method"));
          variant = debug_make_static_method_variant(dh, mangled, type, visibility, constp, volatilep);
        } else {
          variant = debug_make_method_variant(dh, mangled, type, visibility, constp, volatilep,
                                              id == 'v' ? offset : 0, id == 'v' ? tag->type : nullptr);
        }
        // Overloads are gathered under one name. emplace leaves an existing entry alone and gives
        // its position, so the groups keep the order in which their names first appeared.
        auto [it, fresh] = method_index.emplace(method_name, methods.size());
        if (fresh) methods.push_back({method_name, {}});
        methods[it->second].variants.push_back(variant);
        break;
      }
      // The values of this entry are read and dropped; the flags tell whether a file name comes
      // with a line number or alone.
      case 'o': {
        kob_vma flags, line;
        const char *file;
        if (!in.value(&flags)) return false;
        if (flags & 0x4) {
          if (!in.name(&file) || !in.value(&line)) return false;
        } else if (flags & 0x8) {
          if (!in.name(&file)) return false;
        } else {
          return report(s, spec_at, _("unrecognized C++ object overhead spec"));
        }
        break;
      }
      case 'z': {
        const char *vname, *base_name;
        size_t base_length;
        kob_vma size, control;
        if (!in.name(&vname) || !in.value(&size) || !in.name(&base_name, &base_length) || !in.value(&control))
          return false;
        // An empty name means that the class has its own virtual table pointer; otherwise the
        // pointer is the one of the named class, which must have a tag by now.
        if (base_length == 0) {
          own_vptr = true;
        } else {
          tag_record *base = find_tag(s, base_name);
          if (!base) return report(s, spec_at, _("undefined C++ vtable"));
          vptr_base = base->type;
        }
        break;
      }
      default:
        return report(s, spec_at, _("unrecognized C++ object spec"));
    }
  }

  std::vector<debug_method *> method_list;
  for (const method_group &group : methods)
    method_list.push_back(debug_make_method(dh, group.name, null_terminated(s, group.variants)));
  // The size must be read before the slot is overwritten, while it still holds the struct. The
  // store that follows makes everything that refers to the tag see the class.
  const unsigned size = debug_get_type_size(dh, *tag->slot);
  *tag->slot = debug_make_class_type(dh, class_code != 'u', size, fields.empty() ? nullptr : null_terminated(s, fields),
                                     bases.empty() ? nullptr : null_terminated(s, bases),
                                     method_list.empty() ? nullptr : null_terminated(s, method_list), vptr_base,
                                     own_vptr);
  return *tag->slot != nullptr;
}

// Replaces the pointer in a slot with a reference to the same target. Types built over the slot's
// indirect type change with it. A slot that was converted before no longer holds a pointer, so a
// second record for it is an error.
bool make_reference(state &s, debug_type **slot, const uint8_t *at) {
  if (!*slot || !is_pointer(s, *slot)) return report(s, at, _("C++ reference is not pointer"));
  debug_type *target = debug_get_target_type(s.dh, *slot);
  *slot = debug_make_reference_type(s.dh, target);
  return *slot != nullptr;
}

// Reads the default values of the function whose block is open, then the numbers of the arguments
// that are references. The defaults are read just to get past them; the reference arguments are
// changed through the slots that parse_ty kept for code 'x'.
bool cxx_default_arguments(state &s, cxx_reader &in, const uint8_t *at) {
  const block_entry *block = s.depth ? &s.blocks[s.depth - 1] : nullptr;
  if (!block || (block->kind != 4 && block->kind != 6) || block->function_type == NO_FUNCTION_TYPE)
    return report(s, at, _("C++ default values not in a function"));
  const char *function_name;
  kob_vma defaults;
  if (!in.name(&function_name) || !in.value(&defaults)) return false;
  // Bounded by the remaining count as well, so a large number of defaults cannot run past the
  // record's own values.
  for (kob_vma i = 0; i < defaults && in.count > 0; i++) {
    kob_vma type, ignored;
    const char *text;
    if (!in.value(&type)) return false;
    // The type tells what follows it: nothing for 0 and 4, a number for 1 and 2, a name for 3 and
    // 7.
    switch (type) {
      case 0: case 4: break;
      case 1: case 2: if (!in.value(&ignored)) return false; break;
      case 3: case 7: if (!in.name(&text)) return false; break;
      default: return report(s, at, _("unrecognized C++ default type"));
    }
  }
  const size_t function_type = block->function_type;
  while (in.count > 0) {
    kob_vma argument;
    if (!in.value(&argument)) return false;
    const type_entry *entry = function_type < s.types.size() ? &s.types[function_type] : nullptr;
    // Argument numbers start at 1, so argument 2 uses arg_slots[1]. A null slot means that the
    // argument was not a pointer when the function type was read.
    if (!entry || argument == 0 || argument > entry->arg_count || !entry->arg_slots ||
        !entry->arg_slots[argument - 1])
      return report(s, at, _("reference parameter is not a pointer"));
    if (!make_reference(s, entry->arg_slots[argument - 1], at)) return false;
  }
  return true;
}

// Finds the slot of the thing to be made a reference. With flags of 3 it is a class member, given
// by class and member name; with 0, 1 or 2 it is a variable or function of global, static or local
// scope. The change itself is left to make_reference.
bool cxx_reference(state &s, cxx_reader &in, const uint8_t *at) {
  kob_vma flags;
  if (!in.value(&flags)) return false;
  debug_type **slot = nullptr;
  if (flags == 3) {
    const char *class_name, *member;
    if (!in.name(&class_name) || !in.name(&member)) return false;
    tag_record *tag = find_tag(s, class_name);
    if (!tag) return report(s, at, _("C++ reference not found"));
    if (!tag_fields(s, tag)) return report(s, at, "C++ reference in class with no fields");
    size_t index;
    if (!field_named(s, tag, member, &index) || !tag->field_slots[index])
      return report(s, at, _("C++ reference not found"));
    slot = tag->field_slots[index];
  } else {
    const char *name;
    if (!in.name(&name)) return false;
    if (flags > 2) return report(s, at, _("unrecognized C++ reference type"));
    for (variable_table *table : {&s.vars, &s.global_vars}) {
      auto it = table->by_name.find(name);
      if (it == table->by_name.end()) continue;
      for (auto index = it->second.rbegin(); index != it->second.rend() && !slot; ++index) {
        if (!spend(s, 1)) return false;
        const variable &v = table->entries[*index];
        // Differs from find_variable in passing over variables without a slot or of the wrong
        // kind, so an older variable that fits can still be found behind a newer one that does
        // not.
        if (!v.slot || !v.name || strcmp(v.name, name) != 0) continue;
        // Functions fit both global and static requests, since a TY record marks them as functions
        // without telling their scope.
        const bool fits = flags == 0   ? v.kind == VAR_GLOBAL || v.kind == VAR_EXTERNAL || v.kind == VAR_FUNCTION
                          : flags == 1 ? v.kind == VAR_STATIC || v.kind == VAR_FUNCTION
                                       : v.kind == VAR_LOCAL;
        if (fits) slot = v.slot;
      }
      if (slot) break;
    }
    if (!slot) return report(s, at, _("C++ reference not found"));
  }
  return make_reference(s, slot, at);
}

// Handles one C++ record, whose first value is a letter for its kind. The count covers that value
// too.
bool parse_cxx(state &s, uint64_t count, const uint8_t *at) {
  // Limited to what the signed counter can hold; a plain cast of a larger count would come out
  // negative and end the loops at once.
  cxx_reader in{s, static_cast<int64_t>(count > INT64_MAX ? INT64_MAX : count)};
  kob_vma kind;
  if (!in.value(&kind)) return false;
  bool ok;
  switch (kind) {
    case 'T': ok = cxx_class(s, in, at); break;
    case 'M': {
      kob_vma flags;
      const char *name;
      ok = in.value(&flags);
      // The name is optional here, so the next bytes are looked at before it is read.
      if (ok && in.count > 0 && s.end - s.p >= 2 && s.p[0] == ATN && s.p[1] == ATTRIBUTE_SECOND)
        ok = in.name(&name);
      break;
    }
    case 'B': ok = cxx_default_arguments(s, in, at); break;
    case 'z': {
      const char *a, *b, *c;
      kob_vma v;
      ok = in.name(&a) && in.name(&b) && in.name(&c) && in.value(&v);
      break;
    }
    case 'R': ok = cxx_reference(s, in, at); break;
    default: return report(s, at, _("unrecognized C++ misc record"));
  }
  if (!ok) return false;
  // Values the record kind does not use.
  while (in.count > 0) {
    kob_vma v;
    const char *n;
    if (s.end - s.p >= 2 && s.p[0] == ATN) {
      if (!in.name(&n)) return false;
    } else if (!in.value(&v)) {
      return false;
    }
  }
  return true;
}

// ---- attributes --------------------------------------------------------------

bool innermost_is_function(const state &s) {
  return s.depth && (s.blocks[s.depth - 1].kind == 4 || s.blocks[s.depth - 1].kind == 6);
}

// Handles an attribute: a variable number, a type number and a code that decides the rest. The
// variable's type and slot are updated first, then the code's own fields are read and passed to
// the store. The variable's kind is noted along the way for cxx_reference.
bool parse_atn(state &s) {
  const uint8_t *record = s.p - 2;
  debug_handle *dh = s.dh;
  const uint8_t *at = s.p;
  uint64_t var_index, code;
  if (!read_number(s, &var_index)) return false;
  // The type number comes before the code, yet its meaning is looked up after it. The position is
  // kept so that the number can be read again as a type.
  const uint8_t *type_at = s.p;
  uint64_t type_index;
  if (!read_number(s, &type_index) || !read_number(s, &code)) return false;

  variable *var = nullptr;
  const char *name = "";
  uint64_t ignored;
  bool present;
  if (var_index != 0) {
    if (var_index < FIRST_VARIABLE) {
      if (code == 9) return read_number(s, &ignored);
      return report(s, at, _("illegal variable index"));
    }
    const uint64_t index = var_index - FIRST_VARIABLE;
    if (index >= s.vars.entries.size() || !s.vars.entries[static_cast<size_t>(index)].name) {
      // Code 62 may come with a number that no NN record named; it gets an empty name here. Other
      // codes need a named variable.
      if (code != 62) return report(s, at, _("undefined variable in ATN"));
      if (!reserve_variable(s, at, index)) return false;
      name_variable(s.vars, static_cast<uint32_t>(index), "");
    }
    var = &s.vars.entries[static_cast<size_t>(index)];
    name = var->name;
  }

  debug_type *type = nullptr;
  if (type_index != 0) {
    const uint8_t *saved = s.p;
    // Goes back to the type number for read_type_index and then restores the position, before the
    // result is tested.
    s.p = type_at;
    bool read = read_type_index(s, &type);
    s.p = saved;
    if (!read) return false;
    if (var) var->type = type;
  }
  // For these codes a pointer goes behind a slot, so that a reference record for the variable can
  // change it after it was recorded in the store. The slot must therefore be made before the calls
  // below.
  if (type && (code == 1 || code == 2 || code == 3 || code == 5 || code == 8 || code == 10) && is_pointer(s, type)) {
    debug_type **slot;
    type = wrap_in_slot(s, type, &slot);
    if (var) {
      var->slot = slot;
      var->type = type;
    }
  }
  if (!type) type = debug_make_void_type(dh);
  auto set_kind = [&](var_kind kind) {
    if (var) var->kind = kind;
  };

  kob_vma value;
  switch (code) {
    case 1:
      if (!read_number(s, &ignored)) return false;
      set_kind(VAR_LOCAL);
      // In spite of its name, the number just read is used: it is the value recorded for the
      // variable.
      return debug_record_variable(dh, name, type, DEBUG_VAR_LOCAL, static_cast<kob_vma>(ignored));
    case 2: {
      uint64_t reg;
      if (!read_number(s, &reg)) return false;
      // Register numbers from 16 up move by two on this processor, so 16 becomes 18, while 15
      // stays 15.
      if (kob_arch_of(s.object) == KOB_ARCH_M68K && reg >= 16) reg += 2;
      set_kind(VAR_LOCAL);
      return debug_record_variable(dh, name, type, DEBUG_VAR_REGISTER, static_cast<kob_vma>(reg));
    }
    case 3:
      if (!expect_asn(s, &value)) return false;
      // The same code serves both scopes: inside a function's block the variable is a local
      // static, elsewhere one of the file.
      if (innermost_is_function(s)) {
        set_kind(VAR_LOCAL);
        return debug_record_variable(dh, name, type, DEBUG_VAR_LOCAL_STATIC, value);
      }
      set_kind(VAR_STATIC);
      return debug_record_variable(dh, name, type, DEBUG_VAR_STATIC, value);
    case 4:
    // Notes the kind without recording a variable, since no address comes with these codes.
    case 5:
      set_kind(VAR_EXTERNAL);
      return true;
    case 7: {
      uint64_t line, column;
      if (!read_number(s, &line) || !read_number(s, &column)) return false;
      // Up to two more numbers may stand before the address. They are dropped along with the
      // column; the line and address are what is recorded.
      for (int i = 0; i < 2; i++) {
        if (!read_optional_number(s, &ignored, &present)) return false;
        if (!present) break;
      }
      if (!expect_asn(s, &value)) return false;
      return debug_record_line(dh, static_cast<unsigned long>(line), value);
    }
    case 8:
      if (!expect_asn(s, &value)) return false;
      set_kind(VAR_GLOBAL);
      return debug_record_variable(dh, name, type, DEBUG_VAR_GLOBAL, value);
    case 9:
      return read_number(s, &ignored);
    case 10: {
      uint64_t reg;
      if (!read_number(s, &reg) || !read_optional_number(s, &ignored, &present)) return false;
      set_kind(VAR_LOCAL);
      return debug_record_variable(dh, name, type, DEBUG_VAR_REGISTER, static_cast<kob_vma>(reg));
    }
    case 11:
      // Reported but not fatal: the true result lets parsing go on with the next record. Code 12
      // does the same once its numbers have been read.
      report(s, record, _("unsupported ATN11"));
      return true;
    case 12:
      if (!read_number(s, &ignored) || !read_number(s, &ignored)) return false;
      for (int i = 0; i < 3; i++) {
        if (!read_optional_number(s, &ignored, &present)) return false;
        if (!present) break;
      }
      report(s, record, _("unsupported ATN12"));
      return true;
    case 16: {
      if (!read_number(s, &ignored)) return false;
      for (int i = 0; i < 2; i++) {
        if (!read_optional_number(s, &ignored, &present)) return false;
        if (!present) break;
      }
      const char *text;
      if (!read_optional_name(s, &text, &present)) return false;
      // The ASN record is optional, so its two bytes are looked at first. A failure counts only
      // once they have shown that the record is there.
      if (s.end - s.p >= 2 && s.p[0] == E2 && s.p[1] == ATTRIBUTE_SECOND && !expect_asn(s, &value)) return false;
      return true;
    }
    case 19: {
      uint64_t global = 0;
      if (!read_number(s, &ignored) || !read_optional_number(s, &global, &present) || !expect_asn(s, &value))
        return false;
      if (!present) global = 0;
      // The optional number chooses the scope: nonzero is global, zero or absent is static. The
      // variable is recorded as void whatever type the attribute names.
      set_kind(global ? VAR_GLOBAL : VAR_STATIC);
      return debug_record_variable(dh, name, debug_make_void_type(dh), global ? DEBUG_VAR_GLOBAL : DEBUG_VAR_STATIC,
                                   value);
    }
    case 62:
    case 63:
    case 64: {
      uint64_t category, count;
      if (!read_number(s, &category) || !read_number(s, &count)) return false;
      const char *text;
      if (!read_optional_name(s, &text, &present)) return false;
      // Category 80 under code 62 holds the C++ records. Others are skipped below, one ASN or
      // ATN65 record per count.
      if (code == 62 && category == 80) {
        if (present) return report(s, record, _("unexpected string in C++ misc"));
        return parse_cxx(s, count, record);
      }
      // The count is not checked beforehand. Each round has to find a record, so a count that is
      // too large stops at the first byte that does not fit.
      for (uint64_t i = 0; i < count; i++) {
        if (s.end - s.p >= 2 && s.p[0] == E2 && s.p[1] == ATTRIBUTE_SECOND) {
          if (!expect_asn(s, &value)) return false;
        } else if (s.end - s.p >= 2 && s.p[0] == ATN && s.p[1] == ATTRIBUTE_SECOND) {
          if (!expect_atn65(s, &text)) return false;
        } else {
          return report(s, s.p, _("bad misc record"));
        }
      }
      return true;
    }
    default:
      return report(s, record, _("unknown ATN type"));
  }
}

}  // namespace

// Reads records until the bytes run out, sending each to its parser by its first byte. Each parser
// starts just after the bytes consumed here and must leave the position at the next record. The
// first failure ends the parse, after what came earlier was already passed to the store. Empty
// input succeeds.
bool ieee_debug_parse(debug_handle *dhandle, kob *object, const uint8_t *bytes, size_t length) {
  state s(dhandle, object, bytes, length);
  while (s.p < s.end) {
    const uint8_t *at = s.p;
    const uint8_t code = *s.p++;
    if (code <= NUMBER_LAST) return report(s, at, _("unexpected number"));
    bool ok;
    switch (code) {
      case NN: ok = parse_nn(s); break;
      case TY: ok = parse_ty(s); break;
      case BB: ok = parse_bb(s); break;
      case BE: ok = parse_be(s); break;
      case ATN:
        if (s.p >= s.end) return unexpected_end(s);
        // Attributes take two bytes to recognise, and both are consumed before parse_atn, which
        // steps back two to report the record's start.
        if (*s.p != ATTRIBUTE_SECOND) return report(s, at, _("unexpected record type"));
        s.p++;
        ok = parse_atn(s);
        break;
      default:
        return report(s, at, _("unexpected record type"));
    }
    if (!ok) return false;
  }
  // Each BB needs its BE, so input that ends inside a block fails even if every record in it was
  // read.
  if (s.depth != 0) return report(s, nullptr, _("blocks left on stack at end"));
  return true;
}
