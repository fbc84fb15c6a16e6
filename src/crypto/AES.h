// AES in CBC mode and the SHA-2 digests, through OpenSSL's libcrypto: what PDF's AES security
// handlers (AESV2, AESV3) need. Keys of 16 or 32 bytes; data and results are byte strings.
#pragma once

#include <string>
#include <string_view>

namespace crypto {

// Deciphers AES-CBC with the given initialisation vector (16 bytes). With `padded`, the PKCS#7
// padding is checked and removed, and false is returned when it is not valid (the deciphered
// bytes, padding included, are then left in `out`). Without it the data must be whole blocks.
bool AESDecryptCBC(std::string_view key, std::string_view iv, std::string_view data, bool padded, std::string &out);

// Enciphers whole blocks with AES-CBC, no padding.
std::string AESEncryptCBC(std::string_view key, std::string_view iv, std::string_view data);

std::string SHA256(std::string_view data);
std::string SHA384(std::string_view data);
std::string SHA512(std::string_view data);

} // namespace crypto
