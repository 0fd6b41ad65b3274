// Detached Ed25519 signatures (OpenSSL): the installer is only ever run
// when the 64-byte signature published beside it verifies its bytes
// against the public key the program was built (or configured) with.
//
// Key text: the 32 raw bytes of the public key as 64 hex digits (spaces
// and line breaks around them are ignored). Producing both, for a release:
//   openssl genpkey -algorithm ed25519 -out release.pem        (kept secret)
//   openssl pkey -in release.pem -pubout -outform DER | tail -c 32 | xxd -p -c 64
//   openssl pkeyutl -sign -rawin -inkey release.pem -in install.exe -out install.exe.sig
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

// True when `signature` (raw, 64 bytes) is a valid Ed25519 signature of
// `message` under the key `publicKeyHex`. On false, *why says what failed.
bool VerifyEd25519(std::string_view message, const std::string& signature, const std::string& publicKeyHex,
                   std::string* why);

// The same for the bytes of the file `fileName` as they lie on disk, which
// must be exactly `expectedBytes` long. The file is verified through a
// memory map of it (one buffer where it cannot be mapped), never copied: an
// installer of up to 1 GiB is held in memory at most once.
bool VerifyEd25519File(const QString& fileName, int64_t expectedBytes, const std::string& signature,
                       const std::string& publicKeyHex, std::string* why);

// True when `publicKeyHex` is a usable key text (checked before a download
// begins, so a build without a key never fetches an installer).
bool IsEd25519KeyText(const std::string& publicKeyHex);
