// The stabs reader: the entries (units, source and include files,
// functions, blocks, lines) and the symbol strings that declare variables,
// parameters, constants, functions, typedefs and tags.
//
// Every scan in here stops at the end of the string: the strings come from
// files and may end anywhere.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "tool/debug_read_stabs_internal.h"
#include "tool/vistrak.h"

// ---- messages --------------------------------------------------------------
void stabs_bad(stabs_state *state) { fprintf(stderr, _("Bad stab: %s\n"), state->stab_string); }

// Translates text itself, so callers pass the literal marked with N_, not an already translated
// string.
void stabs_warn(stabs_state *state, const char *text) {
  fprintf(stderr, _("Warning: %s: %s\n"), _(text), state->stab_string);
}

// ---- state -----------------------------------------------------------------
stabs_state *stabs_begin(debug_handle *handle, kob *object, bool sections, kob_symbol **symbols,
                         long symcount) {
  stabs_state *state = new stabs_state;
  state->handle = handle;
  state->object = object;
  state->sections = sections;
  state->symbols = symbols;
  state->symcount = symcount;
  // Leaves files holding one empty table, so type file number 0 resolves even for entries that
  // come before the first unit.
  stabs_reset_type_numbers(state);
  return state;
}

// Releases the tables and indexes that the state owns. Chunks and tags were allocated from the
// store, so indirect types that point at their slots do not depend on the state staying alive.
void stabs_free(stabs_state *state) { delete state; }

// ---- entries and symbol strings ---------------------------------------------
namespace {
// Hands the queued variables to the store. The head of the list is the newest one, so a, b and c
// queued in that order are recorded as c, b, a. The call stands before "&& ok" so that one failure
// does not keep the remaining variables from being tried.
bool emit_pending(debug_handle *store, stabs_state *state) {
  bool ok = true;
  for (stabs_pending_var *v = state->pending; v; v = v->next)
    ok = debug_record_variable(store, v->name, v->type, v->kind, v->value) && ok;
  // The list is dropped even after a failure, otherwise the next bracket entry would record the
  // same variables again.
  state->pending = nullptr;
  return ok;
}

// Decides whether a variable goes straight to the store or waits. A local's string can come before
// the entry that opens its block, so inside a function it is queued until emit_pending runs at the
// next bracket or at the function's end. Globals, file statics and anything outside a function are
// recorded at once, as is everything when compiler_flag is 0 and other_opt is set.
bool record_variable(debug_handle *store, stabs_state *state, const char *name, debug_type *type,
                     debug_var_kind kind, kob_vma value) {
  if (kind == DEBUG_VAR_GLOBAL || kind == DEBUG_VAR_STATIC || !state->within_function ||
      (state->compiler_flag == 0 && state->other_opt))
    return debug_record_variable(store, name, type, kind, value);
  stabs_pending_var *v = debug_new<stabs_pending_var>(store);
  // Only the pointer is kept, so the name has to outlive the symbol string; parse_stab_string
  // passes a debug_strndup result or a literal.
  v->name = name;
  v->type = type;
  v->kind = kind;
  v->value = value;
  v->next = state->pending;
  state->pending = v;
  return true;
}

// Closes the open function. Queued variables go first because they belong to the function that is
// still open; after debug_end_function they would have nowhere to go. Resetting function_end to
// DEBUG_ALL_ONES means that no end is known for the next function.
bool end_function(debug_handle *store, stabs_state *state, kob_vma address) {
  bool ok = emit_pending(store, state);
  ok = debug_end_function(store, address) && ok;
  state->within_function = false;
  state->function_end = DEBUG_ALL_ONES;
  return ok;
}

// The address a global's symbol gives it, when the symbol table has one.
bool global_symbol_value(stabs_state *state, const char *name, kob_vma *value) {
  // The index is built on the first lookup and then reused, so many globals do not each scan the
  // whole symbol table. Its keys are views into the symbols' own names, which therefore have to
  // stay in place as long as the state is used.
  if (!state->symbols_indexed) {
    state->symbols_indexed = true;
    char leading = state->object && state->object->target ? state->object->target->leading_char : '\0';
    for (long i = 0; i < state->symcount && state->symbols; ++i) {
      kob_symbol *s = state->symbols[i];
      if (!s || !s->name) continue;
      const char *n = s->name;
      // With a leading character of '_', the symbol "_count" is indexed as "count", which is how
      // the stab string spells it.
      if (leading != '\0' && *n == leading) ++n;
      // try_emplace keeps the first symbol when several share a name.
      state->symbol_index.try_emplace(std::string_view(n), s);
    }
  }
  auto it = state->symbol_index.find(std::string_view(name));
  // A miss leaves *value untouched; the 'G' case relies on this to keep the value of the entry
  // itself.
  if (it == state->symbol_index.end()) return false;
  *value = kob_symbol_address(it->second);
  return true;
}

// The name of a symbol string: everything before the first ':' that is
// not part of a "::".
bool symbol_name_end(stabs_state *state, const char *string, const char **end) {
  // In "A::b:G5" the first ':' belongs to a "::", so the search goes on and ends at the ':' before
  // the G. A string with no ':' at all succeeds with a null end, and the caller passes it over;
  // "A::b" with no single ':' is a bad stab.
  const char *p = strchr(string, ':');
  if (!p) {
    *end = nullptr;
    return true;
  }
  // p[1] is known to be ':' here, so p + 2 is at most the terminator and the scan stays inside the
  // string.
  while (p[1] == ':') {
    p = strchr(p + 2, ':');
    if (!p) {
      stabs_bad(state);
      return false;
    }
  }
  *end = p;
  return true;
}

// Types after the first, each behind a ';': parsed for their definitions.
bool skip_more_types(debug_handle *store, stabs_state *state, cursor pp) {
  while (**pp == ';') {
    ++*pp;
    // A ';' that ends the string is accepted and has no type behind it.
    if (**pp == '\0') break;
    if (!stabs_parse_type(store, state, nullptr, pp, nullptr)) return false;
  }
  return true;
}

// Completes a tag that was referred to before its definition. The indirect types handed out for it
// all point at tag->slot, so the one store into the slot resolves them together. A name that is
// not in the index has no waiting references, and that is a success.
bool fill_undefined_tag(stabs_state *state, const char *name, debug_type *tagged,
                        debug_type *parsed) {
  auto it = state->tag_index.find(std::string_view(name));
  if (it == state->tag_index.end()) return true;
  stabs_undefined_tag *tag = it->second;
  // A tag defined as a cross reference to itself stays undefined: filling
  // it would make the type its own definition.  Rather than trusting where
  // the reference sat in the string, the chain of the parsed type tells
  // whether it leads back to the tag.
  debug_type *t = parsed;
  // The step limit ends the walk when the type numbers form a loop that does not pass through this
  // tag.
  for (unsigned steps = 0; t && steps < 1000; ++steps) {
    // The tag stays in the index and undefined, so a later definition can still fill it, or else
    // stabs_finish gives it an undefined type.
    if (t == tag->type) return true;
    if (t->kind == DEBUG_KIND_INDIRECT)
      t = t->u.kindirect->slot ? *t->u.kindirect->slot : nullptr;
    else if (t->kind == DEBUG_KIND_NAMED || t->kind == DEBUG_KIND_TAGGED)
      t = t->u.knamed->type;
    else
      break;
  }
  tag->slot = tagged;
  // The tag remains on the state's list, and this flag makes stabs_finish pass it over.
  tag->defined = true;
  state->tag_index.erase(it);
  return true;
}

// Splits "name:descriptor type" and records what the descriptor letter declares. The cursor p
// moves on through the type parser, so each case picks up exactly where the type's text ended.
bool parse_stab_string(debug_handle *store, stabs_state *state, int stabtype, kob_vma value,
                       const char *string) {
  const char *p;
  if (!symbol_name_end(state, string, &p)) return false;
  if (!p) return true;

  const char *name;
  // "$t" is the encoded form of "this"; apart from "$e", the other encoded names are kept as they
  // are written.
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
        name = debug_strndup(store, string, static_cast<size_t>(p - string));
        break;
      default:
        stabs_warn(state, N_("unknown C++ encoded name"));
        name = debug_strndup(store, string, static_cast<size_t>(p - string));
        break;
    }
  } else if (p == string || (p == string + 1 && string[0] == ' ')) {
    name = nullptr;
  } else {
    name = debug_strndup(store, string, static_cast<size_t>(p - string));
  }

  ++p;
  char descriptor;
  // A type number directly after the ':' means that the descriptor was left out, as in "i:(0,1)".
  // It is taken as a local, and p is not advanced because the character belongs to the type.
  if (starts_type_number(*p)) {
    descriptor = 'l';
  } else if (*p == '\0') {
    stabs_bad(state);
    return false;
  } else {
    descriptor = *p++;
  }

  // Something without a name cannot be recorded or printed; it is passed
  // over rather than ending the whole read.
  auto unnamed = [&]() { return name == nullptr; };
  // Where a case has both a type and the unnamed check, the type is parsed first: its text may
  // define type numbers that later strings refer to, even if the symbol itself is passed over.
  debug_type *type;
  switch (descriptor) {
    case 'c': {
      // Constants are written "c=" and a kind letter. "limit:c=i10" records the integer 10, while
      // "red:c=e(0,3),2" records the value 2 with type (0,3).
      if (*p != '=') {
        stabs_bad(state);
        return false;
      }
      ++p;
      char kind = *p;
      if (kind == '\0') {
        stabs_bad(state);
        return false;
      }
      ++p;
      switch (kind) {
        case 'r':
          if (unnamed()) return true;
          return debug_record_float_const(store, name, strtod(p, nullptr));
        case 'i':
          if (unnamed()) return true;
          return debug_record_int_const(store, name,
                                        static_cast<kob_vma>(strtol(p, nullptr, 10)));
        case 'e': {
          type = stabs_parse_type(store, state, nullptr, &p, nullptr);
          if (!type) return false;
          if (*p != ',') {
            stabs_bad(state);
            return false;
          }
          ++p;
          if (unnamed()) return true;
          return debug_record_typed_const(store, name, type,
                                          static_cast<kob_vma>(strtol(p, nullptr, 10)));
        }
        default:
          stabs_bad(state);
          return false;
      }
    }
    case 'C':
      type = stabs_parse_type(store, state, nullptr, &p, nullptr);
      if (!type) return false;
      return debug_record_label(store, name, type, value);
    case 'f':
    case 'F':
      type = stabs_parse_type(store, state, nullptr, &p, nullptr);
      if (!type) return false;
      if (!skip_more_types(store, state, &p)) return false;
      // In stabs 'F' is a global function and 'f' one local to its file, which is what the flag
      // passes on.
      return debug_record_function(store, name, type, descriptor == 'F', value);
    case 'G':
      type = stabs_parse_type(store, state, nullptr, &p, nullptr);
      if (!type) return false;
      if (unnamed()) return true;
      // The result is ignored on purpose: when the symbol table lacks the name, value still holds
      // what the entry gave.
      global_symbol_value(state, name, &value);
      return record_variable(store, state, name, type, DEBUG_VAR_GLOBAL, value);
    case 'l':
    case 's':
    case 'X':
      type = stabs_parse_type(store, state, nullptr, &p, nullptr);
      if (!type) return false;
      if (unnamed()) return true;
      return record_variable(store, state, name, type, DEBUG_VAR_LOCAL, value);
    case 'p':
      // "pF" is followed by a return type, not by the parameter's own type. "cb:pF1" becomes a
      // pointer to a function that returns type 1.
      if (*p == 'F') {
        ++p;
        type = stabs_parse_type(store, state, nullptr, &p, nullptr);
        if (!type) return false;
        type = debug_make_pointer_type(store, debug_make_function_type(store, type, nullptr, false));
      } else {
        type = stabs_parse_type(store, state, nullptr, &p, nullptr);
        if (!type) return false;
      }
      if (unnamed()) return true;
      return debug_record_parameter(store, name, type, DEBUG_PARM_STACK, value);
    case 'P':
      if (stabtype == STAB_FUN) {
        // A prototype: its types are only parsed for their definitions.
        if (!stabs_parse_type(store, state, nullptr, &p, nullptr)) return false;
        return skip_more_types(store, state, &p);
      }
      [[fallthrough]];
    case 'R':
      type = stabs_parse_type(store, state, nullptr, &p, nullptr);
      if (!type) return false;
      if (unnamed()) return true;
      return debug_record_parameter(store, name, type, DEBUG_PARM_REG, value);
    case 'r':
      type = stabs_parse_type(store, state, nullptr, &p, nullptr);
      if (!type) return false;
      if (unnamed()) return true;
      return record_variable(store, state, name, type, DEBUG_VAR_REGISTER, value);
    case 'S':
      type = stabs_parse_type(store, state, nullptr, &p, nullptr);
      if (!type) return false;
      if (unnamed()) return true;
      return record_variable(store, state, name, type, DEBUG_VAR_STATIC, value);
    case 'V':
      type = stabs_parse_type(store, state, nullptr, &p, nullptr);
      if (!type) return false;
      if (unnamed()) return true;
      return record_variable(store, state, name, type, DEBUG_VAR_LOCAL_STATIC, value);
    case 'v':
      type = stabs_parse_type(store, state, nullptr, &p, nullptr);
      if (!type) return false;
      if (unnamed()) return true;
      return debug_record_parameter(store, name, type, DEBUG_PARM_REFERENCE, value);
    case 'a':
      type = stabs_parse_type(store, state, nullptr, &p, nullptr);
      if (!type) return false;
      if (unnamed()) return true;
      return debug_record_parameter(store, name, type, DEBUG_PARM_REF_REG, value);
    case 't': {
      debug_type **slot;
      // The name is passed down because parse_range_type uses it to recognise the long long types.
      // slot is set only if the string defines a type number.
      type = stabs_parse_type(store, state, name, &p, &slot);
      if (!type) return false;
      if (!name) return true;
      type = debug_name_type(store, name, type);
      if (!type) return false;
      // stabs_parse_type has put the bare type in the slot; replacing it with the named one makes
      // later uses of the number refer to the typedef's name.
      if (slot) *slot = type;
      return true;
    }
    case 'T': {
      // "Tt" declares a tag and a typedef of the same name in one string. The typedef is laid over
      // the tagged type, so the number's slot ends up with the typedef while references by tag get
      // the tagged type.
      bool also_typedef = *p == 't';
      if (also_typedef) ++p;
      debug_type **slot;
      debug_type *parsed = stabs_parse_type(store, state, name, &p, &slot);
      if (!parsed) return false;
      if (!name) return true;
      type = debug_tag_type(store, name, parsed);
      if (!type) return false;
      if (slot) *slot = type;
      if (!fill_undefined_tag(state, name, type, parsed)) return false;
      if (also_typedef) {
        type = debug_name_type(store, name, type);
        if (!type) return false;
        if (slot) *slot = type;
      }
      return true;
    }
    default:
      stabs_bad(state);
      return false;
  }
}

// The zero byte cannot occur in a C string name, so it keeps the two parts apart: "a1" with hash 2
// and "a" with hash 12 would otherwise both give "a12".
std::string bincl_key(const char *name, kob_vma hash) {
  std::string key(name);
  key.push_back('\0');
  key.append(std::to_string(hash));
  return key;
}

bool is_absolute_path(const char *s) {
  // The last test accepts a drive letter such as "C:"; checking s[0] first keeps s[1] from being
  // read past an empty string.
  return s[0] == '/' || s[0] == '\\' || (s[0] != '\0' && s[1] == ':');
}
}  // namespace

// First starts a unit that was waiting, then handles the entry. Cases that leave the switch by
// break go on to the end, where the string is parsed as a symbol.
bool stabs_parse_entry(debug_handle *store, stabs_state *state, int type, int desc, kob_vma value,
                       const char *string) {
  if (!string) string = "";
  state->stab_string = string;

  // The SO entries of a unit (a directory, then the file) end when
  // something else arrives.
  if (state->so_pending &&
      !(type == STAB_SO && *string != '\0' && value == state->so_value)) {
    // Type numbers and compiler marks hold for one unit only, so they are reset together with
    // setting the file name, before the entry that ended the SO run is looked at.
    const char *name = debug_strdup(store, state->so_text.c_str());
    if (!debug_set_filename(store, name)) return false;
    state->main_filename = name;
    state->compiler_flag = 0;
    state->other_opt = false;
    stabs_reset_type_numbers(state);
    state->so_pending = false;
  }

  switch (type) {
    case STAB_SO:
      // A new unit ends any open function. With function_end at 0x120 and this entry at 0x200, the
      // function ends at 0x120; an empty string uses the entry's own value.
      if (state->within_function) {
        kob_vma end = value;
        if (*string != '\0' && state->function_end != DEBUG_ALL_ONES && state->function_end < end)
          end = state->function_end;
        if (!end_function(store, state, end)) return false;
      }
      if (*string == '\0') return true;
      // "/src/" followed by "main.c" gives "/src/main.c", whereas an absolute second name replaces
      // the directory.
      if (!state->so_pending || is_absolute_path(string))
        state->so_text = string;
      else
        state->so_text += string;
      state->so_pending = true;
      state->so_value = value;
      return true;

    case STAB_SOL:
      return debug_start_source(store, debug_strdup(store, string));

    case STAB_BINCL: {
      stabs_bincl *b = debug_new<stabs_bincl>(store);
      b->name = debug_strdup(store, string);
      b->hash = value;
      // The next file number equals the present size of files, so this has to be read before
      // stabs_new_file_number appends the table.
      b->file = static_cast<int>(state->files.size());
      b->next = state->bincl_list;
      state->bincl_list = b;
      state->bincl_index[bincl_key(b->name, b->hash)] = b;
      b->next_stack = state->bincl_stack;
      state->bincl_stack = b;
      stabs_new_file_number(state, nullptr);
      return debug_start_source(store, b->name);
    }

    case STAB_EINCL: {
      stabs_bincl *b = state->bincl_stack;
      if (b) {
        state->bincl_stack = b->next_stack;
        // files is cleared when a unit starts, which can leave a stacked include with a number
        // beyond its end; hence the check.
        if (b->file >= 0 && static_cast<size_t>(b->file) < state->files.size())
          b->saved = state->files[static_cast<size_t>(b->file)];
      }
      // Lines after the include belong to the enclosing include, or to the unit's main file when
      // the stack is empty.
      const char *name = state->bincl_stack ? state->bincl_stack->name : state->main_filename;
      return debug_start_source(store, name);
    }

    case STAB_EXCL: {
      // EXCL stands for an include whose contents were given earlier, so its saved types are
      // reused. A file number is added even when no match is found, because later type numbers
      // count on its place.
      auto it = state->bincl_index.find(bincl_key(string, value));
      stabs_bincl *b = it == state->bincl_index.end() ? nullptr : it->second;
      if (!b) stabs_warn(state, N_("Undefined N_EXCL"));
      stabs_new_file_number(state, b ? b->saved : nullptr);
      return true;
    }

    case STAB_SLINE:
      return debug_record_line(store, static_cast<unsigned long>(desc) & 0xffff,
                               value + (state->within_function ? state->function_start_offset : 0));

    case STAB_LBRAC:
      // The closing bracket uses the same test, so a skipped opening is matched by a skipped
      // closing.
      if (state->other_opt && desc == 1) return true;
      if (!state->within_function) {
        fprintf(stderr, "%s", _("N_LBRAC not within function\n"));
        return false;
      }
      // The block has to be open before emit_pending runs, or the variables queued for it would
      // land in the enclosing block.
      if (!debug_start_block(store, value + state->file_start_offset + state->function_start_offset))
        return false;
      if (!emit_pending(store, state)) return false;
      ++state->block_depth;
      return true;

    case STAB_RBRAC:
      if (state->other_opt && desc == 1) return true;
      // Variables queued since the last bracket belong to the block that is about to close.
      if (!emit_pending(store, state)) return false;
      if (!debug_end_block(store, value + state->file_start_offset + state->function_start_offset))
        return false;
      --state->block_depth;
      if (state->block_depth < 0) {
        fprintf(stderr, "%s", _("Too many N_RBRACs\n"));
        return false;
      }
      return true;

    case STAB_BCOMM:
      return debug_start_common_block(store, string);

    case STAB_ECOMM:
      return debug_end_common_block(store, string);

    case STAB_FUN:
      // An empty name ends the function, with value as its length: a start of 0x100 and a value of
      // 0x20 give an end of 0x120.
      if (*string == '\0') {
        if (state->within_function && !end_function(store, state, value + state->function_start_offset))
          return false;
        state->within_function = false;
        state->function_end = DEBUG_ALL_ONES;
        return true;
      }
      // A constant in the text section marks where the open function ended.
      if (state->within_function &&
          (state->function_end == DEBUG_ALL_ONES || state->function_end > value))
        state->function_end = value;
      // The lowest such address is kept, and the string still goes on to be parsed below.
      break;

    case STAB_OPT:
      if (strcmp(string, "qcm2_compiled.") == 0)
        state->compiler_flag = 2;
      else if (strcmp(string, "qcm_compiled.") == 0)
        state->compiler_flag = 1;
      else
        state->other_opt = true;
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
    if (state->within_function) {
      // The previous function ends where this one starts, or earlier if a lower end was noted.
      kob_vma end = value;
      if (state->function_end != DEBUG_ALL_ONES && state->function_end < end)
        end = state->function_end;
      if (!end_function(store, state, end)) return false;
    }
    // Line entries, brackets and the empty FUN entry add this start to their own values, so it has
    // to be replaced with each new function.
    state->function_start_offset = value;
    state->within_function = true;
  }
  return parse_stab_string(store, state, type, value, string);
}

// Call it once after the last entry. It closes a function still open, with DEBUG_ALL_ONES as the
// end if none was noted, and gives each tag that was referred to but not defined an undefined
// type, so its references resolve.
bool stabs_finish(debug_handle *store, stabs_state *state) {
  if (state->within_function && !end_function(store, state, state->function_end)) return false;
  for (stabs_undefined_tag *tag = state->tags; tag; tag = tag->next) {
    if (tag->defined) continue;
    // A tag whose references gave no kind is described as a struct.
    debug_type_kind kind = tag->kind == DEBUG_KIND_ILLEGAL ? DEBUG_KIND_STRUCT : tag->kind;
    debug_type *t = debug_make_undefined_type(store, tag->name, kind);
    if (!t) return false;
    tag->slot = t;
    tag->defined = true;
  }
  state->tag_index.clear();
  return true;
}
