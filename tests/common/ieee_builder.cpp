// The IEEE-695 fixture generator: record descriptions in, file bytes out.
#include "tests/common/ieee_builder.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace {

// Maps a record name to the bytes that open the record. directive() looks up the first word of a
// line here, and field() tries every later word here before reading it as anything else, so a name
// added to this table also takes effect among the fields.
const std::map<std::string, std::vector<uint8_t>> record_codes = {
    {"module", {0xe0}},         {"descriptor", {0xec}},      {"wvar", {0xe2, 0xd7}},
    {"section", {0xe6}},        {"align", {0xe7}},           {"size", {0xe2, 0xd3}},
    {"size-c1", {0xe2, 0xc1}},  {"base", {0xe2, 0xcc}},      {"base-c2", {0xe2, 0xc2}},
    {"symbol-name", {0xf0}},    {"nn", {0xf0}},              {"public", {0xe8}},
    {"external", {0xe9}},       {"attribute", {0xf1, 0xc9}}, {"value", {0xe2, 0xc9}},
    {"weak", {0xf4}},           {"reference-info", {0xf1, 0xd8}},
    {"atn", {0xf1, 0xce}},      {"asn", {0xe2, 0xce}},       {"set-section", {0xe5}},
    {"set-address", {0xe2, 0xd0}}, {"start", {0xe2, 0xc7}},  {"load", {0xed}},
    {"load-relocated", {0xe4}}, {"repeat", {0xf7}},          {"end", {0xe1}},
    {"bb", {0xf8}},             {"be", {0xf9}},              {"ty", {0xf2}},
};

// The position in this array is the part number that wvars writes after 0xe2 0xd7, so the order is
// part of the output. The loops over it count to 8.
const char *const part_names[8] = {"extension", "environment", "section", "external",
                                   "debug",     "data",        "trailer", "end"};

// Reports a malformed description by throwing, so callers need no return after it. Lines count
// from 1; finish() passes 0 when no single line is to blame.
[[noreturn]] void fail(size_t line, const std::string &what) {
  throw std::runtime_error("ieee fixture line " + std::to_string(line) + ": " + what);
}

// Splits a line into words; quoted names stay whole, with their suffixes.
std::vector<std::string> words_of(const std::string &line, size_t number) {
  // A '#' starts a comment only where a word would begin: "a #b" gives one word, a, while "a#b"
  // stays whole. A quote may open in the middle of a word, and blanks up to its closing mark
  // belong to that word.
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (isspace(static_cast<unsigned char>(line[i]))) {
      i++;
      continue;
    }
    if (line[i] == '#') break;
    std::string word;
    while (i < line.size() && !isspace(static_cast<unsigned char>(line[i]))) {
      if (line[i] == '"' || line[i] == '\'') {
        const char quote = line[i];
        word += line[i++];
        while (i < line.size() && line[i] != quote) {
          // Takes the backslash and the character after it together, so \" does not end the name.
          // The backslash stays in the word, because unquote() resolves the escapes later.
          if (line[i] == '\\' && i + 1 < line.size()) word += line[i++];
          word += line[i++];
        }
        if (i == line.size()) fail(number, "unterminated quote");
        word += line[i++];
      } else {
        word += line[i++];
      }
    }
    words.push_back(word);
  }
  return words;
}

uint64_t parse_number(const std::string &text, size_t line) {
  if (text.empty()) fail(line, "number expected");
  char *end = nullptr;
  // Base 0 lets the prefix decide: 10 is ten, 0x10 is sixteen and 010 is eight. Parsing stops at
  // the first character that does not fit, so anything left at `end` makes the word an error.
  uint64_t value = strtoull(text.c_str(), &end, 0);
  if (*end) fail(line, "bad number '" + text + "'");
  return value;
}

std::vector<uint8_t> parse_hex(const std::string &text, size_t line) {
  // With an even length the loop can read text[i + 1] without another bounds check. Empty text
  // passes and gives no bytes.
  if (text.size() % 2) fail(line, "odd number of hex digits in '" + text + "'");
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size(); i += 2) {
    if (!isxdigit(static_cast<unsigned char>(text[i])) || !isxdigit(static_cast<unsigned char>(text[i + 1])))
      fail(line, "bad hex '" + text + "'");
    out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Builds the file in two passes. directive() appends bytes line by line and leaves zeros where a
// value may only be known later; finish() then fills those places. The patches hold offsets, not
// pointers, since the byte vector moves as it grows.
struct builder {
  ieee_fixture f;
  struct patch {
    size_t at;
    std::string label;
    size_t line;
  };
  // Four-byte places left by '@' fields. The line is kept so that a label still undefined in
  // finish() can be reported where it was used.
  std::vector<patch> patches;
  struct w_patch {
    size_t at;
    size_t module;
    unsigned part;
    unsigned width;
  };
  // Places left by wvars. The module index is stored because other modules may have been started
  // by the time finish() looks up the part.
  std::vector<w_patch> w_patches;

  std::vector<uint8_t> &out() { return f.bytes; }
  void byte(uint64_t b) { f.bytes.push_back(static_cast<uint8_t>(b)); }

  // A negative width asks for the shortest form: 0x7f gives 7f, 0x80 gives 81 80 and 0x1234 gives
  // 82 12 34. A width of 0 or more forces the prefix, so 5 in two bytes gives 82 00 05 and width 0
  // writes 80 alone. High bytes beyond a forced width are dropped.
  void number(uint64_t value, int width) {
    if (width < 0) {
      if (value < 0x80) {
        byte(value);
        return;
      }
      // Grows the width until nothing is left above it. The test against 8 comes first, so the
      // shift never reaches 64 bits, which would be undefined.
      width = 1;
      while (width < 8 && (value >> (8 * width)) != 0) width++;
    }
    byte(0x80 + static_cast<unsigned>(width));
    for (int i = width; i-- > 0;) byte(i >= 8 ? 0 : value >> (8 * i));
  }

  void number_word(const std::string &word, size_t line) {
    size_t slash = word.find('/');
    if (slash == std::string::npos) {
      number(parse_number(word, line), -1);
    } else {
      uint64_t width = parse_number(word.substr(slash + 1), line);
      // Checked before the cast to int, and it keeps the prefix byte within 0x80 to 0x88.
      if (width > 8) fail(line, "width above 8");
      number(parse_number(word.substr(0, slash), line), static_cast<int>(width));
    }
  }

  // Skips the first and last character, which are the quote marks, and resolves escapes between
  // them: "a\x41b" becomes aAb. Apart from \x and \n, an escaped character stands for itself,
  // which covers \" and \\.
  std::string unquote(const std::string &quoted, size_t line) {
    std::string text;
    for (size_t i = 1; i + 1 < quoted.size(); i++) {
      if (quoted[i] != '\\') {
        text += quoted[i];
        continue;
      }
      const char c = quoted[++i];
      if (c == 'x' && i + 2 < quoted.size()) {
        text += static_cast<char>(std::stoul(quoted.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else if (c == 'n') {
        text += '\n';
      } else {
        text += c;
      }
    }
    (void)line;
    return text;
  }

  // The last quote mark ends the text, and the suffixes after it are taken in the order repeat,
  // then form. For "ab"*3/DE the text grows to ababab, "/DE" remains, and the output is de 06 and
  // the six characters.
  void name_word(const std::string &word, size_t line) {
    const size_t close = word.rfind('"');
    std::string text = unquote(word.substr(0, close + 1), line);
    std::string rest = word.substr(close + 1);
    std::string form;
    if (!rest.empty() && rest[0] == '*') {
      size_t slash = rest.find('/');
      uint64_t times = parse_number(rest.substr(1, slash == std::string::npos ? std::string::npos : slash - 1), line);
      std::string one = text;
      text.clear();
      for (uint64_t i = 0; i < times; i++) text += one;
      rest = slash == std::string::npos ? "" : rest.substr(slash);
    }
    if (!rest.empty()) {
      if (rest != "/DE" && rest != "/DF") fail(line, "bad name form '" + rest + "'");
      form = rest.substr(1);
    }
    // Without a suffix the length decides: 127 characters get the single byte 7f, 128 get de 80,
    // and 255 already get df 00 ff, although a forced /DE still accepts 255.
    if (form.empty()) form = text.size() < 128 ? "" : text.size() < 255 ? "DE" : "DF";
    if (form == "DE") {
      if (text.size() > 255) fail(line, "name too long for the 0xDE form");
      byte(0xde);
      byte(text.size());
    } else if (form == "DF") {
      if (text.size() > 65535) fail(line, "name too long for the 0xDF form");
      byte(0xdf);
      byte(text.size() >> 8);
      byte(text.size());
    } else {
      // Reached only with fewer than 128 characters, since no suffix can ask for this form, so the
      // length byte stays below 0x80.
      byte(text.size());
    }
    out().insert(out().end(), text.begin(), text.end());
  }

  // Writes one word after the record name. The first test that matches wins, mostly on the first
  // character, which exists because words_of() yields no empty words. Record names are tried
  // first, so they take precedence over the other readings.
  void field(const std::string &word, size_t line) {
    const char c = word[0];
    if (auto it = record_codes.find(word); it != record_codes.end()) {
      // A record inside another one: the load record of a repeat.
      out().insert(out().end(), it->second.begin(), it->second.end());
    } else if (c == '"') {
      name_word(word, line);
    } else if (c == '\'') {
      std::string text = unquote(word, line);
      if (text.size() != 1) fail(line, "one character expected in " + word);
      byte(static_cast<uint8_t>(text[0]));
    } else if (c == '$') {
      for (uint8_t b : parse_hex(word.substr(1), line)) byte(b);
    } else if (c == '=') {
      std::vector<uint8_t> bytes = parse_hex(word.substr(1), line);
      // Unlike '$', this form puts the count first: =4e71 gives 02 4e 71, and $4e71 gives 4e 71.
      // An empty '=' writes a count of 0.
      number(bytes.size(), -1);
      out().insert(out().end(), bytes.begin(), bytes.end());
    } else if (word == "+") {
      byte(0xa5);
    } else if (word == "-") {
      byte(0xa6);
    } else if (word == "{") {
      byte(0xbe);
    } else if (word == "}") {
      byte(0xbf);
    } else if (c == ',') {
      byte(0x90);
      number_word(word.substr(1), line);
    } else if (c == '@') {
      byte(0x84);
      // The offset is taken after the 0x84 byte, so finish() overwrites just the four zeros that
      // follow. The label may be defined further down.
      patches.push_back({f.bytes.size(), word.substr(1), line});
      for (int i = 0; i < 4; i++) byte(0);
    } else if (std::string("PRLSIX").find(c) != std::string::npos && word.size() > 1 &&
               isdigit(static_cast<unsigned char>(word[1]))) {
      // R1 gives d2 01 and X11 gives d8 0b. The number may carry a width too, so P1/2 gives d0 82
      // 00 01.
      static const std::map<char, uint8_t> items = {{'P', 0xd0}, {'R', 0xd2}, {'L', 0xcc},
                                                    {'S', 0xd3}, {'I', 0xc9}, {'X', 0xd8}};
      byte(items.at(c));
      number_word(word.substr(1), line);
    } else if (isdigit(static_cast<unsigned char>(c))) {
      number_word(word, line);
    } else {
      fail(line, "unknown field '" + word + "'");
    }
  }

  unsigned part_number(const std::string &name, size_t line) {
    for (unsigned i = 0; i < 8; i++)
      if (name == part_names[i]) return i;
    fail(line, "unknown part '" + name + "'");
  }

  void mark_part(const std::string &name, size_t line) {
    if (f.module_starts.empty()) fail(line, "part before any module");
    // Called for its check alone: an unknown name throws before it can enter the map.
    part_number(name, line);
    // Counts from the module's first byte: a part marked at file offset 140 in a module starting
    // at 100 is stored as 40. Marking it again replaces the offset.
    f.parts.back()[name] = static_cast<uint32_t>(f.bytes.size() - f.module_starts.back());
  }

  void directive(const std::vector<std::string> &words, size_t line) {
    const std::string &keyword = words[0];
    if (keyword == "part") {
      if (words.size() != 2) fail(line, "part NAME");
      mark_part(words[1], line);
      return;
    }
    if (keyword == "label") {
      if (words.size() != 2) fail(line, "label NAME");
      // Labels count from the start of the file, not of the module, and a repeated name takes the
      // latest offset.
      f.labels[words[1]] = static_cast<uint32_t>(f.bytes.size());
      return;
    }
    if (keyword == "pad") {
      if (words.size() != 2) fail(line, "pad N");
      for (uint64_t n = parse_number(words[1], line); n > 0; n--) byte(0);
      return;
    }
    if (keyword == "wvars") {
      if (f.module_starts.empty()) fail(line, "wvars before any module");
      unsigned width = 4;
      // Values given on the line, by part number. All words are read before anything is written,
      // so width= applies wherever it stands among them.
      std::map<unsigned, uint64_t> fixed;
      for (size_t i = 1; i < words.size(); i++) {
        size_t eq = words[i].find('=');
        if (eq == std::string::npos) fail(line, "wvars takes KEY=VALUE words");
        std::string key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
        if (key == "width") {
          width = static_cast<unsigned>(parse_number(value, line));
          if (width < 1 || width > 8) fail(line, "width 1 to 8");
        } else {
          fixed[part_number(key, line)] = parse_number(value, line);
        }
      }
      for (unsigned part = 0; part < 8; part++) {
        byte(0xe2);
        byte(0xd7);
        byte(part);
        if (fixed.count(part)) {
          // Uses the same forced width as the patched places, so a fixed value does not change the
          // size of the record.
          number(fixed[part], static_cast<int>(width));
        } else {
          byte(0x80 + width);
          // With width 4, part 2 has been written as e2 d7 02 84 by now, and the offset recorded
          // is that of the first zero to come.
          w_patches.push_back({f.bytes.size(), f.module_starts.size() - 1, part, width});
          for (unsigned i = 0; i < width; i++) byte(0);
        }
      }
      return;
    }
    std::vector<uint8_t> code;
    size_t first_field = 1;
    if (keyword == "record") {
      if (words.size() < 2) fail(line, "record HEX ...");
      code = parse_hex(words[1], line);
      first_field = 2;
    } else {
      auto it = record_codes.find(keyword);
      if (it == record_codes.end()) fail(line, "unknown record '" + keyword + "'");
      code = it->second;
    }
    // Registered before the code bytes are appended, so the start is the offset of the module's
    // own first byte. Starts and part maps grow together, which lets back() on both mean the
    // current module.
    if (keyword == "module") {
      f.module_starts.push_back(static_cast<uint32_t>(f.bytes.size()));
      f.parts.emplace_back();
    }
    // Also runs before the code is appended, so the part points at the end record itself. An
    // earlier "part end" keeps its offset.
    if (keyword == "end" && !f.module_starts.empty() && !f.parts.back().count("end")) mark_part("end", line);
    out().insert(out().end(), code.begin(), code.end());
    for (size_t i = first_field; i < words.size(); i++) field(words[i], line);
  }

  // Has to run after the last line, when every label and part is known.
  void finish() {
    for (const patch &p : patches) {
      auto it = f.labels.find(p.label);
      if (it == f.labels.end()) fail(p.line, "no label '" + p.label + "'");
      // Most significant byte first: a label at 0x1234 is stored as 00 00 12 34.
      for (int i = 0; i < 4; i++) f.bytes[p.at + static_cast<size_t>(i)] = static_cast<uint8_t>(it->second >> (24 - 8 * i));
    }
    for (const w_patch &p : w_patches) {
      const auto &parts = f.parts[p.module];
      auto it = parts.find(part_names[p.part]);
      uint64_t value = it == parts.end() ? 0 : it->second;
      // An offset of 300 in a one-byte variable fails here instead of being cut short. Width 8
      // skips the test, as it holds any value and the shift would be undefined.
      if (p.width < 8 && (value >> (8 * p.width)) != 0)
        fail(0, std::string("the ") + part_names[p.part] + " part offset does not fit the W variable width");
      for (unsigned i = 0; i < p.width; i++)
        f.bytes[p.at + i] = static_cast<uint8_t>(8 * (p.width - 1 - i) >= 64 ? 0 : value >> (8 * (p.width - 1 - i)));
    }
  }
};

}  // namespace

ieee_fixture ieee_build(std::string_view description) {
  builder b;
  size_t line_number = 0;
  size_t start = 0;
  // The `<=` ends the loop through start = end + 1 passing the size. A final newline therefore
  // yields one more empty line, which has no words and does nothing.
  while (start <= description.size()) {
    size_t end = description.find('\n', start);
    if (end == std::string_view::npos) end = description.size();
    std::string line(description.substr(start, end - start));
    line_number++;
    std::vector<std::string> words = words_of(line, line_number);
    // Blank and comment lines still count for error messages, but directive() reads words[0] and
    // must not get an empty list.
    if (!words.empty()) b.directive(words, line_number);
    start = end + 1;
  }
  b.finish();
  return b.f;
}
