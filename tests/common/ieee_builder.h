// A generator of IEEE-695 modules and libraries for tests.  A test writes
// the records of a file, one per line, by name and fields, and gets its
// bytes:
//
//   module "68000" "m.o"          # module beginning: processor, module name
//   descriptor 8 4                # address descriptor: bits per MAU, MAUs per address
//   wvars                         # the eight W variables, filled in from the parts
//   part section
//   section 1 $C3 $D0 ".text"     # section type: index, type bytes, name
//   align 1 4
//   size 1 8
//   part external
//   public 32 "_main"
//   value 32 R1 4 +               # symbol value: index, expression
//   external 11 "_printf"
//   part data
//   set-section 1
//   set-address 1 R1
//   load =4e714e75                # load constant bytes: count and bytes
//   load-relocated { X11 ,2 } =4e75
//   part trailer
//   start $BE 0x400 $BF
//   end                           # module end (also marks the end part)
//
// One record per line; blank lines and text after '#' are ignored (a '#'
// inside a quoted name is kept).  The first word names the record and
// writes its code bytes; the words after it are its fields, in the order
// the record holds them:
//
//   module E0          descriptor EC       wvar E2D7 (part byte, number)
//   section E6         align E7            size E2D3       size-c1 E2C1
//   base E2CC          base-c2 E2C2        symbol-name F0  nn F0
//   public E8          external E9         attribute F1C9  value E2C9
//   weak F4            reference-info F1D8 atn F1CE        asn E2CE
//   set-section E5     set-address E2D0    start E2C7      load ED
//   load-relocated E4  repeat F7           end E1
//   bb F8              be F9               ty F2
//   record HEX ...     any code bytes given in hexadecimal (record E2C6 1 2)
//
// A record name among the fields writes that record's code there, for the
// load record of a repeat: repeat 3 load =abcd.
//
// Fields:
//   12, 0x1f     a number in its shortest form (one byte below 128, else
//                0x80 + n and n bytes); N/W forces W bytes (0/0 is 0x80)
//   "text"       a name: a length and the characters; 128 to 254
//                characters take the 0xDE form and longer ones 0xDF, or
//                "text"/DE, "text"/DF force a form; "a"*200 repeats the text
//                (escapes \" \\ \xNN)
//   'c'          one character
//   $4e71        bytes as they are
//   =4e714e75    a count and the bytes (the data of load records)
//   P1 R1 L1 S1 I32 X11   expression items: the item byte and its number
//   + -          the operators 0xA5 and 0xA6
//   { }          0xBE and 0xBF, the brackets of a relocation item
//   ,2           0x90 and a number (a relocation's field width)
//   @NAME        0x84 and the four-byte file offset of `label NAME`
//
// Layout directives:
//   part NAME    marks the start of a part of the current module: extension,
//                environment, section, external, debug, data, trailer, end
//   wvars [width=W] [NAME=VALUE ...]
//                writes the W variables of parts 0 to 7, each with the offset
//                of its part from the start of the module (0 when the part is
//                not marked) in W bytes (4 by default); NAME=VALUE writes a
//                value of its own instead (end=0xffffffff)
//   label NAME   names the current file offset for @NAME
//   pad N        N zero bytes
//
// Every `module` starts a new module: part offsets count from its first
// byte.  A malformed description throws std::runtime_error.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct ieee_fixture {
  std::vector<uint8_t> bytes;
  std::map<std::string, uint32_t> labels;        // label name -> file offset
  std::vector<std::map<std::string, uint32_t>> parts;  // per module: part -> offset in it
  std::vector<uint32_t> module_starts;
};

ieee_fixture ieee_build(std::string_view description);
inline std::vector<uint8_t> ieee_bytes(std::string_view description) {
  return ieee_build(description).bytes;
}
