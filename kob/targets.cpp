// The list of targets, choosing a target by name, by configuration triplet
// or by default, and format recognition.
#include <cstdlib>
#include <cstring>

#include "kob/internal.h"
#include "kob/targets.h"
#include "support/support.h"

// Keeps the list of targets and chooses among them, either from a name or by trying their
// recognisers on an open file. kob_choose_target notes in the handle whether its target came by
// default, and recognition reads that note to decide whether the handle's own target gets the
// first try. kob_default_target is shared by all handles: it serves when no name is given, and its
// match ends a recognition at once. Searches walk this list in order up to the null at its end.
const kob_target *const kob_targets[] = {
    &coff_m68k_vec, &versados_vec, &ieee_vec,   &srec_vec, &symbolsrec_vec,
    &tekhex_vec,    &binary_vec,   &ihex_vec,   &elf32_m68k_vec, nullptr,
};
// KOB_TARGET_COUNT also sizes the name list and the recognition buffer, so a target added to the
// list without raising the count would overrun them. The extra one is the null end.
static_assert(sizeof kob_targets / sizeof kob_targets[0] == KOB_TARGET_COUNT + 1);

const kob_target *kob_default_target = &coff_m68k_vec;

// Configuration triplets; a null target means the next row's target.
static const struct {
  const char *pattern;
  const kob_target *target;
} triplet_patterns[] = {
    {"m68*-*-rtemscoff*", &coff_m68k_vec},
    {"m68*-*-coff*", nullptr},
    {"m68*-*-sysv*", &coff_m68k_vec},
    {"*-*-ieee*", &ieee_vec},
    {"*-tandem-*", &coff_m68k_vec},
};

// Exact target names go before the triplet patterns, and the first matching pattern settles the
// answer.
const kob_target *kob_lookup_target(const char *name) {
  for (const kob_target *const *t = kob_targets; *t; t++)
    if (strcmp(name, (*t)->name) == 0) return *t;
  const size_t rows = sizeof triplet_patterns / sizeof triplet_patterns[0];
  for (size_t i = 0; i < rows; i++) {
    if (fnmatch_pattern(triplet_patterns[i].pattern, name, 0) != 0) continue;
    // Walks on from the matched row to the first one with a target: "m68k-unknown-coff" matches
    // the second row, whose target is null, and so gets coff_m68k_vec from the third. The last row
    // must therefore hold a target.
    for (size_t j = i; j < rows; j++)
      if (triplet_patterns[j].target) return triplet_patterns[j].target;
    break;
  }
  kob_set_error(KOB_ERR_INVALID_TARGET);
  return nullptr;
}

// A null name falls back to the environment variable, and if that is unset too, or the name is
// "default", to the default target. An unknown name returns null and leaves the handle's target as
// it was, though the handle no longer counts as having a default one.
const kob_target *kob_choose_target(const char *target_name, kob *handle) {
  const char *name = target_name ? target_name : getenv("ZEBTARGET");
  if (!name || strcmp(name, "default") == 0) {
    handle->target_by_default = true;
    handle->target = kob_default_target ? kob_default_target : kob_targets[0];
    return handle->target;
  }
  handle->target_by_default = false;
  const kob_target *target = kob_lookup_target(name);
  if (target) handle->target = target;
  return target;
}

// Affects later choices and recognitions on every handle. An unknown name leaves the current
// default in place.
bool kob_choose_default_target(const char *name) {
  if (kob_default_target && strcmp(kob_default_target->name, name) == 0) return true;
  const kob_target *target = kob_lookup_target(name);
  if (!target) return false;
  kob_default_target = target;
  return true;
}

// The caller frees the array but not the strings, which belong to the targets.
const char **kob_target_names(void) {
  auto names = static_cast<const char **>(kob_malloc_array(KOB_TARGET_COUNT + 1, sizeof(char *)));
  if (!names) return nullptr;
  size_t n = 0;
  for (const kob_target *const *t = kob_targets; *t; t++) names[n++] = (*t)->name;
  names[n] = nullptr;
  return names;
}

const kob_target *kob_find_target_if(int (*predicate)(const kob_target *, void *), void *data) {
  for (const kob_target *const *t = kob_targets; *t; t++)
    if (predicate(*t, data)) return *t;
  return nullptr;
}

const char *kob_format_name(kob_format format) {
  switch (format) {
    case KOB_FORMAT_UNKNOWN: return "unknown";
    case KOB_FORMAT_OBJECT: return "object";
    case KOB_FORMAT_ARCHIVE: return "archive";
    case KOB_FORMAT_CORE: return "core";
    default: return "invalid";
  }
}

bool kob_target_writes(const kob_target *target, kob_format format) {
  // A format that cannot write holds the stub in its writing slot.
  const bool objects = target->write_file[KOB_FORMAT_OBJECT] != &kob_stub_false<bool, kob *>;
  switch (format) {
    case KOB_FORMAT_OBJECT: return objects;
    case KOB_FORMAT_ARCHIVE:
      // Every target can write the common archive form, but only those
      // that read it can take an archive of their own objects back.
      return objects && target->write_file[KOB_FORMAT_ARCHIVE] == &kob_archive_write &&
             target->recognise[KOB_FORMAT_ARCHIVE] == &kob_archive_recognise;
    default: return false;
  }
}

bool kob_set_output_format(kob *handle, kob_format format) {
  // The upper bound also protects the init_format lookup below, which is indexed by the format.
  if (kob_is_reading(handle) || format > KOB_FORMAT_CORE) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return false;
  }
  // The format can be set only once; asking again for the same one succeeds without a second
  // initialisation.
  if (handle->format != KOB_FORMAT_UNKNOWN) return handle->format == format;
  // Set before the target's hook runs, so the hook sees the new format, and taken back if it fails
  // so that another attempt is possible.
  handle->format = format;
  if (!handle->target->init_format[format](handle)) {
    handle->format = KOB_FORMAT_UNKNOWN;
    return false;
  }
  return true;
}

// ---- format recognition --------------------------------------------------

static bool is_binary(const kob_target *target) { return target == &binary_vec; }

// One target's recogniser.  Sections that a failing recogniser made on a
// handle that had none are forgotten, so that the next target starts from
// a clean handle.
static const kob_target *try_recognise(kob *handle, const kob_target *target, kob_format format) {
  const bool had_sections = handle->section_count != 0;
  const kob_target *result = target->recognise[format](handle);
  if (!result && !had_sections && handle->section_count != 0) kob_section_list_clear(handle);
  return result;
}

bool kob_recognise_with_candidates(kob *handle, kob_format format, char ***candidates) {
  if (!kob_is_reading(handle) || handle->format > KOB_FORMAT_CORE) {
    kob_set_error(KOB_ERR_INVALID_OPERATION);
    return false;
  }
  if (handle->format != KOB_FORMAT_UNKNOWN) return handle->format == format;

  const size_t n = KOB_TARGET_COUNT + 1;
  const kob_target **matching = nullptr;
  if (candidates) {
    *candidates = nullptr;
    // One buffer holds two lists of n slots each: full matches from index 0 and partial matches
    // from index n. Neither can overflow, since each target adds at most one entry to one of them.
    matching = static_cast<const kob_target **>(kob_malloc_array(2 * n, sizeof(kob_target *)));
    if (!matching) return false;
  }

  // The loop below overwrites the handle's target at each try, so the original is kept for every
  // path that ends without a match.
  const kob_target *saved_target = handle->target;
  handle->format = format;
  size_t match_count = 0;
  size_t partial_index = n;
  const kob_target *right_target = nullptr;
  const kob_target *partial_target = nullptr;

  auto give_up = [&](kob_error error) {
    handle->target = saved_target;
    handle->format = KOB_FORMAT_UNKNOWN;
    free(matching);
    kob_set_error(error);
    return false;
  };
  auto accept = [&](const kob_target *target) {
    handle->target = target;
    free(matching);
    if (handle->direction == KOB_DIRECTION_BOTH) handle->writing_started = true;
    return true;
  };

  // A target chosen by name is tried first and wins without comparison with others. If it fails,
  // the whole list is still searched, except for an archive asked of the binary target.
  if (!handle->target_by_default) {
    if (kob_seek(handle, 0, SEEK_SET) != 0) return give_up(kob_get_error());
    const kob_target *result = try_recognise(handle, handle->target, format);
    if (result) return accept(result);
    if (format == KOB_FORMAT_ARCHIVE && is_binary(saved_target))
      return give_up(KOB_ERR_FILE_NOT_RECOGNIZED);
  }

  for (const kob_target *const *t = kob_targets; *t; t++) {
    // The binary target is left out of the search, so it is accepted only when it was chosen by
    // name.
    if (is_binary(*t)) continue;
    handle->target = *t;
    if (kob_seek(handle, 0, SEEK_SET) != 0) return give_up(kob_get_error());
    // Preset so that a recogniser that fails without setting an error counts as an ordinary
    // mismatch and not as whatever error was left from before.
    kob_set_error(KOB_ERR_WRONG_FORMAT);
    const kob_target *result = try_recognise(handle, *t, format);
    if (result) {
      if (result == kob_default_target) return accept(result);
      right_target = result;
      if (matching) matching[match_count] = result;
      match_count++;
      continue;
    }
    kob_error error = kob_get_error();
    // These two errors count as a partial match, used only if no target matches fully. The default
    // target is kept once seen; otherwise the latest partial match replaces the earlier one.
    if (error == KOB_ERR_WRONG_OBJECT_FORMAT || error == KOB_ERR_FILE_AMBIGUOUS) {
      if (partial_target != kob_default_target) partial_target = *t;
      if (matching) matching[partial_index] = *t;
      partial_index++;
    } else if (error != KOB_ERR_WRONG_FORMAT) {
      // Any other error, such as a failed read, ends the search, because it says nothing about the
      // format.
      return give_up(error);
    }
  }

  if (match_count == 0) {
    if (partial_target && partial_target == kob_default_target) return accept(partial_target);
    // With nine targets n is 10, so two partial matches leave partial_index at 12 and the count
    // becomes 2. Slots 10 and 11 then move to 0 and 1, where the name list below expects them. A
    // single match needs no move, as right_target already holds it.
    match_count = partial_index - n;
    right_target = partial_target;
    if (match_count > 1 && matching)
      memmove(matching, matching + n, match_count * sizeof *matching);
  }

  if (match_count == 1) return accept(right_target);

  handle->target = saved_target;
  handle->format = KOB_FORMAT_UNKNOWN;
  if (match_count == 0) {
    free(matching);
    kob_set_error(KOB_ERR_FILE_NOT_RECOGNIZED);
    return false;
  }
  kob_set_error(KOB_ERR_FILE_AMBIGUOUS);
  if (matching) {
    // The caller frees this array but not the names in it. If it cannot be allocated, the
    // candidates stay null and the answer is still ambiguous.
    auto names = static_cast<char **>(kob_malloc_array(match_count + 1, sizeof(char *)));
    if (names) {
      for (size_t i = 0; i < match_count; i++) names[i] = const_cast<char *>(matching[i]->name);
      names[match_count] = nullptr;
      *candidates = names;
    }
    free(matching);
    // Set again because the calls since the first setting may have changed the error.
    kob_set_error(KOB_ERR_FILE_AMBIGUOUS);
  }
  return false;
}

// Without a candidate list, an ambiguous file is reported by the error alone.
bool kob_recognise(kob *handle, kob_format format) {
  return kob_recognise_with_candidates(handle, format, nullptr);
}
