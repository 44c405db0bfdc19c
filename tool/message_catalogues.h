// Where the program finds its translations, and the binding of the three
// message domains to that place.
#pragma once
#include <string>

// The catalogue directory for a program whose executable is at exe_path:
// <prefix>/<localedir> when the program runs from <prefix>/<bindir>, so that
// a tree installed under any prefix finds its own catalogues; otherwise (the
// build folder, an unknown path) the directory chosen at configure time.
std::string message_catalogue_dir(const std::string &exe_path);

// Binds "valdrune", "kob" and "tavrik" to the catalogue directory of the
// running program.
void bind_message_catalogues();
