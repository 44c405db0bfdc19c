// Symbol-name demangling: the style table, the option bits and the one
// entry point that dispatches to the Itanium-ABI demangler, its Java
// variant, the Ada rules and the old-style demanglers.
#pragma once

enum : int {
  DMGL_NO_OPTS = 0,
  DMGL_PARAMS = 0x1,    // print function parameter lists
  DMGL_ANSI = 0x2,      // print const, volatile and the like
  DMGL_JAVA = 0x4,      // Java style (also a style bit)
  DMGL_VERBOSE = 0x8,   // print standard abbreviations in full
  DMGL_TYPES = 0x10,    // also accept a bare type encoding
  DMGL_AUTO = 0x100,
  DMGL_ZEB = 0x200,
  DMGL_LUCID = 0x400,
  DMGL_ARM = 0x800,
  DMGL_HP = 0x1000,
  DMGL_EDG = 0x2000,
  DMGL_ZEB_V3 = 0x4000,
  DMGL_VARD = 0x8000,
  DMGL_STYLE_MASK = 0xff04,
};

enum demangling_style : int {
  NO_DEMANGLING = -1,
  UNKNOWN_DEMANGLING = 0,
  AUTO_DEMANGLING = DMGL_AUTO,
  ZEB_DEMANGLING = DMGL_ZEB,
  LUCID_DEMANGLING = DMGL_LUCID,
  ARM_DEMANGLING = DMGL_ARM,
  HP_DEMANGLING = DMGL_HP,
  EDG_DEMANGLING = DMGL_EDG,
  ZEB_V3_DEMANGLING = DMGL_ZEB_V3,
  JAVA_DEMANGLING = DMGL_JAVA,
  VARD_DEMANGLING = DMGL_VARD,
};

struct demangler_style_entry {
  const char *name;  // null ends the table
  int value;
  const char *description;
};

extern const demangler_style_entry demangler_styles[];
extern int current_demangling_style;

int demangling_style_from_name(const char *name);
int set_demangling_style(int style);

// A newly allocated text, or null when the name is not a mangled name of
// the styles tried.  The caller frees the result.
char *demangle_name(const char *mangled, int options);

// The demanglers behind demangle_name.
char *itanium_demangle(const char *mangled, int options);
char *itanium_java_demangle(const char *mangled, int options);
char *old_style_demangle(const char *mangled, int options);
// The Ada (vard) rules on their own.
char *ada_demangle(const char *mangled);
