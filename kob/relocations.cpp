// Relocation entry points and arithmetic: reading a section's relocations,
// applying one relocation to section contents with its overflow check, and
// reading a section with its relocations applied.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kob/internal.h"
#include "kob/linker.h"

namespace {

// The low `bits` bits set; shifts of the full width or more are defined
// here rather than left to the hardware.
kob_vma low_bits(unsigned bits) { return bits >= 32 ? ~kob_vma{0} : (kob_vma{1} << bits) - 1; }
kob_vma shift_right(kob_vma value, unsigned bits) { return bits >= 32 ? 0 : value >> bits; }
kob_vma shift_left(kob_vma value, unsigned bits) { return bits >= 32 ? 0 : value << bits; }

// Bits outside field_mask keep their old value, and a carry out of the field is cut off. With both
// masks 0xffff, old 0x12345678 and value 0x10 give 0x12345688. With source_mask 0 the old field is
// ignored and the result is 0x12340010.
kob_vma patch_field(kob_vma old, kob_vma value, const reloc_howto *howto) {
  return (old & ~howto->field_mask) | (((old & howto->source_mask) + value) & howto->field_mask);
}

// Never answers null, so the callbacks can use the name directly: a missing symbol reads
// "*unknown*", a nameless one reads as empty.
const char *reloc_symbol_name(const kob_reloc *reloc) {
  const kob_symbol *symbol = reloc->symbol_ref ? *reloc->symbol_ref : nullptr;
  if (!symbol) return "*unknown*";
  return symbol->name ? symbol->name : "";
}

// Relocated contents for a reader of debugging sections: every report is
// accepted and the work goes on.
bool accept_warning(kob_link_info *, const char *, const char *, kob *, kob_section *, kob_vma) {
  return true;
}
bool accept_undefined(kob_link_info *, const char *, kob *, kob_section *, kob_vma, bool) {
  return true;
}
bool accept_overflow(kob_link_info *, const char *, const char *, kob_vma, kob *, kob_section *,
                     kob_vma) {
  return true;
}
bool accept_dangerous(kob_link_info *, const char *, kob *, kob_section *, kob_vma) { return true; }
bool accept_unattached(kob_link_info *, const char *, kob *, kob_section *, kob_vma) { return true; }
bool accept_multiple(kob_link_info *, const char *, kob *, kob_section *, kob_vma, kob *,
                     kob_section *, kob_vma) {
  return true;
}

// The order must follow the members of kob_link_callbacks. The dangerous and unattached entries
// have the same signature, so swapping them would still compile.
const kob_link_callbacks accepting_callbacks = {
    accept_warning,   accept_undefined,  accept_overflow,
    accept_dangerous, accept_unattached, accept_multiple,
};

// Room for a section's bytes, refused when the section claims more bytes
// than its file holds.
uint8_t *section_buffer(kob *handle, const kob_section *section) {
  const kob_size read_size = kob_section_read_size(section);
  if ((section->flags & SEC_CONTENTS) && !(section->flags & SEC_IN_MEMORY) &&
      section->contents_pos >= 0) {
    if (!_kob_fits_in_file(handle, section->contents_pos, read_size)) {
      kob_set_error(KOB_ERR_FILE_TRUNCATED);
      return nullptr;
    }
  }
  // Takes the larger of the two sizes, so the buffer holds the section in either form. At least
  // one byte is requested, so null always means failure, even for an empty section.
  const kob_size room = section->size > section->raw_size ? section->size : section->raw_size;
  return static_cast<uint8_t *>(kob_malloc(room ? room : 1));
}

}  // namespace

// The answer is in bytes, not entries: the reader below divides it by the size of a pointer. A
// negative answer means failure.
int32_t kob_section_relocs_size(kob *handle, kob_section *section) {
  if (handle->format != KOB_FORMAT_OBJECT) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return -1;
  }
  return handle->target->reloc_table_size(handle, section);
}

int32_t kob_read_section_relocs(kob *handle, kob_section *section, kob_reloc **array,
                                kob_symbol **symbols) {
  if (handle->format != KOB_FORMAT_OBJECT) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return -1;
  }
  return handle->target->read_relocs(handle, section, array, symbols);
}

// The section keeps the caller's array itself, not a copy, so the array must last as long as the
// section refers to it.
void kob_set_output_relocs(kob *, kob_section *section, kob_reloc **array, unsigned count) {
  section->out_relocs = array;
  section->reloc_count = count;
}

const reloc_howto *kob_howto_for_code(kob *handle, kob_reloc_code code) {
  return handle->target->howto_for_code(handle, code);
}

// Turns a howto's size code into the field's width in bytes. Negative codes have the width of
// their positive twins, but their value is subtracted; code 3 has no field at all.
unsigned kob_get_reloc_size(const reloc_howto *howto) {
  switch (howto->size) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    case 3: return 0;
    case 4: return 8;
    case 8: return 16;
    case -1: return 2;
    case -2: return 4;
    default: KOB_INTERNAL_ERROR("kob_get_reloc_size");
  }
}

// Tells whether value, once shifted right, fits a field of bit_size bits under the given rule. It
// changes nothing, and takes the value before any shift.
kob_reloc_status kob_check_overflow(kob_overflow_check check, unsigned bit_size,
                                    unsigned right_shift, unsigned address_bits, kob_vma value) {
  const kob_vma field_mask = low_bits(bit_size);
  // Bits above the address width don't count, so addresses may wrap there. Adding field_mask keeps
  // a field wider than an address from being cut.
  const kob_vma address_mask = low_bits(address_bits) | field_mask;
  const kob_vma a = shift_right(value & address_mask, right_shift);
  switch (check) {
    case OVERFLOW_DONT:
      return RELOC_OK;
    case OVERFLOW_BITFIELD: {
      // Either a signed or an unsigned value of the field's width fits.
      const kob_vma sign_mask = ~field_mask;
      // The bits above the field must be all clear or all set. For an 8-bit field without shift,
      // 0xff and -128 pass, while 0x100 leaves a lone bit and overflows.
      const kob_vma s = shift_right(value, right_shift) & sign_mask;
      if (s != 0 && s != (shift_right(~kob_vma{0}, right_shift) & sign_mask)) return RELOC_OVERFLOW;
      return RELOC_OK;
    }
    case OVERFLOW_SIGNED: {
      // Halving the mask puts the field's top bit among the sign bits, which must all agree. For 8
      // bits, 0x7f passes, 0x80 overflows and -128 passes.
      const kob_vma sign_mask = ~(field_mask >> 1);
      const kob_vma s = a & sign_mask;
      if (s != 0 && s != (shift_right(address_mask, right_shift) & sign_mask)) return RELOC_OVERFLOW;
      return RELOC_OK;
    }
    case OVERFLOW_UNSIGNED:
      return (a & ~field_mask) != 0 ? RELOC_OVERFLOW : RELOC_OK;
  }
  KOB_INTERNAL_ERROR("kob_check_overflow");
}

// Without output, the final value is patched into data. With output, the link is relocatable: the
// record is moved to its place in the output section, and data is patched only if the howto keeps
// its addend in the field. Both ways change the record, so a caller that needs the original must
// copy it first.
kob_reloc_status kob_perform_relocation(kob *handle, kob_reloc *reloc, void *data,
                                        kob_section *input_section, kob *output,
                                        const char **error_message) {
  const reloc_howto *howto = reloc->howto;
  if (!howto) return RELOC_NOT_SUPPORTED;
  // A relocation without a symbol is taken against the absolute zero.
  kob_symbol *symbol = reloc->symbol_ref ? *reloc->symbol_ref : nullptr;
  if (!symbol) symbol = &kob_abs_symbol;
  kob_section *symbol_section = symbol->section ? symbol->section : &kob_abs_section;

  // An absolute symbol doesn't move in a relocatable link, so only the record's address is
  // shifted. Data stays untouched and the hook isn't run.
  if (kob_is_abs_section(symbol_section) && output) {
    reloc->address += input_section->output_offset;
    return RELOC_OK;
  }
  kob_reloc_status result = RELOC_OK;
  // The status is only noted here: the field is still patched and the status returned at the end,
  // unless a hook or a later failure answers first.
  if (kob_is_und_section(symbol_section) && !(symbol->flags & SYM_WEAK) && !output)
    result = RELOC_UNDEFINED;

  // A hook can do the whole job itself; only RELOC_CONTINUE passes on to the general arithmetic
  // below.
  if (howto->hook) {
    kob_reloc_status hooked =
        howto->hook(handle, reloc, symbol, data, input_section, output, error_message);
    if (hooked != RELOC_CONTINUE) return hooked;
  }

  // The whole field must lie inside the section's bytes.
  unsigned octets = kob_octets_per_unit(handle);
  if (octets == 0) octets = 1;
  const kob_size bytes = kob_section_read_size(input_section);
  const uint64_t field_start = static_cast<uint64_t>(reloc->address) * octets;
  // The end is summed in 64 bits, so a large address can't wrap past the test. With 10 bytes, a
  // 4-byte field at 6 ends at 10 and fits; one at 8 ends at 12 and is refused.
  if (reloc->address > bytes / octets || field_start + kob_get_reloc_size(howto) > bytes)
    return RELOC_OUT_OF_RANGE;

  // A common symbol has no place yet, so its value isn't counted as an address.
  kob_vma relocation = kob_is_com_section(symbol_section) ? 0 : symbol->value;
  kob_section *symbol_output = symbol_section->output_section;
  // The output section's vma is left out when a relocatable link keeps the addend in the record.
  if (symbol_output && !(output && !howto->addend_in_field)) relocation += symbol_output->vma;
  relocation += symbol_section->output_offset;
  relocation += reloc->addend;

  // Makes the value relative to the place being patched. A target of 0x2000 seen from a section at
  // 0x1000 with output offset 0x100 gives 0xf00; with pc_rel_offset and address 0x10 it gives
  // 0xef0.
  if (howto->pc_relative) {
    const kob_section *place = input_section->output_section;
    relocation -= (place ? place->vma : 0) + input_section->output_offset;
    if (howto->pc_rel_offset) relocation -= reloc->address;
  }

  if (output) {
    // With the addend in the record nothing is written to the section: the record carries the new
    // value, and the return skips the patching.
    if (!howto->addend_in_field) {
      reloc->addend = relocation;
      reloc->address += input_section->output_offset;
      return result;
    }
    reloc->address += input_section->output_offset;
    // COFF keeps the addend in the field: the field gets the value less the
    // old addend.  (No COFF target of this build keeps it in the record.)
    if (handle->target->flavour == KOB_FLAVOUR_COFF) {
      relocation -= reloc->addend;
      reloc->addend = 0;
    } else {
      reloc->addend = relocation;
    }
  } else {
    // The addend now goes into the field, so it is cleared here. Applying the same record again
    // would lose it unless the caller restores the record.
    reloc->addend = 0;
  }

  // Must come before the shift below, because the check does its own right shift. An undefined
  // symbol skips it, so that its status isn't replaced.
  if (howto->overflow_check != OVERFLOW_DONT && result == RELOC_OK)
    result = kob_check_overflow(howto->overflow_check, howto->bit_size, howto->right_shift,
                                static_cast<unsigned>(kob_arch_address_bits(handle)), relocation);

  // Drops the low bits the field doesn't store, then moves the value to the field's position. With
  // right_shift 2 and bit_pos 5, 0x1000 becomes 0x400 and then 0x8000.
  relocation = shift_left(shift_right(relocation, howto->right_shift), howto->bit_pos);

  uint8_t *field = static_cast<uint8_t *>(data) + field_start;
  const kob_target *target = handle->target;
  switch (howto->size) {
    case 0:
      *field = static_cast<uint8_t>(patch_field(*field, relocation, howto));
      break;
    case -1:
      // Negative sizes subtract: patch_field only adds, so the value is negated first.
      relocation = -relocation;
      [[fallthrough]];
    case 1:
      // The target's own accessors read and write the field, so its byte order holds whatever the
      // host's is.
      target->put_data16(patch_field(target->get_data16(field), relocation, howto), field);
      break;
    case -2:
      relocation = -relocation;
      [[fallthrough]];
    case 2:
      target->put_data32(patch_field(target->get_data32(field), relocation, howto), field);
      break;
    case 3:
      break;
    // An 8-byte field has to be finished by the howto's hook; reaching this point is an internal
    // error.
    case 4:
      KOB_INTERNAL_ERROR("kob_perform_relocation");
    default:
      return RELOC_OTHER;
  }
  return result;
}

// Reads the section, then its relocations, and applies them one by one. A null data makes it
// allocate the buffer, which the caller then frees. On failure it answers null and frees only its
// own buffer; a caller's buffer may already be partly patched.
uint8_t *kob_generic_get_relocated_section_contents(kob *handle, kob_link_info *info,
                                                    kob_link_order *order, uint8_t *data,
                                                    bool relocatable, kob_symbol **symbols) {
  kob_section *section = order->section;
  kob *input = section->owner ? section->owner : handle;
  const kob_link_callbacks *callbacks = info ? info->callbacks : nullptr;
  kob *output = relocatable && info ? info->output : nullptr;

  int32_t size = kob_section_relocs_size(input, section);
  if (size < 0) return nullptr;
  const size_t slots = static_cast<size_t>(size) / sizeof(kob_reloc *);
  // The zeroed extra slot ends the list with null even when every slot is filled.
  auto *relocs = static_cast<kob_reloc **>(kob_zmalloc((slots + 1) * sizeof(kob_reloc *)));
  if (!relocs) return nullptr;

  bool allocated = false;
  if (!data) {
    data = section_buffer(input, section);
    if (!data) {
      free(relocs);
      return nullptr;
    }
    allocated = true;
  }
  auto fail = [&]() -> uint8_t * {
    free(relocs);
    if (allocated) free(data);
    return nullptr;
  };

  if (!kob_read_section(input, section, data, 0, kob_section_read_size(section))) return fail();
  int32_t count = kob_read_section_relocs(input, section, relocs, symbols);
  if (count < 0) return fail();
  // A count larger than the array is cut, so the loop can't run past it.
  if (static_cast<size_t>(count) > slots) count = static_cast<int32_t>(slots);

  kob_section *out_section = section->output_section;
  if (output && out_section && count > 0) {
    // Room for this section's relocations behind those already collected.
    auto *grown = static_cast<kob_reloc **>(
        kob_alloc_array(output, out_section->reloc_count + static_cast<size_t>(count) + 1,
                        sizeof(kob_reloc *)));
    if (!grown) return fail();
    if (out_section->reloc_count)
      memcpy(grown, out_section->out_relocs, out_section->reloc_count * sizeof(kob_reloc *));
    out_section->out_relocs = grown;
  }

  for (int32_t i = 0; i < count && relocs[i]; i++) {
    kob_reloc *reloc = relocs[i];
    // Reading contents must not change the file's relocation records, which
    // the target may keep for later requests.
    const kob_reloc saved = *reloc;
    const char *message = nullptr;
    kob_reloc_status status = kob_perform_relocation(input, reloc, data, section, output, &message);
    // A relocatable link hands the adjusted record to the output section, so there the change has
    // to stay.
    if (output && out_section)
      out_section->out_relocs[out_section->reloc_count++] = reloc;
    else
      *reloc = saved;

    bool go_on = true;
    // Reports use the saved copy, since applying the relocation may have changed the record's
    // address and addend. Without callbacks, undefined, dangerous and overflowing relocations are
    // passed over.
    switch (status) {
      case RELOC_OK:
        break;
      case RELOC_UNDEFINED:
        if (callbacks)
          go_on = callbacks->undefined_symbol(info, reloc_symbol_name(&saved), input, section,
                                              saved.address, true);
        break;
      case RELOC_DANGEROUS:
        // kob_perform_relocation never gives this status itself; it comes from a hook, which is
        // expected to set the message.
        KOB_CHECK(message != nullptr);
        if (callbacks)
          go_on = callbacks->reloc_dangerous(info, message ? message : "", input, section,
                                             saved.address);
        break;
      case RELOC_OVERFLOW:
        if (callbacks)
          go_on = callbacks->reloc_overflow(info, reloc_symbol_name(&saved),
                                            saved.howto->name ? saved.howto->name : "",
                                            saved.addend, input, section, saved.address);
        break;
      // No callback can accept this one: the field was not patched, so the contents would be
      // wrong.
      case RELOC_OUT_OF_RANGE:
        kob_diagnostic(_("%B(%A+0x%lx): relocation lies outside the section"), input, section,
                       static_cast<unsigned long>(saved.address));
        kob_set_error(KOB_ERR_BAD_VALUE);
        go_on = false;
        break;
      // Unsupported howtos and sizes that can't be patched end here and stop the read.
      default:
        kob_set_error(KOB_ERR_BAD_VALUE);
        go_on = false;
        break;
    }
    if (!go_on) return fail();
  }
  // Only the pointer array is freed; the records themselves are not owned here.
  free(relocs);
  return data;
}

// The section's owner chooses the operation, but the caller's handle is passed on unchanged.
uint8_t *kob_get_relocated_section_contents(kob *handle, kob_link_info *info,
                                            kob_link_order *order, uint8_t *data,
                                            bool relocatable, kob_symbol **symbols) {
  kob *owner = order->section && order->section->owner ? order->section->owner : handle;
  return owner->target->get_relocated_section_contents(handle, info, order, data, relocatable,
                                                       symbols);
}

// Answers the buffer with relocations applied, or null on failure. A buffer allocated here passes
// to the caller on success; one the caller gave is never freed.
uint8_t *kob_relocated_debug_contents(kob *handle, kob_section *section, uint8_t *buffer,
                                      kob_symbol **symbols) {
  const bool allocated = buffer == nullptr;
  if (!buffer) {
    buffer = section_buffer(handle, section);
    if (!buffer) return nullptr;
  }

  if (!(section->flags & SEC_RELOC)) {
    // A failed read answers no contents rather than whatever the buffer held.
    if (kob_read_section(handle, section, buffer, 0, kob_section_read_size(section))) return buffer;
    if (allocated) free(buffer);
    return nullptr;
  }

  // No output and relocatable false select the final patching, after which each record is
  // restored.
  kob_link_info info{&accepting_callbacks, nullptr, nullptr, false};
  kob_link_order order{nullptr, KOB_LINK_ORDER_INDIRECT, 0, section->size, section};

  // Debugging sections are addressed from 0 by their relocations: each
  // becomes its own output section for the duration.
  struct saved_output {
    kob_section *section;
    kob_vma offset;
    kob_section *output;
  };
  std::vector<saved_output> saved;
  saved.reserve(handle->section_count);
  // Every section is saved, changed or not, so that the restoring loop needs no test. Symbols may
  // lie in any of them, so changing only the requested section would not be enough.
  for (kob_section *s = handle->sections; s; s = s->next) {
    saved.push_back({s, s->output_offset, s->output_section});
    if ((s->flags & SEC_DEBUGGING) || !s->output_section) {
      s->output_section = s;
      s->output_offset = 0;
    }
  }

  uint8_t *result = nullptr;
  bool have_symbols = symbols != nullptr;
  if (!have_symbols) {
    // The target may keep the relocation records, which point into the
    // symbol array, so the array lives as long as the handle.
    int32_t bytes = handle->target->symtab_size(handle);
    if (bytes >= 0) {
      // Leaves room for at least one pointer, even when the target reports an empty table.
      size_t room_for = static_cast<size_t>(bytes) < sizeof(kob_symbol *) ? sizeof(kob_symbol *)
                                                                        : static_cast<size_t>(bytes);
      auto *own = static_cast<kob_symbol **>(kob_alloc_zeroed(handle, room_for));
      if (own && handle->target->read_symtab(handle, own) >= 0) {
        symbols = own;
        have_symbols = true;
      }
    }
  }
  // If the symbols couldn't be read, result stays null, and the restoring and freeing below still
  // run.
  if (have_symbols)
    result = kob_get_relocated_section_contents(handle, &info, &order, buffer, false, symbols);

  // Runs after success and failure alike; otherwise the sections would stay their own output
  // sections for later users of the handle.
  for (const saved_output &s : saved) {
    s.section->output_offset = s.offset;
    s.section->output_section = s.output;
  }
  // The generic reader was given this buffer and so doesn't free it when it fails; that is left to
  // this line.
  if (!result && allocated) free(buffer);
  return result;
}
