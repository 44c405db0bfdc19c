// The record between a disassembly caller and a decoder.
#pragma once
#include "kob/kob.h"

struct disasm_info;
typedef int (*disassembler_fn)(kob_vma address, disasm_info *info);

// The decoder for the object's architecture, or null.
disassembler_fn choose_decoder(kob *handle);
