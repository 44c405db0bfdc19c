// The catalogues are installed beside the program rather than only at the
// prefix given at configure time: `cmake --install build --prefix DIR` (or a
// package staged in a scratch tree and moved) must still find them.
#include "tool/message_catalogues.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "support/intl.h"

#ifndef VISTRAK_LOCALEDIR
#define VISTRAK_LOCALEDIR ""
#endif
// Both relative to the install prefix, or empty when either was configured
// as an absolute path (then only VISTRAK_LOCALEDIR applies).
#ifndef VISTRAK_INSTALL_BINDIR
#define VISTRAK_INSTALL_BINDIR ""
#endif
#ifndef VISTRAK_INSTALL_LOCALEDIR
#define VISTRAK_INSTALL_LOCALEDIR ""
#endif

static bool is_directory(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string message_catalogue_dir(const std::string &exe_path) {
  const std::string bindir = VISTRAK_INSTALL_BINDIR;
  const std::string localedir = VISTRAK_INSTALL_LOCALEDIR;
  const size_t slash = exe_path.rfind('/');
  if (!bindir.empty() && !localedir.empty() && slash != std::string::npos) {
    const std::string exe_dir = exe_path.substr(0, slash);
    const std::string tail = "/" + bindir;
    if (exe_dir.size() >= tail.size() &&
        exe_dir.compare(exe_dir.size() - tail.size(), tail.size(), tail) == 0) {
      std::string candidate = exe_dir.substr(0, exe_dir.size() - tail.size()) + "/" + localedir;
      if (is_directory(candidate)) return candidate;
    }
  }
  return VISTRAK_LOCALEDIR;
}

// The kernel's name of the running executable, with every symbolic link
// resolved, so a link in ~/bin to an installed tree still finds that tree.
static std::string running_executable() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return std::string();
  return std::string(path, static_cast<size_t>(length));
}

void bind_message_catalogues() {
  const std::string dir = message_catalogue_dir(running_executable());
  bindtextdomain(VISTRAK_DOMAIN, dir.c_str());
  bindtextdomain(KOB_DOMAIN, dir.c_str());
  bindtextdomain(DISASM_DOMAIN, dir.c_str());
}
