#include "updater/fixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "support/temp_dir.h"

namespace updater_test {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) { return testing_support::read_text(path); }

void write_file(const fs::path& path, const std::string& text) {
  testing_support::write_text(path, text);
}

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("failed: " + command);
  }
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

SigningKey::SigningKey(const fs::path& dir) : dir_(dir) {
  fs::create_directories(dir_);
  run("minisign -G -W -f -p " + quoted((dir_ / "key.pub").string()) + " -s " +
      quoted((dir_ / "key.sec").string()));
  public_file_ = read_file(dir_ / "key.pub");
}

std::string SigningKey::public_base64() const { return base64(public_file_); }

std::string SigningKey::sign(const std::string& bytes, const std::string& trusted_comment, bool legacy) const {
  const fs::path message = dir_ / "message";
  const fs::path signature = dir_ / "message.minisig";
  write_file(message, bytes);
  fs::remove(signature);
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted((dir_ / "key.sec").string()) +
      " -m " + quoted(message.string()) + " -x " + quoted(signature.string()) + " -t " +
      quoted(trusted_comment));
  return read_file(signature);
}

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string make_package(const std::vector<Entry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* user, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    switch (e.kind) {
      case Entry::Kind::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case Entry::Kind::folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case Entry::Kind::link:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.data.c_str());
        break;
      case Entry::Kind::hard_link:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.data.c_str());
        break;
      case Entry::Kind::fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
    }
    archive_write_header(a, entry);
    if (e.kind == Entry::Kind::file && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

std::string release_package(const std::string& version) {
  return make_package({
      file_entry(".kelvo-install", ""),
      file_entry("kelvo-desktop", "#!/bin/sh\necho " + version + "\n", 0755),
      folder_entry("share"),
      file_entry("share/version.txt", version),
      link_entry("share/program", "../kelvo-desktop"),
  });
}

Certificate make_certificate(const fs::path& dir, const std::string& ip) {
  fs::create_directories(dir);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
  if (!key || !cert) throw std::runtime_error("cannot make a certificate");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(ip.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  const std::string alt_name = "IP:" + ip;
  for (const auto& [nid, value] : {std::pair{NID_basic_constraints, "critical,CA:TRUE"},
                                   std::pair{NID_subject_alt_name, alt_name.c_str()},
                                   std::pair{NID_key_usage, "critical,digitalSignature,keyCertSign"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) throw std::runtime_error("cannot make a certificate extension");
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) throw std::runtime_error("cannot sign a certificate");

  Certificate out{(dir / "cert.pem").string(), (dir / "key.pem").string()};
  std::unique_ptr<FILE, decltype(&std::fclose)> cert_out(std::fopen(out.cert_file.c_str(), "w"), &std::fclose);
  std::unique_ptr<FILE, decltype(&std::fclose)> key_out(std::fopen(out.key_file.c_str(), "w"), &std::fclose);
  if (!cert_out || !key_out || PEM_write_X509(cert_out.get(), cert.get()) == 0 ||
      PEM_write_PrivateKey(key_out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 0) {
    throw std::runtime_error("cannot write the certificate");
  }
  return out;
}

}  // namespace updater_test
