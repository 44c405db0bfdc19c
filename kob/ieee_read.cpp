// The ieee target: IEEE-695 object modules and libraries.
//
// Recognition loads the whole module into memory, takes the architecture
// from the processor name, builds the sections of the section part, makes
// the debugging part a ".debug" section and decodes the data part at once
// into section contents and relocations.  External symbols are decoded on
// the first request.  A library (processor "LIBRARY") is an archive whose
// members are modules.
//
// Every count, index and offset in a module is checked against what the
// module holds before it is used: the table of sections follows the
// highest declared index, which must lie within the module; contents are
// kept as runs of the bytes the module really holds, so that a repeat
// record or a large section costs no memory of its own.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kob/archive.h"
#include "kob/ieee.h"
#include "kob/targets.h"

// Turns the bytes of an IEEE-695 module or library into sections, contents, symbols and
// relocations, and offers its functions to the rest of the program through ieee_vec at the end.
// Recognition runs first and fills the handle's private data with the module image, the part
// offsets and the section table; later calls read that state. Symbols are decoded once and kept,
// so that the symbol table and the relocations agree on slot numbers. Parsing goes through small
// byte cursors whose helpers set the error and return false, which callers pass straight on.
const reloc_howto ieee_howtos[6] = {
    {1, 0, 2, 32, false, 0, OVERFLOW_BITFIELD, nullptr, "abs32", true, 0xffffffff, 0xffffffff, false},
    {1, 0, 1, 16, false, 0, OVERFLOW_BITFIELD, nullptr, "abs16", true, 0xffff, 0xffff, false},
    {1, 0, 0, 8, false, 0, OVERFLOW_BITFIELD, nullptr, "abs8", true, 0xff, 0xff, false},
    {1, 0, 2, 32, true, 0, OVERFLOW_SIGNED, nullptr, "rel32", true, 0, 0xffffffff, true},
    {1, 0, 1, 16, true, 0, OVERFLOW_SIGNED, nullptr, "rel16", true, 0, 0xffff, true},
    {1, 0, 0, 8, true, 0, OVERFLOW_SIGNED, nullptr, "rel8", true, 0, 0xff, true},
};

// ieee_howtos holds the three absolute entries first, widest to narrowest, then the pc-relative
// three in the same order; this arithmetic depends on that layout. A pc-relative field of 2 bytes
// gives 3 + 1 = 4, the rel16 entry. Widths other than 1 and 2 fall to the 32-bit entry, so
// data_decoder::relocation settles the width before it asks.
unsigned ieee_howto_index(unsigned width, bool pc_relative) {
  unsigned base = pc_relative ? 3 : 0;
  switch (width) {
    case 2: return base + 1;
    case 1: return base + 2;
    default: return base;
  }
}

namespace {

// ---- reading records -------------------------------------------------------
//
// A reader walks bytes of the module image.  Until a file is known to be a
// module, failures are quiet (the file is simply not of this format); after
// that every failure is reported once, naming the file and the offset.

struct reader {
  kob *handle;
  const uint8_t *base;  // offsets in messages count from here
  // Must stay between base and end: the length checks cast end - p to size_t, and a cursor past
  // the end would turn into a huge count of bytes left.
  const uint8_t *p;
  const uint8_t *end;
  // Picks how reject_at answers: true sets "wrong format" without a message, false prints a
  // message and sets "bad value".
  bool quiet;
  bool ran_out;         // a quiet failure was the end of the bytes
  kob_file_pos origin = 0;  // the file offset of `base`
};

// The single way for a record reader to fail. It returns false so that a caller can write "return
// reject_at(...)", and it takes the place of the fault separately because the cursor has often
// moved past it by then.
bool reject_at(reader &r, const uint8_t *where, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

bool reject_at(reader &r, const uint8_t *where, const char *format, ...) {
  // A quiet failure leaves before the message is formatted, so probing a file of another format
  // prints nothing.
  if (r.quiet) {
    kob_set_error(KOB_ERR_WRONG_FORMAT);
    return false;
  }
  // A longer message is cut at 255 characters by vsnprintf, which still ends it with a zero byte.
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The offset shown is that of the fault within the reader's bytes plus the file position where
  // those bytes begin, so a library window read at 0x400 with a fault 0x12 bytes in reports 0x412.
  kob_diagnostic(_("%B: %s (at offset 0x%lx)"), r.handle, text,
                 static_cast<unsigned long>(r.origin + (where - r.base)));
  kob_set_error(KOB_ERR_BAD_VALUE);
  return false;
}

// Sets ran_out whether or not the reader is quiet. The header and library readers look at it to
// tell "the window was too small" from "the bytes are wrong", and only the former is worth a
// second try with more bytes.
bool truncated(reader &r) {
  r.ran_out = true;
  return reject_at(r, r.p, "%s", _("a record runs past the end of its part"));
}

bool at_end(const reader &r) { return r.p >= r.end; }
// Returns -1 at the end, a value no byte can have, so callers compare the result with record codes
// without a separate end test.
int peek(const reader &r) { return r.p < r.end ? *r.p : -1; }
// Looks at the byte after the cursor and gives -1 unless two bytes remain. A lone opening byte at
// the end of a part thus matches no two-byte record.
int peek2(const reader &r) { return r.end - r.p >= 2 ? r.p[1] : -1; }

// The lower bound refuses the -1 that peek gives at the end, so an optional number at the end of a
// part counts as absent.
bool is_number_start(int byte) { return byte >= 0 && byte <= IEEE_NUMBER_LAST; }

bool take_byte(reader &r, uint8_t *byte) {
  if (at_end(r)) return truncated(r);
  *byte = *r.p++;
  return true;
}

// A number: 0x00 to 0x7f is the value itself, 0x80 + n is followed by n
// bytes of it, most significant first.
bool read_number(reader &r, uint64_t *value) {
  if (at_end(r)) return truncated(r);
  // Looked at without being taken, so that a missing number is reported at the offending byte and
  // the cursor stays in front of it.
  const uint8_t first = *r.p;
  if (first < IEEE_NUMBER_LONG) {
    *value = first;
    r.p++;
    return true;
  }
  if (first > IEEE_NUMBER_LAST) return reject_at(r, r.p, "%s", _("a number is missing"));
  // The low four bits are the count of value bytes. In 82 12 34 the count is 2 and the value
  // 0x1234; a bare 80 has no value bytes and reads as 0.
  const unsigned count = first & 0x0f;
  // The opening byte counts too, hence the 1. The check covers the whole number before the cursor
  // moves, so a failure leaves the cursor at its start.
  if (static_cast<size_t>(r.end - r.p) < 1 + static_cast<size_t>(count)) return truncated(r);
  uint64_t v = 0;
  for (unsigned i = 0; i < count; i++) v = v << 8 | r.p[1 + i];
  r.p += 1 + count;
  *value = v;
  return true;
}

// A number that may be absent: nothing is taken when the next byte does
// not start one.
bool read_optional_number(reader &r, uint64_t *value, bool *present) {
  *present = is_number_start(peek(r));
  // Absence is a success: the caller must look at *present, since *value is left untouched here.
  if (!*present) return true;
  return read_number(r, value);
}

// A name: a length of 0 to 0x7f, or 0xde and a one-byte length, or 0xdf
// and a two-byte length, then the characters.  Any other length byte is the
// length itself.
bool read_name(reader &r, const uint8_t **text, size_t *length) {
  // On success the text points into the reader's own bytes and has no closing zero; a caller that
  // keeps the name longer than those bytes live must copy it.
  uint8_t first = 0;
  if (!take_byte(r, &first)) return false;
  size_t n = first;
  if (first == IEEE_NAME_LONG1) {
    if (at_end(r)) return truncated(r);
    n = *r.p++;
  } else if (first == IEEE_NAME_LONG2) {
    if (r.end - r.p < 2) return truncated(r);
    // The two length bytes come high byte first: df 01 2c announces 0x12c = 300 characters.
    n = static_cast<size_t>(r.p[0]) << 8 | r.p[1];
    r.p += 2;
  }
  if (static_cast<size_t>(r.end - r.p) < n) return truncated(r);
  *text = r.p;
  *length = n;
  r.p += n;
  return true;
}

// Copies onto the handle's pool, so the name lives as long as the pool does and goes away when a
// failed recognition releases it. One byte more than the length is asked for, which also makes an
// empty name a valid empty string. Null when the pool cannot give the memory.
char *copy_name(kob *handle, const uint8_t *text, size_t length) {
  auto *copy = static_cast<char *>(kob_alloc(handle, length + 1));
  if (!copy) return nullptr;
  memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// ---- architecture ----------------------------------------------------------

// The family name looked up for a processor name: the Motorola processor
// numbers that toolchains write are mapped onto the names the machine table
// knows (68332, 68340 ... are cpu32 cores).
std::string family_name(std::string_view p) {
  // Gives 0 past the end of a short name, so the tests below need no length checks. The cast
  // matters because toupper is undefined for negative values, which a plain char of 0x80 or more
  // could be.
  auto upper = [&](size_t i) { return i < p.size() ? toupper(static_cast<unsigned char>(p[i])) : 0; };
  // Must come before the "68" test, which would match these names as well. The fourth character
  // decides: 68302 becomes 68000, 68340 becomes 68332, 68349 becomes 68030, and a bare "683" falls
  // to the default.
  if (p.substr(0, 3) == "683") {
    switch (p.size() > 3 ? p[3] : 0) {
      case '0': case '2': case '5': return "68000";
      case '3': case '6': case '7': return "68332";
      case '4': return p.size() > 4 && p[4] == '9' ? "68030" : "68332";
      default: return "68332";
    }
  }
  if (p.substr(0, 2) == "68") {
    if (upper(3) == 'F') return "68332";
    // Drops the two letters after "68" and keeps up to seven characters of what follows: 68EC030
    // turns into 68030, and 68LC040 into 68040.
    if (upper(3) == 'C' && (upper(2) == 'E' || upper(2) == 'H' || upper(2) == 'L'))
      return "68" + std::string(p.size() > 4 ? p.substr(4, 7) : std::string_view());
    return std::string(p.substr(0, 9));
  }
  if (p.substr(0, 5) == "cpu32" || p.substr(0, 5) == "CPU32") return "68332";
  // A name that fits no rule is looked up as it stands, cut to nine characters; recognition
  // refuses the file when the lookup finds no machine.
  return std::string(p.substr(0, 9));
}

// ---- the module header -----------------------------------------------------

struct module_header {
  std::string processor;
  std::string module_name;
  uint64_t bits_per_mau = 0;
  uint64_t maus_per_address = 0;
  uint64_t part_offset[IEEE_PART_COUNT] = {};
  size_t header_end = 0;  // offset just after the W variables
};

// The module beginning and the module name.
bool read_names(reader &r, module_header *h) {
  // Kept apart from read_header_rest because a library shares this beginning but not the W
  // variables, and because looking up a member needs nothing beyond its names.
  uint8_t code = 0;
  if (!take_byte(r, &code)) return false;
  if (code != IEEE_MODULE_BEGIN) return reject_at(r, r.p - 1, "%s", _("not a module beginning"));
  const uint8_t *text;
  size_t length;
  if (!read_name(r, &text, &length)) return false;
  h->processor.assign(reinterpret_cast<const char *>(text), length);
  if (!read_name(r, &text, &length)) return false;
  h->module_name.assign(reinterpret_cast<const char *>(text), length);
  return true;
}

// The address descriptor and the eight W variables, parts 0 to 7 in order.
bool read_header_rest(reader &r, module_header *h) {
  // Must run right after read_names on the same reader, as it goes on from where the cursor
  // stands. It gives the part offsets as the file states them; check_part_offsets judges them
  // later.
  uint8_t code = 0;
  if (!take_byte(r, &code)) return false;
  if (code != IEEE_ADDRESS_DESCRIPTOR) return reject_at(r, r.p - 1, "%s", _("no address descriptor"));
  if (!read_number(r, &h->bits_per_mau) || !read_number(r, &h->maus_per_address)) return false;
  // One byte here is optional: it is skipped when it is one of these two codes, and otherwise left
  // to be read as the start of the first W variable.
  if (peek(r) == IEEE_ITEM_L || peek(r) == 0xcd) r.p++;
  for (unsigned part = 0; part < IEEE_PART_COUNT; part++) {
    uint8_t b[3];
    for (uint8_t &byte : b)
      if (!take_byte(r, &byte)) return false;
    // The third byte has to equal the number of the part, so a missing or swapped W variable fails
    // here instead of giving one part the offset of another.
    if (b[0] != IEEE_E2 || b[1] != IEEE_E2_W_VARIABLE || b[2] != part)
      return reject_at(r, r.p - 3, "%s", _("bad W variable"));
    if (!read_number(r, &h->part_offset[part])) return false;
  }
  // Later the lower limit for the part offsets: a part that began below it would overlap the
  // header.
  h->header_end = static_cast<size_t>(r.p - r.base);
  return true;
}

// Reads the header from the start of the handle's data, quietly: a file
// that does not begin with one is not a module.  The header is looked for
// in the first 300 bytes, or in more when its names are long.
bool read_module_header(kob *handle, module_header *h, bool names_only) {
  // A name can take up to 3 + 65535 = 65538 bytes, so the second window holds two of the longest
  // names and leaves over 200 bytes for the descriptor and the W variables. Ordinary files are
  // settled by the first 300 bytes.
  for (size_t window : {size_t{300}, size_t{2 * 65540 + 200}}) {
    std::vector<uint8_t> bytes(window);
    if (kob_seek(handle, 0, SEEK_SET) != 0) return false;
    kob_size got = kob_read(bytes.data(), static_cast<kob_size>(window), handle);
    if (got == static_cast<kob_size>(-1)) return false;
    // This reader is quiet and points into the local vector. The header keeps its names as
    // std::string, so nothing refers to the window after it is gone.
    reader r{handle, bytes.data(), bytes.data(), bytes.data() + got, true, false};
    *h = module_header{};
    if (read_names(r, h) && (names_only || read_header_rest(r, h))) return true;
    // A larger window helps only if the failure was a shortage of bytes and the file had more to
    // give. A wrong byte, or a file shorter than the window, ends the search.
    if (!r.ran_out || got < window) break;
  }
  // A read error is kept as it is; other failures become "wrong format", which tells the caller
  // that the file is simply of another kind.
  if (kob_get_error() != KOB_ERR_SYSTEM_CALL) kob_set_error(KOB_ERR_WRONG_FORMAT);
  return false;
}

// ---- recognition state -----------------------------------------------------

reader module_reader(kob *handle, size_t from, size_t to) {
  // Needs private_data and the loaded image in place, so it can be used only after load_module.
  // The file origin stays 0 because the image is read from position 0 of the handle: an offset in
  // the module is an offset in the handle's data.
  ieee_private *p = ieee_data(handle);
  return reader{handle, p->module, p->module + from, p->module + to, false, false};
}

// The end of a part: where the next part present begins (the module end
// at the latest).  Part offsets are in order, so that is the nearest
// offset not below its own; an empty part shares its offset with the part
// after it.
size_t part_end(const ieee_private *p, ieee_part part) {
  // The loop runs on to the module end entry, so a part followed by absent parts stretches to the
  // next offset that is not 0.
  for (unsigned i = part + 1; i < IEEE_PART_COUNT; i++)
    if (p->part_offset[i] != 0) return static_cast<size_t>(p->part_offset[i]);
  return static_cast<size_t>(p->part_offset[IEEE_PART_MODULE_END]);
}

// Reports what is wrong with the module or library as a whole; false.
bool reject_module(kob *handle, const char *format, ...) __attribute__((format(printf, 2, 3)));

// For faults that belong to the whole file and have no cursor to point with. Like reject_at it
// returns false, but it sets "bad value" and prints in every case, so it is called only once the
// header has been accepted.
bool reject_module(kob *handle, const char *format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  kob_diagnostic(_("%B: %s"), handle, text);
  kob_set_error(KOB_ERR_BAD_VALUE);
  return false;
}

// The part offsets must lie inside the module, after its header, in the
// order of the parts; the module must hold the bytes up to its end.
bool check_part_offsets(kob *handle, const module_header &h) {
  static const char *const part_names[IEEE_PART_COUNT] = {
      N_("extension"), N_("environment"), N_("section"), N_("external"),
      N_("debugging"), N_("data"),        N_("trailer"), N_("module end")};
  const uint64_t module_end = h.part_offset[IEEE_PART_MODULE_END];
  // Also refuses an end offset of 0, since the header takes up at least some bytes.
  if (module_end < h.header_end)
    return reject_module(handle, _("the module end offset 0x%llx lies inside the module header"),
                         static_cast<unsigned long long>(module_end));
  uint64_t previous = 0;
  for (unsigned part = 0; part < IEEE_PART_MODULE_END; part++) {
    const uint64_t offset = h.part_offset[part];
    // 0 marks a part as absent. It leaves `previous` alone, so the order is checked among the
    // parts present.
    if (offset == 0) continue;
    if (offset < h.header_end || offset > module_end)
      return reject_module(handle, _("the %s part offset 0x%llx lies outside the module"),
                           _(part_names[part]), static_cast<unsigned long long>(offset));
    // Equal offsets pass, as an empty part begins where the next one does. part_end relies on this
    // order: without it a part could end before it starts.
    if (offset < previous)
      return reject_module(handle, _("the %s part offset 0x%llx comes before an earlier part"),
                           _(part_names[part]), static_cast<unsigned long long>(offset));
    previous = offset;
  }
  return true;
}

// Loads the module image onto the handle's pool: as many bytes as the file
// really holds, never more than the module end calls for.
bool load_module(kob *handle, ieee_private *p) {
  const uint64_t module_end = p->part_offset[IEEE_PART_MODULE_END];
  // Keeps the length, which is one more than the end offset, within 32 bits, so that the casts to
  // kob_size below lose nothing.
  if (module_end >= 0xffffffffu)
    return reject_module(handle, _("the module end offset 0x%llx is beyond any file"),
                         static_cast<unsigned long long>(module_end));
  // The end offset names the last byte of the module, not the one after it: an end offset of 0xff
  // means 256 bytes.
  const size_t length = static_cast<size_t>(module_end) + 1;
  const uint64_t file_size = kob_file_size(handle);
  // Refused before the image is allocated, so an end offset far beyond a small file costs no
  // memory. A size of 0 means unknown and is dealt with below.
  if (file_size != 0 && file_size < length)
    return reject_module(handle, _("the module end offset 0x%llx is beyond the end of the file"),
                         static_cast<unsigned long long>(module_end));
  if (kob_seek(handle, 0, SEEK_SET) != 0) return false;

  uint8_t *image = nullptr;
  size_t got = 0;
  if (file_size != 0) {
    image = static_cast<uint8_t *>(kob_alloc(handle, length));
    if (!image) return false;
    got = kob_read(image, static_cast<kob_size>(length), handle);
  } else {
    // The size cannot be told in advance: memory grows with what arrives.
    std::vector<uint8_t> bytes;
    while (got < length) {
      // Each step reads as much as has already arrived, at least 65536 bytes, and no more than is
      // missing. A module of 200000 bytes comes in steps of 65536, 65536 and 68928. Memory stays
      // in proportion to the bytes received, whatever length the header claims.
      size_t chunk = std::min(length - got, std::max<size_t>(got, 65536));
      bytes.resize(got + chunk);
      kob_size n = kob_read(bytes.data() + got, static_cast<kob_size>(chunk), handle);
      if (n == static_cast<kob_size>(-1)) return false;
      got += n;
      // A short read is the end of the data; the length check below turns it into an error when
      // bytes are missing.
      if (n < chunk) break;
    }
    if (got == length) {
      image = static_cast<uint8_t *>(kob_alloc(handle, length));
      if (!image) return false;
      memcpy(image, bytes.data(), length);
    }
  }
  // A short read has two causes. A system error was already recorded and is passed on; otherwise
  // the file ends early and that is reported.
  if (got != length) {
    if (kob_get_error() == KOB_ERR_SYSTEM_CALL) return false;
    return reject_module(handle, _("the module end offset 0x%llx is beyond the end of the file"),
                         static_cast<unsigned long long>(module_end));
  }
  // Set only once the image is complete. The size serves below as the upper limit for section
  // indices, symbol indices and the number of relocations.
  p->module = image;
  p->module_size = length;
  return true;
}

// ---- the section part ------------------------------------------------------

struct section_declaration {
  uint64_t index;
  uint32_t flags = 0;
  // Points into the module image, without a closing zero. Null means that no type record gave a
  // name, and a name is then made from the index.
  const uint8_t *name = nullptr;
  size_t name_length = 0;
  kob_size size = 0;
  kob_vma address = 0;
  unsigned align_power = 0;
  bool absolute = false;
};

// Null both for an index past the table and for one that was never declared, so callers need a
// single test.
kob_section *section_at(const ieee_private *p, uint64_t index) {
  return index < p->section_table_size ? p->section_table[index] : nullptr;
}

// Reads the section part and creates its sections, in the order in which
// their indices first appear, each with its final name: a section renamed
// by its type record has that name everywhere, its section symbol too.
bool read_section_part(kob *handle, ieee_private *p) {
  // A module without a section part is valid. Its section table stays empty, and a record that
  // names a section then fails in section_at.
  if (p->part_offset[IEEE_PART_SECTION] == 0) return true;
  reader r = module_reader(handle, static_cast<size_t>(p->part_offset[IEEE_PART_SECTION]),
                           part_end(p, IEEE_PART_SECTION));
  // Records about one section may be spread over the part and come in any order, so they are
  // gathered here first and the sections are created in a second pass.
  std::vector<section_declaration> declared;
  std::map<uint64_t, size_t> by_index;
  // Finds the declaration of an index or starts one. The vector keeps the order of first
  // appearance and the map gives the position for an index. The reference is valid only until
  // another index is declared, since the vector may then move.
  auto declaration = [&](uint64_t index) -> section_declaration & {
    auto [it, fresh] = by_index.emplace(index, declared.size());
    if (fresh) declared.push_back(section_declaration{index});
    return declared[it->second];
  };
  auto read_index = [&](uint64_t *index) {
    const uint8_t *at = r.p;
    if (!read_number(r, index)) return false;
    // The section table is as long as the highest index plus one. This limit keeps it to one
    // pointer for each byte of the module, even when a single record names a huge index.
    if (*index >= p->module_size)
      return reject_at(r, at, _("section index %llu is out of range"),
                       static_cast<unsigned long long>(*index));
    return true;
  };

  for (bool more = true; more && !at_end(r);) {
    uint64_t index, value, ignored;
    bool present;
    switch (peek(r)) {
      case IEEE_SECTION_TYPE: {
        r.p++;
        if (!read_index(&index)) return false;
        section_declaration &d = declaration(index);
        uint8_t type = 0;
        if (!take_byte(r, &type)) return false;
        // An absolute section needs an extra marker byte before its kind, while a relocatable one
        // has the kind directly. A kind byte that is not known is left in place for read_name to
        // take as the length of the name.
        bool kind_follows = false;
        if (type == IEEE_SECTION_ABSOLUTE) {
          d.flags |= SEC_ALLOC;
          d.absolute = true;
          if (peek(r) == IEEE_SECTION_TYPE_S) {
            r.p++;
            kind_follows = true;
          }
        } else if (type == IEEE_SECTION_RELOCATABLE) {
          d.flags |= SEC_ALLOC;
          kind_follows = true;
        }
        if (kind_follows) {
          switch (peek(r)) {
            case IEEE_KIND_CODE: d.flags |= SEC_CODE; r.p++; break;
            case IEEE_KIND_DATA: d.flags |= SEC_DATA; r.p++; break;
            case IEEE_KIND_ROM: d.flags |= SEC_ROM | SEC_DATA; r.p++; break;
            default: break;
          }
        }
        const uint8_t *text;
        size_t length;
        if (!read_name(r, &text, &length)) return false;
        // An empty name does not replace one given by an earlier record; a later name that is not
        // empty does.
        if (length) {
          d.name = text;
          d.name_length = length;
        }
        // Parent, brother and context.
        for (int i = 0; i < 3; i++) {
          // These numbers must be taken even though their values are dropped, or the next one
          // would be mistaken for the start of a record. They are optional from the right, so the
          // first absent one ends the group.
          if (!read_optional_number(r, &ignored, &present)) return false;
          if (!present) break;
        }
        break;
      }
      case IEEE_SECTION_ALIGNMENT: {
        r.p++;
        if (!read_index(&index) || !read_number(r, &value)) return false;
        // The record gives the alignment as a number of units and the section keeps its power of
        // two: 4 gives 2 and 16 gives 4, while 6 is rounded down to 2.
        declaration(index).align_power = kob_floor_log2(static_cast<kob_vma>(value));
        if (!read_optional_number(r, &ignored, &present)) return false;
        break;
      }
      case IEEE_E2: {
        const int second = peek2(r);
        if (second == IEEE_E2_SIZE_C1 || second == IEEE_E2_SIZE_D3) {
          r.p += 2;
          if (!read_index(&index) || !read_number(r, &value)) return false;
          // The size goes into a kob_size, and the cast would cut a larger value silently, so it
          // is refused first.
          if (value > 0xffffffffu)
            return reject_at(r, r.p, _("section size 0x%llx is out of range"),
                             static_cast<unsigned long long>(value));
          declaration(index).size = static_cast<kob_size>(value);
        } else if (second == IEEE_E2_BASE_C2 || second == IEEE_E2_BASE_CC) {
          r.p += 2;
          if (!read_index(&index) || !read_number(r, &value)) return false;
          declaration(index).address = static_cast<kob_vma>(value);
        } else if (second == IEEE_E2_IGNORED_C6 || second == IEEE_E2_IGNORED_CD ||
                   second == IEEE_E2_IGNORED_D2) {
          r.p += 2;
          // Both numbers are read only to move the cursor; the second overwrites the first.
          if (!read_number(r, &value) || !read_number(r, &value)) return false;
        } else {
          // An unknown record ends the walk without an error. What was declared up to here still
          // becomes sections.
          more = false;
        }
        break;
      }
      default:
        more = false;
        break;
    }
  }
  if (declared.empty()) return true;

  // The map is sorted, so its last key is the highest index. Indices 3 and 1 give a table of 4
  // whose slots 0 and 2 stay null, which is why the table must be zeroed.
  p->section_table_size = static_cast<size_t>(by_index.rbegin()->first) + 1;
  p->section_table =
      static_cast<kob_section **>(kob_zalloc_array(handle, p->section_table_size, sizeof(kob_section *)));
  if (!p->section_table) return false;
  for (const section_declaration &d : declared) {
    char *name;
    if (d.name) {
      name = copy_name(handle, d.name, d.name_length);
    } else {
      char text[32];
      // Index 3 gives " fsec   3", padded to four places. As the index is part of the text, two
      // unnamed sections get different names.
      snprintf(text, sizeof text, " fsec%4llu", static_cast<unsigned long long>(d.index));
      name = copy_name(handle, reinterpret_cast<const uint8_t *>(text), strlen(text));
    }
    if (!name) return false;
    kob_section *section = kob_add_section_with_flags(handle, name, d.flags);
    if (!section) return false;
    // contents_of uses this number to find the section's slot in the decoder. The cast relies on
    // the limit in read_index.
    section->format_index = static_cast<int>(d.index);
    section->size = d.size;
    section->vma = section->lma = d.address;
    section->align_power = d.align_power;
    // Needs the format data that ieee_on_new_section attaches to a section.
    ieee_section(section)->absolute = d.absolute;
    p->section_table[d.index] = section;
  }
  return true;
}

bool make_debug_section(kob *handle, ieee_private *p) {
  // The bytes stay undecoded: the section records where they lie in the file, and
  // ieee_read_section_contents leaves it to the generic reader. It has no entry in the section
  // table, hence the tests for SEC_DEBUGGING before a section is looked up by its index.
  const uint64_t offset = p->part_offset[IEEE_PART_DEBUG];
  if (offset == 0) return true;
  kob_section *section = kob_add_section_with_flags(handle, ".debug", SEC_DEBUGGING | SEC_CONTENTS);
  if (!section) return false;
  section->contents_pos = static_cast<kob_file_pos>(offset);
  section->size = static_cast<kob_size>(part_end(p, IEEE_PART_DEBUG) - offset);
  return true;
}

// ---- expressions -----------------------------------------------------------

struct stack_entry {
  // 'I' means a public symbol and 'X' an external one, with `index` as its number. 0 means that
  // the value is relative to the section alone.
  char letter;       // 'I', 'X' or 0
  uint32_t index = 0;
  kob_section *section;  // null: no section
  kob_vma value;
};

struct expression {
  stack_entry result;
  bool has_extra = false;
  // Left over when an expression leaves more than one value on the stack. A relocation uses it as
  // the width of its field in bytes.
  kob_vma extra = 0;
  bool pc_relative = false;
};

constexpr unsigned STACK_SIZE = 10;

// Evaluates the items of an expression until a byte that is none of them.
bool evaluate(reader &r, const ieee_private *p, expression *out) {
  // Operands are pushed and an operator replaces the top two. For the items R 2, 10 and plus, the
  // stack holds section 2 with value 0, then the absolute 10, and ends as section 2 with value 10.
  stack_entry stack[STACK_SIZE];
  unsigned depth = 0;
  const uint8_t *start = r.p;
  auto push = [&](stack_entry e) {
    // The stack has a fixed size, so this check is what keeps a long run of operands inside the
    // array.
    if (depth == STACK_SIZE) return reject_at(r, r.p, "%s", _("expression stack overflow"));
    stack[depth++] = e;
    return true;
  };
  auto section_number = [&](kob_section **section) {
    const uint8_t *at = r.p;
    uint64_t index;
    if (!read_number(r, &index)) return false;
    *section = section_at(p, index);
    // Checked here so that the S item below can read the size through the pointer.
    if (!*section)
      return reject_at(r, at, _("section index %llu names no section"),
                       static_cast<unsigned long long>(index));
    return true;
  };
  auto symbol_index = [&](uint32_t *index) {
    const uint8_t *at = r.p;
    uint64_t value;
    if (!read_number(r, &value)) return false;
    if (value > 0xffffff)
      return reject_at(r, at, _("symbol index %llu is out of range"),
                       static_cast<unsigned long long>(value));
    *index = static_cast<uint32_t>(value);
    return true;
  };

  for (;;) {
    const int byte = peek(r);
    kob_section *section;
    uint32_t index = 0;
    uint64_t value;
    if (byte == IEEE_ITEM_P) {
      r.p++;
      if (!read_number(r, &value)) return false;
      // The P item, the current address, counts as an absolute 0 and leaves only this mark. X 5, P
      // 2, minus therefore comes out as external symbol 5 with value 0 and the mark set, and the
      // mark picks a pc-relative howto.
      out->pc_relative = true;
      if (!push({0, 0, &kob_abs_section, 0})) return false;
    } else if (byte == IEEE_ITEM_L || byte == IEEE_ITEM_R) {
      r.p++;
      if (!section_number(&section) || !push({0, 0, section, 0})) return false;
    } else if (byte == IEEE_ITEM_S) {
      r.p++;
      // Pushes the size as a plain value without a section; relocation() later turns the null into
      // the absolute section.
      if (!section_number(&section) || !push({0, 0, nullptr, section->size})) return false;
    } else if (byte == IEEE_ITEM_I) {
      r.p++;
      if (!symbol_index(&index) || !push({'I', index, &kob_abs_section, 0})) return false;
    } else if (byte == IEEE_ITEM_X) {
      r.p++;
      if (!symbol_index(&index) || !push({'X', index, &kob_und_section, 0})) return false;
    } else if (byte == IEEE_OP_PLUS || byte == IEEE_OP_MINUS) {
      // Both operators take two operands, so fewer than two on the stack would read below the
      // array.
      if (depth < 2) return reject_at(r, r.p, "%s", _("expression stack underflow"));
      r.p++;
      // `a` is the top of the stack, the operand written last. The declarators are evaluated from
      // left to right, so the order is defined; minus depends on it.
      const stack_entry a = stack[--depth], b = stack[--depth];
      stack_entry e;
      if (byte == IEEE_OP_PLUS) {
        // One result can carry one symbol. The later operand wins when it has a letter, and the
        // index must come from the same operand as the letter.
        e.letter = a.letter ? a.letter : b.letter;
        e.index = a.letter ? a.index : b.index;
        e.section = a.section == &kob_abs_section ? b.section : a.section;
        e.value = a.value + b.value;
      } else {
        // b - a: an absolute subtrahend (such as the current address of a
        // pc-relative value) leaves b's section; otherwise a's.
        e.letter = b.letter;
        e.index = b.index;
        e.section = a.section && a.section != &kob_abs_section ? a.section : b.section;
        e.value = b.value - a.value;
      }
      stack[depth++] = e;
    } else if (is_number_start(byte)) {
      if (!read_number(r, &value) || !push({0, 0, &kob_abs_section, static_cast<kob_vma>(value)}))
        return false;
    } else {
      // The byte that ends the expression is not taken; the caller decides whether it is a comma,
      // a closing byte or the next record.
      break;
    }
  }
  if (depth == 0) return reject_at(r, start, "%s", _("an expression is missing"));
  // The bottom of the stack is the result. Of the values above it the one next to the bottom is
  // kept last: [symbol, 2] gives the symbol as result and 2 as the extra value.
  while (depth > 1) {
    out->extra = stack[--depth].value;
    out->has_extra = true;
  }
  out->result = stack[0];
  return true;
}

// ---- the data part ---------------------------------------------------------

// The decoded contents of one section while the data part is read: runs
// that later loads overwrite where they overlap.
struct section_contents {
  // Keyed by offset and free of overlaps; store_piece keeps it so. A piece refers to its pattern
  // bytes without owning them: they lie in the module image, or are the shared zero byte.
  std::map<kob_size, ieee_piece> pieces;
  std::vector<ieee_reloc> relocs;
  uint64_t current = 0;  // the current address
};

kob_size piece_end(const ieee_piece &piece) { return piece.offset + piece.length; }

// The part of `piece` from `offset` on.
ieee_piece piece_from(const ieee_piece &piece, kob_size offset) {
  ieee_piece rest = piece;
  rest.length = piece_end(piece) - offset;
  // The phase is where in the pattern the piece begins. Cut at 0x16, a piece at 0x10 of length 10
  // and period 4 leaves length 4 and phase 6 % 4 = 2, so the bytes stay the same as before the
  // cut. The sum is done in 64 bits so that it cannot wrap.
  rest.phase = static_cast<kob_size>((static_cast<uint64_t>(piece.phase) + offset - piece.offset) % piece.period);
  rest.offset = offset;
  return rest;
}

// Puts a run in place and cuts away what it covers, so that the later load wins. Storing [8, 16)
// over a run [0, 32) leaves [0, 8), the new run and [16, 32).
void store_piece(section_contents &c, const ieee_piece &piece) {
  if (piece.length == 0) return;
  auto &map = c.pieces;
  const kob_size start = piece.offset, end = piece_end(piece);
  // The usual case: data arrives in rising order and the run goes at the end without a search.
  if (map.empty() || piece_end(map.rbegin()->second) <= start) {
    map.emplace_hint(map.end(), start, piece);
    return;
  }
  auto it = map.lower_bound(start);
  if (it != map.begin()) {
    // Only the last run that starts below the new one can reach into it, because the runs do not
    // overlap.
    auto before = std::prev(it);
    ieee_piece &left = before->second;
    if (piece_end(left) > start) {
      // The run reaches past the new one on both sides. Its tail must be cut out before the length
      // is shortened below, since piece_from works out the tail from the full length.
      if (piece_end(left) > end) {
        ieee_piece right = piece_from(left, end);
        map.emplace(end, right);
      }
      left.length = start - left.offset;
    }
  }
  // Runs that start inside the new one: those that end within it go, and the last may stick out
  // and keeps its tail under a new key. The tail is copied before the erase, which destroys the
  // run it comes from.
  while (it != map.end() && it->first < end) {
    if (piece_end(it->second) <= end) {
      it = map.erase(it);
    } else {
      ieee_piece right = piece_from(it->second, end);
      map.erase(it);
      map.emplace(end, right);
      break;
    }
  }
  map[start] = piece;
}

// The pattern for fields that a relocation fills. It has static storage because the kept pieces
// point at it long after the decoder is gone.
const uint8_t zero_byte = 0;

struct data_decoder {
  kob *handle;
  ieee_private *p;
  reader r;
  // Sized once to the section table and not resized, so that references taken by contents_of stay
  // valid during the walk.
  std::vector<section_contents> sections;  // by section index
  kob_section *current = nullptr;
  // Counts over the whole module, not per section, since the limit in relocation() is for the
  // module.
  unsigned relocation_count = 0;

  section_contents &contents_of(kob_section *section) {
    return sections[static_cast<size_t>(section->format_index)];
  }

  // The offset in the current section of `count` bytes at the current
  // address, checked against the section's size.
  bool place(const uint8_t *at, uint64_t count, kob_size *offset) {
    if (!current) return reject_at(r, at, "%s", _("data is loaded before a section is chosen"));
    const section_contents &c = contents_of(current);
    const uint64_t start = c.current - current->vma;
    // Compared by subtraction so that a large count cannot wrap. With the section at 0x1000, size
    // 0x20 and the current address 0x1018, the start is 0x18 and 8 bytes are left; a count of 12
    // is refused.
    if (c.current < current->vma || start > current->size || count > current->size - start)
      return reject_at(r, at, _("data is loaded beyond the end of section %s"), current->name);
    *offset = static_cast<kob_size>(start);
    return true;
  }

  // Keeps `repeat` copies of a pattern as one piece that points at the pattern, then moves the
  // current address past them. Loading nothing succeeds even before a section is chosen.
  bool store(const uint8_t *at, const uint8_t *pattern, kob_size period, uint64_t repeat) {
    const uint64_t total = static_cast<uint64_t>(period) * repeat;
    if (period == 0 || repeat == 0) return true;
    // The product above may wrap for a huge repeat, but the first test refuses every repeat beyond
    // 32 bits. With both factors within 32 bits the product is exact, and the second test can be
    // relied on.
    if (repeat > 0xffffffffu || total > 0xffffffffu)
      return reject_at(r, at, _("data is loaded beyond the end of section %s"),
                       current ? current->name : "");
    kob_size offset = 0;
    if (!place(at, total, &offset)) return false;
    store_piece(contents_of(current), {offset, static_cast<kob_size>(total), pattern, period, 0});
    contents_of(current).current += total;
    return true;
  }

  // A relocation item, its opening byte not yet taken.
  bool relocation(uint64_t repeat) {
    const uint8_t *at = r.p;
    // An opening byte is skipped, but an R item is itself the first item of the expression and has
    // to stay for evaluate.
    if (peek(r) != IEEE_ITEM_R) r.p++;
    expression e;
    if (!evaluate(r, p, &e)) return false;
    // The width comes from the extra value of the expression, or is 4 without one. A number after
    // a comma replaces it, and a width of 0 from either source also becomes 4.
    uint64_t width = e.has_extra ? e.extra : 4;
    if (peek(r) == IEEE_COMMA) {
      r.p++;
      if (!read_number(r, &width)) return false;
    }
    if (peek(r) == IEEE_RELOC_CLOSE_A || peek(r) == IEEE_RELOC_CLOSE_B || peek(r) == IEEE_RELOC_CLOSE)
      r.p++;
    if (width == 0) width = 4;
    if (width != 1 && width != 2 && width != 4)
      return reject_at(r, at, _("relocation field of %llu bytes"), static_cast<unsigned long long>(width));
    // Unlike data, a repeated relocation takes memory for each copy, so the total is held to one
    // for each byte of the module. The repeat is tested alone first, which keeps the sum in the
    // second test from wrapping.
    if (repeat > p->module_size || relocation_count + repeat > p->module_size)
      return reject_at(r, at, "%s", _("more relocations than the module can hold"));
    if (repeat == 0) return true;
    kob_size offset = 0;
    if (!place(at, width * repeat, &offset)) return false;
    section_contents &c = contents_of(current);
    const reloc_howto *howto = &ieee_howtos[ieee_howto_index(static_cast<unsigned>(width), e.pc_relative)];
    for (uint64_t i = 0; i < repeat; i++) {
      ieee_reloc reloc{};
      // The copies lie one field apart: offset 0x10, width 4 and repeat 3 give relocations at
      // 0x10, 0x14 and 0x18, with 12 zero bytes stored below.
      reloc.reloc.address = offset + static_cast<kob_size>(i * width);
      reloc.reloc.addend = e.result.value;
      reloc.reloc.howto = howto;
      reloc.letter = e.result.letter;
      reloc.index = e.result.index;
      // A value without a section, such as a bare section size, counts as absolute, so that
      // ieee_read_relocs can use the pointer without a test.
      reloc.section = e.result.section ? e.result.section : &kob_abs_section;
      c.relocs.push_back(reloc);
    }
    relocation_count += static_cast<unsigned>(repeat);
    // The addend is kept in the relocation, so the field itself reads as zero, and replaces data
    // loaded there earlier.
    store_piece(c, {offset, static_cast<kob_size>(width * repeat), &zero_byte, 1, 0});
    c.current += width * repeat;
    current->flags |= SEC_RELOC;
    // decode_symbols looks at this flag before it moves absolute values into sections, so the data
    // part has to be decoded before the symbols.
    handle->flags |= HAS_RELOC;
    return true;
  }

  // A data item of a load-with-relocation record: a count and its bytes.
  bool data_item(uint64_t repeat) {
    const uint8_t *at = r.p;
    uint64_t count;
    if (!read_number(r, &count)) return false;
    // Compared in 64 bits before the cursor moves; after it the count is known to fit in the
    // module and the cast is exact.
    if (count > static_cast<uint64_t>(r.end - r.p)) return truncated(r);
    const uint8_t *bytes = r.p;
    r.p += count;
    return store(at, bytes, static_cast<kob_size>(count), repeat);
  }

  static bool starts_relocation(int byte) {
    return byte == IEEE_RELOC_OPEN_A || byte == IEEE_RELOC_OPEN_B || byte == IEEE_RELOC_OPEN ||
           byte == IEEE_ITEM_R;
  }

  // One load record (its code already taken), applied `repeat` times; of a
  // repeated load-with-relocation record only the first item is taken.
  bool load(uint8_t code, uint64_t repeat, bool repeated) {
    // A constant record is exactly one count with its bytes. The other kind goes on, item after
    // item, until a byte that starts neither a relocation nor a number; that byte is left for
    // run().
    if (code == IEEE_LOAD_CONSTANT) return data_item(repeat);
    for (;;) {
      const int byte = peek(r);
      if (starts_relocation(byte)) {
        if (!relocation(repeat)) return false;
      } else if (is_number_start(byte)) {
        if (!data_item(repeat)) return false;
      } else {
        return true;
      }
      if (repeated) return true;
    }
  }

  bool run() {
    for (;;) {
      if (at_end(r)) return true;
      const uint8_t *at = r.p;
      uint64_t value;
      switch (*r.p) {
        case IEEE_SET_SECTION: {
          r.p++;
          const uint8_t *index_at = r.p;
          if (!read_number(r, &value)) return false;
          current = section_at(p, value);
          if (!current)
            return reject_at(r, index_at, _("section index %llu names no section"),
                             static_cast<unsigned long long>(value));
          // The section counts as loaded as soon as it is chosen, even when no data follows.
          current->flags |= SEC_LOAD | SEC_CONTENTS;
          // Choosing a section starts again at its base address, also when it was chosen before; a
          // record for the current address can then move on from there.
          contents_of(current).current = current->vma;
          break;
        }
        case IEEE_E2: {
          const int second = peek2(r);
          if (second == IEEE_E2_CURRENT_ADDRESS) {
            r.p += 2;
            expression e;
            // The number is read only to get past it: the address applies to the section chosen
            // last. The expression gives a full address, not an offset from the section's start.
            if (!read_number(r, &value) || !evaluate(r, p, &e)) return false;
            if (!current) return reject_at(r, at, "%s", _("an address is set before a section is chosen"));
            KOB_CHECK(e.result.value >= current->vma && e.result.value - current->vma <= current->size);
            contents_of(current).current = e.result.value;
          } else if (second == IEEE_E2_START) {
            r.p += 2;
            if (peek(r) == IEEE_RELOC_OPEN) r.p++;
            if (!read_number(r, &value)) return false;
            handle->start_address = static_cast<kob_vma>(value);
            // The start address ends the walk with success, and the bytes after it are not looked
            // at.
            return true;
          } else {
            return reject_at(r, at, _("unexpected record 0x%02x%02x in the data part"), IEEE_E2,
                             static_cast<unsigned>(second < 0 ? 0 : second));
          }
          break;
        }
        case IEEE_LOAD_CONSTANT:
        case IEEE_LOAD_RELOCATED: {
          const uint8_t code = *r.p++;
          if (!load(code, 1, false)) return false;
          break;
        }
        case IEEE_REPEAT: {
          r.p++;
          uint64_t count;
          if (!read_number(r, &count)) return false;
          // The common filler, a repeated constant record of one byte. It becomes one piece of
          // period 1, so 1000 copies cost no more than one, and reads of it are a plain memset.
          if (r.end - r.p >= 3 && r.p[0] == IEEE_LOAD_CONSTANT && r.p[1] == 1) {
            const uint8_t *bytes = r.p + 2;
            r.p += 3;
            if (!store(at, bytes, 1, count)) return false;
          } else if (peek(r) == IEEE_LOAD_CONSTANT || peek(r) == IEEE_LOAD_RELOCATED) {
            const uint8_t code = *r.p++;
            // The whole pattern is repeated, not its single bytes: 3 times "ab" stores "ababab" as
            // period 2 and length 6.
            if (!load(code, count, true)) return false;
          } else {
            return reject_at(r, at, "%s", _("a repeat record without a load record"));
          }
          break;
        }
        default:
          // An unknown byte ends the data part quietly, and what was loaded so far is kept.
          return true;
      }
    }
  }
};

// Moves the decoded runs and relocations of every section onto the pool.
bool keep_decoded(kob *handle, data_decoder &d) {
  for (kob_section *section = handle->sections; section; section = section->next) {
    // The debugging section has no slot in the decoder, so looking it up by index would pick that
    // of another section.
    if (section->flags & SEC_DEBUGGING) continue;
    section_contents &c = d.contents_of(section);
    ieee_section_data *data = ieee_section(section);
    if (!c.pieces.empty()) {
      data->pieces = static_cast<ieee_piece *>(kob_alloc_array(handle, c.pieces.size(), sizeof(ieee_piece)));
      if (!data->pieces) return false;
      // The map gives its pieces in rising order of offset. ieee_read_section_contents depends on
      // that order for its binary search.
      for (const auto &[offset, piece] : c.pieces) data->pieces[data->piece_count++] = piece;
    }
    if (!c.relocs.empty()) {
      data->relocs = static_cast<ieee_reloc *>(kob_alloc_array(handle, c.relocs.size(), sizeof(ieee_reloc)));
      if (!data->relocs) return false;
      memcpy(static_cast<void *>(data->relocs), c.relocs.data(), c.relocs.size() * sizeof(ieee_reloc));
      data->reloc_count = static_cast<unsigned>(c.relocs.size());
      // The general section count is kept in step with the private one that the relocation
      // functions use.
      section->reloc_count = data->reloc_count;
    }
  }
  return true;
}

bool decode_data_part(kob *handle, ieee_private *p) {
  if (p->part_offset[IEEE_PART_DATA] == 0) return true;
  // The walk goes on past the data part itself: the start address record
  // of the trailer ends it.
  data_decoder d{handle, p,
                 module_reader(handle, static_cast<size_t>(p->part_offset[IEEE_PART_DATA]), p->module_size),
                 std::vector<section_contents>(p->section_table_size)};
  if (!d.run()) return false;
  p->relocation_count = d.relocation_count;
  return keep_decoded(handle, d);
}

// ---- recognising a module --------------------------------------------------

const kob_target *ieee_recognise_object(kob *handle) {
  // Quiet as long as the file may be of another format. Once the header is read and the processor
  // known, faults in the module are reported and the state saved below is put back.
  module_header h;
  if (!read_module_header(handle, &h, false)) return nullptr;
  if (h.processor == "LIBRARY") {
    kob_set_error(KOB_ERR_WRONG_FORMAT);
    return nullptr;
  }
  const kob_arch_info *arch = kob_arch_from_name(family_name(h.processor).c_str());
  if (!arch) {
    kob_set_error(KOB_ERR_WRONG_FORMAT);
    return nullptr;
  }

  void *saved_private = handle->private_data;
  const uint32_t saved_flags = handle->flags;
  const kob_vma saved_start = handle->start_address;
  const char *saved_name = handle->filename;
  // A one-byte allocation marks the place in the pool. Releasing from it drops everything
  // allocated after it, so it must come before the private data.
  void *mark = kob_alloc(handle, 1);
  if (!mark) return nullptr;
  auto fail = [&]() -> const kob_target * {
    // Sections made on the way stay in the handle's lists: they are the
    // back end's own and the pool they live on is released here, so the
    // section list goes back to what it was.
    handle->private_data = saved_private;
    handle->flags = saved_flags;
    handle->start_address = saved_start;
    // The file name may have been set to the module's name, which lives on the pool released
    // below, so the old pointer has to come back first.
    handle->filename = saved_name;
    kob_section_list_clear(handle);
    kob_release_from(handle, mark);
    return nullptr;
  };

  auto *p = static_cast<ieee_private *>(kob_alloc_zeroed(handle, sizeof(ieee_private)));
  if (!p) return fail();
  // Set before the parts are read, because module_reader finds the image through the handle.
  handle->private_data = p;
  p->processor = copy_name(handle, reinterpret_cast<const uint8_t *>(h.processor.data()), h.processor.size());
  p->module_name =
      copy_name(handle, reinterpret_cast<const uint8_t *>(h.module_name.data()), h.module_name.size());
  if (!p->processor || !p->module_name) return fail();
  if (!handle->filename) handle->filename = p->module_name;
  p->bits_per_mau = h.bits_per_mau;
  p->maus_per_address = h.maus_per_address;
  memcpy(p->part_offset, h.part_offset, sizeof p->part_offset);
  p->public_base = -static_cast<int64_t>(IEEE_FIRST_PUBLIC);

  // Comes before load_module and the part readers, which use the offsets without further checks.
  if (!check_part_offsets(handle, h)) return fail();
  // The file flags become those of the module; an in-memory handle stays
  // one, or it could no longer read its own bytes.
  if (p->part_offset[IEEE_PART_SECTION] || p->part_offset[IEEE_PART_EXTERNAL])
    handle->flags = (handle->flags & FILE_IN_MEMORY) | HAS_SYMS;
  // The order counts: the image is needed by both decoders, and the data part looks up the
  // sections that the section part makes.
  if (!load_module(handle, p) || !read_section_part(handle, p) || !make_debug_section(handle, p) ||
      !decode_data_part(handle, p))
    return fail();
  kob_set_arch_record(handle, arch);
  return &ieee_vec;
}

// ---- contents --------------------------------------------------------------

bool ieee_read_section_contents(kob *handle, kob_section *section, void *buffer, kob_file_pos offset,
                                kob_size count) {
  if (section->flags & SEC_DEBUGGING)
    return kob_generic_get_section_contents(handle, section, buffer, offset, count);
  // The range must lie within the section. Widening the offset to 64 bits keeps a sum with a large
  // count from wrapping at 32.
  if (offset < 0 || static_cast<uint64_t>(offset) + count > section->size) {
    kob_set_error(KOB_ERR_BAD_VALUE);
    return false;
  }
  auto *out = static_cast<uint8_t *>(buffer);
  // Cleared first, so that bytes no record loaded read as zero; the pieces are then laid on top.
  memset(out, 0, count);
  const ieee_section_data *data = ieee_section(section);
  if (!data || !data->piece_count) return true;
  const kob_size start = static_cast<kob_size>(offset), end = start + count;
  // The first run that ends after the start.
  size_t lo = 0, hi = data->piece_count;
  // Finds the first piece that ends beyond the start. The ends rise along with the offsets because
  // the pieces do not overlap, which is what the search needs.
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (piece_end(data->pieces[mid]) <= start)
      lo = mid + 1;
    else
      hi = mid;
  }
  for (size_t i = lo; i < data->piece_count && data->pieces[i].offset < end; i++) {
    const ieee_piece &piece = data->pieces[i];
    // The overlap of the piece with the wanted range; pieces at the edges may be wanted only in
    // part.
    const kob_size from = std::max(start, piece.offset), to = std::min(end, piece_end(piece));
    uint8_t *dest = out + (from - start);
    // Where in the pattern the first wanted byte lies. In a piece at 0x10 with period 4 and phase
    // 0, reading from 0x16 starts at pattern byte 2: two bytes are copied, then whole patterns of
    // four from phase 0.
    kob_size phase = static_cast<kob_size>((static_cast<uint64_t>(piece.phase) + from - piece.offset) % piece.period);
    if (piece.period == 1) {
      memset(dest, piece.pattern[0], to - from);
    } else {
      for (kob_size at = from; at < to;) {
        kob_size run = std::min(to - at, piece.period - phase);
        memcpy(dest, piece.pattern + phase, run);
        dest += run;
        at += run;
        phase = 0;
      }
    }
  }
  return true;
}

bool ieee_on_new_section(kob *handle, kob_section *section) {
  // The zeroed block means no pieces, no relocations and not absolute, so a section without loaded
  // data needs no further setup before it is read.
  section->format_data = kob_alloc_zeroed(handle, sizeof(ieee_section_data));
  return section->format_data != nullptr;
}

// ---- external symbols ------------------------------------------------------

struct symbol_lists {
  std::vector<ieee_symbol> publics, references;
  // Tracked while reading, because the slot count follows the highest index and not the number of
  // records. The flags tell "none seen" from a highest index of 0.
  uint64_t highest_public = 0, highest_reference = 0;
  bool any_public = false, any_reference = false;
};

// The absolute sections laid out over the address space: runs of
// addresses, each with the first section (in section order) that holds
// them, so that finding the section of an absolute value is a binary
// search however many sections there are.  A relocatable section has no
// address of its own, so an absolute value (an equate) within its range
// stays absolute.
class address_map {
 public:
  explicit address_map(kob *handle) {
    struct interval {
      // Half open and in 64 bits, so that a section ending at the top of a 32-bit address space
      // does not wrap to 0.
      uint64_t start, end;
      unsigned order;
      kob_section *section;
    };
    std::vector<interval> intervals;
    unsigned order = 0;
    for (kob_section *s = handle->sections; s; s = s->next, order++)
      if (!(s->flags & SEC_DEBUGGING) && ieee_section(s)->absolute && s->size)
        intervals.push_back({s->vma, static_cast<uint64_t>(s->vma) + s->size, order, s});
    std::sort(intervals.begin(), intervals.end(),
              [](const interval &a, const interval &b) { return a.start < b.start; });
    // Sweep the starts and ends in address order; the open interval of the
    // lowest order owns each run.
    std::vector<uint64_t> points;
    for (const interval &i : intervals) {
      points.push_back(i.start);
      points.push_back(i.end);
    }
    std::sort(points.begin(), points.end());
    // Doubled points would make empty runs. Once they are gone, neighbouring points bound
    // stretches within which no section starts or ends.
    points.erase(std::unique(points.begin(), points.end()), points.end());
    // The heap functions put the largest element first; the reversed comparison brings the lowest
    // order to the front.
    auto later = [](const interval *a, const interval *b) { return a->order > b->order; };
    std::vector<const interval *> open;  // a heap by order
    size_t next = 0;
    // With section A, order 0, at [0x100, 0x200) and B, order 1, at [0x180, 0x300), the stretches
    // 0x100 to 0x180 and 0x180 to 0x200 go to A and 0x200 to 0x300 goes to B. Written as k + 1 <
    // size, the test also holds for an empty list, where size - 1 would wrap.
    for (size_t k = 0; k + 1 < points.size(); k++) {
      const uint64_t from = points[k];
      while (next < intervals.size() && intervals[next].start <= from) {
        open.push_back(&intervals[next++]);
        std::push_heap(open.begin(), open.end(), later);
      }
      while (!open.empty() && open.front()->end <= from) {
        std::pop_heap(open.begin(), open.end(), later);
        open.pop_back();
      }
      // A gap between sections gets no run, so an address in it is held by none.
      if (open.empty()) continue;
      // The heap's first is the lowest order of the open intervals that
      // have not ended; ended ones further down leave when they come up.
      runs_.push_back({from, points[k + 1], open.front()->section});
    }
  }

  kob_section *holding(kob_vma address) const {
    // Finds the first run that starts above the address; the one before it is the only candidate,
    // as runs do not overlap. The end is tested because the address may lie in the gap after that
    // run.
    auto it = std::upper_bound(runs_.begin(), runs_.end(), address,
                               [](uint64_t a, const run &r) { return a < r.start; });
    if (it == runs_.begin()) return nullptr;
    --it;
    return address < it->end ? it->section : nullptr;
  }

 private:
  struct run {
    uint64_t start, end;
    kob_section *section;
  };
  std::vector<run> runs_;
};

bool decode_symbols(kob *handle, ieee_private *p) {
  // Callers may ask as often as they like: the work is done once and its outcome is kept, success
  // and failure alike.
  if (p->symbols_decoded) return true;
  if (p->symbols_failed) {
    kob_set_error(KOB_ERR_BAD_VALUE);
    return false;
  }
  // Set ahead of the work and cleared at the very end, so that each early return leaves the
  // failure on record. A later call then fails at once and does not repeat the messages.
  p->symbols_failed = true;
  symbol_lists lists;
  // The symbol that value and attribute records refer to. It points into one of the growing lists,
  // so it is set again after each push, which may move the list.
  ieee_symbol *current = nullptr;
  const address_map addresses(handle);
  bool current_public = false;
  uint64_t current_index = 0;

  if (p->part_offset[IEEE_PART_EXTERNAL]) {
    reader r = module_reader(handle, static_cast<size_t>(p->part_offset[IEEE_PART_EXTERNAL]),
                             part_end(p, IEEE_PART_EXTERNAL));
    auto need_symbol = [&](const uint8_t *at) {
      if (current) return true;
      return reject_at(r, at, "%s", _("a symbol record comes before any symbol"));
    };
    for (bool more = true; more && !at_end(r);) {
      const uint8_t *at = r.p;
      uint64_t index, value, ignored;
      bool present;
      const int code = peek(r);
      switch (code) {
        case IEEE_SYMBOL_NAME:
        case IEEE_PUBLIC:
        case IEEE_EXTERNAL: {
          r.p++;
          const bool is_public = code != IEEE_EXTERNAL;
          const uint8_t *index_at = r.p;
          if (!read_number(r, &index)) return false;
          const uint32_t base = is_public ? IEEE_FIRST_PUBLIC : IEEE_FIRST_REFERENCE;
          if (index < base)
            return reject_at(r, index_at, _("symbol index %llu is below the first index %u"),
                             static_cast<unsigned long long>(index), base);
          // The table has a slot for each index up to the highest, given or not. This limit keeps
          // it from outgrowing the module when one record has a huge index.
          if (index - base >= p->module_size)
            return reject_at(r, index_at, _("symbol index %llu is out of range"),
                             static_cast<unsigned long long>(index));
          const uint8_t *text;
          size_t length;
          if (!read_name(r, &text, &length)) return false;
          char *name = copy_name(handle, text, length);
          if (!name) return false;
          // A second name record for the symbol just handled renames it in place. For another
          // index, or the other kind, a new entry is made, even if that index was seen earlier.
          if (!(current && current_public == is_public && current_index == index)) {
            auto &list = is_public ? lists.publics : lists.references;
            ieee_symbol s{};
            s.symbol.owner = handle;
            // Starting values for a symbol without a value record: a public one is absolute 0, a
            // reference is undefined.
            s.symbol.section = is_public ? &kob_abs_section : &kob_und_section;
            s.index = static_cast<uint32_t>(index);
            list.push_back(s);
            current = &list.back();
            current_public = is_public;
            current_index = index;
            if (is_public) {
              lists.any_public = true;
              if (index > lists.highest_public) lists.highest_public = index;
            } else {
              lists.any_reference = true;
              if (index > lists.highest_reference) lists.highest_reference = index;
            }
          }
          current->symbol.name = name;
          current->symbol.flags = 0;
          if (!is_public) {
            current->symbol.section = &kob_und_section;
            current->symbol.value = 0;
          }
          break;
        }
        case IEEE_E2:
          if (peek2(r) != IEEE_E2_SYMBOL_VALUE) {
            // Some other E2 record ends the external part; the symbols read so far are kept.
            more = false;
            break;
          }
          r.p += 2;
          {
            expression e;
            if (!read_number(r, &ignored) || !evaluate(r, p, &e) || !need_symbol(at)) return false;
            kob_section *section = e.result.section;
            kob_vma v = e.result.value;
            // In a module without relocations, values are given as plain addresses, so the
            // absolute section holding the address is looked up and the value made relative to it:
            // 0x1010 in a section at 0x1000 becomes 0x10. With relocations present, absolute
            // values stay as they are.
            if (section == &kob_abs_section && !(handle->flags & HAS_RELOC))
              if (kob_section *holder = addresses.holding(v)) {
                section = holder;
                v -= holder->vma;
              }
            current->symbol.section = section;
            current->symbol.value = v;
            current->symbol.flags = SYM_GLOBAL;
          }
          break;
        case IEEE_WEAK_EXTERNAL:
          r.p++;
          if (!read_number(r, &index) || !read_number(r, &value) ||
              !read_optional_number(r, &ignored, &present) || !need_symbol(at))
            return false;
          // Turns the current symbol into a common one; the second number of the record becomes
          // its value, and the optional third is dropped.
          current->symbol.section = &kob_com_section;
          current->symbol.value = static_cast<kob_vma>(value);
          break;
        case IEEE_F1: {
          const int second = peek2(r);
          if (second < 0) return truncated(r);
          r.p += 2;
          if (second == IEEE_F1_ATTRIBUTE) {
            uint64_t name_index, type_index, kind;
            if (!read_number(r, &name_index) || !read_number(r, &type_index) || !read_number(r, &kind))
              return false;
            // Only these two kinds are known to be followed by a single number. With another kind
            // the length of the record is unknown and the walk could not go on.
            if (kind != 8 && kind != 19) {
              kob_diagnostic(_("%B: unimplemented ATI record %u for symbol %u"), handle,
                             static_cast<unsigned>(kind), static_cast<unsigned>(name_index));
              kob_set_error(KOB_ERR_BAD_VALUE);
              return false;
            }
            if (!read_number(r, &ignored)) return false;
          } else if (second == IEEE_F1_REFERENCE_INFO) {
            for (int i = 0; i < 4; i++)
              if (!read_number(r, &ignored)) return false;
          } else if (second == IEEE_F1_CALL_INFO) {
            uint64_t type, count;
            if (!read_number(r, &ignored) || !read_number(r, &ignored) || !read_number(r, &type))
              return false;
            if (type != 0x3f) {
              kob_diagnostic(_("%B: unexpected ATN type %d in external part"), handle, static_cast<int>(type));
              kob_set_error(KOB_ERR_BAD_VALUE);
              return false;
            }
            if (!read_number(r, &ignored) || !read_number(r, &count)) return false;
            for (uint64_t i = 0; i < count; i++) {
              // Each round has to find a two-byte record and take it, so a huge count ends with
              // the bytes of the part instead of looping on.
              if (peek(r) != IEEE_E2 || peek2(r) != IEEE_E2_ASN) {
                kob_diagnostic(_("%B: unexpected type after ATN"), handle);
                kob_set_error(KOB_ERR_BAD_VALUE);
                return false;
              }
              r.p += 2;
              if (!read_number(r, &ignored) || !read_number(r, &ignored)) return false;
            }
          }
          break;
        }
        default:
          more = false;
          break;
      }
    }
  }

  // Public symbols, then references, each list in index order of its slots.
  p->public_count = lists.any_public ? static_cast<uint32_t>(lists.highest_public - IEEE_FIRST_PUBLIC + 1) : 0;
  p->reference_count =
      lists.any_reference ? static_cast<uint32_t>(lists.highest_reference - IEEE_FIRST_REFERENCE + 1) : 0;
  p->public_made = lists.publics.size();
  p->reference_made = lists.references.size();
  // Indices no record gave (or gave twice, the later record winning)
  // leave slots for the empty entry.
  std::vector<bool> filled(static_cast<size_t>(p->public_count) + p->reference_count);
  for (const ieee_symbol &s : lists.publics) filled[s.index - IEEE_FIRST_PUBLIC] = true;
  for (const ieee_symbol &s : lists.references) filled[p->public_count + s.index - IEEE_FIRST_REFERENCE] = true;
  p->table_has_gaps = std::find(filled.begin(), filled.end(), false) != filled.end();
  auto keep = [&](std::vector<ieee_symbol> &list, ieee_symbol **out) {
    if (list.empty()) return true;
    *out = static_cast<ieee_symbol *>(kob_alloc_array(handle, list.size(), sizeof(ieee_symbol)));
    if (!*out) return false;
    // The final arrays live on the pool and do not move, which matters because ieee_read_symtab
    // hands out pointers to their elements.
    memcpy(static_cast<void *>(*out), list.data(), list.size() * sizeof(ieee_symbol));
    return true;
  };
  if (!keep(lists.publics, &p->publics) || !keep(lists.references, &p->references)) return false;
  if (p->table_has_gaps) {
    p->empty = static_cast<ieee_symbol *>(kob_alloc_zeroed(handle, sizeof(ieee_symbol)));
    if (!p->empty) return false;
    // One entry shared by the gaps. The leading space in its name is what ieee_print_symbol and
    // ieee_symbol_info recognise it by.
    p->empty->symbol = {handle, " ieee empty", 0, SYM_DEBUGGING, &kob_abs_section, {nullptr}};
  }
  p->public_base = -static_cast<int64_t>(IEEE_FIRST_PUBLIC);
  // Added to an index from the file, a base gives its slot. With 3 publics, the first reference
  // lands in slot 3, right after them. ieee_read_relocs uses these sums, so they must match the
  // order in ieee_read_symtab.
  p->reference_base = static_cast<int64_t>(p->public_count) - IEEE_FIRST_REFERENCE;
  p->symbols_failed = false;
  p->symbols_decoded = true;
  return true;
}

uint64_t symbol_count(const ieee_private *p) {
  return static_cast<uint64_t>(p->public_count) + p->reference_count;
}

int32_t ieee_symtab_size(kob *handle) {
  ieee_private *p = ieee_data(handle);
  if (!decode_symbols(handle, p)) return -1;
  const uint64_t count = symbol_count(p);
  if (count == 0) return 0;
  // The answer is a signed 32-bit number of bytes with room for the closing null pointer, so the
  // count is tested in 64 bits before the cast.
  if ((count + 1) * sizeof(kob_symbol *) > INT32_MAX) {
    kob_set_error(KOB_ERR_NO_MEMORY);
    return -1;
  }
  return static_cast<int32_t>((count + 1) * sizeof(kob_symbol *));
}

int32_t ieee_read_symtab(kob *handle, kob_symbol **out) {
  ieee_private *p = ieee_data(handle);
  if (!decode_symbols(handle, p)) return -1;
  const uint64_t count = symbol_count(p);
  // The empty entry goes into the whole table first and the real symbols overwrite it; the other
  // order would wipe them out. Without gaps each slot gets a real symbol and the fill is skipped.
  if (p->table_has_gaps)
    for (uint64_t i = 0; i < count; i++) out[i] = &p->empty->symbol;
  // Two records for one index land in the same slot, and the later one stays because the list is
  // in file order.
  for (size_t i = 0; i < p->public_made; i++)
    out[p->publics[i].index - IEEE_FIRST_PUBLIC] = &p->publics[i].symbol;
  for (size_t i = 0; i < p->reference_made; i++)
    out[p->public_count + p->references[i].index - IEEE_FIRST_REFERENCE] = &p->references[i].symbol;
  out[count] = nullptr;
  return static_cast<int32_t>(count);
}

kob_symbol *ieee_new_symbol(kob *handle) {
  // Makes the larger ieee_symbol and returns the general part within it, so that symbol_index_of
  // can go back from one to the other.
  auto *symbol = static_cast<ieee_symbol *>(kob_alloc_zeroed(handle, sizeof(ieee_symbol)));
  if (!symbol) return nullptr;
  symbol->symbol.owner = handle;
  return &symbol->symbol;
}

uint32_t symbol_index_of(const kob_symbol *symbol) {
  // Valid only for symbols of this target: the cast relies on the general symbol standing at the
  // start of an ieee_symbol.
  return reinterpret_cast<const ieee_symbol *>(symbol)->index;
}

void ieee_print_symbol(kob *handle, FILE *stream, kob_symbol *symbol, kob_print_symbol_style style) {
  switch (style) {
    case KOB_PRINT_SYMBOL_NAME:
      fprintf(stream, "%s", symbol->name);
      break;
    case KOB_PRINT_SYMBOL_MORE:
      KOB_CHECK(false);
      break;
    case KOB_PRINT_SYMBOL_ALL:
      // A leading space marks the entry for gaps in the table; it has no value or index worth
      // printing.
      if (symbol->name[0] == ' ') {
        fprintf(stream, "* empty table entry ");
        break;
      }
      kob_print_symbol_value_flags(handle, stream, symbol);
      fprintf(stream, " %-5s %04x %02x %s", symbol->section ? symbol->section->name : "*abs",
              static_cast<unsigned>(symbol_index_of(symbol)), 0u, symbol->name);
      break;
  }
}

void ieee_symbol_info(kob *, kob_symbol *symbol, kob_symbol_info *info) {
  kob_fill_symbol_info(symbol, info);
  // Done after the general fill so that it replaces the name put there; the type letter for a
  // symbol without a section is replaced in the same way.
  if (symbol->name && symbol->name[0] == ' ') info->name = "* empty table entry ";
  if (!symbol->section) info->type = (symbol->flags & SYM_LOCAL) ? 'a' : 'A';
}

// ---- relocations -----------------------------------------------------------

int32_t ieee_reloc_table_size(kob *, kob_section *section) {
  // The relocation count includes room for a closing null pointer elsewhere, but a debugging
  // section has no relocations and asks for no table.
  if (section->flags & SEC_DEBUGGING) return 0;
  const ieee_section_data *data = ieee_section(section);
  const uint64_t count = data ? data->reloc_count : 0;
  if ((count + 1) * sizeof(kob_reloc *) > INT32_MAX) {
    kob_set_error(KOB_ERR_NO_MEMORY);
    return -1;
  }
  return static_cast<int32_t>((count + 1) * sizeof(kob_reloc *));
}

// Gives out pointers to the relocations kept from the data part, after tying each to its symbol.
// `symbols` must be the table as ieee_read_symtab filled it, for it is indexed by slot. The
// relocations point into that table, so it has to outlive them, and a call with another table ties
// them anew.
int32_t ieee_read_relocs(kob *handle, kob_section *section, kob_reloc **out, kob_symbol **symbols) {
  if (section->flags & SEC_DEBUGGING) {
    out[0] = nullptr;
    return 0;
  }
  ieee_private *p = ieee_data(handle);
  ieee_section_data *data = ieee_section(section);
  // The symbol counts are needed to check the indices. A section without relocations must not fail
  // because of a bad external part, so the symbols are left alone then.
  if (data->reloc_count && !decode_symbols(handle, p)) return -1;
  for (unsigned i = 0; i < data->reloc_count; i++) {
    ieee_reloc &r = data->relocs[i];
    if (r.letter == 'I' || r.letter == 'X') {
      const bool is_public = r.letter == 'I';
      const uint32_t first = is_public ? IEEE_FIRST_PUBLIC : IEEE_FIRST_REFERENCE;
      const uint32_t count = is_public ? p->public_count : p->reference_count;
      // The index came from the data part, where it could not be compared with the symbols. `index
      // - first` is tested only after `index < first`, since the unsigned difference would wrap.
      if (r.index < first || r.index - first >= count || !symbols) {
        kob_diagnostic(_("%B(%A): relocation at 0x%lx refers to symbol %c%lu, which the module does "
                         "not define"),
                       handle, section, static_cast<unsigned long>(r.reloc.address), r.letter,
                       static_cast<unsigned long>(r.index));
        kob_set_error(KOB_ERR_BAD_VALUE);
        return -1;
      }
      // Signed 64-bit, because the bases may be negative. An index that falls in a gap passes and
      // refers to the empty entry.
      const int64_t slot = static_cast<int64_t>(r.index) + (is_public ? p->public_base : p->reference_base);
      r.reloc.symbol_ref = &symbols[slot];
    } else {
      KOB_CHECK(r.letter == 0);
      // Without a letter the value is relative to a section, so the relocation refers to that
      // section's own symbol.
      r.reloc.symbol_ref = r.section->symbol_slot;
    }
    out[i] = &r.reloc;
  }
  out[data->reloc_count] = nullptr;
  return static_cast<int32_t>(data->reloc_count);
}

// ---- libraries -------------------------------------------------------------
//
// A library begins like a module, with the processor name "LIBRARY", and
// then lists W-variable records whose offsets point at member headers; each
// header says whether its member was deleted and where its module starts.
// The first two entries are not members.

struct library_member {
  kob_file_pos offset;      // of the member's module
  const char *name;     // the module name
  kob_size extent;      // bytes from the offset to the end of the library
  size_t entry;         // its number in the directory, from 1
};

struct ieee_library {
  library_member *members;  // in directory order
  size_t count;
  // Directory order is what callers walk in, so the members stay unsorted and this second list
  // serves the search by offset. Offsets 0x900 and 0x200 give the list 1, 0.
  size_t *by_offset;        // the members' indices in the order of their offsets
};

// Bytes of the library at any position, read in windows.
struct window_reader {
  kob *handle;
  std::vector<uint8_t> bytes;
  // -1 means that no window has been read yet.
  kob_file_pos start = -1;

  // A reader over up to `want` bytes from `position` (fewer at the end of
  // the file); the window is read again unless it holds them already.
  bool at(kob_file_pos position, size_t want, reader *r) {
    // The window may serve again when it covers the whole request. Near the end of the file a
    // request reaches past what was read, so it is read afresh; the caller then gets fewer bytes
    // than it wanted.
    const kob_file_pos have_end = start + static_cast<kob_file_pos>(bytes.size());
    if (start < 0 || position < start || position + static_cast<kob_file_pos>(want) > have_end) {
      // Earlier readers over this window point into the old bytes and must not be used after this.
      bytes.assign(want, 0);
      if (kob_seek(handle, position, SEEK_SET) != 0) return false;
      kob_size got = kob_read(bytes.data(), static_cast<kob_size>(want), handle);
      if (got == static_cast<kob_size>(-1)) return false;
      bytes.resize(got);
      start = position;
    }
    const uint8_t *first = bytes.data() + (position - start);
    *r = reader{handle, first, first, bytes.data() + bytes.size(), false, false, position};
    return true;
  }
  kob_file_pos position_of(const reader &r) const { return r.origin + (r.p - r.base); }
};

// The names of the module at `offset`, read quietly.
bool read_member_names(window_reader &window, kob_file_pos offset, module_header *names) {
  // The same two steps as for the module header: a small window for usual names, then one for two
  // names of 65538 bytes each. The larger is tried only if the small one was full and still ran
  // out.
  for (size_t want : {size_t{512}, size_t{2 * 65540 + 8}}) {
    reader r;
    if (!window.at(offset, want, &r)) return false;
    r.quiet = true;
    if (read_names(r, names)) return true;
    if (!r.ran_out || static_cast<size_t>(r.end - r.base) < want) break;
  }
  return false;
}

const kob_target *ieee_recognise_library(kob *handle) {
  module_header h;
  // Only the names are read, because a library has no W variables in the form that
  // read_header_rest expects.
  if (!read_module_header(handle, &h, true)) return nullptr;
  if (h.processor != "LIBRARY") {
    // An ordinary module begins the same way and is left to ieee_recognise_object, which in turn
    // refuses "LIBRARY".
    kob_set_error(KOB_ERR_WRONG_FORMAT);
    return nullptr;
  }
  void *saved_private = handle->private_data;
  void *mark = kob_alloc(handle, 1);
  if (!mark) return nullptr;
  auto fail = [&]() -> const kob_target * {
    handle->private_data = saved_private;
    kob_release_from(handle, mark);
    return nullptr;
  };

  const uint64_t file_size = kob_file_size(handle);
  window_reader window{handle, {}};
  reader r;
  if (!window.at(0, 512, &r)) return fail();
  module_header skipped;
  uint8_t ignored_byte;
  uint64_t ignored;
  // Quiet until the part shared with modules has been passed; from there on a fault is one of the
  // library and is reported.
  r.quiet = true;
  if (!read_names(r, &skipped) || !take_byte(r, &ignored_byte) || !read_number(r, &ignored) ||
      !read_number(r, &ignored)) {
    if (kob_get_error() != KOB_ERR_SYSTEM_CALL) kob_set_error(KOB_ERR_WRONG_FORMAT);
    return fail();
  }
  r.quiet = false;

  // The directory.  Each entry costs at least four bytes of the file, so
  // the table cannot outgrow it.
  std::vector<uint64_t> offsets;
  for (;;) {
    // Keeps two opening bytes and two numbers of nine bytes in view, 20 in all, so that an entry
    // is not cut by the end of the window. When fewer are left, the window moves to the cursor's
    // position.
    if (r.end - r.p < 2 + 2 * 9 && !window.at(window.position_of(r), 512, &r)) return fail();
    if (peek(r) != IEEE_E2 || peek2(r) != IEEE_E2_W_VARIABLE) break;
    r.p += 2;
    uint64_t offset;
    if (!read_number(r, &ignored) || !read_number(r, &offset)) return fail();
    offsets.push_back(offset);
  }

  std::vector<library_member> members;
  for (size_t i = 2; i < offsets.size(); i++) {
    const uint64_t entry = offsets[i];
    // Tested when the size is known; otherwise a place beyond the end shows up below as a window
    // of fewer than two bytes.
    if (file_size && entry >= file_size)
      {
      reject_module(handle, _("library entry %zu points at 0x%llx, beyond the end of the file"), i + 1,
                            static_cast<unsigned long long>(entry));
      return fail();
    }
    if (!window.at(static_cast<kob_file_pos>(entry), 512, &r)) return fail();
    uint64_t deleted, offset = 0;
    if (r.end - r.p < 2) {
      if (kob_get_error() == KOB_ERR_SYSTEM_CALL) return fail();
      {
      reject_module(handle, _("library entry %zu points at 0x%llx, beyond the end of the file"), i + 1,
                            static_cast<unsigned long long>(entry));
      return fail();
    }
    }
    r.p += 2;
    if (!read_number(r, &ignored) || !read_number(r, &deleted)) return fail();
    // A deleted member's offset is neither read nor checked, and the member is left out of the
    // list.
    if (deleted == 0 && !read_number(r, &offset)) return fail();
    if (deleted != 0) continue;
    // The upper limit leaves at least one byte for the extent below, which counts up to
    // 0xffffffff.
    if ((file_size && offset >= file_size) || offset > 0xfffffffeu)
      {
      reject_module(handle, _("library member %zu at 0x%llx lies beyond the end of the file"), i + 1,
                            static_cast<unsigned long long>(offset));
      return fail();
    }
    // The member's name is its module name.
    module_header names;
    // Offset 0 is the library itself, so it cannot be a member. The window is reused here, which
    // ends the life of `r`; the next round sets it again.
    if (offset == 0 || !read_member_names(window, static_cast<kob_file_pos>(offset), &names)) {
      if (kob_get_error() == KOB_ERR_SYSTEM_CALL) return fail();
      {
      reject_module(handle, _("library member %zu at 0x%llx is not a module"), i + 1,
                            static_cast<unsigned long long>(offset));
      return fail();
    }
    }
    const char *name = copy_name(handle, reinterpret_cast<const uint8_t *>(names.module_name.data()),
                                 names.module_name.size());
    if (!name) return fail();
    // The directory does not give a member's length, so the extent runs to the end of the library.
    // Recognising the member then reads just what its own module end calls for.
    uint64_t extent = file_size ? file_size - offset : 0xffffffffu - offset;
    if (extent > 0xffffffffu) extent = 0xffffffffu;
    members.push_back({static_cast<kob_file_pos>(offset), name, static_cast<kob_size>(extent), i + 1});
  }

  // A member is found by its offset, so no two may share one.
  std::vector<size_t> by_offset(members.size());
  // Sorts indices, not members, so that the directory order is kept. Equal offsets end up side by
  // side, and comparing neighbours is enough to find them.
  for (size_t i = 0; i < by_offset.size(); i++) by_offset[i] = i;
  std::sort(by_offset.begin(), by_offset.end(),
            [&](size_t a, size_t b) { return members[a].offset < members[b].offset; });
  for (size_t i = 1; i < by_offset.size(); i++) {
    const library_member &a = members[by_offset[i - 1]], &b = members[by_offset[i]];
    // With a shared offset, ieee_open_next_member could take the second for the first and walk
    // over the same stretch again and again.
    if (a.offset == b.offset) {
      // Sorting may have put the two in either order, so min and max give the lower entry number
      // first.
      reject_module(handle, _("library entries %zu and %zu name the same member at 0x%llx"),
                     std::min(a.entry, b.entry), std::max(a.entry, b.entry),
                     static_cast<unsigned long long>(a.offset));
      return fail();
    }
  }

  auto *archive = static_cast<kob_archive_data *>(kob_alloc_zeroed(handle, sizeof(kob_archive_data)));
  auto *library = static_cast<ieee_library *>(kob_alloc_zeroed(handle, sizeof(ieee_library)));
  if (!archive || !library) return fail();
  if (!members.empty()) {
    library->members =
        static_cast<library_member *>(kob_alloc_array(handle, members.size(), sizeof(library_member)));
    if (!library->members) return fail();
    memcpy(library->members, members.data(), members.size() * sizeof(library_member));
    library->count = members.size();
    library->by_offset = static_cast<size_t *>(kob_alloc_array(handle, by_offset.size(), sizeof(size_t)));
    if (!library->by_offset) return fail();
    memcpy(library->by_offset, by_offset.data(), by_offset.size() * sizeof(size_t));
  }
  archive->format_private = library;
  // The handle is changed only now that nothing more can fail.
  handle->private_data = archive;
  handle->has_map = false;
  return &ieee_vec;
}

ieee_library *library_of(const kob *archive) {
  auto *data = static_cast<kob_archive_data *>(archive->private_data);
  return data ? static_cast<ieee_library *>(data->format_private) : nullptr;
}

kob *ieee_open_next_member(kob *archive, kob *previous) {
  ieee_library *library = library_of(archive);
  if (!library) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return nullptr;
  }
  size_t next = 0;
  // The walk keeps no position of its own: the place is found again from the previous member, and
  // null asks for the first.
  if (previous) {
    auto *header = static_cast<const kob_member_data *>(previous->member_data);
    if (previous->archive != archive || !header) {
      kob_set_error(KOB_ERR_INVALID_OPERATION);
      return nullptr;
    }
    const size_t *first = library->by_offset, *last = first + library->count;
    // A binary search through by_offset, comparing the offsets of the members that the indices
    // stand for. It needs the order made by ieee_recognise_library.
    const size_t *found = std::lower_bound(first, last, header->header_position, [&](size_t index, kob_file_pos offset) {
      return library->members[index].offset < offset;
    });
    if (found == last || library->members[*found].offset != header->header_position) {
      kob_set_error(KOB_ERR_INVALID_OPERATION);
      return nullptr;
    }
    // `*found` is the place in the directory, not in the sorted list. With offsets 0x900 and
    // 0x200, the member at 0x900 is number 0, and the next is number 1 at 0x200.
    next = *found + 1;
  }
  if (next >= library->count) {
    kob_set_error(KOB_ERR_NO_MORE_ARCHIVED_FILES);
    return nullptr;
  }
  const library_member &m = library->members[next];
  return kob_archive_headerless_member_at(archive, m.offset, m.extent, m.name);
}

bool is_library_member(const kob *member) {
  // The format is tested before library_of, which takes the private data for that of an archive.
  return member->archive && member->archive->target == &ieee_vec &&
         member->archive->format == KOB_FORMAT_ARCHIVE && library_of(member->archive);
}

int ieee_stat_member(kob *member, struct stat *status) {
  // A module kept in an archive of the common form has that archive's
  // member header.
  if (member->archive && member->archive->target != &ieee_vec && member->member_data)
    return kob_archive_member_status(member, status);
  if (!is_library_member(member)) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return -1;
  }
  // The size comes from the member's own part offsets, which exist only after it has been
  // recognised as an object.
  if (member->format != KOB_FORMAT_OBJECT && !kob_recognise(member, KOB_FORMAT_OBJECT)) {
    kob_set_error(KOB_ERR_WRONG_FORMAT);
    return -1;
  }
  if (member->target != &ieee_vec) {
    kob_set_error(KOB_ERR_WRONG_FORMAT);
    return -1;
  }
  // A library stores no owner or time for a member, so those fields stay zero; the size is one
  // more than the offset of the last byte.
  memset(status, 0, sizeof *status);
  status->st_size = static_cast<off_t>(ieee_data(member)->part_offset[IEEE_PART_MODULE_END] + 1);
  status->st_mode = 0644;
  return 0;
}

}  // namespace

// The `extern` gives a constant external linkage, which it would not have by default. With
// constinit the table is built at compile time, so it is ready before other static objects are
// constructed.
extern constinit const kob_target ieee_vec = [] {
  kob_target t = kob_target_template("ieee", KOB_FLAVOUR_IEEE);
  t.file_flags_allowed = HAS_RELOC | EXEC_P | HAS_LINENO | HAS_DEBUG | HAS_SYMS | HAS_LOCALS | WP_TEXT | D_PAGED;
  t.section_flags_allowed = SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_CODE | SEC_DATA | SEC_ROM | SEC_CONTENTS;
  t.leading_char = '_';
  t.name_pad_char = ' ';
  t.max_name_length = 16;

  // Both recognisers read the same opening bytes and divide the files by processor name, so a file
  // is taken by at most one of them.
  t.recognise[KOB_FORMAT_OBJECT] = ieee_recognise_object;
  t.recognise[KOB_FORMAT_ARCHIVE] = ieee_recognise_library;
  t.init_format[KOB_FORMAT_OBJECT] = ieee_init_object;
  t.init_format[KOB_FORMAT_ARCHIVE] = kob_archive_init;
  t.write_file[KOB_FORMAT_OBJECT] = ieee_write_file;
  t.write_file[KOB_FORMAT_ARCHIVE] = kob_archive_write;
  // Public symbols, external references and common symbols are written;
  // local ones only as the section and offset that relocations refer to.
  // Every section but a debugging one is written, the bytes of those that
  // are loaded; only an executable's sections have addresses.
  t.output_keeps = KOB_KEEPS_SYMBOLS | KOB_KEEPS_UNDEFINED_SYMBOLS | KOB_KEEPS_RELOCS |
                   KOB_KEEPS_RELOC_ADDENDS | KOB_KEEPS_START_ADDRESS |
                   KOB_KEEPS_SECTIONS_WITHOUT_CONTENTS | KOB_KEEPS_LOAD_ADDRESSES;
  t.on_new_section = ieee_on_new_section;
  t.read_section_contents = ieee_read_section_contents;

  // The stubs stand for steps of common archives that have no counterpart here: the directory
  // already gives places and names, and there is no symbol map to read.
  t.read_armap = kob_stub_true;
  t.read_long_names = kob_stub_true;
  t.build_long_names = kob_stub_true;
  t.truncate_arname = kob_dont_truncate_arname;
  t.write_armap = kob_stub_true;
  // Members have no header of their own to read; ieee_open_next_member opens them from the
  // directory.
  t.read_member_header = kob_stub_null;
  t.open_next_member = ieee_open_next_member;
  t.get_member_at_index = kob_archive_member_at_index;
  t.stat_member = ieee_stat_member;
  t.update_armap_timestamp = kob_stub_true;

  // The size is asked for first and the table of that size filled afterwards; the relocation pair
  // below works in the same way.
  t.symtab_size = ieee_symtab_size;
  t.read_symtab = ieee_read_symtab;
  t.new_symbol = ieee_new_symbol;
  t.print_symbol = ieee_print_symbol;
  t.symbol_info = ieee_symbol_info;
  t.is_local_label = kob_generic_is_local_label_name;
  t.find_source_line = kob_stub_false;
  t.find_inline_caller = kob_stub_false;
  t.is_special_symbol = kob_stub_false;

  t.reloc_table_size = ieee_reloc_table_size;
  t.read_relocs = ieee_read_relocs;
  t.set_architecture = kob_generic_set_architecture;
  t.write_section_contents = ieee_write_section_contents;
  return t;
}();
