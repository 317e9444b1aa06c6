// Helpers for the updater tests: minisign keys and signatures made with the minisign program,
// gzip-compressed tar packages written with libarchive, and a TLS certificate for 127.0.0.1.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace updater_test {

// One minisign key pair in a folder of its own.
class SigningKey {
 public:
  explicit SigningKey(const std::filesystem::path& dir);
  // The public-key file's text, and that text in base64 (the configured form).
  const std::string& public_file() const { return public_file_; }
  std::string public_base64() const;
  // The signature file's text for `bytes` with `trusted_comment`; `legacy` signs the file
  // itself instead of its hash.
  std::string sign(const std::string& bytes, const std::string& trusted_comment, bool legacy = false) const;

 private:
  std::filesystem::path dir_;
  std::string public_file_;
};

std::string base64(const std::string& bytes);

struct Entry {
  enum class Kind { file, folder, link, hard_link, fifo };
  std::string path;
  Kind kind = Kind::file;
  std::string data;  // file content, or the link's target
  int mode = 0644;
};
inline Entry file_entry(std::string path, std::string data, int mode = 0644) {
  return {std::move(path), Entry::Kind::file, std::move(data), mode};
}
inline Entry folder_entry(std::string path) { return {std::move(path), Entry::Kind::folder, {}, 0755}; }
inline Entry link_entry(std::string path, std::string target) {
  return {std::move(path), Entry::Kind::link, std::move(target), 0777};
}

// A gzip-compressed tar (pax) of the entries, in order.
std::string make_package(const std::vector<Entry>& entries);

// A release package: the marker, the program "kelvo-desktop" (executable) printing `version`,
// and a resource file.
std::string release_package(const std::string& version);

// A self-signed certificate for the IP address `ip` (also its own trust anchor) and its key, as
// PEM files in `dir`.
struct Certificate {
  std::string cert_file;
  std::string key_file;
};
Certificate make_certificate(const std::filesystem::path& dir, const std::string& ip = "127.0.0.1");

}  // namespace updater_test
