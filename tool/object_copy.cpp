// Copying one object into an output handle; see object_copy.h.
#include "tool/object_copy.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tool/report.h"

namespace {

bool named_in(const std::vector<std::string> &names, const char *name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_standard_section(const kob_section *s) {
  return kob_is_und_section(s) || kob_is_abs_section(s) || kob_is_ind_section(s) ||
         s == &kob_com_section;
}

// The largest alignment up to the section's own that its size already has.
unsigned alignment_of_size(kob_size size, unsigned power) {
  if (power > 31) power = 31;
  while (power > 0 && (size & ((kob_size{1} << power) - 1)) != 0) power--;
  return power;
}

std::string printf_string(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string printf_string(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char *text = nullptr;
  const int length = vasprintf(&text, format, args);
  va_end(args);
  std::string result = length >= 0 && text ? text : format;
  free(text);
  return result;
}

}  // namespace

bool object_copy::fail(const std::string &part) {
  error_ = part + ": " + kob_error_text(kob_get_error());
  return false;
}

bool object_copy::fail_with(const std::string &message) {
  error_ = message;
  return false;
}

kob_section *object_copy::output_of(const kob_section *section) const {
  auto found = output_sections_.find(section);
  return found == output_sections_.end() ? nullptr : found->second;
}

bool object_copy::copy(kob *in, kob *out, const copy_settings &how) {
  const uint32_t keeps = out->target->output_keeps;
  *this = object_copy{};  // a copier serves one copy at a time

  const kob_vma start = how.start_given ? how.start : in->start_address + how.address_change;
  if (start != 0 && !(keeps & KOB_KEEPS_START_ADDRESS)) losses_ |= LOST_START_ADDRESS;
  kob_set_entry_address(out, start);

  kob_architecture arch = kob_arch_of(in);
  unsigned long machine = kob_machine_of(in);
  if (arch == KOB_ARCH_UNKNOWN && how.architecture) {
    arch = how.architecture->arch;
    machine = how.architecture->mach;
  }
  if (!out->target->set_architecture(out, arch, machine)) return fail(_("architecture"));
  if (!out->target->copy_private_header_data(in, out)) return fail(_("file header"));

  if (!copy_sections(in, out, how)) return false;
  if (!how.strip_all && !choose_symbols(in, out, how)) return false;
  if (!how.strip_all && !copy_relocs(in, out, how)) return false;

  if (out_symbols_.size() > 1 &&
      !kob_set_output_symbols(out, out_symbols_.data(), static_cast<unsigned>(out_symbols_.size() - 1)))
    return fail(_("symbols"));
  for (kob_symbol *s : out_symbols_)
    if (s && s->owner == in && !out->target->copy_private_symbol_data(in, s, out, s))
      return fail(s->name ? s->name : "");

  // The file flags that the output holds, less what the copy left out.
  uint32_t flags = in->flags & out->target->file_flags_allowed & ~FILE_IN_MEMORY;
  if (out_symbols_.size() <= 1) flags &= ~(HAS_SYMS | HAS_LOCALS);
  if (!relocs_written_) flags &= ~HAS_RELOC;
  if (how.strip_all) flags &= ~(HAS_LINENO | HAS_DEBUG);
  if (how.strip_debug) flags &= ~HAS_DEBUG;
  if (!kob_set_flags(out, flags)) return fail(_("file flags"));

  if (!out->target->copy_private_kob_data(in, out)) return fail(_("private data"));
  return copy_contents(in, out);
}

bool object_copy::copy_sections(kob *in, kob *out, const copy_settings &how) {
  const uint32_t keeps = out->target->output_keeps;
  const bool pads_to_alignment = out->target->flavour == KOB_FLAVOUR_COFF && !how.keep_alignment;
  bool any_loaded = false;
  kob_vma lowest = 0;
  bool moved = false;    // some section runs where it is not loaded
  bool anywhere = false; // some section is not at 0
  for (kob_section *s = in->sections; s; s = s->next) {
    if ((!how.only_sections.empty() && !named_in(how.only_sections, s->name)) ||
        named_in(how.removed_sections, s->name) ||
        (how.strip_debug && (s->flags & SEC_DEBUGGING))) {
      removed_.insert(s);
      continue;
    }
    // Every writer holds the bytes of the sections loaded into memory.
    const bool loaded = (s->flags & (SEC_ALLOC | SEC_LOAD | SEC_CONTENTS)) ==
                        (SEC_ALLOC | SEC_LOAD | SEC_CONTENTS);
    if (!(s->flags & SEC_ALLOC) && !(keeps & KOB_KEEPS_UNALLOCATED_SECTIONS)) {
      if (s->size != 0) losses_ |= LOST_UNALLOCATED_SECTIONS;
      continue;
    }
    if ((s->flags & SEC_ALLOC) && !loaded && !(keeps & KOB_KEEPS_SECTIONS_WITHOUT_CONTENTS)) {
      if (s->size != 0) losses_ |= LOST_SECTIONS_WITHOUT_CONTENTS;
      continue;
    }
    const uint32_t flags = s->flags & ~(SEC_IN_MEMORY | SEC_LINKER_CREATED);
    kob_section *o = kob_add_section_with_flags(out, s->name, flags);
    if (!o) return fail(s->name);
    if (!kob_set_section_size(out, o, s->size)) return fail(s->name);
    o->vma = s->vma + how.address_change;
    o->lma = s->lma + how.address_change;
    o->align_power = pads_to_alignment ? alignment_of_size(s->size, s->align_power) : s->align_power;
    s->output_section = o;
    s->output_offset = 0;
    if (!out->target->copy_private_section_data(in, s, out, o)) return fail(s->name);
    sections_.push_back({s, o});
    output_sections_[s] = o;
    anywhere |= o->vma != 0 || o->lma != 0;
    if (loaded && s->size != 0) {
      if (!any_loaded || o->lma < lowest) lowest = o->lma;
      any_loaded = true;
      moved |= o->vma != o->lma;
    }
  }
  // Where the output keeps only one of the two addresses, sections whose
  // addresses differ lose the other; without either, only the layout
  // relative to the lowest load address remains.
  const bool load = keeps & KOB_KEEPS_LOAD_ADDRESSES, run = keeps & KOB_KEEPS_RUN_ADDRESSES;
  const bool relocatable = !(in->flags & out->target->file_flags_allowed & EXEC_P);
  if ((load || run) && relocatable && !(keeps & KOB_KEEPS_RELOCATABLE_ADDRESSES)) {
    // Every section of such a file starts at 0.
    if (anywhere) losses_ |= LOST_ADDRESSES;
  } else if (!load && !run) {
    if (any_loaded && (lowest != 0 || moved)) losses_ |= LOST_ADDRESSES;
  } else if (moved) {
    if (!load) losses_ |= LOST_LOAD_ADDRESSES;
    if (!run) losses_ |= LOST_RUN_ADDRESSES;
  }
  return true;
}

bool object_copy::choose_symbols(kob *in, kob *out, const copy_settings &how) {
  const uint32_t keeps = out->target->output_keeps;
  const bool wants_symbols = keeps & (KOB_KEEPS_SYMBOLS | KOB_KEEPS_LOCAL_SYMBOLS |
                                      KOB_KEEPS_UNDEFINED_SYMBOLS | KOB_KEEPS_DEBUGGING_SYMBOLS);
  // Symbols that a reader made up (those of a raw binary image) are not
  // the file's: leaving them out is no loss.
  const bool own_symbols = (in->flags & HAS_SYMS) != 0;
  bool has_relocs = false;
  for (const kept_section &k : sections_)
    has_relocs |= (k.input->flags & SEC_RELOC) || k.input->reloc_count != 0;
  const bool wants_relocs = has_relocs && (keeps & KOB_KEEPS_RELOCS);
  if (has_relocs && !wants_relocs) losses_ |= LOST_RELOCS;
  out_symbols_.assign(1, nullptr);
  if (!wants_symbols && !wants_relocs) {
    // The file's flags say whether it has any; its table is not read.
    if (own_symbols) losses_ |= LOST_SYMBOLS;
    return true;
  }

  const int32_t bytes = in->target->symtab_size(in);
  if (bytes < 0) {
    if (own_symbols) return fail(_("symbols"));
    return true;
  }
  symbols_.assign(static_cast<size_t>(bytes) / sizeof(kob_symbol *) + 1, nullptr);
  const int32_t count = in->target->read_symtab(in, symbols_.data());
  if (count < 0) return fail(_("symbols"));
  symbols_read_ = true;
  if (static_cast<size_t>(count) >= symbols_.size()) return fail(_("symbols"));

  out_symbols_.clear();
  std::unordered_set<const kob_symbol *> seen;
  for (int32_t i = 0; i < count; i++) {
    kob_symbol *s = symbols_[static_cast<size_t>(i)];
    // A table may list one record in several places (IEEE-695's empty
    // entries): it is one symbol.
    if (!s || !seen.insert(s).second) continue;
    const kob_section *section = s->section;
    if (!section || (!is_standard_section(section) && !output_of(section))) {
      // In a section the settings left out, the symbol goes with it.
      if (section && !removed_.count(section) && own_symbols)
        losses_ |= LOST_SYMBOLS_OF_DROPPED_SECTIONS;
      continue;
    }
    if (how.strip_debug && (s->flags & SYM_DEBUGGING)) continue;
    uint32_t needed;
    copy_loss loss;
    if (s->flags & SYM_DEBUGGING) {
      needed = KOB_KEEPS_DEBUGGING_SYMBOLS;
      loss = LOST_DEBUGGING_SYMBOLS;
    } else if (kob_is_und_section(section) || kob_is_com_section(section) ||
               kob_is_ind_section(section)) {
      needed = KOB_KEEPS_UNDEFINED_SYMBOLS;
      loss = LOST_UNDEFINED_SYMBOLS;
    } else if (s->flags & (SYM_GLOBAL | SYM_WEAK)) {
      needed = KOB_KEEPS_SYMBOLS;
      loss = LOST_SYMBOLS;
    } else {
      needed = KOB_KEEPS_LOCAL_SYMBOLS;
      loss = LOST_LOCAL_SYMBOLS;
    }
    if (!(keeps & needed)) {
      if (own_symbols) losses_ |= loss;
      held_back_.insert(s);
      continue;
    }
    out_symbols_.push_back(s);
    handed_.insert(s);
  }
  out_symbols_.push_back(nullptr);
  // A format without any symbols loses them all, whatever their kind.
  const uint32_t symbol_losses = LOST_SYMBOLS | LOST_LOCAL_SYMBOLS | LOST_UNDEFINED_SYMBOLS |
                                 LOST_DEBUGGING_SYMBOLS | LOST_SYMBOLS_OF_DROPPED_SECTIONS;
  if (!wants_symbols && (losses_ & symbol_losses))
    losses_ = (losses_ & ~symbol_losses) | LOST_SYMBOLS;
  return true;
}

bool object_copy::copy_relocs(kob *in, kob *out, const copy_settings &how) {
  if (!(out->target->output_keeps & KOB_KEEPS_RELOCS) || !symbols_read_) return true;
  relocs_.resize(sections_.size());
  for (size_t i = 0; i < sections_.size(); i++) {
    kob_section *s = sections_[i].input;
    kob_section *o = sections_[i].output;
    if (!(s->flags & SEC_RELOC) && s->reloc_count == 0) continue;
    std::vector<kob_reloc *> &list = relocs_[i];
    const int32_t size = kob_section_relocs_size(in, s);
    int32_t n = -1;
    if (size >= 0) {
      list.assign(static_cast<size_t>(size) / sizeof(kob_reloc *) + 1, nullptr);
      n = kob_read_section_relocs(in, s, list.data(), symbols_.data());
      if (n >= 0 && static_cast<size_t>(n) >= list.size()) n = -1;
    }
    if (n < 0) {
      if (!how.skip_unreadable_relocations) return fail(s->name);
      list.assign(1, nullptr);
      n = 0;
    }
    list.resize(static_cast<size_t>(n) + 1);
    for (int32_t k = 0; k < n; k++) {
      kob_reloc *r = list[static_cast<size_t>(k)];
      if (!r || !r->howto) {
        kob_set_error(KOB_ERR_BAD_VALUE);
        return fail(s->name);
      }
      // A field that does not lie wholly inside the section cannot be
      // written back by every format.
      const uint64_t field = kob_get_reloc_size(r->howto);
      if (static_cast<uint64_t>(r->address) + field > s->size)
        return fail_with(printf_string(_("%s: relocation at 0x%" PRIx32 " lies outside the section"),
                                       s->name, r->address));
      kob_symbol *target = r->symbol_ref ? *r->symbol_ref : nullptr;
      if (!target || handed_.count(target)) continue;
      if (held_back_.count(target)) {
        // A symbol that the output cannot list is still what the
        // relocation refers to; the writer expresses it as it can.
        out_symbols_.insert(out_symbols_.end() - 1, target);
        handed_.insert(target);
        continue;
      }
      const kob_section *where = target->section;
      if ((target->flags & SYM_SECTION) && where && kob_is_abs_section(where)) continue;
      kob_section *target_output = where ? output_of(where) : nullptr;
      if ((target->flags & SYM_SECTION) && target_output && where->symbol == target) {
        // A relocation against a section that the symbol table does not
        // list refers to a section symbol made for the output section.
        kob_symbol **&slot = section_symbols_[target_output];
        if (!slot) {
          kob_symbol *made = out->target->new_symbol(out);
          if (!made) return fail(s->name);
          made->name = target_output->name;
          made->value = 0;
          made->flags = SYM_LOCAL | SYM_SECTION;
          made->section = target_output;
          symbol_slots_.push_back(made);
          slot = &symbol_slots_.back();
          out_symbols_.insert(out_symbols_.end() - 1, made);
          handed_.insert(made);
        }
        reloc_copies_.push_back(*r);
        reloc_copies_.back().symbol_ref = slot;
        list[static_cast<size_t>(k)] = &reloc_copies_.back();
        continue;
      }
      return fail_with(printf_string(_("%s: relocation against `%s', which is not copied"), s->name,
                                     target->name ? target->name : ""));
    }
    kob_set_output_relocs(out, o, list.data(), static_cast<unsigned>(n));
    if (n != 0) relocs_written_ = true;
    else o->flags &= ~SEC_RELOC;
  }
  return true;
}

// A relocation of a format that holds its addend in the record, copied
// into one that holds it in the field (COFF): the field gets the value that
// the relocation gives at the output's addresses, as that format's own
// assembler leaves it.  The record itself is copied, so that the input
// stays as it was.
bool object_copy::fold_addends(kob *in, kob_section *section, const std::vector<kob_reloc *> &relocs,
                               uint8_t *contents) {
  for (kob_reloc *r : relocs) {
    if (!r) continue;
    kob_reloc applied = *r;
    const char *message = nullptr;
    switch (kob_perform_relocation(in, &applied, contents, section, nullptr, &message)) {
      // An undefined symbol counts 0, as in the output; a value too wide
      // for the field leaves its low bits there, as a linker would find
      // them.
      case RELOC_OK:
      case RELOC_UNDEFINED:
      case RELOC_OVERFLOW:
        break;
      default:
        return fail_with(printf_string(_("%s: relocation at 0x%" PRIx32 " cannot be applied"),
                                       section->name, r->address));
    }
  }
  return true;
}

bool object_copy::copy_contents(kob *in, kob *out) {
  const bool fold = relocs_written_ && !(out->target->output_keeps & KOB_KEEPS_RELOC_ADDENDS) &&
                    in->target->flavour != out->target->flavour;
  for (size_t i = 0; i < sections_.size(); i++) {
    const kept_section &k = sections_[i];
    if (!relocs_written_ || k.output->reloc_count == 0) k.output->flags &= ~SEC_RELOC;
    if (!(k.input->flags & SEC_CONTENTS) || k.input->size == 0) continue;
    uint8_t *contents = nullptr;
    if (!kob_read_whole_section(in, k.input, &contents)) {
      free(contents);
      return fail(k.input->name);
    }
    if (fold && i < relocs_.size() && !fold_addends(in, k.input, relocs_[i], contents)) {
      free(contents);
      return false;
    }
    const bool ok = kob_set_section_contents(out, k.output, contents, 0, k.input->size);
    free(contents);
    if (!ok) return fail(k.input->name);
  }
  return true;
}
