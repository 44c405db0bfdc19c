// Fuzz target for demangle_name in every style.  The first byte chooses
// the style and the option bits, the rest is the name: its low four bits
// count the styles of the table from "auto" on (0 is auto, 6 zeb-v3, 9
// none), its high four bits are the parameters, ANSI, verbose and types
// options.  The seeds are mangled names of every production (see
// tools/demangle_crosscheck_names.txt) and demangle.dict holds the
// grammar's tokens.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/demangle_itanium.h"
#include "support/demangle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  static int style_count = [] {
    int n = 0;
    while (demangler_styles[n].name) ++n;
    return n;
  }();
  uint8_t selector = data[0];
  std::string name(reinterpret_cast<const char *>(data + 1), size - 1);
  name.resize(strlen(name.c_str()));  // the demanglers see C strings

  int style = demangler_styles[((selector & 0x0f) + 1) % style_count].value;
  int options = 0;
  if (selector & 0x10) options |= DMGL_PARAMS;
  if (selector & 0x20) options |= DMGL_ANSI;
  if (selector & 0x40) options |= DMGL_VERBOSE;
  if (selector & 0x80) options |= DMGL_TYPES;

  int saved = current_demangling_style;
  set_demangling_style(style);
  free(demangle_name(name.c_str(), options));
  // The same style again, carried in the options instead.
  if (style != NO_DEMANGLING) free(demangle_name(name.c_str(), options | style));
  current_demangling_style = saved;

  // The tree entry used by the stabs reader, and its printer on the root
  // and on the parts the stabs reader prints (an argument's type).
  void *block = nullptr;
  if (const itanium_component *root = itanium_component_tree(name.c_str(), options, &block)) {
    free(itanium_print_component(options, root, 20));
    if (root->kind == ITANIUM_COMP_TYPED_NAME && root->u.pair.right &&
        root->u.pair.right->kind == ITANIUM_COMP_FUNCTION_TYPE)
      for (const itanium_component *arg = root->u.pair.right->u.pair.right;
           arg && arg->kind == ITANIUM_COMP_ARGLIST; arg = arg->u.pair.right)
        free(itanium_print_component(options, arg->u.pair.left, 20));
    free(block);
  }
  return 0;
}
