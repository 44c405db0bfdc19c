#include "tests/common/object_copy.h"

#include <cstdlib>

bool object_copy::fail(const std::string &what) {
  error_ = what + ": " + kob_error_text(kob_get_error());
  return false;
}

bool object_copy::copy(kob *in, kob *out, const options &how) {
  kob_set_flags(out, in->flags & out->target->file_flags_allowed);
  kob_set_entry_address(out, in->start_address);
  if (!out->target->set_architecture(out, kob_arch_of(in), kob_machine_of(in)))
    return fail("set_architecture");

  std::vector<kob_section *> outputs;
  for (kob_section *s = in->sections; s; s = s->next) {
    kob_section *o = kob_add_section_with_flags(out, s->name, s->flags);
    if (!o) return fail(std::string("section ") + s->name);
    if (!kob_set_section_size(out, o, s->size)) return fail("set_section_size");
    o->vma = s->vma;
    o->lma = s->lma;
    o->align_power = s->align_power;
    if (!how.keep_alignment)
      while (o->align_power > 0 && (s->size & ((1u << o->align_power) - 1)) != 0) o->align_power--;
    s->output_section = o;
    s->output_offset = 0;
    outputs.push_back(o);
  }

  const int32_t bytes = in->target->symtab_size(in);
  if (bytes < 0) return fail("symtab_size");
  symbols_.assign(static_cast<size_t>(bytes) / sizeof(kob_symbol *) + 1, nullptr);
  const int32_t count = in->target->read_symtab(in, symbols_.data());
  if (count < 0) return fail("read_symtab");
  if (!kob_set_output_symbols(out, symbols_.data(), static_cast<unsigned>(count)))
    return fail("set_output_symbols");

  relocs_.resize(outputs.size());
  size_t i = 0;
  for (kob_section *s = in->sections; s; s = s->next, i++) {
    const int32_t size = kob_section_relocs_size(in, s);
    if (size < 0) return fail("reloc_table_size");
    relocs_[i].assign(static_cast<size_t>(size) / sizeof(kob_reloc *) + 1, nullptr);
    int32_t n = kob_read_section_relocs(in, s, relocs_[i].data(), symbols_.data());
    if (n < 0) {
      if (!how.skip_unreadable_relocations) return fail(std::string("relocations of ") + s->name);
      n = 0;
    }
    kob_set_output_relocs(out, outputs[i], relocs_[i].data(), static_cast<unsigned>(n));
  }

  i = 0;
  for (kob_section *s = in->sections; s; s = s->next, i++) {
    if (!(s->flags & SEC_CONTENTS) || s->size == 0) continue;
    uint8_t *contents = nullptr;
    if (!kob_read_whole_section(in, s, &contents)) {
      free(contents);
      return fail(std::string("contents of ") + s->name);
    }
    const bool ok = kob_set_section_contents(out, outputs[i], contents, 0, s->size);
    free(contents);
    if (!ok) return fail(std::string("writing ") + s->name);
  }
  return true;
}

std::string copy_object_file(const std::string &input, const std::string &output,
                             const object_copy::options &how) {
  kob *in = kob_open_read(input.c_str(), nullptr);
  if (!in) return std::string("open ") + input;
  if (!kob_recognise(in, KOB_FORMAT_OBJECT)) {
    kob_close(in);
    return std::string("recognise ") + input;
  }
  kob *out = kob_open_write(output.c_str(), in->target->name);
  if (!out || !kob_set_output_format(out, KOB_FORMAT_OBJECT)) {
    if (out) kob_close_no_write(out);
    kob_close(in);
    return "open " + output;
  }
  object_copy copy;
  std::string error;
  if (!copy.copy(in, out, how)) {
    error = copy.error();
    kob_close_no_write(out);
  } else if (!kob_close(out)) {
    error = std::string("close: ") + kob_error_text(kob_get_error());
    kob_close_no_write(out);
  }
  kob_close(in);
  return error;
}
