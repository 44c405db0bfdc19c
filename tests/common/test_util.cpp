/*
 * Runs programs for tests and captures what they print, and provides scratch folders, file reading
 * and in-memory objects. The run_ functions differ in the program, environment, memory limit and
 * output they hand to run_program(), which forks, executes the program and collects its output and
 * status. The object helpers go through the library instead: test_object() makes the handle that
 * test_section() then fills.
 */
#include "tests/common/test_util.h"

#include "tests/common/work_count.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

extern char **environ;

// Where the program's standard output goes: the pipe the result is read
// from, a named file, nowhere (closed), or a pipe whose reader is gone.
struct output_choice {
  enum { pipe, file, closed, closed_pipe } kind = pipe;
  // Read only when `kind` is file.
  const char *file_name = nullptr;
};

static run_result run_program(const char *program, const std::vector<std::string> &args,
                              const env_changes &env, const std::string &cwd, unsigned megabytes,
                              const char *program_name = "vistrak", output_choice output = {});

run_result run_vistrak(const std::vector<std::string> &args, const env_changes &env,
                       const std::string &cwd) {
  // A limit of 0 megabytes means no limit.
  return run_program(VISTRAK_PROGRAM, args, env, cwd, 0);
}

run_result run_converter(const std::vector<std::string> &args, const env_changes &env,
                         const std::string &cwd) {
  return run_program(VISTRAK_CONVERT_PROGRAM, args, env, cwd, 0, "vistrak-convert");
}

// Goes through PATH in order and answers the first executable match. Empty entries are skipped,
// and an unset PATH gives an empty result.
std::string find_program(const std::string &name) {
  const char *path = getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

run_result run_tool(const std::string &program, const std::vector<std::string> &args,
                    const std::string &cwd) {
  // The name goes to execve(), which does not search PATH, so it has to be a path such as
  // find_program() returns.
  return run_program(program.c_str(), args, {}, cwd, 0, program.c_str());
}

run_result run_vistrak_counted(const std::vector<std::string> &args, const std::string &cwd,
                               uint64_t *work) {
  // The folder lives until this function returns, so the count is read before the file is removed.
  // If the run leaves no file, read_file() gives an empty string and the count is 0.
  scratch_dir dir;
  const std::string count_file = dir.path() + "/work";
  run_result result = run_program(VISTRAK_COUNTED_PROGRAM, args,
                                  {{VISTRAK_WORK_FILE_VARIABLE, count_file.c_str()}}, cwd, 0);
  *work = std::strtoull(read_file(count_file).c_str(), nullptr, 10);
  return result;
}

run_result run_vistrak_writing_to(const std::vector<std::string> &args, const char *output,
                                  const std::string &cwd) {
  output_choice choice;
  choice.kind = output ? output_choice::file : output_choice::closed;
  choice.file_name = output;
  return run_program(VISTRAK_PROGRAM, args, {}, cwd, 0, "vistrak", choice);
}

run_result run_vistrak_into_closed_pipe(const std::vector<std::string> &args,
                                        const std::string &cwd) {
  output_choice choice;
  choice.kind = output_choice::closed_pipe;
  return run_program(VISTRAK_PROGRAM, args, {}, cwd, 0, "vistrak", choice);
}

run_result run_vistrak_limited(const std::vector<std::string> &args, unsigned megabytes,
                               const std::string &cwd) {
#if defined(__SANITIZE_ADDRESS__)
  // GCC announces the sanitizer through this macro and Clang through __has_feature, so both are
  // asked.
  megabytes = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  megabytes = 0;
#endif
#endif
  return run_program(VISTRAK_PROGRAM, args, {}, cwd, megabytes);
}

static run_result run_program(const char *program, const std::vector<std::string> &args,
                              const env_changes &env, const std::string &cwd, unsigned megabytes,
                              const char *program_name, output_choice output) {
  // Starts from the test's own environment, drops what could change the output, and applies the
  // caller's changes last so that they win, even over LC_ALL.
  std::map<std::string, std::string> variables;
  for (char **e = environ; *e; e++) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq != std::string::npos) variables[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const char *name : {"COLUMNS", "ZEBTARGET", "POSIXLY_CORRECT", "LANGUAGE"})
    variables.erase(name);
  variables["LC_ALL"] = "C";
  for (const auto &[name, value] : env) {
    if (value)
      variables[name] = value;
    else
      variables.erase(name);
  }
  // All strings are stored before pointers to them are taken, because a growing vector would move
  // them. The closing null pointer is how execve() finds the end of the list. This is done before
  // fork(), so the child need not allocate.
  std::vector<std::string> env_strings;
  for (const auto &[name, value] : variables) env_strings.push_back(name + "=" + value);
  std::vector<char *> envp;
  for (auto &s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_strings = {program_name};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  // The child leaves through _exit(), which does not flush stdio buffers inherited from the parent
  // a second time. Its codes are 125 for output setup, 126 for the folder and 127 when the program
  // cannot be executed.
  if (pid == 0) {
    if (output.kind == output_choice::pipe) {
      dup2(out_pipe[1], 1);
    } else if (output.kind == output_choice::file) {
      // Opened without O_CREAT, so the file must already exist.
      int fd = open(output.file_name, O_WRONLY);
      if (fd < 0) _exit(125);
      dup2(fd, 1);
      close(fd);
    } else if (output.kind == output_choice::closed) {
      close(1);
    } else {
      int broken[2];
      if (::pipe(broken) != 0) _exit(125);
      // With the reading end gone before the program starts, its first write to standard output
      // meets a broken pipe. SIGPIPE is set back to its default because an ignored signal would
      // stay ignored across execve(); a program killed by it then reports 128 + 13 = 141.
      close(broken[0]);
      dup2(broken[1], 1);
      close(broken[1]);
      signal(SIGPIPE, SIG_DFL);
    }
    dup2(err_pipe[1], 2);
    // Only descriptors 1 and 2 should stay connected. When output goes elsewhere, this drops the
    // child's last hold on the output pipe, and the parent reads an empty result.
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[0]);
    close(err_pipe[1]);
    // Changing folder comes before execve(), so a relative program path would be resolved from
    // `cwd`.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (megabytes) {
      rlimit limit;
      // Shifting by 20 turns megabytes into bytes: 64 becomes 67108864. The limit carries over
      // into the executed program.
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(megabytes) << 20;
      setrlimit(RLIMIT_AS, &limit);
    }
    execve(program, argv.data(), envp.data());
    _exit(127);
  }
  // The parent must give up its writing ends, or the reads below would never see end of file and
  // the loop would not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);
  run_result result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string *sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[65536];
  // Drains both pipes side by side. Reading one to its end first could deadlock once the program
  // blocks on the other, full one.
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; i++) {
      // A closed writer may show up as POLLHUP without POLLIN, and the read that returns 0 is what
      // ends the stream.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll() skips negative descriptors, so a finished pipe no longer wakes the loop.
        fds[i].fd = -1;
        open_count--;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by signal 11 reports 139, apart from ordinary small exit codes.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string corpus_dir() {
  const char *env = getenv("VISTRAK_CORPUS");
  // An empty variable counts as unset and falls back to the configured folder.
  std::string dir = env && *env ? env : VISTRAK_TEST_CORPUS;
  struct stat status;
  if (stat(dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return "";
  return dir;
}

std::string corpus_file(const char *name) {
  std::string dir = corpus_dir();
  if (dir.empty()) return "";
  std::string path = dir + "/" + name;
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return "";
  return path;
}

scratch_dir::scratch_dir() {
  std::string templ = std::filesystem::temp_directory_path().string() + "/vistrak-test-XXXXXX";
  // mkdtemp() replaces the X characters in place, so it needs the string's own writable buffer,
  // and `templ` holds the real name afterwards.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
  path_ = templ;
}

scratch_dir::~scratch_dir() {
  // Taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string scratch_dir::write(const std::string &name, const std::string &bytes) const {
  std::string path = path_ + "/" + name;
  // Replaces an existing file of that name. The stream closes on return, so the bytes are written
  // out before the caller uses the path.
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string scratch_dir::write(const std::string &name, const std::vector<uint8_t> &bytes) const {
  return write(name, std::string(bytes.begin(), bytes.end()));
}

// A file that cannot be opened reads as an empty string, with no error.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<uint8_t> read_file_bytes(const std::string &path) {
  std::string s = read_file(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

kob *test_object(const char *name, const char *target) {
  kob *handle = kob_new_handle();
  if (!handle) return nullptr;
  if (!kob_choose_target(target, handle)) {
    kob_release_handle(handle);
    return nullptr;
  }
  // Sets by hand the state that opening and recognising a file would otherwise establish.
  handle->filename = name;
  handle->direction = KOB_DIRECTION_READ;
  handle->format = KOB_FORMAT_OBJECT;
  return handle;
}

kob_section *test_section(kob *handle, const char *name, uint32_t flags, kob_vma vma,
                          const std::vector<uint8_t> &bytes) {
  // Counts the terminating zero. Name and contents are copied into memory obtained from the
  // handle, so the caller's buffers may go away.
  size_t length = strlen(name) + 1;
  char *stored_name = static_cast<char *>(kob_alloc(handle, length));
  memcpy(stored_name, name, length);
  kob_section *section =
      kob_make_section_with_flags(handle, stored_name, flags | SEC_CONTENTS | SEC_IN_MEMORY);
  if (!section) return nullptr;
  section->vma = section->lma = vma;
  section->size = static_cast<kob_size>(bytes.size());
  section->contents = static_cast<uint8_t *>(kob_alloc(handle, bytes.size()));
  // An empty vector may have a null data pointer, which memcpy() must not be given even for zero
  // bytes.
  if (!bytes.empty()) memcpy(section->contents, bytes.data(), bytes.size());
  return section;
}
