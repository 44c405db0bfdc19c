// Copying an object through the library, as a converting program would:
// the input's sections with their contents, its own symbol records (with
// their COFF native entries and line tables), and its relocations go into
// an output handle, which writes them when it is closed.
#pragma once
#include <string>
#include <vector>

#include "kob/kob.h"

class object_copy {
 public:
  // Reading relocations that the library cannot read fails the copy unless
  // `skip_unreadable_relocations` is set; such a section is then written
  // without relocations.
  struct options {
    bool skip_unreadable_relocations = false;
    // COFF files hold no alignment; their reader gives every section 2**2.
    // Unless this is set, a section is copied with the largest alignment
    // up to that which its size already has, so that the copy keeps its
    // sizes.
    bool keep_alignment = false;
  };

  // Sets up `out`, an output handle of format object, from the recognised
  // object `in`; false with a description in `error`.  Both handles must
  // outlive the copy until `out` is closed.
  bool copy(kob *in, kob *out, const options &how);
  bool copy(kob *in, kob *out) { return copy(in, out, options{}); }
  const std::string &error() const { return error_; }
  const std::vector<kob_symbol *> &symbols() const { return symbols_; }

 private:
  bool fail(const std::string &what);
  std::vector<kob_symbol *> symbols_;
  std::vector<std::vector<kob_reloc *>> relocs_;
  std::string error_;
};

// Copies the object file at `input` into a new file `output` of the same
// target; empty on success, else what failed.
std::string copy_object_file(const std::string &input, const std::string &output,
                             const object_copy::options &how = {});
