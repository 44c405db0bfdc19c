// The COFF debugging-symbol reader: when a COFF object has no stab
// sections, its symbol table itself describes the program.  File symbols
// start compilation units; function symbols with their ".bf"/".ef" markers
// and line-number tables give functions and lines; ".bb"/".eb" give blocks;
// the type words with their auxiliary entries give types, and tags with
// their members and C_EOS give structs, unions and enums.
//
// Entry numbers count every auxiliary entry, as the tag and end indices of
// the auxiliary entries do.  The table comes from a file: indices may point
// anywhere, and nothing here trusts them beyond the table.
#include <cstring>
#include <unordered_map>
#include <vector>

#include "kob/coff.h"
#include "tool/debug_read.h"
#include "tool/vistrak.h"

namespace {
// The COFF type word: the basic type in the low 4 bits, derived types in
// 2-bit fields above it, the lowest field first.
constexpr unsigned BASIC_TYPE_MASK = 0xf;
constexpr unsigned DERIVED_SHIFT = 4;
constexpr unsigned DERIVED_BITS = 2;
enum : unsigned { DERIVED_NONE = 0, DERIVED_POINTER = 1, DERIVED_FUNCTION = 2, DERIVED_ARRAY = 3 };

enum : unsigned {
  BASIC_NULL = 0,
  BASIC_VOID = 1,
  BASIC_CHAR = 2,
  BASIC_SHORT = 3,
  BASIC_INT = 4,
  BASIC_LONG = 5,
  BASIC_FLOAT = 6,
  BASIC_DOUBLE = 7,
  BASIC_STRUCT = 8,
  BASIC_UNION = 9,
  BASIC_ENUM = 10,
  BASIC_ENUM_MEMBER = 11,
  BASIC_UNSIGNED_CHAR = 12,
  BASIC_UNSIGNED_SHORT = 13,
  BASIC_UNSIGNED_INT = 14,
  BASIC_UNSIGNED_LONG = 15,
  BASIC_LONG_DOUBLE = 16,
  BASIC_TYPE_COUNT = 17
};

constexpr long TYPE_CHUNK = 16;
// Structs, unions and enums whose members are described inside another's
// members; real programs nest a handful.
constexpr unsigned MAX_NESTING = 100;

unsigned derived_field(unsigned type) { return (type >> DERIVED_SHIFT) & 3; }

// The type word with its lowest derived level removed.
unsigned remove_derived_level(unsigned type) {
  return ((type >> DERIVED_BITS) & ~BASIC_TYPE_MASK) | (type & BASIC_TYPE_MASK);
}

bool is_function_type(unsigned type) { return derived_field(type) == DERIVED_FUNCTION; }

struct coff_type_chunk {
  debug_type *slots[TYPE_CHUNK];
};

// Types by entry number, in chunks made on first use (their slots start
// empty and stay where they are, because indirect types point at them),
// and the basic types made so far.
struct coff_type_table {
  std::unordered_map<long, coff_type_chunk *> chunks;
  debug_type *basic[BASIC_TYPE_COUNT] = {};
};

struct coff_debug_cursor {
  kob_symbol **symbols;
  long count;
  long index = 0;  // the next symbol
  long entry = 0;  // its entry number
};

// One symbol as the reader sees it.
struct coff_entry {
  kob_symbol *symbol;
  long number;  // entry number
  coff_sym_entry syment;
  bool has_aux;
  coff_aux_entry aux;  // the first auxiliary entry
};

struct coff_reader {
  coff_reader(kob *o, debug_handle *s, kob_symbol **symbols, long count)
      : object(o), store(s), cursor{symbols, count} {}
  kob *object;
  debug_handle *store;
  coff_debug_cursor cursor;
  coff_type_table types;
  long entry_count = 0;  // entries of the whole table
  unsigned nesting = 0;
};

debug_type **type_slot(coff_reader &r, long entry) {
  coff_type_chunk *&chunk = r.types.chunks[entry / TYPE_CHUNK];
  if (!chunk) chunk = debug_new<coff_type_chunk>(r.store);
  return &chunk->slots[entry % TYPE_CHUNK];
}

// Reads the next symbol and its first auxiliary entry, and moves the
// cursor past it and all its auxiliary entries.
bool next_entry(coff_reader &r, coff_entry *e) {
  coff_debug_cursor &c = r.cursor;
  e->symbol = c.symbols[c.index];
  if (!e->symbol || !kob_coff_get_syment(r.object, e->symbol, &e->syment)) {
    warn(_("kob_coff_get_syment failed: %s"), kob_error_text(kob_get_error()));
    return false;
  }
  e->number = c.entry;
  ++c.index;
  c.entry += 1 + e->syment.n_numaux;
  e->has_aux = e->syment.n_numaux > 0;
  if (e->has_aux && !kob_coff_get_auxent(r.object, e->symbol, 0, &e->aux)) {
    warn(_("kob_coff_get_auxent failed: %s"), kob_error_text(kob_get_error()));
    return false;
  }
  return true;
}

const char *name_of(const coff_entry &e) {
  return e.syment.n_name ? e.syment.n_name : "";
}

// The symbol's value plus its section's address.
kob_vma address_of(const coff_entry &e) { return kob_symbol_address(e.symbol); }

struct nesting_guard {
  explicit nesting_guard(coff_reader &r) : r_(r) { ++r_.nesting; }
  ~nesting_guard() { --r_.nesting; }
  coff_reader &r_;
};

debug_type *coff_debug_type(coff_reader &r, long entry, unsigned type, coff_aux_entry *aux,
                            bool use_aux);

// The members of a struct or union up to its end index (or C_EOS).
debug_type *coff_debug_struct(coff_reader &r, unsigned code, const coff_aux_entry &aux) {
  std::vector<debug_field *> fields;
  const long end = aux.x_sym.x_endndx;
  while (r.cursor.entry < end && r.cursor.index < r.cursor.count) {
    coff_entry m;
    if (!next_entry(r, &m)) return nullptr;
    kob_vma bitpos = 0, bitsize = 0;
    switch (m.syment.n_sclass) {
      case C_MOS:
      case C_MOU:
        bitpos = 8 * m.syment.n_value;
        break;
      case C_FIELD:
        bitpos = m.syment.n_value;
        bitsize = m.has_aux ? m.aux.x_sym.x_size : 0;
        break;
      case C_EOS:
        break;
      default:
        break;
    }
    if (m.syment.n_sclass == C_EOS) break;
    debug_type *ftype =
        coff_debug_type(r, m.number, m.syment.n_type, m.has_aux ? &m.aux : nullptr, true);
    if (!ftype) return nullptr;
    debug_field *field =
        debug_make_field(r.store, name_of(m), ftype, bitpos, bitsize, DEBUG_VISIBILITY_PUBLIC);
    if (!field) return nullptr;
    fields.push_back(field);
  }
  debug_field **array = debug_new_array<debug_field *>(r.store, fields.size() + 1);
  for (size_t i = 0; i < fields.size(); ++i) array[i] = fields[i];
  return debug_make_struct_type(r.store, code == BASIC_STRUCT, aux.x_sym.x_size, array);
}

// The enumerators of an enum up to its end index (or C_EOS).
debug_type *coff_debug_enum(coff_reader &r, const coff_aux_entry &aux) {
  std::vector<const char *> names;
  std::vector<kob_signed_vma> values;
  const long end = aux.x_sym.x_endndx;
  while (r.cursor.entry < end && r.cursor.index < r.cursor.count) {
    coff_entry m;
    if (!next_entry(r, &m)) return nullptr;
    if (m.syment.n_sclass == C_EOS) break;
    if (m.syment.n_sclass == C_MOE) {
      names.push_back(name_of(m));
      values.push_back(static_cast<kob_signed_vma>(m.syment.n_value));
    }
  }
  const char **name_array = debug_new_array<const char *>(r.store, names.size() + 1);
  kob_signed_vma *value_array = debug_new_array<kob_signed_vma>(r.store, values.size() + 1);
  for (size_t i = 0; i < names.size(); ++i) {
    name_array[i] = names[i];
    value_array[i] = values[i];
  }
  return debug_make_enum_type(r.store, name_array, value_array);
}

debug_type *coff_debug_base_type(coff_reader &r, long entry, unsigned code,
                                 const coff_aux_entry *aux) {
  if (code < BASIC_TYPE_COUNT && r.types.basic[code]) return r.types.basic[code];
  debug_handle *store = r.store;
  debug_type *type = nullptr;
  const char *name = nullptr;
  switch (code) {
    case BASIC_NULL:
    case BASIC_VOID:
      type = debug_make_void_type(store);
      name = "void";
      break;
    case BASIC_CHAR:
      type = debug_make_int_type(store, 1, false);
      name = "char";
      break;
    case BASIC_SHORT:
      type = debug_make_int_type(store, 2, false);
      name = "short";
      break;
    case BASIC_INT:
      type = debug_make_int_type(store, 4, false);
      name = "int";
      break;
    case BASIC_LONG:
      type = debug_make_int_type(store, 4, false);
      name = "long";
      break;
    case BASIC_FLOAT:
      type = debug_make_float_type(store, 4);
      name = "float";
      break;
    case BASIC_DOUBLE:
      type = debug_make_float_type(store, 8);
      name = "double";
      break;
    case BASIC_UNSIGNED_CHAR:
      type = debug_make_int_type(store, 1, true);
      name = "unsigned char";
      break;
    case BASIC_UNSIGNED_SHORT:
      type = debug_make_int_type(store, 2, true);
      name = "unsigned short";
      break;
    case BASIC_UNSIGNED_INT:
      type = debug_make_int_type(store, 4, true);
      name = "unsigned int";
      break;
    case BASIC_UNSIGNED_LONG:
      type = debug_make_int_type(store, 4, true);
      name = "unsigned long";
      break;
    case BASIC_LONG_DOUBLE:
      type = debug_make_float_type(store, 12);
      name = "long double";
      break;
    case BASIC_STRUCT:
    case BASIC_UNION:
    case BASIC_ENUM: {
      if (r.nesting > MAX_NESTING) {
        warn(_("%s: entry %ld: structs, unions and enums nested too deeply"),
             message_name(r.object), entry);
        return nullptr;
      }
      nesting_guard guard(r);
      if (!aux)
        type = code == BASIC_ENUM ? debug_make_enum_type(store, nullptr, nullptr)
                                  : debug_make_struct_type(store, code == BASIC_STRUCT, 0,
                                                           nullptr);
      else
        type = code == BASIC_ENUM ? coff_debug_enum(r, *aux) : coff_debug_struct(r, code, *aux);
      if (type) *type_slot(r, entry) = type;
      return type;
    }
    default:
      return debug_make_void_type(store);
  }
  type = debug_name_type(store, name, type);
  if (type) r.types.basic[code] = type;
  return type;
}

debug_type *coff_debug_type(coff_reader &r, long entry, unsigned type, coff_aux_entry *aux,
                            bool use_aux) {
  debug_handle *store = r.store;
  if (type & ~BASIC_TYPE_MASK) {
    unsigned rest = remove_derived_level(type);
    switch (derived_field(type)) {
      case DERIVED_POINTER:
        return debug_make_pointer_type(store, coff_debug_type(r, entry, rest, aux, use_aux));
      case DERIVED_FUNCTION:
        return debug_make_function_type(store, coff_debug_type(r, entry, rest, aux, use_aux),
                                        nullptr, false);
      case DERIVED_ARRAY: {
        kob_signed_vma n = 0;
        if (aux) {
          // Each array level takes the next dimension.
          n = aux->x_sym.x_dimen[0];
          for (int i = 0; i < 3; ++i) aux->x_sym.x_dimen[i] = aux->x_sym.x_dimen[i + 1];
          aux->x_sym.x_dimen[3] = 0;
        }
        debug_type *element = coff_debug_type(r, entry, rest, aux, false);
        debug_type *index = coff_debug_base_type(r, entry, BASIC_INT, nullptr);
        if (!element || !index) return nullptr;
        return debug_make_array_type(store, element, index, 0, n - 1, false);
      }
      default:
        warn(_("parse_coff_type: Bad type code 0x%x"), type);
        return nullptr;
    }
  }

  if (aux && aux->x_sym.x_tagndx > 0) {
    long tag = aux->x_sym.x_tagndx;
    if (tag >= r.entry_count) {
      warn(_("%s: entry %ld: tag index %ld is outside the symbol table"),
           message_name(r.object), entry, tag);
    } else if (tag != entry) {
      // A tag defined later is an indirect type until the tag is met.
      debug_type **slot = type_slot(r, tag);
      if (*slot) return *slot;
      return debug_make_indirect_type(store, slot, nullptr);
    }
  }
  return coff_debug_base_type(r, entry, type & BASIC_TYPE_MASK, use_aux ? aux : nullptr);
}

bool coff_debug_symbol(coff_reader &r, const coff_entry &e, debug_type *type,
                       bool within_function) {
  debug_handle *store = r.store;
  const char *name = name_of(e);
  kob_vma value = address_of(e);
  switch (e.syment.n_sclass) {
    case C_AUTO:
      return debug_record_variable(store, name, type, DEBUG_VAR_LOCAL, value);
    case C_EXT:
    case C_WEAKEXT:
      return debug_record_variable(store, name, type, DEBUG_VAR_GLOBAL, value);
    case C_STAT:
      return debug_record_variable(store, name, type,
                                   within_function ? DEBUG_VAR_LOCAL_STATIC : DEBUG_VAR_STATIC,
                                   value);
    case C_REG:
      return debug_record_variable(store, name, type, DEBUG_VAR_REGISTER, value);
    case C_ARG:
      return debug_record_parameter(store, name, type, DEBUG_PARM_STACK, value);
    case C_REGPARM:
      return debug_record_parameter(store, name, type, DEBUG_PARM_REG, value);
    case C_TPDEF:
      return debug_name_type(store, name, type) != nullptr;
    case C_STRTAG:
    case C_UNTAG:
    case C_ENTAG: {
      debug_type *tagged = debug_tag_type(store, name, type);
      if (!tagged) return false;
      *type_slot(r, e.number) = tagged;
      return true;
    }
    default:
      return true;
  }
}

// The function waiting for its ".bf".
struct pending_function {
  bool set = false;
  const char *name = nullptr;
  unsigned sclass = 0;
  unsigned type = 0;
  kob_line_entry *lines = nullptr;
};
}  // namespace

bool coff_debug_parse(kob *object, kob_symbol **symbols, long symcount, debug_handle *store) {
  coff_reader r(object, store, symbols, symcount);
  for (long i = 0; i < symcount; ++i) {
    coff_sym_entry s;
    if (symbols[i] && kob_coff_get_syment(object, symbols[i], &s)) r.entry_count += 1 + s.n_numaux;
  }

  long next_file = -1;
  // A table without a file symbol before its first debugging symbol (as an
  // assembler may write it) still gets a unit, as the externals after the
  // last file symbol do.
  bool in_unit = false;
  auto need_unit = [&]() {
    if (!in_unit) in_unit = debug_set_filename(store, "*globals*");
    return in_unit;
  };
  bool within_function = false;
  kob_vma function_end = 0;
  pending_function pending;
  while (r.cursor.index < r.cursor.count) {
    coff_entry e;
    if (!next_entry(r, &e)) return false;
    const unsigned sclass = e.syment.n_sclass;
    const char *name = name_of(e);
    // The last file symbol points at the first external symbol.
    if (e.number == next_file && sclass != C_FILE && !debug_set_filename(store, "*globals*"))
      return false;
    if (sclass == C_FILE) in_unit = true;

    switch (sclass) {
      case C_EXTDEF:
      case C_ULABEL:
      case C_USTATIC:
      case C_LINE:
      case C_ALIAS:
      case C_HIDDEN:
      case C_EFCN:
        continue;

      case C_FILE:
        next_file = static_cast<long>(e.syment.n_value);
        if (!debug_set_filename(store, name)) return false;
        continue;

      case C_STAT:
        if (e.syment.n_type == 0) continue;  // a section symbol
        [[fallthrough]];
      case C_EXT:
      case C_WEAKEXT:
        if (is_function_type(e.syment.n_type)) {
          pending.set = true;
          pending.name = name;
          pending.sclass = sclass;
          pending.type = e.syment.n_type;
          pending.lines = object->target->symbol_line_table(object, e.symbol);
          function_end = address_of(e) + (e.has_aux ? e.aux.x_sym.x_fsize : 0);
          continue;
        }
        break;

      case C_FCN:
        if (strcmp(name, ".bf") == 0) {
          if (!pending.set) {
            warn(_("%ld: .bf without preceding function"), e.number);
            return false;
          }
          if (!need_unit()) return false;
          debug_type *return_type =
              coff_debug_type(r, e.number, remove_derived_level(pending.type), nullptr, false);
          if (!return_type) return false;
          if (!debug_record_function(store, pending.name, return_type,
                                     pending.sclass == C_EXT || pending.sclass == C_WEAKEXT,
                                     address_of(e)))
            return false;
          if (pending.lines) {
            // Line numbers count from the function's first line, which the
            // ".bf" entry gives.
            uint32_t base = e.has_aux ? e.aux.x_sym.x_lnno - 1u : 0;
            kob_vma address_base = e.symbol->section ? e.symbol->section->vma : 0;
            for (kob_line_entry *l = pending.lines + 1; l->line_number != 0; ++l)
              if (!debug_record_line(store, static_cast<uint32_t>(l->line_number + base),
                                     l->u.offset + address_base))
                return false;
          }
          pending = pending_function();
          within_function = true;
        } else if (strcmp(name, ".ef") == 0) {
          if (!within_function) {
            warn(_("%ld: unexpected .ef\n"), e.number);
            return false;
          }
          kob_vma end = address_of(e);
          if (function_end > end) end = function_end;
          if (!debug_end_function(store, end)) return false;
          function_end = 0;
          within_function = false;
        }
        continue;

      case C_BLOCK:
        if (!need_unit()) return false;
        if (strcmp(name, ".bb") == 0) {
          if (!debug_start_block(store, address_of(e))) return false;
        } else if (strcmp(name, ".eb") == 0) {
          if (!debug_end_block(store, address_of(e))) return false;
        }
        continue;

      default:
        break;
    }

    if (!need_unit()) return false;
    debug_type *type = coff_debug_type(r, e.number, e.syment.n_type, e.has_aux ? &e.aux : nullptr,
                                       true);
    if (!type || !coff_debug_symbol(r, e, type, within_function)) return false;
  }
  return true;
}
