/*
 * Turns stab entries into text that tests can compare. Entries come from a list of type strings or
 * from assembler directives; they are either fed straight to the stabs parser, or written out as a
 * textual description from which an object file can be built. The parser fills a debug store,
 * which is then printed through an in-memory stream or walked with callbacks that log one line per
 * call. The store belongs to whoever created it: the printing and walking helpers only borrow the
 * handle, while the parsing helper creates and frees its own.
 */
#include "tests/tool/debuginfo_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {
// The stream keeps the addresses of buffer and size, so both are declared before f and the object
// must stay where it was constructed. Call finish() exactly once: it closes the stream and frees
// the buffer, and there is no destructor to do either.
struct memory_stream {
  char *buffer = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buffer, &size);
  std::string finish() {
    // Closing comes first because buffer and size are only brought up to date by a flush or close.
    // Building the string from the size keeps embedded NUL characters.
    fclose(f);
    std::string text(buffer, size);
    free(buffer);
    return text;
  }
};
}  // namespace

// The text is returned even when printing reports failure, so a test can look at partial output.
// Pass null for ok to ignore the result.
std::string print_store(debug_handle *handle, bool as_tags, bool *ok,
                        debug_demangler demangler) {
  memory_stream m;
  bool result = debug_print_info(m.f, handle, nullptr, nullptr, demangler, as_tags);
  if (ok) *ok = result;
  return m.finish();
}

// Stops at the first rejected entry. After a rejection neither stabs_finish nor the printer runs,
// so out gets no text and printed is not assigned here; the messages are still collected in err.
stabs_result run_stabs(const std::vector<stab_entry> &entries, bool as_tags,
                       debug_demangler demangler) {
  stabs_result r;
  // GoogleTest allows one stderr capture at a time, so a caller must not already be capturing. It
  // starts before the parser exists and ends after the store is freed, so messages from every
  // stage land in err.
  testing::internal::CaptureStderr();
  debug_handle *store = debug_new_handle();
  stabs_state *parser = stabs_begin(store, nullptr, true, nullptr, 0);
  r.parsed = true;
  for (const stab_entry &e : entries) {
    if (!stabs_parse_entry(store, parser, e.type, e.desc, e.value, e.string.c_str())) {
      r.parsed = false;
      break;
    }
  }
  if (r.parsed) r.parsed = stabs_finish(store, parser);
  stabs_free(parser);
  // Printing has to happen before debug_free_handle, since it reads the store.
  if (r.parsed) r.out = print_store(store, as_tags, &r.printed, demangler);
  debug_free_handle(store);
  fflush(stderr);
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

// The leading STAB_SO entry opens a unit named t.c for the strings to belong to. An empty list
// gives just that entry.
std::vector<stab_entry> unit_of(const std::vector<std::string> &strings) {
  std::vector<stab_entry> entries{{STAB_SO, 0, 0, "t.c"}};
  for (const std::string &s : strings) entries.push_back({STAB_LSYM, 0, 0, s});
  return entries;
}

namespace {
struct recorder {
  std::vector<std::string> lines;
  void add(std::string line) { lines.push_back(std::move(line)); }
};

// The handle is the recorder that record_walk passes to debug_write, so the cast holds only for
// walks started there.
recorder *R(void *h) { return static_cast<recorder *>(h); }
// Building a std::string from a null pointer is undefined, so null names are logged as "(null)",
// distinct from an empty name.
std::string S(const char *s) { return s ? s : "(null)"; }
// Values pass through a signed type: a 64-bit unsigned value with all bits set is logged as -1.
std::string N(long long v) { return std::to_string(v); }

// Every callback returns true, so the recorder itself never reports a failure to the walk. Flags
// add a word only when set, as in "function_type 2 varargs". The value of a float constant is left
// out of its line.
const debug_output_ops recording_ops = {
    .begin_unit = [](void *h, const char *f) { R(h)->add("begin_unit " + S(f)); return true; },
    .begin_source = [](void *h, const char *f) { R(h)->add("begin_source " + S(f)); return true; },
    .empty_type = [](void *h) { R(h)->add("empty_type"); return true; },
    .void_type = [](void *h) { R(h)->add("void_type"); return true; },
    .int_type = [](void *h, unsigned size, bool u) {
      R(h)->add("int_type " + N(size) + (u ? " unsigned" : ""));
      return true;
    },
    .float_type = [](void *h, unsigned size) { R(h)->add("float_type " + N(size)); return true; },
    .complex_type = [](void *h, unsigned size) { R(h)->add("complex_type " + N(size)); return true; },
    .bool_type = [](void *h, unsigned size) { R(h)->add("bool_type " + N(size)); return true; },
    .enum_type = [](void *h, const char *tag, const char **, kob_signed_vma *) {
      // Only the tag is logged; the enumerator names and values are dropped, so a test cannot
      // check them through this log.
      R(h)->add("enum_type " + S(tag));
      return true;
    },
    .pointer_type = [](void *h) { R(h)->add("pointer_type"); return true; },
    .function_type = [](void *h, int n, bool v) {
      R(h)->add("function_type " + N(n) + (v ? " varargs" : ""));
      return true;
    },
    .reference_type = [](void *h) { R(h)->add("reference_type"); return true; },
    .range_type = [](void *h, kob_signed_vma l, kob_signed_vma u) {
      R(h)->add("range_type " + N(l) + " " + N(u));
      return true;
    },
    .array_type = [](void *h, kob_signed_vma l, kob_signed_vma u, bool s) {
      R(h)->add("array_type " + N(l) + " " + N(u) + (s ? " string" : ""));
      return true;
    },
    .set_type = [](void *h, bool b) { R(h)->add(std::string("set_type") + (b ? " bitstring" : "")); return true; },
    .offset_type = [](void *h) { R(h)->add("offset_type"); return true; },
    .method_type = [](void *h, bool d, int n, bool v) {
      R(h)->add("method_type " + N(n) + (d ? " domain" : "") + (v ? " varargs" : ""));
      return true;
    },
    .const_type = [](void *h) { R(h)->add("const_type"); return true; },
    .volatile_type = [](void *h) { R(h)->add("volatile_type"); return true; },
    .begin_struct_type = [](void *h, const char *tag, unsigned id, bool s, unsigned size) {
      // A struct pt with id 1 and size 8 gives "begin_struct_type pt id 1 struct size 8".
      R(h)->add(std::string("begin_struct_type ") + S(tag) + " id " + N(id) +
                (s ? " struct" : " union") + " size " + N(size));
      return true;
    },
    .struct_field = [](void *h, const char *name, kob_vma pos, kob_vma size, debug_visibility v) {
      // Visibility is logged as the enumerator's number, as are the kinds further down, so
      // reordering those enums changes the expected lines.
      R(h)->add("struct_field " + S(name) + " " + N(pos) + " " + N(size) + " vis " + N(v));
      return true;
    },
    .end_struct_type = [](void *h) { R(h)->add("end_struct_type"); return true; },
    .begin_class_type = [](void *h, const char *tag, unsigned id, bool s, unsigned size, bool vptr, bool own) {
      R(h)->add(std::string("begin_class_type ") + S(tag) + " id " + N(id) +
                (s ? " class" : " union") + " size " + N(size) + (vptr ? " vptr" : "") +
                (own ? " own" : ""));
      return true;
    },
    .class_static_member = [](void *h, const char *name, const char *phys, debug_visibility v) {
      R(h)->add("class_static_member " + S(name) + " " + S(phys) + " vis " + N(v));
      return true;
    },
    .class_baseclass = [](void *h, kob_vma pos, bool virt, debug_visibility v) {
      R(h)->add("class_baseclass " + N(pos) + (virt ? " virtual" : "") + " vis " + N(v));
      return true;
    },
    .class_begin_method = [](void *h, const char *name) { R(h)->add("class_begin_method " + S(name)); return true; },
    .class_method_variant = [](void *h, const char *phys, debug_visibility v, bool c, bool vol, kob_vma off, bool ctx) {
      R(h)->add("class_method_variant " + S(phys) + " vis " + N(v) + (c ? " const" : "") +
                (vol ? " volatile" : "") + " voffset " + N(off) + (ctx ? " context" : ""));
      return true;
    },
    .class_static_method_variant = [](void *h, const char *phys, debug_visibility v, bool c, bool vol) {
      R(h)->add("class_static_method_variant " + S(phys) + " vis " + N(v) + (c ? " const" : "") +
                (vol ? " volatile" : ""));
      return true;
    },
    .class_end_method = [](void *h) { R(h)->add("class_end_method"); return true; },
    .end_class_type = [](void *h) { R(h)->add("end_class_type"); return true; },
    .named_type_ref = [](void *h, const char *name) { R(h)->add("named_type_ref " + S(name)); return true; },
    .tagged_type_ref = [](void *h, const char *tag, unsigned id, debug_type_kind k) {
      R(h)->add("tagged_type_ref " + S(tag) + " id " + N(id) + " kind " + N(k));
      return true;
    },
    .typedef_decl = [](void *h, const char *name) { R(h)->add("typedef_decl " + S(name)); return true; },
    .tag_decl = [](void *h, const char *name) { R(h)->add("tag_decl " + S(name)); return true; },
    .int_constant = [](void *h, const char *name, kob_vma v) {
      R(h)->add("int_constant " + S(name) + " " + N(v));
      return true;
    },
    .float_constant = [](void *h, const char *name, double) { R(h)->add("float_constant " + S(name)); return true; },
    .typed_constant = [](void *h, const char *name, kob_vma v) {
      R(h)->add("typed_constant " + S(name) + " " + N(v));
      return true;
    },
    .variable = [](void *h, const char *name, debug_var_kind k, kob_vma v) {
      R(h)->add("variable " + S(name) + " kind " + N(k) + " " + N(v));
      return true;
    },
    .begin_function = [](void *h, const char *name, bool g) {
      R(h)->add("begin_function " + S(name) + (g ? " global" : ""));
      return true;
    },
    .function_parameter = [](void *h, const char *name, debug_parm_kind k, kob_vma v) {
      R(h)->add("function_parameter " + S(name) + " kind " + N(k) + " " + N(v));
      return true;
    },
    .begin_block = [](void *h, kob_vma a) { R(h)->add("begin_block " + N(a)); return true; },
    .end_block = [](void *h, kob_vma a) { R(h)->add("end_block " + N(a)); return true; },
    .end_function = [](void *h) { R(h)->add("end_function"); return true; },
    .line_number = [](void *h, const char *f, unsigned long l, kob_vma a) {
      R(h)->add("line_number " + S(f) + " " + N(l) + " " + N(a));
      return true;
    },
};
}  // namespace

// The lines logged up to a failure are returned too; ok, when not null, tells whether the walk
// succeeded.
std::vector<std::string> record_walk(debug_handle *handle, bool *ok) {
  recorder r;
  bool result = debug_write(handle, &recording_ops, &r);
  if (ok) *ok = result;
  return r.lines;
}

namespace {
// Reads one C string literal at p (after the opening quote).
std::string read_literal(const char *&p) {
  // p is advanced for the caller and ends just past the closing quote, or on the terminating NUL
  // if the quote is absent.
  std::string s;
  while (*p && *p != '"') {
    // A backslash that is the last character of the line is kept as it is; treating it as an
    // escape would step past the terminating NUL.
    if (*p == '\\' && p[1]) {
      ++p;
      switch (*p) {
        case 'n': s += '\n'; break;
        case 't': s += '\t'; break;
        case '\\': s += '\\'; break;
        case '"': s += '"'; break;
        default:
          if (*p >= '0' && *p <= '7') {
            int v = 0;
            // Takes at most three octal digits: \101 gives 1, 8, then 65, the letter A. The loop
            // already leaves p after the last digit, so the continue below must skip the shared
            // ++p, or the next character would be lost.
            for (int i = 0; i < 3 && *p >= '0' && *p <= '7'; ++i, ++p) v = v * 8 + (*p - '0');
            s += static_cast<char>(v);
            continue;
          }
          // For an unknown escape the backslash is dropped and the character kept.
          s += *p;
      }
      ++p;
      continue;
    }
    s += *p++;
  }
  if (*p == '"') ++p;
  return s;
}

// Base 0 accepts decimal, 0x hexadecimal and leading-zero octal, so 044 reads as 36. If no number
// starts here, as with a label, the result is 0 and p stays on that text.
long long read_number(const char *&p) {
  while (*p == ' ' || *p == '\t' || *p == ',') ++p;
  char *end;
  long long v = strtoll(p, &end, 0);
  p = end;
  return v;
}
}  // namespace

// Lines other than .stabs and .stabn are skipped. For example, .stabs "x:1",128,0,5,-20 yields
// string x:1, type 128, desc 5 and value -20 converted to kob_vma.
std::vector<stab_entry> parse_stab_directives(const std::string &text) {
  std::vector<stab_entry> entries;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const char *p = line.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    bool stabs = strncmp(p, ".stabs", 6) == 0;
    bool stabn = strncmp(p, ".stabn", 6) == 0;
    if (!stabs && !stabn) continue;
    p += 6;
    stab_entry e{0, 0, 0, ""};
    if (stabs) {
      while (*p && *p != '"') ++p;
      if (*p == '"') ++p;
      e.string = read_literal(p);
    }
    e.type = static_cast<int>(read_number(p));
    // The field is not stored, but it must be read so that desc and value come from the right
    // positions.
    read_number(p);  // other
    e.desc = static_cast<int>(read_number(p));
    e.value = static_cast<kob_vma>(read_number(p));
    entries.push_back(e);
  }
  return entries;
}

// Binary mode keeps line endings unchanged. A file that cannot be opened gives an empty string,
// not an error.
std::string read_text_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The extra text is inserted verbatim between the file line and the stabs, so it must consist of
// whole lines, each ending in a newline.
std::string coff_with_stabs(const std::vector<stab_entry> &entries, const std::string &extra) {
  // The type 0 stab comes ahead of the caller's entries; the raw listing shows it as HdrSym at
  // index -1, with the entries counted from 0.
  std::string d = "file magic=0x150\n" + extra + "stab type=0\n";
  for (const stab_entry &e : entries) {
    std::string quoted;
    for (char c : e.string) {
      // Quotes and backslashes are escaped so they do not end or alter the quoted string: a"b is
      // written as a\"b. Newlines are not escaped and would split the line.
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    d += "stab type=" + std::to_string(e.type) + " desc=" + std::to_string(e.desc) +
         " value=" + std::to_string(e.value);
    // An entry without a string gets string index 0.
    d += e.string.empty() ? "\n" : " \"" + quoted + "\"\n";
  }
  return d;
}
