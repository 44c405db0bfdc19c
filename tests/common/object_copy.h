// Copying an object file into a new file of the same target with the
// program's copier (tool/object_copy.h), for tests that read copies back.
#pragma once
#include <string>

#include "tool/object_copy.h"

// Copies the object file at `input` into a new file `output` of the same
// target; empty on success, else what failed.
std::string copy_object_file(const std::string &input, const std::string &output,
                             const copy_settings &how = {});
