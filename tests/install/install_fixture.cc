#include "install/install_fixture.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "shell/desktop_session.h"

namespace install_test {

Run run(const std::string& command) {
  Run out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.output.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  if (status != -1 && WIFEXITED(status)) out.status = WEXITSTATUS(status);
  return out;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string script(const std::string& name) {
  return quoted((std::filesystem::path(KELVO_SOURCE_DIR) / "scripts" / name).string());
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<std::string> files_below(const std::filesystem::path& root) {
  std::set<std::string> out;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_directory(error) || it->is_symlink(error)) out.insert(it->path().string());
  }
  return out;
}

std::string entry_value(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  }
  return "";
}

std::optional<unsigned long> wait_for_window(const std::string& title, std::chrono::milliseconds limit) {
  std::optional<unsigned long> found;
  eventually([&] { return (found = shell_test::find_window(title)).has_value(); }, limit);
  return found;
}

void press_return(unsigned long xid) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XSetInputFocus(display, xid, RevertToParent, CurrentTime);
  XSync(display, False);
  // GTK takes the focus change before the key.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const KeyCode code = XKeysymToKeycode(display, XK_Return);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
}

bool running(pid_t pid) {
  const std::string status = read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto close = status.rfind(')');
  return close != std::string::npos && close + 2 < status.size() && status[close + 2] != 'Z';
}

}  // namespace install_test
