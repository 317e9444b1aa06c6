// Stands in for the installed program in the restart test: reports the arguments it got, the
// descriptors it inherited and whether it could take the instance lock, then ends.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* out_path = std::getenv("KELVO_PROBE_OUT");
  const char* lock_path = std::getenv("KELVO_PROBE_LOCK");
  if (out_path == nullptr || lock_path == nullptr) return 2;
  std::string report = "args:";
  for (int i = 0; i < argc; ++i) report += std::string(" ") + argv[i];
  report += "\nfds:";
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || std::atoi(name.c_str()) == ::dirfd(dir)) continue;
      report += " " + name;
    }
    ::closedir(dir);
  }
  const int fd = ::open(lock_path, O_RDWR | O_CLOEXEC);
  report += std::string("\nlock: ") + (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? "taken" : "busy") + "\n";
  std::ofstream(out_path) << report;
  return 0;
}
