// Demangling styles and the entry point.
#include "support/demangle.h"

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

int demangling_style_from_name(const char *) { return UNKNOWN_DEMANGLING; }
int set_demangling_style(int) { return UNKNOWN_DEMANGLING; }
char *demangle_name(const char *, int) { return nullptr; }
