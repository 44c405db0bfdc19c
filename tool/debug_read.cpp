// Reading all debugging information of an object into a store: the stab
// section pairs first, then the IEEE-695 debugging part, and only when
// nothing else was found the COFF debugging symbols.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "support/support.h"
#include "tool/debug_read.h"
#include "tool/debug_read_stabs.h"
#include "tool/vistrak.h"

namespace {
constexpr unsigned STAB_ENTRY_SIZE = 12;
constexpr unsigned HISTORY_SIZE = 16;

// The strings live in the string section or on the store for the whole
// read, so the history keeps pointers, not copies.
struct stab_history_record {
  int type;
  int desc;
  kob_vma value;
  const char *string;  // null: an empty slot
};

// The last entries handed to the parser, shown when it gives up.
struct stab_history {
  stab_history_record records[HISTORY_SIZE] = {};
  unsigned next = 0;
};

stab_history history;

void stab_history_save(int type, int desc, kob_vma value, const char *string) {
  stab_history_record &r = history.records[history.next];
  r.type = type;
  r.desc = desc;
  r.value = value;
  r.string = string;
  history.next = (history.next + 1) % HISTORY_SIZE;
}

void stab_history_clear() {
  for (stab_history_record &r : history.records) r.string = nullptr;
  history.next = 0;
}

void stab_history_print() {
  fputs(_("Last stabs entries before error:\n"), stderr);
  fputs("n_type n_desc n_value  string\n", stderr);
  for (unsigned i = 0; i < HISTORY_SIZE; ++i) {
    const stab_history_record &r = history.records[(history.next + i) % HISTORY_SIZE];
    if (!r.string) continue;
    const char *name = kob_stab_type_name(r.type);
    if (name)
      fprintf(stderr, "%-6s", name);
    else if (r.type == 0)
      fputs("HdrSym", stderr);
    else
      fprintf(stderr, "%-6d", r.type);
    fprintf(stderr, " %-6d ", r.desc);
    fprintf(stderr, "%08lx", static_cast<unsigned long>(r.value));
    if (r.type != 0) fprintf(stderr, " %s", r.string);
    fputc('\n', stderr);
  }
}

struct heap_free {
  void operator()(void *p) const { free(p); }
};

// Reads a whole section into a new buffer with a NUL after its end, so
// that the last string of a string section ends inside the buffer even
// when the file left out its terminator.  The library refuses a size that
// the file cannot hold before it sets any memory aside.  With a name the
// failure is reported (file, section and the library's message); without
// one it is silent.
bool read_whole(kob *object, kob_section *section, const char *name, uint8_t **buffer,
                kob_size *size) {
  *size = kob_section_read_size(section);
  uint8_t *contents = nullptr;
  if (!kob_read_whole_section(object, section, &contents)) {
    free(contents);
    *buffer = nullptr;
    if (name)
      fprintf(stderr, "%s: %s: %s\n", message_name(object), name,
              kob_error_text(kob_get_error()));
    return false;
  }
  *buffer = static_cast<uint8_t *>(checked_realloc(contents, static_cast<size_t>(*size) + 1));
  (*buffer)[*size] = 0;
  return true;
}

// Feeds one stab section pair to the parser.
bool read_stab_pair(kob *object, debug_handle *store, stabs_state *parser,
                    const char *stab_name, kob_section *stab_section, const char *str_name,
                    kob_section *str_section) {
  uint8_t *raw_stabs;
  kob_size stab_size;
  if (!read_whole(object, stab_section, stab_name, &raw_stabs, &stab_size)) return false;
  std::unique_ptr<uint8_t, heap_free> stabs(raw_stabs);
  uint8_t *strings;
  kob_size str_size;
  if (!read_whole(object, str_section, str_name, &strings, &str_size)) return false;
  // The store points into the strings for as long as it lives.
  debug_keep_buffer(store, strings);

  if (stab_size % STAB_ENTRY_SIZE != 0)
    fprintf(stderr, _("%s: %s: %lu trailing bytes after the last stab entry ignored\n"),
            message_name(object), stab_name,
            static_cast<unsigned long>(stab_size % STAB_ENTRY_SIZE));

  const kob_target *target = object->target;
  const size_t count = stab_size / STAB_ENTRY_SIZE;
  uint64_t stroff = 0, next_stroff = 0;
  // The string of an entry, or null when its offset lies outside the
  // string section (reported).
  auto string_at = [&](size_t index, const uint8_t *stab) -> const char * {
    kob_vma strx = target->get_data32(stab);
    if (stroff + strx > str_size) {
      fprintf(stderr, _("%s: %s: stab entry %ld is corrupt, strx = 0x%x, type = %d\n"),
              message_name(object), stab_name, static_cast<long>(index),
              static_cast<unsigned>(strx), stab[4]);
      return nullptr;
    }
    return reinterpret_cast<const char *>(strings + stroff + strx);
  };

  bool ok = true;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t *stab = stabs.get() + i * STAB_ENTRY_SIZE;
    int type = stab[4];
    int desc = static_cast<int>(target->get_data16(stab + 6));
    kob_vma value = target->get_data32(stab + 8);
    if (type == 0) {
      // A new unit's strings follow those of the last.
      stroff = next_stroff;
      next_stroff += value;
      continue;
    }
    const char *s = string_at(i, stab);
    if (!s) continue;
    // A string ending in a backslash continues in the next entry.
    size_t length = strlen(s);
    if (length > 0 && s[length - 1] == '\\' && i + 1 < count) {
      std::string joined(s, length - 1);
      for (;;) {
        ++i;
        const char *more = string_at(i, stabs.get() + i * STAB_ENTRY_SIZE);
        if (!more) more = "";
        size_t more_length = strlen(more);
        if (more_length > 0 && more[more_length - 1] == '\\' && i + 1 < count) {
          joined.append(more, more_length - 1);
          continue;
        }
        joined.append(more, more_length);
        break;
      }
      s = debug_strndup(store, joined.data(), joined.size());
    }
    stab_history_save(type, desc, value, s);
    if (!stabs_parse_entry(store, parser, type, desc, value, s)) {
      stab_history_print();
      ok = false;
      break;
    }
  }
  stab_history_clear();
  return ok;
}

const char *const stab_pairs[][2] = {
    {".stab", ".stabstr"},
    {"LC_SYMTAB.stabs", "LC_SYMTAB.stabstr"},
};
}  // namespace

debug_handle *debug_read_object(kob *object, kob_symbol **symbols, long symcount) {
  debug_handle *store = debug_new_handle();
  stabs_state *parser = nullptr;
  bool found = false;
  auto fail = [&]() -> debug_handle * {
    stabs_free(parser);
    debug_free_handle(store);
    return nullptr;
  };

  for (const auto &pair : stab_pairs) {
    kob_section *stab_section = kob_section_named(object, pair[0]);
    kob_section *str_section = kob_section_named(object, pair[1]);
    if (!stab_section || !str_section) continue;
    if (!parser) parser = stabs_begin(store, object, true, symbols, symcount);
    found = true;
    if (!read_stab_pair(object, store, parser, pair[0], stab_section, pair[1], str_section))
      return fail();
  }
  if (parser) {
    bool finished = stabs_finish(store, parser);
    stabs_free(parser);
    parser = nullptr;
    if (!finished) return fail();
  }

  if (kob_flavour_of(object) == KOB_FLAVOUR_IEEE) {
    if (kob_section *section = kob_section_named(object, ".debug")) {
      uint8_t *bytes;
      kob_size size;
      if (!read_whole(object, section, nullptr, &bytes, &size)) return fail();
      std::unique_ptr<uint8_t, heap_free> owner(bytes);
      if (!ieee_debug_parse(store, object, bytes, size)) return fail();
      found = true;
    }
  }

  if (!found && kob_flavour_of(object) == KOB_FLAVOUR_COFF && symcount > 0) {
    if (!coff_debug_parse(object, symbols, symcount, store)) return fail();
    found = true;
  }

  if (!found) {
    warn(_("%s: no recognized debugging information"), message_name(object));
    return fail();
  }
  return store;
}
