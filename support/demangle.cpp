// Demangling styles and the entry point that dispatches to the demanglers.
#include <cstring>
#include <string>
#include <string_view>

#include "support/demangle.h"
#include "support/support.h"

// Turns encoded symbol names into readable ones, using a process-wide style that callers can look
// up by name and set. Both style functions scan this table and stop at the row with a null name,
// so that row has to stay last. demangle_name takes the style bits from its options, or from the
// current style if there are none, and tries the matching demanglers in order. A null result means
// that no readable form was produced.
const demangler_style_entry demangler_styles[] = {
    {"none", NO_DEMANGLING, "Demangling disabled"},
    {"auto", AUTO_DEMANGLING, "Automatic selection based on executable"},
    {"zeb", ZEB_DEMANGLING, "ZEB (q++) style demangling"},
    {"lucid", LUCID_DEMANGLING, "Lucid (lcc) style demangling"},
    {"arm", ARM_DEMANGLING, "ARM style demangling"},
    {"hp", HP_DEMANGLING, "HP (aCC) style demangling"},
    {"edg", EDG_DEMANGLING, "EDG style demangling"},
    {"zeb-v3", ZEB_V3_DEMANGLING, "ZEB (q++) V3 ABI-style demangling"},
    {"java", JAVA_DEMANGLING, "Java style demangling"},
    {"vard", VARD_DEMANGLING, "VARD style demangling"},
    {nullptr, UNKNOWN_DEMANGLING, nullptr},
};

int current_demangling_style = AUTO_DEMANGLING;

int demangling_style_from_name(const char *name) {
  if (!name) return UNKNOWN_DEMANGLING;
  for (const demangler_style_entry *e = demangler_styles; e->name; ++e)
    if (strcmp(e->name, name) == 0) return e->value;
  return UNKNOWN_DEMANGLING;
}

// A value missing from the table leaves the current style untouched and yields UNKNOWN_DEMANGLING,
// so the return value tells whether the switch took place.
int set_demangling_style(int style) {
  for (const demangler_style_entry *e = demangler_styles; e->name; ++e) {
    if (e->value == style) {
      current_demangling_style = style;
      return style;
    }
  }
  return UNKNOWN_DEMANGLING;
}

// Ada names: "pkg__proc" is pkg.proc; overload suffixes ("__2", "$3") and
// the "_ada_" prefix of library-level subprograms go; anything that does
// not look like an encoded Ada name is shown in angle brackets.
char *ada_demangle(const char *mangled) {
  std::string_view m(mangled);
  bool changed = false;
  if (m.substr(0, 5) == "_ada_") {
    m.remove_prefix(5);
    changed = true;
  }
  // Works on m, so the brackets show the name without "_ada_" but with any suffix that was cut
  // only from name. A name already starting with '<' is not wrapped twice.
  auto enclose = [&]() -> char * {
    if (!m.empty() && m[0] == '<') return checked_strdup(std::string(m).c_str());
    return checked_strdup(("<" + std::string(m) + ">").c_str());
  };
  if (!m.empty() && (m[0] == '_' || m[0] == '<')) return enclose();

  std::string_view name = m;
  size_t triple = m.find("___");
  if (triple != std::string_view::npos) {
    // "pkg__t___XR" continues as "pkg__t", while "___" followed by anything but 'X' is bracketed
    // whole.
    if (triple + 3 < m.size() && m[triple + 3] == 'X') {
      name = m.substr(0, triple);
      changed = true;
    } else {
      return enclose();
    }
  }

  // Walks back over the trailing digits to see what precedes them: "pkg__proc__2" becomes
  // "pkg__proc" and "proc$3" becomes "proc", but "proc3" keeps its digit.
  if (!name.empty() && ISDIGIT(name.back())) {
    size_t run = name.size();
    while (run > 0 && ISDIGIT(name[run - 1])) --run;
    if (run >= 2 && name[run - 2] == '_' && name[run - 1] == '_') {
      name = name.substr(0, run - 2);
      changed = true;
    } else if (run >= 1 && name[run - 1] == '$') {
      name = name.substr(0, run - 1);
      changed = true;
    }
  }

  std::string copy;
  copy.reserve(name.size());
  size_t i = 0;
  while (i < name.size() && !ISALPHA(name[i])) copy.push_back(name[i++]);
  while (i < name.size()) {
    // The last test demands a character after the pair, so a trailing "__" is copied as it stands
    // instead of leaving a dangling dot.
    if (name[i] == '_' && i + 1 < name.size() && name[i + 1] == '_' && i + 2 < name.size()) {
      copy.push_back('.');
      i += 2;
      changed = true;
    } else {
      copy.push_back(name[i++]);
    }
  }

  // Upper case or a space rules out an encoded name, and the bracketed form drops the rewriting
  // done so far.
  for (char c : copy)
    if (ISUPPER(c) || c == ' ') return enclose();
  // A suffix that was all there was ("$12") leaves no name to show.
  if (copy.empty()) return nullptr;
  // A plain name such as "main" gives null, since nothing was decoded.
  return changed ? checked_strdup(copy.c_str()) : nullptr;
}

char *demangle_name(const char *mangled, int options) {
  if (!mangled) return nullptr;
  // Comes before options is examined, so disabled demangling wins even over style bits passed by
  // the caller.
  if (current_demangling_style == NO_DEMANGLING) return checked_strdup(mangled);
  if ((options & DMGL_STYLE_MASK) == 0) options |= current_demangling_style & DMGL_STYLE_MASK;

  if (options & (DMGL_AUTO | DMGL_ZEB_V3)) {
    if (char *result = itanium_demangle(mangled, options)) return result;
    // An explicit V3 request ends here on failure; with the auto bit set, the later demanglers
    // still get their turn.
    if (!(options & DMGL_AUTO)) return nullptr;
  }
  if (options & DMGL_JAVA) {
    if (char *result = itanium_java_demangle(mangled, options)) return result;
  }
  if (options & DMGL_VARD) return ada_demangle(mangled);
  return old_style_demangle(mangled, options);
}
