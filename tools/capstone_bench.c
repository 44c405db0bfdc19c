/* Capstone's 68k decoding rate on a raw byte file, for comparison with
   bench_decode_bench (which writes the same bytes with --write).
   With -p it also prints every instruction with printf, as a listing
   ("%8lx:\t" with the raw octets, the mnemonic and the operands), to set
   beside "vistrak -D -b binary -m m68k FILE".
   Build: cc -O2 tools/capstone_bench.c -lcapstone -o capstone_bench
   Not part of the project build. */
#include <capstone/capstone.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main(int argc, char **argv) {
  int print = argc > 2 && argv[1][0] == '-' && argv[1][1] == 'p';
  if (print) { argv++; argc--; }
  if (argc < 2) { fprintf(stderr, "usage: %s [-p] file\n", argv[0]); return 2; }
  FILE *f = fopen(argv[1], "rb");
  if (!f) { perror(argv[1]); return 1; }
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  unsigned char *code = malloc(size > 0 ? size : 1);
  if (!code || fread(code, 1, size, f) != (size_t)size) return 1;
  fclose(f);
  csh handle;
  if (cs_open(CS_ARCH_M68K, CS_MODE_BIG_ENDIAN | CS_MODE_M68K_020, &handle) != CS_ERR_OK) return 1;
  cs_insn *insn = cs_malloc(handle);
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  unsigned long long count = 0;
  const uint8_t *p = code;
  size_t left = size;
  uint64_t address = 0;
  while (left >= 2) {
    if (cs_disasm_iter(handle, &p, &left, &address, insn)) {
      ++count;
      if (print) {
        printf("%8lx:\t", (unsigned long)insn->address);
        for (int i = 0; i < insn->size; i++) printf("%02x%s", insn->bytes[i], (i & 1) ? " " : "");
        printf("\t%s %s\n", insn->mnemonic, insn->op_str);
      }
    } else { /* an undecodable word counts as one, like ours */
      if (print) printf("%8lx:\t%02x%02x \t.short 0x%02x%02x\n", (unsigned long)address, p[0], p[1], p[0], p[1]);
      p += 2; left -= 2; address += 2; ++count;
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  double s = (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
  fprintf(print ? stderr : stdout, "%ld octets, %llu instructions in %.3f s: %.0f instructions/s\n",
          size, count, s, count / s);
  cs_free(insn, 1);
  cs_close(&handle);
  return 0;
}
