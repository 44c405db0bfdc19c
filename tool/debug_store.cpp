// The debugging-information store: building operations and queries.
#include "tool/debug_store.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "support/support.h"
#include "tool/debug_store_internal.h"
#include "tool/vistrak.h"

// ---- arena ---------------------------------------------------------------
namespace {
// Builds an in-memory model of a program's debugging information and answers questions about it. A
// caller creates a handle, opens a unit with debug_set_filename, and then records files,
// functions, nested blocks, lines, names and types; the handle's current unit, file, function,
// block and line chunk decide where each new record is attached. Types form a graph in which
// named, tagged and indirect nodes wrap others, and the queries walk through those wrappers with a
// guard against cycles. Records come from an arena of zero-filled blocks owned by the handle, so
// they need no freeing one by one, and fields left unset read as null or zero.
constexpr size_t ARENA_BLOCK = 64 * 1024;
// Requests of this size or more get a block of their own, so a big array neither uses up nor
// abandons the shared block in progress.
constexpr size_t ARENA_LARGE = 8 * 1024;
// Must be a power of two, because debug_alloc rounds with a bit mask; the strictest fundamental
// alignment makes a result fit for any ordinary record type.
constexpr size_t ARENA_ALIGN = alignof(std::max_align_t);
}  // namespace

debug_handle *debug_new_handle(void) { return new debug_handle; }

// Frees the raw blocks without running destructors for the records in them, so a record type
// placed on the arena must not own heap memory. The handle itself came from new, and is therefore
// deleted rather than freed.
void debug_free_handle(debug_handle *handle) {
  if (!handle) return;
  for (void *block : handle->blocks) free(block);
  for (void *block : handle->kept) free(block);
  delete handle;
}

void *debug_alloc(debug_handle *handle, size_t size) {
  // Rounds up to the next multiple of the alignment, which keeps arena_next aligned for the
  // following request. With an alignment of 16, a size of 20 becomes (20 + 15) & ~15 = 32, while
  // 32 stays 32.
  size = (size + ARENA_ALIGN - 1) & ~(ARENA_ALIGN - 1);
  // A request for nothing still takes one unit, so that two empty requests never share an address.
  if (size == 0) size = ARENA_ALIGN;
  handle->arena_bytes += size;
  if (size >= ARENA_LARGE) {
    void *block = checked_calloc(1, size);
    handle->blocks.push_back(block);
    return block;
  }
  // What remains of the old block is given up, not reused: with 100 bytes left, a request for 112
  // opens a new block. The old block stays in the blocks list, so records already in it remain
  // valid until the handle is freed.
  if (size > handle->arena_left) {
    void *block = checked_calloc(1, ARENA_BLOCK);
    handle->blocks.push_back(block);
    handle->arena_next = static_cast<char *>(block);
    handle->arena_left = ARENA_BLOCK;
  }
  void *result = handle->arena_next;
  handle->arena_next += size;
  handle->arena_left -= size;
  return result;
}

// Exactly length characters are read, so text need not be terminated but must have that many
// readable. An embedded NUL is copied like any other character.
char *debug_strndup(debug_handle *handle, const char *text, size_t length) {
  char *copy = static_cast<char *>(debug_alloc(handle, length + 1));
  memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

char *debug_strdup(debug_handle *handle, const char *text) {
  return debug_strndup(handle, text, strlen(text));
}

// Ownership passes to the handle: the caller must not free the buffer afterwards nor hand it over
// a second time, as each entry is freed once in debug_free_handle. Null is ignored.
void debug_keep_buffer(debug_handle *handle, void *buffer) {
  if (buffer) handle->kept.push_back(buffer);
}

// Callers mark their literals with N_ so that they can be extracted for translation; the actual
// look-up happens here, once.
void debug_error(const char *message) { fprintf(stderr, "%s\n", _(message)); }

// ---- chains of indirect, named and tagged types -----------------------------
namespace {
// Remembers the types met along a chain; answers whether one comes back.
class chain_guard {
 public:
  // Tests and records in one step: the first call for a type answers false and a later call for
  // the same type answers true. Chains are usually short, so the first 16 types sit in a plain
  // array and no heap memory is needed; from the 17th distinct type on they go to the hash set.
  bool seen(debug_type *type) {
    if (count_ < SMALL) {
      for (unsigned i = 0; i < count_; ++i)
        if (small_[i] == type) return true;
      small_[count_++] = type;
      return false;
    }
    // The array is full but still holds the first 16 types, so it has to be searched before the
    // set; otherwise a loop back to an early type would be recorded again as new.
    for (unsigned i = 0; i < SMALL; ++i)
      if (small_[i] == type) return true;
    return !large_.insert(type).second;
  }

 private:
  static constexpr unsigned SMALL = 16;
  debug_type *small_[SMALL];
  unsigned count_ = 0;
  std::unordered_set<debug_type *> large_;
};

}  // namespace

// Steps over indirect types only and stops at the first type of another kind, named and tagged
// ones included. An indirect type with no target yet is returned itself, while a circular chain
// gives null without a message; debug_get_type_name tells these outcomes apart.
debug_type *debug_follow_indirect(debug_type *type) {
  chain_guard guard;
  while (type && type->kind == DEBUG_KIND_INDIRECT) {
    debug_type *next = indirect_target(type);
    if (!next) return type;
    if (guard.seen(type)) return nullptr;
    type = next;
  }
  return type;
}

// ---- units, files and scopes ---------------------------------------------
namespace {
// Appends a file to the unit without making it current; the callers do that. Sequence numbers rise
// over the whole handle, so comparing two of them tells which file comes first in a walk over
// units and files.
debug_file *new_file(debug_handle *handle, debug_unit *unit, const char *name) {
  debug_file *file = debug_new<debug_file>(handle);
  file->filename = name ? name : "";
  file->sequence = ++handle->file_count;
  if (unit->last_file)
    unit->last_file->next = file;
  else
    unit->files = file;
  unit->last_file = file;
  // The key is a view into the file name, not a copy, so the name's characters must stay in place
  // while the entry is in the map.
  handle->unit_files.try_emplace(std::string_view(file->filename), file);
  return file;
}

// Appends a name to the list behind slot, creating the list on first use, so an empty scope keeps
// a null pointer that walkers must test for. Since tail points at the first link to begin with,
// the first name and later ones are linked in the same way. Duplicates are not looked for, and the
// caller still has to fill in the union member that matches kind.
debug_name *add_to_namespace(debug_handle *handle, debug_namespace **slot, const char *name,
                             debug_object_kind kind, debug_linkage linkage) {
  if (!*slot) {
    *slot = debug_new<debug_namespace>(handle);
    (*slot)->tail = &(*slot)->first;
  }
  debug_name *n = debug_new<debug_name>(handle);
  n->name = name ? name : "";
  n->kind = kind;
  n->linkage = linkage;
  n->sequence = ++handle->name_count;
  *(*slot)->tail = n;
  (*slot)->tail = &n->next;
  return n;
}

// A name in the current file's globals, indexed for the look-ups.
debug_name *add_to_globals(debug_handle *handle, const char *name, debug_object_kind kind,
                           debug_linkage linkage) {
  debug_name *n = add_to_namespace(handle, &handle->current_file->globals, name, kind, linkage);
  n->file_sequence = handle->current_file->sequence;
  // For a repeated name the index keeps the entry from the earliest created file, and within one
  // file the earliest recorded. If files 1 and 2 exist and a tag is recorded in 2 first, a later
  // one in 1 replaces it, since 1 < 2; a third one in 2 changes nothing. This gives the same
  // answer as walking units, files and names from the start. The caller sets the type after this
  // point, which works because the map holds a pointer to the record.
  auto index = [n](std::unordered_map<std::string_view, debug_name *> &map) {
    auto [it, fresh] = map.try_emplace(std::string_view(n->name), n);
    if (!fresh && n->file_sequence < it->second->file_sequence) it->second = n;
  };
  if (kind == DEBUG_OBJECT_TAG) index(handle->tags);
  if (kind == DEBUG_OBJECT_TYPE) index(handle->typedefs);
  return n;
}

// Puts a name in the innermost open block, or in the current file's globals when no block is open.
// Null means that no file is current and that the error has already been reported.
debug_name *add_to_current_namespace(debug_handle *handle, const char *name,
                                     debug_object_kind kind, debug_linkage linkage) {
  if (!handle->current_unit || !handle->current_file) {
    debug_error(N_("debug_add_to_current_namespace: no current file"));
    return nullptr;
  }
  if (handle->current_block)
    return add_to_namespace(handle, &handle->current_block->locals, name, kind, linkage);
  return add_to_globals(handle, name, kind, linkage);
}

// A size of 0 stands for unknown: debug_get_type_size then looks further along the wrappers, and
// debug_record_type_size can supply the size later.
debug_type *make_type(debug_handle *handle, debug_type_kind kind, unsigned size) {
  debug_type *type = debug_new<debug_type>(handle);
  type->kind = kind;
  type->size = size;
  return type;
}
}  // namespace

// Opens a new unit and drops the position in the previous one. A function or block still open
// there is not closed, so its end stays all ones.
bool debug_set_filename(debug_handle *handle, const char *name) {
  debug_unit *unit = debug_new<debug_unit>(handle);
  // Has to come before new_file, which enters the unit's first file in this map. Clearing keeps
  // files of the same name in different units apart.
  handle->unit_files.clear();
  debug_file *file = new_file(handle, unit, name);
  if (handle->last_unit)
    handle->last_unit->next = unit;
  else
    handle->units = unit;
  handle->last_unit = unit;
  handle->current_unit = unit;
  handle->current_file = file;
  handle->current_function = nullptr;
  handle->current_block = nullptr;
  // Without this, the new unit's first lines could be added to a chunk that belongs to the
  // previous unit.
  handle->current_line_chunk = nullptr;
  // Typedef names are looked up within one unit only. The tag index is left alone, so tags from
  // earlier units can still be found.
  handle->typedefs.clear();
  return true;
}

// Switches to a file of the current unit, reusing the record if the name was met before: going
// from a.c to b.h and back to a.c yields two records, not three. The open function and block are
// untouched, so a function may take lines from several files.
bool debug_start_source(debug_handle *handle, const char *name) {
  if (!handle->current_unit) {
    debug_error(N_("debug_start_source: no debug_set_filename call"));
    return false;
  }
  if (!name) name = "";
  auto known = handle->unit_files.find(std::string_view(name));
  handle->current_file = known != handle->unit_files.end()
                             ? known->second
                             : new_file(handle, handle->current_unit, name);
  return true;
}

// Starts a function together with its outermost block, whose null parent is how the end operations
// recognise it. Both become current, so following parameters, locals and nested blocks attach to
// them. The function name goes to the file's globals even when the function is static; only the
// linkage differs.
bool debug_record_function(debug_handle *handle, const char *name, debug_type *return_type,
                           bool global, kob_vma address) {
  if (!return_type) return false;
  if (!handle->current_unit) {
    debug_error(N_("debug_record_function: no debug_set_filename call"));
    return false;
  }
  debug_function *f = debug_new<debug_function>(handle);
  f->return_type = return_type;
  debug_block *b = debug_new<debug_block>(handle);
  b->start = address;
  // Marks the block as open until debug_end_function stores the real end address.
  b->end = DEBUG_ALL_ONES;
  f->blocks = b;
  handle->current_function = f;
  handle->current_block = b;
  debug_name *n = add_to_globals(handle, name, DEBUG_OBJECT_FUNCTION,
                                 global ? DEBUG_LINKAGE_GLOBAL : DEBUG_LINKAGE_STATIC);
  n->u.function = f;
  return true;
}

// Appends to the current function, so parameters must be recorded in their declared order. They
// are kept apart from the names in the function's blocks.
bool debug_record_parameter(debug_handle *handle, const char *name, debug_type *type,
                            debug_parm_kind kind, kob_vma value) {
  if (!name || !type) return false;
  if (!handle->current_unit || !handle->current_function) {
    debug_error(N_("debug_record_parameter: no current function"));
    return false;
  }
  debug_parameter *p = debug_new<debug_parameter>(handle);
  p->name = name;
  p->type = type;
  p->kind = kind;
  p->value = value;
  debug_function *f = handle->current_function;
  if (f->last_parameter)
    f->last_parameter->next = p;
  else
    f->parameters = p;
  f->last_parameter = p;
  return true;
}

bool debug_end_function(debug_handle *handle, kob_vma address) {
  if (!handle->current_unit || !handle->current_block || !handle->current_function) {
    debug_error(N_("debug_end_function: no current function"));
    return false;
  }
  // Only the outermost block has no parent, so a parent here means that a nested block is still
  // open. The call fails and leaves the state as it was, and the caller can close the blocks and
  // try again.
  if (handle->current_block->parent) {
    debug_error(N_("debug_end_function: some blocks were not closed"));
    return false;
  }
  handle->current_block->end = address;
  handle->current_function = nullptr;
  handle->current_block = nullptr;
  return true;
}

// Nests a block inside the current one, in recording order. It needs a block to be open already,
// and the first one comes from debug_record_function.
bool debug_start_block(debug_handle *handle, kob_vma address) {
  if (!handle->current_unit || !handle->current_block) {
    debug_error(N_("debug_start_block: no current block"));
    return false;
  }
  debug_block *b = debug_new<debug_block>(handle);
  b->parent = handle->current_block;
  b->start = address;
  b->end = DEBUG_ALL_ONES;
  debug_block *parent = handle->current_block;
  if (parent->last_child)
    parent->last_child->next = b;
  else
    parent->children = b;
  parent->last_child = b;
  handle->current_block = b;
  return true;
}

bool debug_end_block(debug_handle *handle, kob_vma address) {
  if (!handle->current_unit || !handle->current_block) {
    debug_error(N_("debug_end_block: no current block"));
    return false;
  }
  debug_block *parent = handle->current_block->parent;
  // The outermost block may be closed only by debug_end_function, which also clears the current
  // function; closing it here would leave a function without a block.
  if (!parent) {
    debug_error(N_("debug_end_block: attempt to close top level block"));
    return false;
  }
  handle->current_block->end = address;
  handle->current_block = parent;
  return true;
}

// Stores the pair in the first empty slot of the current chunk. A new chunk is started when the
// ten slots are full or the file has changed, because a chunk names a single file: the 11th line
// of a file goes to slot 0 of a second chunk, and switching files after 3 lines leaves 7 slots
// empty.
bool debug_record_line(debug_handle *handle, unsigned long line, kob_vma address) {
  if (!handle->current_unit) {
    debug_error(N_("debug_record_line: no current unit"));
    return false;
  }
  debug_line_chunk *chunk = handle->current_line_chunk;
  if (chunk && chunk->file == handle->current_file) {
    for (unsigned i = 0; i < DEBUG_LINE_CHUNK_SIZE; ++i) {
      if (chunk->linenos[i] == DEBUG_ALL_ONES) {
        chunk->linenos[i] = static_cast<kob_vma>(line);
        chunk->addrs[i] = address;
        return true;
      }
    }
  }
  debug_line_chunk *fresh = debug_new<debug_line_chunk>(handle);
  fresh->file = handle->current_file;
  fresh->linenos[0] = static_cast<kob_vma>(line);
  fresh->addrs[0] = address;
  // Arena memory is zero-filled, and zero does not mean empty here, so the other slots have to be
  // marked explicitly.
  for (unsigned i = 1; i < DEBUG_LINE_CHUNK_SIZE; ++i) fresh->linenos[i] = DEBUG_ALL_ONES;
  if (chunk)
    chunk->next = fresh;
  else
    handle->current_unit->lines = fresh;
  handle->current_line_chunk = fresh;
  return true;
}

bool debug_start_common_block(debug_handle *, const char *) {
  debug_error(N_("debug_start_common_block: not implemented"));
  return false;
}

bool debug_end_common_block(debug_handle *, const char *) {
  debug_error(N_("debug_end_common_block: not implemented"));
  return false;
}

bool debug_record_label(debug_handle *, const char *, debug_type *, kob_vma) {
  debug_error(N_("debug_record_label: not implemented"));
  return false;
}

// ---- names ---------------------------------------------------------------
bool debug_record_int_const(debug_handle *handle, const char *name, kob_vma value) {
  if (!name) return false;
  debug_name *n = add_to_current_namespace(handle, name, DEBUG_OBJECT_INT_CONSTANT,
                                           DEBUG_LINKAGE_NONE);
  if (!n) return false;
  n->u.int_constant = value;
  return true;
}

bool debug_record_float_const(debug_handle *handle, const char *name, double value) {
  if (!name) return false;
  debug_name *n = add_to_current_namespace(handle, name, DEBUG_OBJECT_FLOAT_CONSTANT,
                                           DEBUG_LINKAGE_NONE);
  if (!n) return false;
  n->u.float_constant = value;
  return true;
}

bool debug_record_typed_const(debug_handle *handle, const char *name, debug_type *type,
                              kob_vma value) {
  if (!name || !type) return false;
  debug_name *n = add_to_current_namespace(handle, name, DEBUG_OBJECT_TYPED_CONSTANT,
                                           DEBUG_LINKAGE_NONE);
  if (!n) return false;
  debug_typed_constant *c = debug_new<debug_typed_constant>(handle);
  c->type = type;
  c->value = value;
  n->u.typed_constant = c;
  return true;
}

bool debug_record_variable(debug_handle *handle, const char *name, debug_type *type,
                           debug_var_kind kind, kob_vma value) {
  if (!name || !type) return false;
  if (!handle->current_unit || !handle->current_file) {
    debug_error(N_("debug_record_variable: no current file"));
    return false;
  }
  debug_name *n;
  // File-level variables go to the globals even while a block is open. Other kinds go to the
  // innermost block, or to the globals if there is none; they all get automatic linkage, so a
  // function static is told from a plain local by the variable's kind.
  if (kind == DEBUG_VAR_GLOBAL || kind == DEBUG_VAR_STATIC) {
    n = add_to_globals(handle, name, DEBUG_OBJECT_VARIABLE,
                       kind == DEBUG_VAR_GLOBAL ? DEBUG_LINKAGE_GLOBAL : DEBUG_LINKAGE_STATIC);
  } else if (handle->current_block) {
    n = add_to_namespace(handle, &handle->current_block->locals, name, DEBUG_OBJECT_VARIABLE,
                         DEBUG_LINKAGE_AUTOMATIC);
  } else {
    n = add_to_globals(handle, name, DEBUG_OBJECT_VARIABLE, DEBUG_LINKAGE_AUTOMATIC);
  }
  debug_variable *v = debug_new<debug_variable>(handle);
  v->kind = kind;
  v->type = type;
  v->value = value;
  n->u.variable = v;
  return true;
}

// Wraps the type in a new named type and links it with its name record in both directions: the
// name leads to the wrapper, and the wrapper leads to the name and to the wrapped type. The name
// is entered in the file's globals even inside a function.
debug_type *debug_name_type(debug_handle *handle, const char *name, debug_type *type) {
  if (!name || !type) return nullptr;
  if (!handle->current_unit || !handle->current_file) {
    debug_error(N_("debug_name_type: no current file"));
    return nullptr;
  }
  debug_type *t = make_type(handle, DEBUG_KIND_NAMED, 0);
  debug_named_type *named = debug_new<debug_named_type>(handle);
  named->type = type;
  t->u.knamed = named;
  debug_name *n = add_to_globals(handle, name, DEBUG_OBJECT_TYPE, DEBUG_LINKAGE_NONE);
  n->u.type = t;
  named->name = n;
  return t;
}

debug_type *debug_tag_type(debug_handle *handle, const char *name, debug_type *type) {
  if (!name || !type) return nullptr;
  if (!handle->current_file) {
    debug_error(N_("debug_tag_type: no current file"));
    return nullptr;
  }
  // Tagging twice with the same name returns the existing wrapper and adds no second name, while a
  // different name is refused. Only the type itself is examined; a tagged type behind an indirect
  // or named one gets a new wrapper.
  if (type->kind == DEBUG_KIND_TAGGED) {
    if (strcmp(type->u.knamed->name->name, name) == 0) return type;
    debug_error(N_("debug_tag_type: extra tag attempted"));
    return nullptr;
  }
  debug_type *t = make_type(handle, DEBUG_KIND_TAGGED, 0);
  debug_named_type *named = debug_new<debug_named_type>(handle);
  named->type = type;
  t->u.knamed = named;
  debug_name *n = add_to_globals(handle, name, DEBUG_OBJECT_TAG, DEBUG_LINKAGE_NONE);
  n->u.type = t;
  named->name = n;
  return t;
}

// ---- types ---------------------------------------------------------------
debug_type *debug_make_indirect_type(debug_handle *handle, debug_type **slot, const char *tag) {
  debug_type *t = make_type(handle, DEBUG_KIND_INDIRECT, 0);
  debug_indirect_type *i = debug_new<debug_indirect_type>(handle);
  i->slot = slot;
  i->tag = tag;
  t->u.kindirect = i;
  return t;
}

debug_type *debug_make_void_type(debug_handle *handle) {
  return make_type(handle, DEBUG_KIND_VOID, 0);
}

debug_type *debug_make_int_type(debug_handle *handle, unsigned size, bool unsignedp) {
  debug_type *t = make_type(handle, DEBUG_KIND_INT, size);
  t->u.kint_unsigned = unsignedp;
  return t;
}

debug_type *debug_make_float_type(debug_handle *handle, unsigned size) {
  return make_type(handle, DEBUG_KIND_FLOAT, size);
}

debug_type *debug_make_complex_type(debug_handle *handle, unsigned size) {
  return make_type(handle, DEBUG_KIND_COMPLEX, size);
}

debug_type *debug_make_bool_type(debug_handle *handle, unsigned size) {
  return make_type(handle, DEBUG_KIND_BOOL, size);
}

debug_type *debug_make_struct_type(debug_handle *handle, bool structp, kob_vma size,
                                   debug_field **fields) {
  debug_type *t = make_type(handle, structp ? DEBUG_KIND_STRUCT : DEBUG_KIND_UNION, size);
  debug_class_type *c = debug_new<debug_class_type>(handle);
  c->fields = fields;
  t->u.kclass = c;
  return t;
}

debug_type *debug_make_class_type(debug_handle *handle, bool structp, kob_vma size,
                                  debug_field **fields, debug_baseclass **baseclasses,
                                  debug_method **methods, debug_type *vptrbase, bool ownvptr) {
  debug_type *t = make_type(handle, structp ? DEBUG_KIND_CLASS : DEBUG_KIND_UNION_CLASS, size);
  debug_class_type *c = debug_new<debug_class_type>(handle);
  c->fields = fields;
  c->baseclasses = baseclasses;
  c->methods = methods;
  // A class with its own virtual-table pointer refers to itself, and the vptrbase argument is then
  // ignored. Code that follows this link must expect to arrive back at the same class.
  c->vptrbase = ownvptr ? t : vptrbase;
  t->u.kclass = c;
  return t;
}

// Names and values are parallel arrays held by pointer, not copied, so they must live as long as
// the handle.
debug_type *debug_make_enum_type(debug_handle *handle, const char **names,
                                 kob_signed_vma *values) {
  debug_type *t = make_type(handle, DEBUG_KIND_ENUM, 0);
  debug_enum_type *e = debug_new<debug_enum_type>(handle);
  e->names = names;
  e->values = values;
  t->u.kenum = e;
  return t;
}

debug_type *debug_make_pointer_type(debug_handle *handle, debug_type *target) {
  if (!target) return nullptr;
  // Each type has at most one pointer type made here, remembered in the target, so repeated calls
  // return the same object. Reference, const and volatile types are made anew on every call.
  if (target->pointer) return target->pointer;
  debug_type *t = make_type(handle, DEBUG_KIND_POINTER, 0);
  t->u.kpointer = target;
  target->pointer = t;
  return t;
}

debug_type *debug_make_function_type(debug_handle *handle, debug_type *return_type,
                                     debug_type **arg_types, bool varargs) {
  if (!return_type) return nullptr;
  debug_type *t = make_type(handle, DEBUG_KIND_FUNCTION, 0);
  debug_function_type *f = debug_new<debug_function_type>(handle);
  f->return_type = return_type;
  f->arg_types = arg_types;
  f->varargs = varargs;
  t->u.kfunction = f;
  return t;
}

debug_type *debug_make_reference_type(debug_handle *handle, debug_type *target) {
  if (!target) return nullptr;
  debug_type *t = make_type(handle, DEBUG_KIND_REFERENCE, 0);
  t->u.kreference = target;
  return t;
}

debug_type *debug_make_range_type(debug_handle *handle, debug_type *base, kob_signed_vma lower,
                                  kob_signed_vma upper) {
  if (!base) return nullptr;
  debug_type *t = make_type(handle, DEBUG_KIND_RANGE, 0);
  debug_range_type *r = debug_new<debug_range_type>(handle);
  r->type = base;
  r->lower = lower;
  r->upper = upper;
  t->u.krange = r;
  return t;
}

debug_type *debug_make_array_type(debug_handle *handle, debug_type *element, debug_type *index,
                                  kob_signed_vma lower, kob_signed_vma upper, bool stringp) {
  if (!element || !index) return nullptr;
  debug_type *t = make_type(handle, DEBUG_KIND_ARRAY, 0);
  debug_array_type *a = debug_new<debug_array_type>(handle);
  a->element_type = element;
  a->range_type = index;
  a->lower = lower;
  a->upper = upper;
  a->stringp = stringp;
  t->u.karray = a;
  return t;
}

debug_type *debug_make_set_type(debug_handle *handle, debug_type *element, bool bitstringp) {
  if (!element) return nullptr;
  debug_type *t = make_type(handle, DEBUG_KIND_SET, 0);
  debug_set_type *s = debug_new<debug_set_type>(handle);
  s->type = element;
  s->bitstringp = bitstringp;
  t->u.kset = s;
  return t;
}

debug_type *debug_make_offset_type(debug_handle *handle, debug_type *base, debug_type *target) {
  if (!base || !target) return nullptr;
  debug_type *t = make_type(handle, DEBUG_KIND_OFFSET, 0);
  debug_offset_type *o = debug_new<debug_offset_type>(handle);
  o->base_type = base;
  o->target_type = target;
  t->u.koffset = o;
  return t;
}

debug_type *debug_make_method_type(debug_handle *handle, debug_type *return_type,
                                   debug_type *domain, debug_type **arg_types, bool varargs) {
  if (!return_type) return nullptr;
  debug_type *t = make_type(handle, DEBUG_KIND_METHOD, 0);
  debug_method_type *m = debug_new<debug_method_type>(handle);
  m->return_type = return_type;
  m->domain_type = domain;
  m->arg_types = arg_types;
  m->varargs = varargs;
  t->u.kmethod = m;
  return t;
}

debug_type *debug_make_const_type(debug_handle *handle, debug_type *target) {
  if (!target) return nullptr;
  debug_type *t = make_type(handle, DEBUG_KIND_CONST, 0);
  t->u.kconst = target;
  return t;
}

debug_type *debug_make_volatile_type(debug_handle *handle, debug_type *target) {
  if (!target) return nullptr;
  debug_type *t = make_type(handle, DEBUG_KIND_VOLATILE, 0);
  t->u.kvolatile = target;
  return t;
}

// Makes a tagged type whose definition is not known: the inner type has the requested kind and
// size 0, but its kclass or kenum pointer stays null, and code that reads the details must check
// for that. The returned type is the tagged wrapper, or null if tagging fails.
debug_type *debug_make_undefined_type(debug_handle *handle, const char *name,
                                      debug_type_kind kind) {
  if (!name) return nullptr;
  // Relies on the numeric order of debug_type_kind, where struct, union, class, union class and
  // enum are 7 to 11. A kind inserted between them would be accepted here as well.
  if (kind < DEBUG_KIND_STRUCT || kind > DEBUG_KIND_ENUM) {
    debug_error(N_("debug_make_undefined_type: unsupported kind"));
    return nullptr;
  }
  return debug_tag_type(handle, name, make_type(handle, kind, 0));
}

debug_baseclass *debug_make_baseclass(debug_handle *handle, debug_type *type, kob_vma bitpos,
                                      bool is_virtual, debug_visibility visibility) {
  debug_baseclass *b = debug_new<debug_baseclass>(handle);
  b->type = type;
  b->bitpos = bitpos;
  b->is_virtual = is_virtual;
  b->visibility = visibility;
  return b;
}

// A field uses one of two union members, chosen by static_member: bit position and size for an
// ordinary field, the physical name for a static one. Readers must test the flag before touching
// the union, as the getters below do.
debug_field *debug_make_field(debug_handle *handle, const char *name, debug_type *type,
                              kob_vma bitpos, kob_vma bitsize, debug_visibility visibility) {
  debug_field *f = debug_new<debug_field>(handle);
  f->name = name;
  f->type = type;
  f->visibility = visibility;
  f->static_member = false;
  f->u.f.bitpos = bitpos;
  f->u.f.bitsize = bitsize;
  return f;
}

debug_field *debug_make_static_member(debug_handle *handle, const char *name, debug_type *type,
                                      const char *physname, debug_visibility visibility) {
  debug_field *f = debug_new<debug_field>(handle);
  f->name = name;
  f->type = type;
  f->visibility = visibility;
  f->static_member = true;
  f->u.s.physname = physname;
  return f;
}

debug_method *debug_make_method(debug_handle *handle, const char *name,
                                debug_method_variant **variants) {
  debug_method *m = debug_new<debug_method>(handle);
  m->name = name;
  m->variants = variants;
  return m;
}

debug_method_variant *debug_make_method_variant(debug_handle *handle, const char *physname,
                                                debug_type *type, debug_visibility visibility,
                                                bool constp, bool volatilep, kob_vma voffset,
                                                debug_type *context) {
  debug_method_variant *m = debug_new<debug_method_variant>(handle);
  m->physname = physname;
  m->type = type;
  m->visibility = visibility;
  m->constp = constp;
  m->volatilep = volatilep;
  m->voffset = voffset;
  m->context = context;
  return m;
}

// The all-ones offset is what marks the variant as static, so a real virtual-table offset must not
// have that value.
debug_method_variant *debug_make_static_method_variant(debug_handle *handle,
                                                       const char *physname, debug_type *type,
                                                       debug_visibility visibility, bool constp,
                                                       bool volatilep) {
  return debug_make_method_variant(handle, physname, type, visibility, constp, volatilep,
                                   DEBUG_ALL_ONES, nullptr);
}

// Sets the size on exactly the type given, not on the type it wraps, so a named type can carry a
// size that differs from its target's. The first size replaces 0 silently; a later, different one
// prints a warning and still takes effect.
bool debug_record_type_size(debug_handle *, debug_type *type, unsigned size) {
  if (type->size != 0 && type->size != size)
    fprintf(stderr, _("Warning: changing type size from %d to %d\n"), static_cast<int>(type->size),
            static_cast<int>(size));
  type->size = size;
  return true;
}

// ---- queries -------------------------------------------------------------
debug_type *debug_find_named_type(debug_handle *handle, const char *name) {
  if (!handle->current_unit) {
    debug_error(N_("debug_find_named_type: no current compilation unit"));
    return nullptr;
  }
  // Scopes are tried from the innermost block outwards, so an inner name hides an outer one, and
  // the unit's typedef index comes last.
  for (debug_block *b = handle->current_block; b; b = b->parent) {
    if (!b->locals) continue;
    for (debug_name *n = b->locals->first; n; n = n->next)
      if (n->kind == DEBUG_OBJECT_TYPE && strcmp(n->name, name) == 0) return n->u.type;
  }
  auto it = handle->typedefs.find(std::string_view(name));
  return it == handle->typedefs.end() ? nullptr : it->second->u.type;
}

debug_type *debug_find_tagged_type(debug_handle *handle, const char *name, debug_type_kind kind) {
  // The illegal kind means that any kind will do, which the index answers directly.
  if (kind == DEBUG_KIND_ILLEGAL) {
    auto it = handle->tags.find(std::string_view(name));
    return it == handle->tags.end() ? nullptr : it->second->u.type;
  }
  // The index holds a single entry per name, which may be of another kind, so a search by kind
  // walks all units in order. With a struct and an enum both tagged x, asking for the enum passes
  // over the struct. The comparison uses the type directly inside the tag; an indirect type there
  // is not resolved.
  for (debug_unit *u = handle->units; u; u = u->next)
    for (debug_file *f = u->files; f; f = f->next) {
      if (!f->globals) continue;
      for (debug_name *n = f->globals->first; n; n = n->next)
        if (n->kind == DEBUG_OBJECT_TAG && n->u.type->u.knamed->type->kind == kind &&
            strcmp(n->name, name) == 0)
          return n->u.type;
    }
  return nullptr;
}

// Unwraps until a type of another kind appears: a named type over an indirect one over a tagged
// struct yields the struct. Const and volatile are not removed. Null results from null input or
// from a loop.
debug_type *debug_get_real_type(debug_handle *handle, debug_type *type) {
  chain_guard guard;
  while (type) {
    switch (type->kind) {
      case DEBUG_KIND_INDIRECT:
      case DEBUG_KIND_NAMED:
      case DEBUG_KIND_TAGGED:
        break;
      default:
        return type;
    }
    if (guard.seen(type)) {
      // Asking for the name inside a loop still ends, because that function follows indirect types
      // under a guard of its own.
      const char *name = debug_get_type_name(handle, type);
      fprintf(stderr, _("debug_get_real_type: circular debug information for %s\n"),
              name ? name : "");
      return nullptr;
    }
    if (type->kind == DEBUG_KIND_INDIRECT) {
      debug_type *next = indirect_target(type);
      // An unfilled placeholder is returned as the answer, so callers may receive the indirect
      // kind and must not assume a complete type.
      if (!next) return type;
      type = next;
    } else {
      type = type->u.knamed->type;
    }
  }
  return nullptr;
}

// Gives the name of the outermost named or tagged type after any indirect ones. An unresolved
// chain yields the tag of its last placeholder, and a circular chain the tag of the type it
// started from. Other kinds, such as a plain int type, have no name and give null.
const char *debug_get_type_name(debug_handle *, debug_type *type) {
  if (!type) return nullptr;
  if (type->kind == DEBUG_KIND_INDIRECT) {
    debug_type *end = debug_follow_indirect(type);
    if (!end) return type->u.kindirect->tag;
    if (end->kind == DEBUG_KIND_INDIRECT) return end->u.kindirect->tag;
    type = end;
  }
  if (type->kind == DEBUG_KIND_NAMED || type->kind == DEBUG_KIND_TAGGED)
    return type->u.knamed->name->name;
  return nullptr;
}

debug_type_kind debug_get_type_kind(debug_handle *handle, debug_type *type) {
  if (!type) return DEBUG_KIND_ILLEGAL;
  type = debug_get_real_type(handle, type);
  return type ? type->kind : DEBUG_KIND_ILLEGAL;
}

// Returns the first non-zero size along the wrappers, so a size recorded on a named type wins over
// its target's: named 0, tagged 0, struct 8 gives 8, but named 4 gives 4 at once. 0 means unknown,
// and also covers an unresolved or circular chain, for which nothing is printed.
unsigned debug_get_type_size(debug_handle *, debug_type *type) {
  chain_guard guard;
  while (type) {
    if (type->size != 0) return type->size;
    if (guard.seen(type)) return 0;
    switch (type->kind) {
      case DEBUG_KIND_INDIRECT:
        type = indirect_target(type);
        break;
      case DEBUG_KIND_NAMED:
      case DEBUG_KIND_TAGGED:
        type = type->u.knamed->type;
        break;
      default:
        return 0;
    }
  }
  return 0;
}

// A pointer to a function is not looked through; take its target first with debug_get_target_type.
debug_type *debug_get_return_type(debug_handle *handle, debug_type *type) {
  type = debug_get_real_type(handle, type);
  if (!type) return nullptr;
  if (type->kind == DEBUG_KIND_FUNCTION) return type->u.kfunction->return_type;
  if (type->kind == DEBUG_KIND_METHOD) return type->u.kmethod->return_type;
  return nullptr;
}

// varargs is written only for function and method types, so the caller should initialise it. A
// null result may also mean a function whose parameters were not recorded, in which case varargs
// has been set.
debug_type **debug_get_parameter_types(debug_handle *handle, debug_type *type, bool *varargs) {
  type = debug_get_real_type(handle, type);
  if (!type) return nullptr;
  if (type->kind == DEBUG_KIND_FUNCTION) {
    *varargs = type->u.kfunction->varargs;
    return type->u.kfunction->arg_types;
  }
  if (type->kind == DEBUG_KIND_METHOD) {
    *varargs = type->u.kmethod->varargs;
    return type->u.kmethod->arg_types;
  }
  return nullptr;
}

// Goes down one level only: for a pointer to a const int the result is the const type, and a
// second call gives the int.
debug_type *debug_get_target_type(debug_handle *handle, debug_type *type) {
  type = debug_get_real_type(handle, type);
  if (!type) return nullptr;
  switch (type->kind) {
    case DEBUG_KIND_POINTER:
      return type->u.kpointer;
    case DEBUG_KIND_REFERENCE:
      return type->u.kreference;
    case DEBUG_KIND_CONST:
      return type->u.kconst;
    case DEBUG_KIND_VOLATILE:
      return type->u.kvolatile;
    default:
      return nullptr;
  }
}

debug_field **debug_get_fields(debug_handle *handle, debug_type *type) {
  type = debug_get_real_type(handle, type);
  if (!type) return nullptr;
  switch (type->kind) {
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS:
      // Types from debug_make_undefined_type have the right kind but no class record, hence the
      // null check.
      return type->u.kclass ? type->u.kclass->fields : nullptr;
    default:
      return nullptr;
  }
}

debug_type *debug_get_field_type(debug_handle *, debug_field *field) {
  return field ? field->type : nullptr;
}

const char *debug_get_field_name(debug_handle *, debug_field *field) {
  return field ? field->name : nullptr;
}

// -1 stands for no position, as with a null or static field; for a static one the union holds a
// name pointer instead of numbers.
kob_signed_vma debug_get_field_bitpos(debug_handle *, debug_field *field) {
  if (!field || field->static_member) return -1;
  return static_cast<kob_signed_vma>(field->u.f.bitpos);
}

kob_signed_vma debug_get_field_bitsize(debug_handle *, debug_field *field) {
  if (!field || field->static_member) return -1;
  return static_cast<kob_signed_vma>(field->u.f.bitsize);
}

debug_visibility debug_get_field_visibility(debug_handle *, debug_field *field) {
  return field ? field->visibility : DEBUG_VISIBILITY_IGNORE;
}

const char *debug_get_field_physname(debug_handle *, debug_field *field) {
  // Null for ordinary fields, whose union member holds the bit position rather than a string.
  return field && field->static_member ? field->u.s.physname : nullptr;
}
