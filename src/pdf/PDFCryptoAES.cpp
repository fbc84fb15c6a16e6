// The standard security handler's crypt filters (version 4, revision 4: RC4 "V2" and AES-128
// "AESV2") and AES-256 (version 5, revisions 5 and 6: "AESV3"), read side only. AES and SHA-2 come
// from libcrypto through crypto/AES.h; MD5 and RC4 are the handler's own.
#include "pdf/PDFCrypto.h"

#include "base/Assert.h"
#include "crypto/AES.h"
#include "crypto/MD5.h"
#include "crypto/RC4.h"
#include "pdf/PDFError.h"
#include "pdf/PDFObjects.h"

#include <unicode/ustring.h>
#include <unicode/usprep.h>

#include <limits>
#include <memory>

namespace {

const char *const kUnit = "UnitPDFCrypto";
// One message for every unsupported dictionary or filter in this file.
const char *const kUnknownMethod = "The document is encrypted with a method that is not supported";

// Code points of UTF-8 text; false when it is not valid UTF-8.
bool decodeUtf8(const std::string &text, std::u32string &out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Classifies the lead byte: below 0x80 stands alone, 110xxxxx takes one continuation byte,
        // 1110xxxx two and 11110xxx three. A continuation byte or anything from 0xF8 up gives -1
        // and is rejected.
        const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // For a multi-byte sequence, the last continuation byte at i+extra must lie inside the
        // text. For example, a lone "\xC3" gives i=0 and extra=1, and 1 >= 1 fails. The added 1
        // for extra 0 means a single byte never fails this test.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size() + (extra == 0 ? 1u : 0u))
            return false; // not a lead byte, or the sequence runs past the end
        // Masks the lead byte down to its payload bits: 0x1F, 0x0F or 0x07 for one, two or three
        // continuation bytes.
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((b & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        out += cp;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// SASLprep (RFC 4013) of UTF-8 text, as PDF 2.0 asks for passwords of revision 6; the text as it
// stands when it cannot be prepared (prohibited or unassigned characters).
std::string saslPrep(const std::string &utf8)
{
    // Any ICU failure below returns the input unchanged, so the caller always gets some password.
    // The unique_ptr closes the profile on every return.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UStringPrepProfile, decltype(&usprep_close)> profile(
        usprep_openByType(USPREP_RFC4013_SASLPREP, &status), &usprep_close);
    if (U_FAILURE(status) || !profile)
        return utf8;
    // Each UTF-8 byte yields at most one UTF-16 unit, so the text's size plus one is enough room.
    std::u16string in(utf8.size() + 1, u'\0');
    int32_t inLength = 0;
    u_strFromUTF8(reinterpret_cast<UChar *>(in.data()), static_cast<int32_t>(in.size()), &inLength, utf8.data(),
                  static_cast<int32_t>(utf8.size()), &status);
    if (U_FAILURE(status))
        return utf8;
    // Leaves headroom for mappings that lengthen the text. If it is still too small,
    // usprep_prepare reports a failure and the input is returned as it stands.
    std::u16string prepared(static_cast<std::size_t>(inLength) * 4 + 16, u'\0');
    const int32_t preparedLength = usprep_prepare(
        profile.get(), reinterpret_cast<const UChar *>(in.data()), inLength, reinterpret_cast<UChar *>(prepared.data()),
        static_cast<int32_t>(prepared.size()), USPREP_DEFAULT, nullptr, &status);
    if (U_FAILURE(status))
        return utf8;
    // Each UTF-16 unit needs at most 3 UTF-8 bytes, and a surrogate pair needs 4 for its two
    // units.
    std::string out(static_cast<std::size_t>(preparedLength) * 3 + 4, '\0');
    int32_t outLength = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &outLength,
                reinterpret_cast<const UChar *>(prepared.data()), preparedLength, &status);
    if (U_FAILURE(status))
        return utf8;
    // Trims the buffer to the length that was actually written.
    out.resize(static_cast<std::size_t>(outLength));
    return out;
}

} // namespace

// Revision 5 or later: SASLprep, then a cut to 127 bytes; this is a byte count, so a multi-byte
// character can be split. Earlier revisions map each code point to one byte, so "é" (C3 A9)
// becomes E9. Invalid UTF-8, or any code point above 0xFF, returns the bytes unchanged. The
// 32-byte limit is applied later by Pad.
std::string TPDFCrypto::PreparePassword(const std::string &utf8, int revision)
{
    if (revision >= 5) {
        std::string prepared = saslPrep(utf8);
        if (prepared.size() > 127)
            prepared.resize(127);
        return prepared;
    }
    std::u32string codePoints;
    if (!decodeUtf8(utf8, codePoints))
        return utf8;
    std::string latin1;
    for (const char32_t cp : codePoints) {
        if (cp > 0xFF)
            return utf8; // not in PDFDocEncoding's Latin-1 part: the bytes as typed
        latin1 += static_cast<char>(cp);
    }
    return latin1;
}

std::string TPDFCrypto::HashR6(const std::string &password, const std::string &salt, const std::string &userData,
                               int revision)
{
    // For revision 5 this single SHA-256 is the whole hash: 32 bytes.
    std::string k = crypto::SHA256(password + salt + userData);
    if (revision < 6)
        return k;
    // Rounds of AES-128 and SHA-2 until at least 64 have run and the last byte of the cipher text
    // is at most the round number minus 32.
    std::string e;
    // e is empty at first, but round < 64 is checked before e.back() is read. The test uses the
    // last byte of the most recent round: when round reaches 64 the loop stops if that byte is at
    // most 32, and at round 80 if it is at most 48.
    for (int round = 0; round < 64 || static_cast<unsigned char>(e.back()) > round - 32; ++round) {
        std::string k1;
        // k can be 32, 48 or 64 bytes depending on the previous hash. All of it goes into the
        // repeated block, but AES uses only its first 32 bytes.
        const std::string block = password + k + userData;
        k1.reserve(block.size() * 64);
        for (int i = 0; i < 64; ++i)
            k1 += block;
        // The first 16 bytes of k are the AES key and the next 16 the initialisation vector.
        e = crypto::AESEncryptCBC(std::string_view(k).substr(0, 16), std::string_view(k).substr(16, 16), k1);
        unsigned sum = 0;
        // The sum of the first 16 cipher bytes, taken mod 3, picks the next hash. At most 16 times
        // 255, which is 4080, it fits easily.
        for (int i = 0; i < 16; ++i)
            sum += static_cast<unsigned char>(e[static_cast<std::size_t>(i)]);
        switch (sum % 3) {
        case 0:
            k = crypto::SHA256(e);
            break;
        case 1:
            k = crypto::SHA384(e);
            break;
        default:
            k = crypto::SHA512(e);
            break;
        }
    }
    // Cuts to 32 bytes, whichever hash ran last.
    return k.substr(0, 32);
}

// Validates "V", "R", "O", "U" and "P", then maps the string and stream filter names to methods
// through "CF". Version 4 authenticates as revisions 2 and 3 do, with MD5 and RC4. Version 5
// checks SHA-2 hashes and deciphers the file key with AES.
std::unique_ptr<TPDFCrypto> TPDFCrypto::CreateWithCryptFilters(const TPDFDictionary &encrypt,
                                                               const std::string &firstID, TPDFCollection *collection,
                                                               const std::string &password)
{
    auto resolve = [&](TPDFObject *v) { return collection ? collection->Resolve(v) : v; };
    auto value = [&](const TPDFDictionary &d, const char *key) { return resolve(d.Find(key)); };
    // As in CreateFromDictionary, a number outside int range reads as -1, which no entry accepts.
    auto integer = [&](const TPDFDictionary &d, const char *key, int fallback) {
        auto *n = dynamic_cast<TPDFNumeric *>(value(d, key));
        if (!n)
            return fallback;
        const long double v = n->AsFloat();
        return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max() ? static_cast<int>(v) : -1;
    };
    const int version = integer(encrypt, "V", 0);
    const int revision = integer(encrypt, "R", 0);
    auto *owner = dynamic_cast<TPDFString *>(value(encrypt, "O"));
    auto *user = dynamic_cast<TPDFString *>(value(encrypt, "U"));
    auto *permissions = dynamic_cast<TPDFNumeric *>(value(encrypt, "P"));
    const long double p = permissions ? permissions->AsFloat() : 0;
    const bool permissionsFit = p >= std::numeric_limits<int32_t>::min() && p <= std::numeric_limits<uint32_t>::max();
    auto *metadata = dynamic_cast<TPDFBoolean *>(value(encrypt, "EncryptMetadata"));
    // A missing or non-boolean "EncryptMetadata" counts as true.
    const bool encryptMetadata = !metadata || metadata->Value;
    if ((version == 4 && revision != 4) || (version == 5 && revision != 5 && revision != 6) || !owner || !user ||
        !permissions || !permissionsFit)
        throw EPDFError(kUnknownMethod);

    // The crypt filter a name stands for ("Identity" is none).
    auto *filters = dynamic_cast<TPDFDictionary *>(value(encrypt, "CF"));
    // A missing name or "Identity" means no cipher. A name missing from "CF" throws, and a filter
    // without "CFM" counts as "None". Each method is tied to a version: "V2" and "AESV2" work only
    // with version 4 and "AESV3" only with version 5, so "AESV3" under version 4 throws.
    auto methodOf = [&](const char *key) {
        auto *name = dynamic_cast<TPDFName *>(value(encrypt, key));
        if (!name || name->Value == "Identity")
            return Method::None;
        auto *filter = filters ? dynamic_cast<TPDFDictionary *>(value(*filters, name->Value.c_str())) : nullptr;
        auto *cfm = filter ? dynamic_cast<TPDFName *>(value(*filter, "CFM")) : nullptr;
        if (!filter)
            throw EPDFError(kUnknownMethod);
        const std::string m = cfm ? cfm->Value : "None";
        if (m == "None")
            return Method::None;
        if (version == 4 && m == "V2")
            return Method::RC4;
        if (version == 4 && m == "AESV2")
            return Method::AESV2;
        if (version == 5 && m == "AESV3")
            return Method::AESV3;
        throw EPDFError(kUnknownMethod);
    };

    std::unique_ptr<TPDFCrypto> crypto(new TPDFCrypto());
    crypto->m_version = version;
    crypto->m_revision = revision;
    // Both methods are resolved before any password is tried, so an unsupported filter throws the
    // method error rather than a password error.
    crypto->m_stringMethod = methodOf("StrF");
    crypto->m_streamMethod = methodOf("StmF");
    crypto->m_permissions = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(p)));
    crypto->m_user = user->Value;
    const std::string prepared = PreparePassword(password, revision);

    if (version == 4) {
        // Here a missing "Length" defaults to 128, not to 40 as in CreateFromDictionary.
        const int bits = integer(encrypt, "Length", 128);
        const bool aes = crypto->m_stringMethod == Method::AESV2 || crypto->m_streamMethod == Method::AESV2;
        if (owner->Value.size() < 32 || user->Value.size() < 32 || bits < 40 || bits > 128 || bits % 8 != 0)
            throw EPDFError(kUnknownMethod);
        // Any AESV2 filter forces a 16-byte key, whatever "Length" says.
        const int keyLength = aes ? 16 : bits / 8;
        crypto->m_owner = owner->Value.substr(0, 32);
        crypto->m_key = crypto->AuthenticateUser(prepared, firstID, user->Value, keyLength, encryptMetadata);
        if (crypto->m_key.empty()) {
            crypto->m_key = crypto->AuthenticateOwner(prepared, firstID, user->Value, keyLength, encryptMetadata);
            crypto->m_ownerAuthenticated = !crypto->m_key.empty();
        }
    } else {
        auto *ownerKey = dynamic_cast<TPDFString *>(value(encrypt, "OE"));
        auto *userKey = dynamic_cast<TPDFString *>(value(encrypt, "UE"));
        // "O" and "U" need 48 bytes: a 32-byte hash, an 8-byte validation salt and an 8-byte key
        // salt. "OE" and "UE" need 32 bytes.
        if (owner->Value.size() < 48 || user->Value.size() < 48 || !ownerKey || !userKey ||
            ownerKey->Value.size() < 32 || userKey->Value.size() < 32)
            throw EPDFError(kUnknownMethod);
        // Unlike version 4, the whole "O" is kept here.
        crypto->m_owner = owner->Value;
        const std::string o = owner->Value.substr(0, 48), u = user->Value.substr(0, 48);
        const std::string zeroIV(16, '\0');
        // The user password: its hash with the validation salt is the start of "U"; the hash with
        // the key salt deciphers "UE" into the file key. The owner's likewise over "O", "OE" and "U".
        if (HashR6(prepared, u.substr(32, 8), "", revision) == u.substr(0, 32)) {
            // The first 32 bytes of "UE" are deciphered with a zero IV into m_key, with the flag
            // false.
            crypto::AESDecryptCBC(HashR6(prepared, u.substr(40, 8), "", revision), zeroIV,
                                  std::string_view(userKey->Value).substr(0, 32), false, crypto->m_key);
        } else if (HashR6(prepared, o.substr(32, 8), u, revision) == o.substr(0, 32)) {
            crypto::AESDecryptCBC(HashR6(prepared, o.substr(40, 8), u, revision), zeroIV,
                                  std::string_view(ownerKey->Value).substr(0, 32), false, crypto->m_key);
            crypto->m_ownerAuthenticated = true;
        }
    }
    // Either branch can leave the key empty. The message depends only on whether a password was
    // given, not on which check failed.
    if (crypto->m_key.empty())
        throw EPDFError(password.empty() ? "The document is protected by a password"
                                         : "The password is not correct");
    return crypto;
}

// RC4 uses the per-object key from ObjectKey. AESV2 derives its own per-object key below. AESV3
// deciphers with the file key itself.
void TPDFCrypto::Decrypt(Method method, int32_t number, int32_t generation, std::string &data) const
{
    if (method == Method::None || data.empty())
        return;
    if (method == Method::RC4) {
        TRC4 rc4(ObjectKey(number, generation));
        rc4.Crypt(reinterpret_cast<uint8_t *>(data.data()), data.size());
        return;
    }
    std::string key = m_key;
    if (method == Method::AESV2) {
        // The object key of AES-128: as RC4's, with "sAlT" after the object's number and generation.
        std::string material = m_key;
        // The unsigned copies keep the shifts well defined for negative numbers or generations.
        const uint32_t n = static_cast<uint32_t>(number), g = static_cast<uint32_t>(generation);
        material += static_cast<char>(n & 0xFF);
        material += static_cast<char>((n >> 8) & 0xFF);
        material += static_cast<char>((n >> 16) & 0xFF);
        material += static_cast<char>(g & 0xFF);
        material += static_cast<char>((g >> 8) & 0xFF);
        material += "sAlT";
        key = TMD5::Digest(material).substr(0, 16);
    }
    // AESV2 keys are always 16 bytes; AESV3 keys come from deciphering 32 bytes of "UE" or "OE".
    TW_ASSERT(key.size() == 16 || key.size() == 32, kUnit);
    // The first block is the initialisation vector; a damaged tail that is no whole block is dropped.
    if (data.size() < 32) {
        data.clear();
        return;
    }
    // The body is rounded down to whole blocks. A 50-byte string leaves 34 bytes after the IV, so
    // 32 are deciphered and the last 2 are dropped.
    const std::string_view body = std::string_view(data).substr(16, (data.size() - 16) / 16 * 16);
    std::string plain;
    // The flag is true here, while the key deciphering for version 5 passes false.
    crypto::AESDecryptCBC(key, std::string_view(data).substr(0, 16), body, true, plain);
    data = std::move(plain);
}

const char *TPDFCrypto::CipherName() const
{
    // Streams decide the name. Only when streams have no cipher does the string method count, and
    // if both have none the result is "none".
    const Method method = m_streamMethod != Method::None ? m_streamMethod : m_stringMethod;
    switch (method) {
    case Method::RC4:
        return "RC4";
    case Method::AESV2:
        return "AES-128";
    case Method::AESV3:
        return "AES-256";
    default:
        return "none";
    }
}
