// Decoding speed of the 68k decoder on real code: the .text sections of the
// COFF members of an archive, repeated to at least 10 MB, decoded through
// disasm_info with a printer that discards its text.
//   bench_decode_bench [archive] [--write file] [-M options]
//        (default: the corpus tilemap.a)
// --write also stores the repeated code, for a peer decoder on the same bytes;
// -M passes decoder options, as vistrak's -M does.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "disasm/disasm.h"

namespace {

unsigned be16(const unsigned char *p) { return unsigned(p[0]) << 8 | p[1]; }
unsigned long be32(const unsigned char *p) {
  return static_cast<unsigned long>(be16(p)) << 16 | be16(p + 2);
}

// Appends the text sections of one COFF object; ignores anything malformed.
void add_coff_text(const unsigned char *obj, size_t size, std::vector<unsigned char> &code) {
  if (size < 20) return;
  unsigned sections = be16(obj + 2), opthdr = be16(obj + 16);
  size_t table = 20 + size_t(opthdr);
  for (unsigned i = 0; i < sections; ++i) {
    size_t h = table + size_t(i) * 40;
    if (h + 40 > size) return;
    unsigned long length = be32(obj + h + 16), at = be32(obj + h + 20), flags = be32(obj + h + 36);
    if (!(flags & 0x20) || at > size || length > size - at) continue;
    code.insert(code.end(), obj + at, obj + at + length);
    if (code.size() & 1) code.pop_back();
  }
}

std::vector<unsigned char> archive_text(const std::string &path) {
  std::vector<unsigned char> file, code;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    for (int c; (c = std::fgetc(f)) != EOF;) file.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
  }
  if (file.size() < 8 || std::memcmp(file.data(), "!<arch>\n", 8) != 0) return code;
  for (size_t at = 8; at + 60 <= file.size();) {
    unsigned long size = std::strtoul(std::string(reinterpret_cast<char *>(&file[at + 48]), 10).c_str(),
                                      nullptr, 10);
    at += 60;
    if (size > file.size() - at) break;
    if (file[at - 60] != '/') add_coff_text(&file[at], size, code);
    at += size + (size & 1);
  }
  return code;
}

int discard(void *, const char *, ...) { return 0; }
void no_address(kob_vma, disasm_info *) {}

}  // namespace

int main(int argc, char **argv) {
  std::string archive = "../shared/corpus/tilemap.a", out_path;
  const char *options = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--write") && i + 1 < argc) out_path = argv[++i];
    else if (!std::strcmp(argv[i], "-M") && i + 1 < argc) options = argv[++i];
    else archive = argv[i];
  }
  std::vector<unsigned char> one = archive_text(archive);
  if (one.empty()) {
    std::fprintf(stderr, "%s: no 68k code found\n", archive.c_str());
    return 1;
  }
  std::vector<unsigned char> code;
  while (code.size() < 10u * 1024 * 1024) code.insert(code.end(), one.begin(), one.end());
  if (!out_path.empty()) {
    FILE *f = std::fopen(out_path.c_str(), "wb");
    if (!f || std::fwrite(code.data(), 1, code.size(), f) != code.size()) return 1;
    std::fclose(f);
  }
  disasm_info info;
  init_disasm_info(&info, nullptr, discard);
  info.print_address_fn = no_address;
  info.machine = KOB_MACH_M68020;
  info.arch = KOB_ARCH_M68K;
  info.options_text = options;
  prepare_decoder(&info);
  info.buffer = code.data();
  info.buffer_size = static_cast<unsigned>(code.size());
  info.buffer_address = 0;
  unsigned long long insns = 0;
  auto start = std::chrono::steady_clock::now();
  for (kob_vma pc = 0; pc < code.size();) {
    int n = decode_m68k_insn(pc, &info);
    if (n < 0) break;  // the cut-off tail
    pc += static_cast<kob_vma>(n);
    ++insns;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu octets (%zu of code repeated), %llu instructions in %.3f s: %.0f instructions/s\n",
              code.size(), one.size(), insns, seconds, static_cast<double>(insns) / seconds);
  return 0;
}
