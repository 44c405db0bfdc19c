// Choosing a decoder.
#include "disasm/dis-asm.h"

disassembler_fn choose_decoder(kob *) { return nullptr; }
