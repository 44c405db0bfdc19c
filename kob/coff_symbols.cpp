// The COFF symbol table: the string table, the normalised entries with
// their auxiliary entries, the canonical symbols built from them, and the
// printing of a symbol with its native entries.
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "kob/coff.h"
#include "kob/internal.h"
#include "support/text_output.h"

// ---- the string table and the normalised entries -------------------------

const char *coff_string_at(const coff_private *data, uint32_t offset) {
  // Offsets count from the start of the table, including its four size bytes, so 4 is the smallest
  // that can name anything. A bad offset answers an empty string, never null.
  if (!data->strings || offset < 4 || offset >= data->strings_size) return "";
  return data->strings + offset;
}

// Reads the table on the first call and keeps it in the handle; later calls answer the same
// pointer. Null means failure.
const char *coff_read_string_table(kob *handle) {
  coff_private *data = coff_data(handle);
  if (data->strings) return data->strings;
  if (data->symtab_pos == 0) {
    kob_set_error(KOB_ERR_NO_SYMBOLS);
    return nullptr;
  }
  // The string table follows the last symbol entry directly: with the symbols at 1000 and ten
  // entries of 18 bytes it starts at 1180.
  const kob_file_pos position =
      data->symtab_pos + static_cast<kob_file_pos>(data->sym_entry_size) * data->raw_entry_count;
  uint8_t size_bytes[4];
  // Four is the size of an empty table. It stays in force when the file ends before the size
  // field, so a file without a string table is not an error.
  uint32_t size = 4;
  if (kob_seek(handle, position, SEEK_SET) != 0) {
    if (kob_get_error() != KOB_ERR_FILE_TRUNCATED) return nullptr;
  } else if (kob_read(size_bytes, 4, handle) == 4) {
    // A short read is accepted as an empty table unless the system call itself failed.
    size = kob_get_be32(size_bytes);
  } else if (kob_get_error() == KOB_ERR_SYSTEM_CALL) {
    return nullptr;
  }
  // The size includes its own four bytes, so a smaller value cannot be right.
  if (size < 4) {
    kob_diagnostic(_("%B: bad string table size %lu"), handle, static_cast<unsigned long>(size));
    kob_set_error(KOB_ERR_BAD_VALUE);
    return nullptr;
  }
  // When the file's size bounds the table it is read straight into its
  // place; otherwise into a block that grows with what really arrives.
  const bool bounded = kob_file_size(handle) != 0;
  uint8_t *rest = nullptr;
  if (size > 4 && !bounded && !(rest = coff_read_block(handle, position + 4, size - 4)))
    return nullptr;
  // Checked ahead of the allocation, so that a size reaching beyond the file is refused before
  // memory is requested for it.
  if (size > 4 && bounded && !_kob_fits_in_file(handle, position + 4, size - 4)) {
    kob_set_error(KOB_ERR_FILE_TRUNCATED);
    return nullptr;
  }
  // One byte more than the table, always 0, ends a name that the file
  // leaves unterminated.
  auto *strings = static_cast<char *>(kob_alloc(handle, static_cast<size_t>(size) + 1));
  if (!strings) {
    free(rest);
    return nullptr;
  }
  // The size field is put back in front of the names so that offsets from symbol entries index the
  // block directly.
  kob_put_be32(size, strings);
  if (rest) memcpy(strings + 4, rest, size - 4);
  free(rest);
  // The handle learns of the table only after this read has succeeded, so a partly filled one is
  // never found by a later call.
  if (size > 4 && bounded && !coff_read_into(handle, position + 4, size - 4, strings + 4)) {
    kob_release_from(handle, strings);
    return nullptr;
  }
  strings[size] = '\0';
  data->strings = strings;
  data->strings_size = size;
  return strings;
}

// The index must be that of a primary entry inside the table, or the subtraction below wraps
// round. In a table of 10, entry 8 claiming 3 auxiliary entries has 1 left.
unsigned coff_aux_available(const coff_private *data, uint32_t index) {
  const unsigned numaux = data->natives[index].u.sym.n_numaux;
  const uint32_t left = data->raw_entry_count - index - 1;
  return numaux < left ? numaux : static_cast<unsigned>(left);
}

void coff_aux_bytes(const coff_private *data, const coff_native_entry *primary, unsigned k,
                    uint8_t out[18]) {
  // An auxiliary entry is kept in two pieces, its head in the native entry and its tail elsewhere;
  // here they are joined into the 18 bytes of the file. k counts from 0 and must be below what
  // coff_aux_available answers.
  memcpy(out, primary[1 + k].u.aux.head, COFF_AUX_HEAD);
  const long at = coff_native_index(data, primary);
  const uint8_t *tail;
  if (at >= 0) {
    // The tails are stored for auxiliary entries alone, in table order. A primary at index 5 with
    // 2 primaries before it has 3 auxiliary entries before it, so its second one (k = 1) has tail
    // number 4.
    const size_t place = coff_entry_place(data, static_cast<uint32_t>(at));
    tail = data->aux_tails + (static_cast<size_t>(at) - place + k) * COFF_AUX_TAIL;
  } else {
    // An entry outside the table must be the first of a block from coff_new_native_block; the cast
    // relies on the entries standing at the very start of that block.
    tail = reinterpret_cast<const coff_native_block *>(primary)->tails[k];
  }
  memcpy(out + COFF_AUX_HEAD, tail, COFF_AUX_TAIL);
}

// The caller gets the entries only, but the tails in the same block stay reachable through
// coff_aux_bytes.
coff_native_entry *coff_new_native_block(kob *handle) {
  auto *block = static_cast<coff_native_block *>(kob_alloc_zeroed(handle, sizeof(coff_native_block)));
  return block ? block->entries : nullptr;
}

// Native entries hold no name; it is found through the canonical symbol that belongs to the entry.
const char *coff_native_name(const coff_private *data, const coff_native_entry &native) {
  const coff_symbol *symbol = coff_native_symbol(data, native);
  return symbol && symbol->symbol.name ? symbol->symbol.name : "";
}

// Takes the name from the caller, which spares coff_load_symbol_table a search for a symbol it
// already has in hand.
static coff_sym_entry native_fields_named(const coff_native_entry &native, const char *name) {
  coff_sym_entry entry{};
  const coff_native_sym &sym = native.u.sym;
  entry.n_name = name;
  entry.n_value = sym.n_value;
  entry.n_scnum = sym.n_scnum;
  entry.n_flags = sym.n_flags;
  entry.n_type = sym.n_type;
  entry.n_sclass = sym.n_sclass;
  entry.n_numaux = sym.n_numaux;
  return entry;
}

coff_sym_entry coff_native_fields(const coff_private *data, const coff_native_entry &native) {
  return native_fields_named(native, coff_native_name(data, native));
}

// Must name the same classes as its twin in the encoder, since it decides whether bytes 12 to 15
// are read as an end index or left as array dimensions.
static bool class_has_end_index(uint8_t sclass) {
  return sclass == C_BLOCK || sclass == C_FCN || sclass == C_STRTAG || sclass == C_UNTAG ||
         sclass == C_ENTAG;
}

// Reads the symbol table into the handle's native entries and makes one
// zeroed canonical symbol per primary entry, named; the symbols' other
// fields are for the caller.  The raw table is read in windows, so that
// its bytes are not held beside the entries made from them.
static bool load_native_entries(kob *handle) {
  coff_private *data = coff_data(handle);
  const coff_params *params = coff_backend(handle);
  const uint32_t total = data->raw_entry_count;
  const size_t entry_size = params->sym_entry_size;
  // Multiplied in 64 bits, because a count from the file times the entry size can exceed 32.
  const uint64_t table_size = static_cast<uint64_t>(entry_size) * total;
  if (total != 0 && !_kob_fits_in_file(handle, data->symtab_pos, table_size)) {
    kob_set_error(KOB_ERR_FILE_TRUNCATED);
    return false;
  }
  if (table_size > UINT32_MAX) {
    kob_set_error(KOB_ERR_FILE_TOO_BIG);
    return false;
  }
  // The raw table is read in windows of whole entries when the file's size
  // bounds the table; otherwise at once, so that the entries are only made
  // for bytes that really arrived.
  const uint32_t window_entries =
      kob_file_size(handle) != 0
          ? static_cast<uint32_t>(std::max<size_t>(1, (1u << 20) / entry_size))
          : std::max<uint32_t>(total, 1);
  uint8_t *raw = nullptr;
  uint32_t window_first = 0, window_count = 0;
  // The pointer lasts only until an entry outside the window is asked for, which frees the old
  // block. With 18-byte entries a window of 1 MiB holds 58254 of them.
  auto entry_bytes = [&](uint32_t i) -> const uint8_t * {
    // The window starts out empty, so the very first request always reads.
    if (i < window_first || i >= window_first + window_count) {
      free(raw);
      window_first = i;
      window_count = std::min(window_entries, total - i);
      raw = coff_read_block(handle, data->symtab_pos + static_cast<kob_file_pos>(entry_size) * i,
                            static_cast<uint64_t>(entry_size) * window_count);
      if (!raw) {
        // An empty window keeps a later call from using the block that was just freed.
        window_count = 0;
        return nullptr;
      }
    }
    return raw + static_cast<size_t>(i - window_first) * entry_size;
  };
  if (total != 0 && !entry_bytes(0)) return false;

  // Everything made from here on is released again if loading fails.
  auto *natives = static_cast<coff_native_entry *>(
      kob_zalloc_array(handle, total ? total : 1, sizeof(coff_native_entry)));
  if (!natives) {
    free(raw);
    return false;
  }
  // Samples, at each multiple of COFF_RANK_STEP, how many primary entries come before that index.
  // The extra element covers a last, incomplete step.
  auto *ranks = static_cast<uint32_t *>(
      kob_alloc_array(handle, total / COFF_RANK_STEP + 1, sizeof(uint32_t)));
  if (!ranks) {
    free(raw);
    kob_release_from(handle, natives);
    return false;
  }
  // If the string table is first read during this load, it is allocated after the natives and goes
  // when they are released. The handle must then forget it, or it would keep a dangling pointer.
  const bool had_strings = data->strings != nullptr;
  auto fail = [&]() -> bool {
    free(raw);
    kob_release_from(handle, natives);
    if (!had_strings) {
      data->strings = nullptr;
      data->strings_size = 0;
    }
    return false;
  };

  // Where each primary entry's name is: in the string table (an offset,
  // 0 for none), or inline in the entry or in a file symbol's auxiliary
  // entry, copied into `inline_text` (then the offset is into that text).
  std::vector<uint32_t> name_offsets(total, 0);
  // A separate mark is needed because offset 0 means no name in the string table, but is the first
  // name in inline_text.
  std::vector<uint8_t> inline_names(total, 0);
  std::string inline_text;
  std::vector<uint8_t> tails;
  const coff_private *view = data;
  uint64_t walked = 0;
  uint32_t primaries = 0;
  // Copies up to a NUL or the limit and adds a terminator, so an eight-byte field holding main
  // takes five bytes. Offsets are kept rather than pointers because the text may move as it grows.
  auto keep_inline = [&](uint32_t i, const uint8_t *source, size_t limit) {
    name_offsets[i] = static_cast<uint32_t>(inline_text.size());
    inline_text.append(reinterpret_cast<const char *>(source),
                       strnlen(reinterpret_cast<const char *>(source), limit));
    inline_text.push_back('\0');
  };
  // Each round handles one primary entry together with its auxiliary entries, so the index always
  // lands on a primary.
  for (uint32_t i = 0; i < total;) {
    const uint8_t *bytes = entry_bytes(i);
    if (!bytes) return fail();
    coff_sym_entry sym;
    bool inline_name;
    uint32_t name_offset;
    params->decode_sym_entry(handle, bytes, &sym, &name_offset, &inline_name);
    // The entry's own eight name bytes, before a window of its auxiliary
    // entries replaces them.
    uint8_t own_name[8];
    memcpy(own_name, bytes, 8);
    coff_native_sym &native = natives[i].u.sym;
    native.n_sclass = sym.n_sclass;
    native.n_numaux = sym.n_numaux;
    native.n_flags = sym.n_flags;
    native.n_scnum = sym.n_scnum;
    native.n_type = sym.n_type;
    native.n_value = sym.n_value;
    const uint32_t available_here = std::min<uint32_t>(sym.n_numaux, total - i - 1);
    // The primary itself is one of those before its auxiliary entries: if seven primaries precede
    // entry i, a sample at i is 7 and one at any of its auxiliary entries is 8.
    for (uint32_t j = i; j <= i + available_here; j++)
      if (j % COFF_RANK_STEP == 0) ranks[j / COFF_RANK_STEP] = j == i ? primaries : primaries + 1;
    primaries++;
    walked += 1 + sym.n_numaux;
    // Auxiliary entries beyond the table do not exist.
    const uint32_t available = std::min<uint32_t>(sym.n_numaux, total - i - 1);
    const bool file = sym.n_sclass == C_FILE;
    const bool section_symbol = sym.n_sclass == C_STAT && sym.n_type == 0;
    const bool has_end = class_has_end_index(sym.n_sclass) ||
                         coff_is_function_type(view, sym.n_type);
    // A copy, because the window it came from may be replaced before the file name is taken from
    // it below.
    uint8_t first[18];
    for (uint32_t k = 1; k <= available; k++) {
      const uint8_t *aux_bytes = entry_bytes(i + k);
      if (!aux_bytes) return fail();
      if (k == 1) memcpy(first, aux_bytes, 18);
      coff_native_entry &aux = natives[i + k];
      aux.mark(COFF_NATIVE_AUX);
      memcpy(aux.u.aux.head, aux_bytes, COFF_AUX_HEAD);
      // Appended in table order, on which the position worked out in coff_aux_bytes depends.
      tails.insert(tails.end(), aux_bytes + COFF_AUX_HEAD, aux_bytes + 18);
      // Auxiliary entries of files and sections hold names and sizes, so nothing in them may be
      // marked as a symbol index.
      if (file || section_symbol) continue;
      // Bytes 12 to 15 are the end index and bytes 0 to 3 the tag index. Zero or negative values
      // refer to no entry and get no mark.
      if (has_end && kob_get_be_signed32(aux_bytes + 12) > 0) aux.mark(COFF_NATIVE_FIX_END);
      if (kob_get_be_signed32(aux_bytes) > 0) aux.mark(COFF_NATIVE_FIX_TAG);
    }
    // A file symbol is named by its first auxiliary entry, not by its own name field. Four zero
    // bytes there announce a string-table offset in the next four.
    if (file && available > 0) {
      if (kob_get_be32(first) == 0) {
        inline_name = false;
        name_offset = kob_get_be32(first + 4);
      } else {
        inline_names[i] = 1;
        keep_inline(i, first, std::min<size_t>(params->file_name_length, 18));
      }
    }
    if (!inline_names[i]) {
      if (inline_name) {
        inline_names[i] = 1;
        keep_inline(i, own_name, 8);
      } else {
        name_offsets[i] = name_offset;
      }
    }
    i += 1 + available;
  }
  free(raw);
  // Both the failure path and the last part of this function free the pointer again, which is
  // harmless once it is null.
  raw = nullptr;

  // The array is bounded by the entries read from the file.
  auto *symbols = static_cast<coff_symbol *>(
      kob_zalloc_array(handle, primaries ? primaries : 1, sizeof(coff_symbol)));
  if (!symbols) return fail();
  // Records the table index of every COFF_ENTRY_STEP-th primary, the opposite direction from the
  // ranks: from a symbol's position to its entry.
  auto *entries = static_cast<uint32_t *>(kob_alloc_array(
      handle, primaries / COFF_ENTRY_STEP + 1, sizeof(uint32_t)));
  if (!entries) return fail();
  auto *aux_tails = static_cast<uint8_t *>(kob_alloc(handle, tails.size() + 1));
  if (!aux_tails) return fail();
  if (!tails.empty()) memcpy(aux_tails, tails.data(), tails.size());
  // Swapping with an empty vector gives the memory back at once, where clear() would keep it until
  // the function returns.
  std::vector<uint8_t>().swap(tails);
  // The text has its final size now, so pointers into this copy stay valid and can be handed to
  // the symbols.
  char *names = static_cast<char *>(kob_alloc(handle, inline_text.size() + 1));
  if (!names) return fail();
  memcpy(names, inline_text.data(), inline_text.size());
  names[inline_text.size()] = '\0';
  std::string().swap(inline_text);
  for (uint32_t i = 0, place = 0; i < total; i++) {
    coff_native_entry &entry = natives[i];
    if (entry.is_aux()) continue;
    // Symbol number k belongs to the k-th primary entry; auxiliary entries do not advance the
    // place.
    if (place % COFF_ENTRY_STEP == 0) entries[place / COFF_ENTRY_STEP] = i;
    const char *&name = symbols[place++].symbol.name;
    if (inline_names[i]) {
      name = names + name_offsets[i];
    } else if (name_offsets[i] == 0) {
      name = "";
    } else {
      // The string table is read only when a name needs it, so a file with nothing but short names
      // loads without one. If it cannot be read, the whole load fails.
      if (!coff_read_string_table(handle)) return fail();
      name = coff_string_at(data, name_offsets[i]);
    }
  }
  // walked counts the auxiliary entries that were claimed, not those found. In a table of 10, a
  // last primary at index 8 claiming 3 brings it to 12.
  KOB_CHECK(walked == total);
  free(raw);
  // The handle receives the arrays only once nothing can fail any more, so after a failed load
  // data->symbols is still null.
  data->natives = natives;
  data->aux_tails = aux_tails;
  data->primaries_before = ranks;
  data->symbols = symbols;
  data->symbol_entries = entries;
  data->symbol_count = primaries;
  return true;
}

// ---- symbols -------------------------------------------------------------

coff_symbol *coff_symbol_from(const kob_symbol *symbol) {
  // Every symbol of a COFF handle is made by the target's new_symbol
  // operation, so it is a COFF symbol.
  if (!symbol || !symbol->owner || symbol->owner->target->flavour != KOB_FLAVOUR_COFF)
    return nullptr;
  // Valid because the kob_symbol is the first member of coff_symbol.
  return reinterpret_cast<coff_symbol *>(const_cast<kob_symbol *>(symbol));
}

// The native pointer is left null by the zeroed allocation, in contrast to coff_new_debug_symbol,
// which supplies a block.
kob_symbol *coff_new_symbol(kob *handle) {
  auto *made = static_cast<coff_made_symbol *>(kob_alloc_zeroed(handle, sizeof(coff_made_symbol)));
  if (!made) return nullptr;
  coff_symbol *symbol = &made->symbol;
  symbol->symbol.owner = handle;
  return &symbol->symbol;
}

kob_symbol *coff_new_debug_symbol(kob *handle, void *, unsigned long) {
  auto *made = static_cast<coff_made_symbol *>(kob_alloc_zeroed(handle, sizeof(coff_made_symbol)));
  if (!made) return nullptr;
  coff_symbol *symbol = &made->symbol;
  made->native = coff_new_native_block(handle);
  if (!made->native) return nullptr;
  symbol->symbol.owner = handle;
  // A debugging symbol made here belongs to no section of the file, so it is placed in the
  // absolute one.
  symbol->symbol.section = &kob_abs_section;
  symbol->symbol.flags = SYM_DEBUGGING;
  return &symbol->symbol;
}

int32_t coff_symtab_size(kob *handle) {
  if (!coff_backend(handle)->load_symbol_table(handle)) return -1;
  // One pointer more than there are symbols, for the null that coff_read_symtab writes at the end:
  // 3 symbols need 32 bytes where pointers have 8.
  const uint64_t bytes = (static_cast<uint64_t>(coff_data(handle)->symbol_count) + 1) * sizeof(kob_symbol *);
  if (bytes > INT32_MAX) {
    kob_set_error(KOB_ERR_FILE_TOO_BIG);
    return -1;
  }
  return static_cast<int32_t>(bytes);
}

// The array must be at least as large as coff_symtab_size answers. The pointers lead into the
// handle's own symbols, in table order, and the count returned leaves out the final null.
int32_t coff_read_symtab(kob *handle, kob_symbol **out) {
  if (!coff_backend(handle)->load_symbol_table(handle)) return -1;
  const coff_private *data = coff_data(handle);
  for (uint32_t i = 0; i < data->symbol_count; i++) out[i] = &data->symbols[i].symbol;
  out[data->symbol_count] = nullptr;
  return static_cast<int32_t>(data->symbol_count);
}

// The second character is looked at only if the first one matched, so an empty name is handled
// too.
bool coff_is_local_label(kob *, const char *name) {
  return (name[0] == 'L' && name[1] == '%') || (name[0] == '.' && name[1] == 'L');
}

kob_line_entry *coff_symbol_line_table(kob *, kob_symbol *symbol) {
  return coff_symbol_lines(coff_symbol_from(symbol));
}

// The fields are taken with the data of the symbol's own handle, which may differ from the one
// passed in, because the name is looked up there.
bool kob_coff_get_syment(kob *handle, kob_symbol *symbol, coff_sym_entry *out) {
  coff_symbol *c = coff_symbol_from(symbol);
  const coff_native_entry *native = coff_symbol_native(c);
  if (!handle || handle->target->flavour != KOB_FLAVOUR_COFF || !coff_data(handle) || !c ||
      !native) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return false;
  }
  *out = coff_native_fields(coff_data(symbol->owner), *native);
  return true;
}

bool kob_coff_get_auxent(kob *handle, kob_symbol *symbol, int index, coff_aux_entry *out) {
  coff_symbol *c = coff_symbol_from(symbol);
  const coff_private *data = handle ? coff_data(handle) : nullptr;
  const coff_native_entry *native = coff_symbol_native(c);
  if (!handle || handle->target->flavour != KOB_FLAVOUR_COFF || !data || !c || !native ||
      index < 0 || index >= native->u.sym.n_numaux) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return false;
  }
  const long at = coff_native_index(data, native);
  // The test above used the claimed count; this one uses what the table really holds. It also
  // refuses entries that are not in the table at all, for which the index is negative.
  if (at < 0 || static_cast<unsigned>(index) >= coff_aux_available(data, static_cast<uint32_t>(at))) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return false;
  }
  uint8_t bytes[18];
  coff_aux_bytes(data, native, static_cast<unsigned>(index), bytes);
  coff_backend(handle)->decode_aux_entry(handle, bytes, out);
  return true;
}

// Class and type of the primary entry select which view of the decoded bytes is printed, since the
// auxiliary entry does not say so itself.
static void print_aux_entry(kob *handle, text_output &out, const coff_private *data,
                            const coff_native_entry *symbol, unsigned k) {
  coff_aux_entry a;
  uint8_t bytes[18];
  coff_aux_bytes(data, symbol, k, bytes);
  coff_backend(handle)->decode_aux_entry(handle, bytes, &a);
  const coff_native_sym &s = symbol->u.sym;
  const bool function = coff_is_function_type(data, s.n_type);
  if (s.n_sclass == C_FILE) {
    out.put("File ");
    return;
  }
  if (s.n_sclass == C_STAT && s.n_type == 0) {
    out.put("AUX scnlen 0x");
    out.put_hex(a.x_scn.x_scnlen);
    out.put(" nreloc ");
    out.put_decimal(a.x_scn.x_nreloc);
    out.put(" nlnno ");
    out.put_decimal(a.x_scn.x_nlinno);
    return;
  }
  if ((s.n_sclass == C_STAT || s.n_sclass == C_EXT) && function) {
    out.put("AUX tagndx ");
    out.put_decimal(static_cast<long>(a.x_sym.x_tagndx));
    out.put(" ttlsiz 0x");
    out.put_hex(static_cast<unsigned long>(a.x_sym.x_fsize));
    out.put(" lnnos ");
    out.put_decimal(static_cast<long>(a.x_sym.x_lnnoptr));
    out.put(" next ");
    out.put_decimal(static_cast<long>(a.x_sym.x_endndx));
    return;
  }
  out.put("AUX lnno ");
  out.put_decimal(a.x_sym.x_lnno);
  out.put(" size 0x");
  out.put_hex(static_cast<unsigned>(a.x_sym.x_size));
  out.put(" tagndx ");
  out.put_decimal(static_cast<long>(a.x_sym.x_tagndx));
  // The mark was set while loading. Without it these bytes may be array dimensions and would print
  // as a meaningless index.
  if (symbol[1 + k].fix_end()) {
    out.put(" endndx ");
    out.put_decimal(static_cast<long>(a.x_sym.x_endndx));
  }
}

void coff_print_symbol(kob *handle, FILE *stream, kob_symbol *symbol,
                       kob_print_symbol_style style) {
  stream_text out(stream);
  coff_symbol *c = coff_symbol_from(symbol);
  const coff_native_entry *native = coff_symbol_native(c);
  const char *name = symbol->name ? symbol->name : "";
  const char *origin = native ? "n" : "g";
  const bool has_lines = coff_symbol_has_lines(c);
  const char *lines = has_lines ? "l" : " ";
  // The two short styles return before the handle's data or the native entry's fields are needed.
  switch (style) {
    case KOB_PRINT_SYMBOL_NAME:
      out->put(name);
      return;
    case KOB_PRINT_SYMBOL_MORE:
      out->put("coff ");
      out->put(origin);
      out->put(' ');
      out->put(lines);
      return;
    case KOB_PRINT_SYMBOL_ALL:
      break;
  }
  const coff_private *data = coff_data(handle);
  // A symbol without a native entry has no raw fields to show, so its general value, flags and
  // section are printed instead.
  if (!native) {
    kob_put_symbol_value_flags(*out, symbol);
    out->put(' ');
    out->put_padded(symbol->section ? symbol->section->name : "", -5);
    out->put(' ');
    out->put(origin);
    out->put(' ');
    out->put(lines);
    out->put(' ');
    out->put(name);
    return;
  }
  const coff_native_sym &s = native->u.sym;
  const long at = coff_native_index(data, native);
  out->put('[');
  out->put_decimal_padded(at, 3);
  out->put("](sec ");
  out->put_decimal_padded(s.n_scnum, 2);
  out->put(")(fl 0x");
  out->put_hex(s.n_flags, 2);
  out->put(")(ty ");
  out->put_hex_padded(s.n_type, 3);
  out->put(")(scl ");
  out->put_decimal_padded(s.n_sclass, 3);
  out->put(") (nx ");
  out->put_decimal(s.n_numaux);
  out->put(") 0x");
  out->put_hex8(static_cast<uint32_t>(s.n_value));
  out->put(' ');
  out->put(name);
  // An entry outside the table has a negative index and is printed without auxiliary entries.
  const unsigned available = at >= 0 ? coff_aux_available(data, static_cast<uint32_t>(at)) : 0;
  for (unsigned k = 0; k < available; k++) {
    out->put('\n');
    // The backend's hook gets the stream itself, so text still held in the buffer must go out
    // first or the order would be wrong.
    out.sync();
    // A true answer means that the hook has printed the entry, and the general form is skipped.
    if (coff_backend(handle)->print_aux(handle, stream, const_cast<coff_native_entry *>(native),
                                         const_cast<coff_native_entry *>(&native[1 + k]), k))
      continue;
    print_aux_entry(handle, *out, data, native, k);
  }
  const kob_line_entry *line_table = has_lines ? coff_symbol_lines(c) : nullptr;
  if (line_table) {
    const kob_line_entry *entry = line_table;
    // The first line entry carries the function's symbol instead of an offset. The loop below
    // therefore starts at the second and runs until a line number of 0.
    const kob_symbol *function = entry->u.symbol;
    out->put('\n');
    out->put(function && function->name ? function->name : "");
    out->put(" :");
    // Line offsets are relative to the section: offset 0x20 in a section at 0x1000 prints as
    // 00001020.
    const kob_vma base = symbol->section ? symbol->section->vma : 0;
    for (entry++; entry->line_number != 0; entry++) {
      out->put('\n');
      out->put_decimal_padded(static_cast<int>(entry->line_number), 4);
      out->put(" : ");
      out->put_hex8(static_cast<uint32_t>(entry->u.offset + base));
    }
  }
}

// ---- the canonical symbols -----------------------------------------------

static bool is_debugging_class(uint8_t sclass) {
  switch (sclass) {
    case C_AUTO: case C_REG: case C_MOS: case C_ARG: case C_STRTAG: case C_MOU:
    case C_UNTAG: case C_TPDEF: case C_ENTAG: case C_MOE: case C_REGPARM: case C_FIELD:
    case C_AUTOARG: case C_EOS: case C_FILE:
      return true;
    default:
      return false;
  }
}

// The symbol's section must be set beforehand, because the relative value is worked out from its
// address: n_value 0x2010 in a section at 0x2000 becomes 0x10.
void coff_classify_symbol(kob *handle, coff_symbol *symbol, const coff_sym_entry *entry) {
  const coff_private *data = coff_data(handle);
  kob_symbol &s = symbol->symbol;
  const kob_vma relative = entry->n_value - (s.section ? s.section->vma : 0);
  switch (entry->n_sclass) {
    case C_NULL:
      // Only an entirely empty entry is accepted quietly; any other of this class reaches the
      // diagnostic at the end.
      if (entry->n_type == 0 && entry->n_value == 0 && entry->n_scnum == 0) {
        s.flags = 0;
        s.value = 0;
        return;
      }
      break;
    case C_EXT:
    case C_NT_WEAK:
    case C_WEAKEXT:
      // Section number 0 has two meanings for an external symbol. With value 0 it is undefined;
      // otherwise it is common and the value is its size, so 64 asks for 64 bytes.
      if (entry->n_scnum == 0 && entry->n_value == 0) {
        s.section = &kob_und_section;
        s.value = 0;
        s.flags = 0;
      } else if (entry->n_scnum == 0) {
        s.section = &kob_com_section;
        s.value = entry->n_value;
        s.flags = 0;
      } else {
        s.flags = SYM_GLOBAL;
        s.value = relative;
        if (coff_is_function_type(data, entry->n_type)) s.flags |= SYM_FUNCTION | SYM_KEEP_IN_PLACE;
      }
      // Comes after the branches, since each of them assigns the flags afresh. An undefined symbol
      // can thus be weak as well.
      if (entry->n_sclass == C_WEAKEXT) s.flags |= SYM_WEAK;
      return;
    case C_STAT:
    case C_LABEL:
      s.flags = entry->n_scnum == N_DEBUG ? SYM_DEBUGGING : SYM_LOCAL;
      s.value = relative;
      return;
    case C_BLOCK:
    case C_FCN:
    case C_EFCN:
      s.flags = SYM_LOCAL;
      s.value = relative;
      return;
    case C_LASTENT:
      s.flags = SYM_GLOBAL;
      s.value = entry->n_value;
      return;
    default:
      if (is_debugging_class(entry->n_sclass)) {
        s.flags = SYM_DEBUGGING;
        s.value = entry->n_value;
        return;
      }
      break;
  }
  // An unknown class does not stop the load: the symbol is kept as a debugging one with its raw
  // value.
  kob_diagnostic(_("%B: Unrecognized storage class %d for %s symbol `%s'"), handle,
                 static_cast<int>(entry->n_sclass), s.section ? s.section->name : "", s.name);
  s.flags = SYM_DEBUGGING;
  s.value = entry->n_value;
}

// Builds the null-terminated pointer array when first asked for; loading only resets it.
bool coff_symbol_indices(kob *handle) {
  coff_private *data = coff_data(handle);
  if (data->symbol_pointers) return true;
  auto *pointers = static_cast<kob_symbol **>(
      kob_alloc_array(handle, static_cast<size_t>(data->symbol_count) + 1, sizeof(kob_symbol *)));
  if (!pointers) return false;
  for (uint32_t k = 0; k < data->symbol_count; k++) pointers[k] = &data->symbols[k].symbol;
  pointers[data->symbol_count] = nullptr;
  data->symbol_pointers = pointers;
  return true;
}

bool coff_load_symbol_table(kob *handle) {
  coff_private *data = coff_data(handle);
  // This also works for an empty table, because load_native_entries allocates at least one symbol
  // and the pointer is then not null.
  if (data->symbols) return true;
  if (!load_native_entries(handle)) return false;
  coff_native_entry *natives = data->natives;
  coff_symbol *symbols = data->symbols;
  const uint32_t total = data->raw_entry_count;

  // Sections by their number in the file.
  std::vector<kob_section *> by_number;
  for (kob_section *s = handle->sections; s; s = s->next) {
    // Sections without a positive number cannot be named by a symbol entry, and a negative one
    // would be a bad index.
    if (s->format_index <= 0) continue;
    if (static_cast<size_t>(s->format_index) >= by_number.size())
      by_number.resize(static_cast<size_t>(s->format_index) + 1, nullptr);
    by_number[static_cast<size_t>(s->format_index)] = s;
  }

  const coff_params *params = coff_backend(handle);
  for (uint32_t i = 0, place = 0; i < total; i++) {
    coff_native_entry *entry = &natives[i];
    if (entry->is_aux()) continue;
    coff_symbol *symbol = &symbols[place++];
    const coff_sym_entry raw =
        native_fields_named(*entry, symbol->symbol.name ? symbol->symbol.name : "");
    kob_symbol &s = symbol->symbol;
    s.owner = handle;
    s.flags = 0;
    s.user_data.p = nullptr;
    if (raw.n_scnum > 0) {
      // A number that matches no section, whether past the end or in a gap, makes the symbol
      // undefined instead of failing the load.
      size_t number = static_cast<size_t>(raw.n_scnum);
      s.section = number < by_number.size() && by_number[number] ? by_number[number]
                                                                  : &kob_und_section;
    } else if (raw.n_scnum == 0) {
      s.section = &kob_und_section;
    } else {
      s.section = &kob_abs_section;
    }
    // Must follow the choice of section, whose address the classifier subtracts.
    params->classify_symbol(handle, symbol, &raw);
  }
  const uint32_t count = data->symbol_count;
  data->symbol_pointers = nullptr;
  data->raw_to_canonical_size = total;

  coff_lines_gathered gathered;
  // One place for each canonical symbol, shared by all sections, so the line tables of every
  // section are gathered before the function lines are kept.
  gathered.seen.resize(count);
  for (kob_section *s = handle->sections; s; s = s->next) coff_load_line_table(handle, s, gathered);
  return coff_keep_function_lines(handle, gathered);
}
