// Symbol preparation and address annotation.
//
// Lookups are binary searches over the sorted array; the preference for a
// symbol of the current section uses a second index of the same symbols
// grouped by section, built on first need, so no lookup scans the array.
#include "tool/symbols.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "disasm/disasm.h"
#include "support/support.h"
#include "support/text_output.h"
#include "tool/vistrak.h"

int32_t sorted_symbol_count = 0;

namespace {

// The sorted places, and the candidates they are places among.
uint32_t *sorted_places = nullptr;
kob_symbol **candidate_table = nullptr;
uint32_t candidate_table_count = 0;
kob_symbol *candidate_synthetic = nullptr;

kob_symbol *candidate(uint32_t place) {
  return place < candidate_table_count ? candidate_table[place]
                                       : &candidate_synthetic[place - candidate_table_count];
}

// Indices into the sorted order, ordered by section, then by index; built on
// the first lookup that prefers the current section.
std::vector<int32_t> by_section;
bool by_section_built = false;

// The demangled names of the symbols printed so far: a disassembly names a
// symbol at every reference to it, but demangles it once.  The name it was
// made from is kept to notice a symbol whose name changed; the text is
// null when it is the name itself, as for every name of C.
struct demangled_name {
  const char *name = nullptr;
  char *text = nullptr;
};
std::unordered_map<const kob_symbol *, demangled_name> demangled_names;

kob_vma address_of(int32_t index) { return kob_symbol_address(sorted_symbol(index)); }

// First index whose address is greater than `address`.
int32_t first_above(kob_vma address) {
  int32_t low = 0, high = sorted_symbol_count;
  while (low < high) {
    int32_t middle = low + (high - low) / 2;
    if (address_of(middle) > address)
      high = middle;
    else
      low = middle + 1;
  }
  return low;
}

// First index whose address is at least `address`.
int32_t first_at_least(kob_vma address) {
  int32_t low = 0, high = sorted_symbol_count;
  while (low < high) {
    int32_t middle = low + (high - low) / 2;
    if (address_of(middle) < address)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

bool section_before(const kob_section *a, const kob_section *b) {
  return std::less<const kob_section *>()(a, b);
}

}  // namespace

section_symbol_list symbols_in_section(const kob_section *section) {
  if (!by_section_built) {
    by_section.resize(static_cast<size_t>(sorted_symbol_count));
    for (int32_t i = 0; i < sorted_symbol_count; i++) by_section[static_cast<size_t>(i)] = i;
    std::sort(by_section.begin(), by_section.end(), [](int32_t a, int32_t b) {
      const kob_section *sa = sorted_symbol(a)->section, *sb = sorted_symbol(b)->section;
      if (sa != sb) return section_before(sa, sb);
      return a < b;
    });
    by_section_built = true;
  }
  auto symbol_section = [](int32_t i) { return sorted_symbol(i)->section; };
  auto first = std::partition_point(by_section.begin(), by_section.end(), [&](int32_t i) {
    return section_before(symbol_section(i), section);
  });
  auto last = std::partition_point(first, by_section.end(), [&](int32_t i) {
    return !section_before(section, symbol_section(i));
  });
  const int32_t *base = by_section.data();
  return {base + (first - by_section.begin()), base + (last - by_section.begin())};
}

namespace {

bool is_file_symbol(const kob_symbol *symbol, const char *name, size_t length) {
  if (symbol->flags & SYM_FILE) return true;
  return length >= 2 && name[length - 2] == '.' && (name[length - 1] == 'o' || name[length - 1] == 'a');
}

bool has_compiled_marker(const char *name) {
  return strstr(name, "zeb_compiled") != nullptr || strstr(name, "qcm2_compiled") != nullptr;
}

}  // namespace

int compare_symbols(const void *ap, const void *bp) {
  const kob_symbol *a = *static_cast<const kob_symbol *const *>(ap);
  const kob_symbol *b = *static_cast<const kob_symbol *const *>(bp);

  const kob_vma address_a = kob_symbol_address(a), address_b = kob_symbol_address(b);
  if (address_a != address_b) return address_a < address_b ? -1 : 1;
  if (a->section != b->section) return section_before(a->section, b->section) ? -1 : 1;

  const char *name_a = a->name ? a->name : "", *name_b = b->name ? b->name : "";
  const size_t length_a = strlen(name_a), length_b = strlen(name_b);

  const bool marked_a = has_compiled_marker(name_a), marked_b = has_compiled_marker(name_b);
  if (marked_a != marked_b) return marked_a ? 1 : -1;

  const bool file_a = is_file_symbol(a, name_a, length_a), file_b = is_file_symbol(b, name_b, length_b);
  if (file_a != file_b) return file_a ? 1 : -1;

  auto prefer = [](bool a_has, bool b_has, bool has_first) {
    if (a_has == b_has) return 0;
    return (a_has == has_first) ? -1 : 1;
  };
  if (int r = prefer(a->flags & SYM_DEBUGGING, b->flags & SYM_DEBUGGING, false)) return r;
  if (int r = prefer(a->flags & SYM_FUNCTION, b->flags & SYM_FUNCTION, true)) return r;
  if (int r = prefer(a->flags & SYM_LOCAL, b->flags & SYM_LOCAL, false)) return r;
  if (int r = prefer(a->flags & SYM_GLOBAL, b->flags & SYM_GLOBAL, true)) return r;
  if (int r = prefer(name_a[0] == '.', name_b[0] == '.', false)) return r;
  return strcmp(name_a, name_b);
}

kob_symbol *sorted_symbol(int32_t index) { return candidate(sorted_places[index]); }

void free_sorted_symbols(void) {
  free(sorted_places);
  sorted_places = nullptr;
  candidate_table = nullptr;
  candidate_table_count = 0;
  candidate_synthetic = nullptr;
  sorted_symbol_count = 0;
  by_section.clear();
  by_section.shrink_to_fit();
  by_section_built = false;
  forget_demangled_names();
}

void forget_demangled_names(void) {
  for (auto &entry : demangled_names) free(entry.second.text);
  demangled_names.clear();
}

void build_sorted_symbols(void) {
  free_sorted_symbols();
  const listing_symbols &o = object_symbols;
  kob_symbol **table = o.count > 0 ? o.table : o.dynamic_table;
  const int32_t count = o.count > 0 ? o.count : (o.dynamic_count > 0 ? o.dynamic_count : 0);
  const int32_t synthetic = o.synthetic_count > 0 ? o.synthetic_count : 0;
  const size_t room = static_cast<size_t>(count) + static_cast<size_t>(synthetic);
  if (room == 0) return;
  sorted_places = static_cast<uint32_t *>(checked_malloc(room * sizeof(uint32_t)));
  candidate_table = table;
  candidate_table_count = table ? static_cast<uint32_t>(count) : 0;
  candidate_synthetic = o.synthetic;

  int32_t kept = 0;
  for (int32_t i = 0; table && i < count; i++) {
    kob_symbol *symbol = table[i];
    if (!symbol || !symbol->name || !symbol->name[0]) continue;
    if (symbol->flags & (SYM_DEBUGGING | SYM_SECTION)) continue;
    // A symbol without a section has no address to annotate.
    if (!symbol->section || kob_is_und_section(symbol->section) ||
        kob_is_com_section(symbol->section))
      continue;
    sorted_places[kept++] = static_cast<uint32_t>(i);
  }
  for (int32_t i = 0; o.synthetic && i < synthetic; i++)
    sorted_places[kept++] = candidate_table_count + static_cast<uint32_t>(i);
  sorted_symbol_count = kept;
  if (settings.demangle) demangled_names.reserve(static_cast<size_t>(kept));
  // Places are unique and ascending in the order the candidates were
  // taken, so breaking ties by place gives the order of a stable sort (as
  // qsort's merge sort is) without its buffer.
  std::sort(sorted_places, sorted_places + kept, [](uint32_t a, uint32_t b) {
    kob_symbol *symbol_a = candidate(a), *symbol_b = candidate(b);
    const int order = compare_symbols(&symbol_a, &symbol_b);
    return order != 0 ? order < 0 : a < b;
  });
}

static void emit_name(disasm_info *info, const char *name) {
  if (info)
    info->print_fn(info->out_stream, "%s", name);
  else
    standard_output().put(name);
}

void print_symbol_name(kob *handle, disasm_info *info, const kob_symbol *symbol) {
  const char *name = symbol->name ? symbol->name : "";
  if (!settings.demangle || !name[0]) {
    emit_name(info, name);
    return;
  }
  demangled_name &known = demangled_names[symbol];
  if (known.name != name) {
    free(known.text);
    known.name = name;
    known.text = demangle_symbol_name(handle, name);
    if (strcmp(known.text, name) == 0) {
      free(known.text);
      known.text = nullptr;
    }
  }
  emit_name(info, known.text ? known.text : name);
}

void print_value(kob_vma value, disasm_info *info, bool skip_zeroes) {
  // The address printer's eight digits.
  char text[9];
  for (int i = 7; i >= 0; i--, value >>= 4) text[i] = text_output::hex_digits[value & 15];
  text[8] = '\0';
  const char *start = text;
  if (skip_zeroes)
    while (start[0] == '0' && start[1] != '\0') start++;
  info->print_fn(info->out_stream, "%s", start);
}

kob_symbol *lookup_address_symbol(kob_vma address, disasm_info *info, int32_t *index) {
  if (sorted_symbol_count <= 0) return nullptr;
  auto *context = static_cast<disasm_context *>(info->app_data);
  kob_section *section = context->section;
  kob *handle = context->handle;

  // The first symbol of the highest address at most `address`, or the
  // very first symbol when all lie above it.
  int32_t last_below = first_above(address) - 1;
  int32_t place = last_below < 0 ? 0 : first_at_least(address_of(last_below));

  bool inside = false;
  if (section) {
    unsigned octets = handle ? kob_octets_per_unit(handle) : 1;
    const uint64_t units = section->size / (octets ? octets : 1);
    inside = address >= section->vma && address - section->vma < units;
  }
  const bool relocatable = handle && (handle->flags & HAS_RELOC);
  const bool prefer_section = context->require_section || (relocatable && inside);

  if (sorted_symbol(place)->section != section && prefer_section) {
    auto [begin, end] = symbols_in_section(section);
    // The last symbol of the section at or before the last one of this
    // address, taken back to the first of its address within the section.
    const int32_t last_same = first_above(address_of(place)) - 1;
    const int32_t *upto = std::upper_bound(begin, end, last_same);
    if (upto != begin) {
      const kob_vma found = address_of(*(upto - 1));
      const int32_t *first = std::lower_bound(
          begin, upto, found, [](int32_t i, kob_vma value) { return address_of(i) < value; });
      place = *first;
    }
    if (sorted_symbol(place)->section != section) {
      // Only a symbol of the section will do here: the first one above.
      const int32_t *after = std::upper_bound(begin, end, place);
      if (after == end) return nullptr;
      place = *after;
    }
  }

  while (info->symbol_valid_fn && !info->symbol_valid_fn(sorted_symbol(place), info)) {
    if (place + 1 >= sorted_symbol_count || address_of(place + 1) > address) return nullptr;
    place++;
  }
  if (index) *index = place;
  return sorted_symbol(place);
}

int32_t first_symbol_above(int32_t from, kob_vma address) {
  if (from < 0) from = 0;
  // Usually the next few symbols already lie above.
  for (int32_t stop = from + 8; from < sorted_symbol_count && from < stop; from++)
    if (address_of(from) > address) return from;
  if (from >= sorted_symbol_count) return sorted_symbol_count;
  const uint32_t *at = std::upper_bound(sorted_places + from, sorted_places + sorted_symbol_count,
                                        address, [](kob_vma value, uint32_t place) {
                                          return value < kob_symbol_address(candidate(place));
                                        });
  return static_cast<int32_t>(at - sorted_places);
}

void print_address_with_symbol(kob *handle, kob_section *section, kob_symbol *symbol,
                               kob_vma address, disasm_info *info, bool skip_zeroes) {
  print_value(address, info, skip_zeroes);
  kob_vma base;
  if (symbol) {
    info->print_fn(info->out_stream, " <");
    print_symbol_name(handle, info, symbol);
    base = kob_symbol_address(symbol);
  } else {
    if (!section) return;
    info->print_fn(info->out_stream, " <%s", section->name);
    base = section->vma;
  }
  if (base > address) {
    info->print_fn(info->out_stream, "-0x");
    print_value(base - address, info, true);
  } else if (base < address) {
    info->print_fn(info->out_stream, "+0x");
    print_value(address - base, info, true);
  }
  info->print_fn(info->out_stream, ">");
}

void print_address_callback(kob_vma address, disasm_info *info) {
  const bool skip_zeroes = !settings.prefix_addresses;
  // The decoder's syntax may have a prefix of its own for addresses.
  if (info->address_prefix) info->print_fn(info->out_stream, "%s", info->address_prefix);
  if (sorted_symbol_count <= 0) {
    if (!info->address_prefix) info->print_fn(info->out_stream, "0x");
    print_value(address, info, skip_zeroes);
    return;
  }
  auto *context = static_cast<disasm_context *>(info->app_data);
  kob_symbol *symbol = lookup_address_symbol(address, info, nullptr);
  print_address_with_symbol(context->handle, context->section, symbol, address, info, skip_zeroes);
}

int symbol_at_address_callback(kob_vma address, disasm_info *info) {
  kob_symbol *symbol = lookup_address_symbol(address, info, nullptr);
  return symbol && kob_symbol_address(symbol) == address;
}
