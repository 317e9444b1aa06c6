#include "store/written_files.h"

#include <sodium.h>
#include <sys/stat.h>

#include "store/atomic_write.h"

namespace store {
namespace {

// BLAKE2b: file contents carry text from other programs (window and page titles), so the digest
// is one that no crafted title can collide with.
std::array<unsigned char, 16> digest_of(std::string_view text) {
  static const bool ready = sodium_init() >= 0;  // only picks the fastest code; hashing needs no more
  (void)ready;
  std::array<unsigned char, 16> digest{};
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(text.data()),
                     text.size(), nullptr, 0);
  return digest;
}

}  // namespace

WrittenFiles::Outcome WrittenFiles::write(const std::filesystem::path& path, const std::string& text,
                                          Replace how) {
  const std::string key = path.string();
  const auto digest = digest_of(text);
  struct stat st {};
  if (auto it = files_.find(key); it != files_.end()) {
    const Written& last = it->second;
    if (last.digest == digest && last.size == text.size() && ::stat(path.c_str(), &st) == 0 &&
        static_cast<std::uint64_t>(st.st_dev) == last.device &&
        static_cast<std::uint64_t>(st.st_ino) == last.inode &&
        static_cast<std::uint64_t>(st.st_size) == last.size &&
        st.st_mtim.tv_sec == last.modified.tv_sec && st.st_mtim.tv_nsec == last.modified.tv_nsec) {
      return Outcome::Unchanged;
    }
    files_.erase(it);
  }
  if (!write_file_atomic(path, text, how)) return Outcome::Failed;
  if (::stat(path.c_str(), &st) == 0) {
    files_[key] = Written{digest, text.size(), static_cast<std::uint64_t>(st.st_dev),
                          static_cast<std::uint64_t>(st.st_ino), st.st_mtim};
  }
  return Outcome::Written;
}

}  // namespace store
