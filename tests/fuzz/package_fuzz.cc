// The update package extractor, unpacking into a temporary install folder. A package that is
// refused leaves the folder as it was.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fuzz_support.h"
#include "updater/install.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const fs::path& root() {
  static const fs::path dir = [] {
    char pattern[] = "/tmp/kelvo-fuzz-package-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path folder = root() / "app";
  fs::remove_all(root());
  fs::create_directories(folder);
  write(folder / ".kelvo-install", "");
  write(folder / "kelvo-desktop", "old program");
  fs::permissions(folder / "kelvo-desktop", fs::perms(0755));

  const updater::InstallTarget target{folder, "kelvo-desktop"};
  const auto installed = updater::install_package(
      target, fuzz::text(data, size), {.max_unpacked_bytes = 1u << 20, .max_entries = 1000, .exchange = true});
  if (!installed) {
    fuzz::expect(read(folder / "kelvo-desktop") == "old program", "a refused package changes nothing");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(root())) ++entries;
    fuzz::expect(entries == 1, "a refused package leaves no folder beside the install");
  }
  return 0;
}
