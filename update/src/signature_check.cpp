/*
 * Checks detached Ed25519 signatures with OpenSSL, over bytes in memory or over a file on disk.
 * Both the quick test of a key text and the full check go through the same parser, so a key that
 * passes the first cannot fail the second for its form. The file check compares the size first and
 * then hands the mapped or read bytes to the in-memory check. No state is kept between calls; a
 * failed check returns false and puts a short reason in *why unless that pointer is null.
 */
#include "signature_check.h"

#include <openssl/evp.h>

#include <QByteArray>
#include <QFile>
#include <array>
#include <memory>
#include <optional>

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::array<unsigned char, kKeyBytes>> ParseKey(const std::string& text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && space(text[begin])) ++begin;
  while (end > begin && space(text[end - 1])) --end;
  // Exactly 64 digits must be left after trimming. Blanks are dropped at the two ends only, so one
  // between digits still counts and spoils the key.
  if (end - begin != 2 * kKeyBytes) return std::nullopt;
  std::array<unsigned char, kKeyBytes> key{};
  for (std::size_t i = 0; i < kKeyBytes; ++i) {
    const int high = HexDigit(text[begin + 2 * i]);
    const int low = HexDigit(text[begin + 2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The high digit comes first: "1f" gives 1 * 16 + 15 = 31.
    key[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return key;
}

}  // namespace

bool IsEd25519KeyText(const std::string& publicKeyHex) { return ParseKey(publicKeyHex).has_value(); }

bool VerifyEd25519(std::string_view message, const std::string& signature, const std::string& publicKeyHex,
                   std::string* why) {
  const auto fail = [why](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  const auto raw = ParseKey(publicKeyHex);
  if (!raw) return fail("no usable public key");
  if (signature.size() != kSignatureBytes) return fail("signature is not 64 bytes");

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw->data(), raw->size()), EVP_PKEY_free);
  if (!key) return fail("public key rejected");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The digest argument stays null because Ed25519 does its own hashing and OpenSSL refuses a
  // separate digest for it.
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return fail("verifier not available");
  // Ed25519 signs the whole message in one pass: no streaming digest.
  const int verdict = EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                       signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size());
  // OpenSSL returns 1 for a match, 0 for a mismatch and other values for errors, so anything but 1
  // is refused.
  if (verdict != 1) return fail("signature does not match");
  return true;
}

bool VerifyEd25519File(const QString& fileName, int64_t expectedBytes, const std::string& signature,
                       const std::string& publicKeyHex, std::string* why) {
  const auto fail = [why](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return fail("cannot read the file back");
  if (file.size() != expectedBytes) return fail("file changed on disk");
  // Zero bytes cannot be mapped, so an empty file is checked as an empty message.
  if (expectedBytes == 0) return VerifyEd25519({}, signature, publicKeyHex, why);
  if (uchar* mapped = file.map(0, expectedBytes)) {
    const std::string_view bytes(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(expectedBytes));
    const bool ok = VerifyEd25519(bytes, signature, publicKeyHex, why);
    // The view points into the mapping, so the verdict must be in hand before this.
    file.unmap(mapped);
    return ok;
  }
  // A file system without maps: one buffer, verified where it lies.
  const QByteArray bytes = file.readAll();
  if (bytes.size() != expectedBytes) return fail("file changed on disk");
  return VerifyEd25519(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), signature,
                       publicKeyHex, why);
}
