/*
 * Wraps libcrypto for raw AES-CBC block work and one-shot SHA-2 digests. Both directions go
 * through runBlocks with libcrypto's padding turned off, so the caller's data must already be
 * whole 16-byte blocks; AESDecryptCBC then checks and strips PKCS#7 padding itself when asked.
 * Every libcrypto result is checked with TW_ASSERT under the "UnitAES" unit.
 */
#include "crypto/AES.h"

#include "base/Assert.h"

#include <openssl/evp.h>

#include <memory>

namespace crypto {

namespace {

const char *const kUnit = "UnitAES";

const EVP_CIPHER *cbcCipher(std::size_t keyBytes)
{
    // Only 16- and 32-byte keys are accepted: 16 selects AES-128, any other size that passes the
    // check AES-256.
    TW_ASSERT(keyBytes == 16 || keyBytes == 32, kUnit);
    return keyBytes == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Runs whole blocks through the cipher without OpenSSL's padding handling.
std::string runBlocks(std::string_view key, std::string_view iv, std::string_view data, bool encrypt)
{
    TW_ASSERT(iv.size() == 16 && data.size() % 16 == 0, kUnit);
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    TW_ASSERT(ctx != nullptr, kUnit);
    const auto *k = reinterpret_cast<const unsigned char *>(key.data());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.data());
    TW_ASSERT(EVP_CipherInit_ex(ctx.get(), cbcCipher(key.size()), nullptr, k, v, encrypt ? 1 : 0) == 1, kUnit);
    // With padding off, EVP_CipherFinal_ex emits no further bytes, so the output is exactly as
    // long as the input.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::string out(data.size(), '\0');
    int written = 0;
    // Empty data skips the update and leaves `written` at 0, so the final call writes at the start
    // of an empty output.
    if (!data.empty())
        TW_ASSERT(EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &written,
                                   reinterpret_cast<const unsigned char *>(data.data()),
                                   static_cast<int>(data.size())) == 1,
                  kUnit);
    int last = 0;
    TW_ASSERT(EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + written, &last) == 1,
              kUnit);
    TW_ASSERT(static_cast<std::size_t>(written + last) == data.size(), kUnit);
    return out;
}

std::string digest(const EVP_MD *md, std::string_view data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    TW_ASSERT(EVP_Digest(data.data(), data.size(), out, &size, md, nullptr) == 1, kUnit);
    return std::string(reinterpret_cast<const char *>(out), size);
}

} // namespace

bool AESDecryptCBC(std::string_view key, std::string_view iv, std::string_view data, bool padded, std::string &out)
{
    out = runBlocks(key, iv, data, false);
    if (!padded)
        return true;
    if (out.empty())
        return false;
    // PKCS#7 padding ends in n bytes of value n, 1 to 16: a plaintext ending in 03 03 03 loses
    // those three bytes.
    const unsigned pad = static_cast<unsigned char>(out.back());
    // Bounding `pad` by the size keeps the check loop inside the string.
    if (pad < 1 || pad > 16 || pad > out.size())
        return false;
    for (std::size_t i = out.size() - pad; i < out.size(); ++i)
        if (static_cast<unsigned char>(out[i]) != pad)
            return false;
    out.resize(out.size() - pad);
    return true;
}

std::string AESEncryptCBC(std::string_view key, std::string_view iv, std::string_view data)
{
    return runBlocks(key, iv, data, true);
}

std::string SHA256(std::string_view data) { return digest(EVP_sha256(), data); }
std::string SHA384(std::string_view data) { return digest(EVP_sha384(), data); }
std::string SHA512(std::string_view data) { return digest(EVP_sha512(), data); }

} // namespace crypto
