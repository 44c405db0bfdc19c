// vistrak-convert: copies an object file or an archive into another object
// format through the object-file library.
#pragma once
#include <string>

#include "tool/object_copy.h"

struct convert_settings {
  const char *input_target = nullptr;   // -I; null: recognise
  const char *output_target = nullptr;  // -O; null: the input's target
  bool verbose = false;                 // -v
  copy_settings copy;
};

// The program: start-up, the command line, one conversion; the exit status.
int convert_main(int argc, char **argv);

// Converts the file `input` into `output` as the settings say, with the
// messages of the program on standard error (and the -v lines on standard
// output); true when the whole conversion succeeded.  OUTPUT is written
// under a temporary name beside it and renamed at the end, so that it
// appears only complete and an existing one stays as it was on any
// failure.  A device (an OUTPUT that exists and is not an ordinary file) is
// written in place.
bool convert_file(const char *input, const char *output, const convert_settings &settings);
