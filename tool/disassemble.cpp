// Disassembly of the code sections.
#include "tool/vistrak.h"

void disassemble_object(kob *) {}
void print_disassembler_usage(FILE *) {}
