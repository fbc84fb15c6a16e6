// The standard security handler: RC4 revisions 2 and 3, and the dictionary checks and password
// tries shared with the crypt filters of PDFCryptoAES.cpp.
#include "pdf/PDFCrypto.h"

#include "base/Assert.h"
#include "pdf/PDFError.h"
#include "crypto/MD5.h"
#include "pdf/PDFObjects.h"
#include "crypto/RC4.h"

#include <limits>
#include <stdexcept>

namespace {

const char *const kUnit = "UnitPDFCrypto";

// The 32 padding bytes of the standard handler.
const unsigned char kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                    0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                    0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Cuts the password to 32 bytes and fills the rest from the start of kPadding, so the result is
// always 32 bytes. For example, "abc" keeps its 3 bytes and gains the first 29 padding bytes, and
// an empty password gives the 32 padding bytes themselves.
std::string Pad(const std::string &password)
{
    std::string padded = password.substr(0, 32);
    padded.append(reinterpret_cast<const char *>(kPadding), 32 - padded.size());
    return padded;
}

// RC4 is symmetric, so this one call both enciphers and deciphers. The data is taken by value and
// returned changed, which leaves the caller's string as it was.
std::string RC4(const std::string &key, std::string data)
{
    TRC4 rc4(key);
    rc4.Crypt(reinterpret_cast<uint8_t *>(data.data()), data.size());
    return data;
}

// XORs every key byte with value. Callers pass 0 to 19, and 0 returns the key unchanged, which the
// last pass of AuthenticateOwner relies on.
std::string XorKey(const std::string &key, int value)
{
    std::string k = key;
    for (char &c : k)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ value);
    return k;
}

} // namespace

// An empty owner password falls back to the user password. The RC4 key is the MD5 of the padded
// password, rehashed 50 times from revision 3 and cut to keyLength bytes. It enciphers the padded
// user password; revision 3 adds 19 more passes with the key XORed with 1 to 19. The result is 32
// bytes, since RC4 keeps the length.
std::string TPDFCrypto::ComputeOwnerEntry(const std::string &ownerPassword, const std::string &userPassword,
                                          int revision, int keyLength)
{
    std::string digest = TMD5::Digest(Pad(ownerPassword.empty() ? userPassword : ownerPassword));
    if (revision >= 3)
        for (int i = 0; i < 50; ++i)
            digest = TMD5::Digest(digest);
    // A keyLength above 16 still yields only the 16 digest bytes.
    const std::string key = digest.substr(0, static_cast<size_t>(keyLength));
    std::string owner = RC4(key, Pad(userPassword));
    if (revision >= 3)
        for (int i = 1; i <= 19; ++i)
            owner = RC4(XorKey(key, i), owner);
    return owner;
}

// The hash input order is fixed: padded password, "O", "P" as four little-endian bytes, the first
// identifier, and four 0xFF bytes only for revision 4 or later with unenciphered metadata. For
// example, permissions -4 (0xFFFFFFFC) feed the bytes FC FF FF FF.
std::string TPDFCrypto::ComputeKey(const std::string &userPassword, const std::string &ownerEntry, int32_t permissions,
                                   const std::string &firstID, int revision, int keyLength, bool encryptMetadata)
{
    TMD5 md5;
    md5.Update(Pad(userPassword));
    md5.Update(ownerEntry);
    const uint32_t p = static_cast<uint32_t>(permissions);
    const unsigned char pBytes[4] = {static_cast<unsigned char>(p), static_cast<unsigned char>(p >> 8),
                                     static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 24)};
    md5.Update(pBytes, 4);
    md5.Update(firstID);
    if (revision >= 4 && !encryptMetadata) {
        const unsigned char all[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        md5.Update(all, 4);
    }
    const auto first = md5.Final();
    std::string digest(reinterpret_cast<const char *>(first.data()), first.size());
    // Each of the 50 extra rounds hashes only the first keyLength bytes of the previous digest. A
    // 5-byte key is therefore rehashed from 5 bytes each time, not from 16.
    if (revision >= 3)
        for (int i = 0; i < 50; ++i)
            digest = TMD5::Digest(digest.substr(0, static_cast<size_t>(keyLength)));
    return digest.substr(0, static_cast<size_t>(keyLength));
}

// Revision 2 enciphers the 32 padding bytes with the file key. Later revisions encipher the MD5 of
// padding and first identifier, run the 19 XORed-key passes as ComputeOwnerEntry does, and append
// 16 zero bytes. That gives 16 meaningful bytes in a 32-byte entry.
std::string TPDFCrypto::ComputeUserEntry(const std::string &key, const std::string &firstID, int revision)
{
    if (revision < 3)
        return RC4(key, Pad(""));
    TMD5 md5;
    md5.Update(kPadding, 32);
    md5.Update(firstID);
    const auto first = md5.Final();
    std::string value = RC4(key, std::string(reinterpret_cast<const char *>(first.data()), first.size()));
    for (int i = 1; i <= 19; ++i)
        value = RC4(XorKey(key, i), value);
    // The last 16 bytes are arbitrary padding; zeros keep the output reproducible.
    value.append(16, '\0');
    return value;
}

// The entries depend on each other: the key hashes "O", and "U" is made with the key, so the order
// below must stay. Kind 1 gives a 5-byte (40-bit) key, kind 2 a 16-byte one.
std::unique_ptr<TPDFCrypto> TPDFCrypto::CreateForWriting(int kind, const std::string &ownerPassword,
                                                         const std::string &userPassword, int32_t permissions,
                                                         const std::string &firstID)
{
    TW_ASSERT(kind == 1 || kind == 2, kUnit);
    std::unique_ptr<TPDFCrypto> crypto(new TPDFCrypto());
    crypto->m_version = kind == 1 ? 1 : 2;
    crypto->m_revision = kind == 1 ? 2 : 3;
    const int keyLength = kind == 1 ? 5 : 16;
    // The reserved permission bits (7, 8 and 13-32) must be set.
    crypto->m_permissions = static_cast<int32_t>(static_cast<uint32_t>(permissions) | 0xFFFFF0C0u);
    crypto->m_owner = ComputeOwnerEntry(ownerPassword, userPassword, crypto->m_revision, keyLength);
    crypto->m_key =
        ComputeKey(userPassword, crypto->m_owner, crypto->m_permissions, firstID, crypto->m_revision, keyLength);
    crypto->m_user = ComputeUserEntry(crypto->m_key, firstID, crypto->m_revision);
    return crypto;
}

// Recomputes the key from the candidate password and the handler's own "O", "P" and revision, so
// those members must be set first. Revision 2 compares all 32 bytes of "U"; later revisions
// compare only the first 16, since the rest is arbitrary. Returns the key on a match, else an
// empty string.
std::string TPDFCrypto::AuthenticateUser(const std::string &password, const std::string &firstID,
                                         const std::string &userEntry, int keyLength, bool encryptMetadata) const
{
    const std::string key =
        ComputeKey(password, m_owner, m_permissions, firstID, m_revision, keyLength, encryptMetadata);
    const std::string expected = ComputeUserEntry(key, firstID, m_revision);
    const size_t compare = m_revision == 2 ? 32 : 16;
    return expected.compare(0, compare, userEntry, 0, compare) == 0 ? key : std::string();
}

// Reverses ComputeOwnerEntry: the owner key is derived in the same way, then "O" is deciphered
// once for revision 2. From revision 3 it is deciphered with XOR values 19 down to 0, the reverse
// of the enciphering order, where 0 is the plain key. The result is the padded user password,
// exactly 32 bytes, which Pad leaves unchanged when AuthenticateUser checks it.
std::string TPDFCrypto::AuthenticateOwner(const std::string &password, const std::string &firstID,
                                          const std::string &userEntry, int keyLength, bool encryptMetadata) const
{
    // The owner password's key deciphers "O" back into the padded user password.
    std::string digest = TMD5::Digest(Pad(password));
    if (m_revision >= 3)
        for (int i = 0; i < 50; ++i)
            digest = TMD5::Digest(digest);
    const std::string key = digest.substr(0, static_cast<size_t>(keyLength));
    std::string user = m_owner;
    if (m_revision == 2)
        user = RC4(key, user);
    else
        for (int i = 19; i >= 0; --i)
            user = RC4(XorKey(key, i), user);
    return AuthenticateUser(user, firstID, userEntry, keyLength, encryptMetadata);
}

std::unique_ptr<TPDFCrypto> TPDFCrypto::CreateFromDictionary(const TPDFDictionary &encrypt, const std::string &firstID,
                                                             TPDFCollection *collection, const std::string &password)
{
    // Follows indirect references through the collection when one is given, so every entry is read
    // as a direct object.
    auto value = [&](const char *key) -> TPDFObject * {
        TPDFObject *v = encrypt.Find(key);
        return collection ? collection->Resolve(v) : v;
    };
    // A number outside int range (or not finite) reads as -1, which no entry allows: converting it
    // as it stands would be undefined.
    auto integer = [&](const char *key, int fallback) {
        auto *n = dynamic_cast<TPDFNumeric *>(value(key));
        if (!n)
            return fallback;
        const long double v = n->AsFloat();
        return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max() ? static_cast<int>(v) : -1;
    };
    // Versions 4 and 5 of the standard filter go to CreateWithCryptFilters before "R" and "Length"
    // are read here. Everything else must pass the check below.
    auto *filter = dynamic_cast<TPDFName *>(value("Filter"));
    const int version = integer("V", 0);
    if (filter && filter->Value == "Standard" && (version == 4 || version == 5))
        return CreateWithCryptFilters(encrypt, firstID, collection, password);
    const int revision = integer("R", 0);
    // Version 1 always means 40 bits and ignores "Length". Otherwise a missing "Length" also
    // counts as 40.
    const int bits = version == 1 ? 40 : integer("Length", 40);
    auto *owner = dynamic_cast<TPDFString *>(value("O"));
    auto *user = dynamic_cast<TPDFString *>(value("U"));
    auto *permissions = dynamic_cast<TPDFNumeric *>(value("P"));
    // "P" is a 32-bit field; writers store it signed or unsigned.
    const long double p = permissions ? permissions->AsFloat() : 0;
    const bool permissionsFit = p >= std::numeric_limits<int32_t>::min() && p <= std::numeric_limits<uint32_t>::max();
    if (!filter || filter->Value != "Standard" || (revision != 2 && revision != 3) || (version != 1 && version != 2) ||
        bits < 40 || bits > 128 || bits % 8 != 0 || !owner || !user || !permissions || !permissionsFit ||
        owner->Value.size() < 32 || user->Value.size() < 32)
        throw EPDFError("The document is encrypted with a method that is not supported");

    std::unique_ptr<TPDFCrypto> crypto(new TPDFCrypto());
    crypto->m_version = version;
    crypto->m_revision = revision;
    crypto->m_owner = owner->Value.substr(0, 32);
    // An in-range "P" passes through int64 and uint32, so both notations give the same bits. For
    // example, 4294967292 and -4 both become -4; any fraction is truncated.
    crypto->m_permissions = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(p)));
    // Revision 2 always uses 5 bytes whatever "Length" says, while revision 3 uses Length/8, so
    // 128 gives 16.
    const int keyLength = revision == 2 ? 5 : bits / 8;
    const std::string prepared = PreparePassword(password, revision);
    // The password is first tried as the user password. Only if that fails is it tried as the
    // owner password, and only success there sets m_ownerAuthenticated. The metadata flag matters
    // to the key only from revision 4.
    crypto->m_key = crypto->AuthenticateUser(prepared, firstID, user->Value, keyLength, true);
    if (crypto->m_key.empty()) {
        crypto->m_key = crypto->AuthenticateOwner(prepared, firstID, user->Value, keyLength, true);
        crypto->m_ownerAuthenticated = !crypto->m_key.empty();
    }
    if (crypto->m_key.empty())
        throw EPDFError(password.empty() ? "The document is protected by a password" : "The password is not correct");
    // m_user keeps the whole "U", while m_owner above holds only its first 32 bytes.
    crypto->m_user = user->Value;
    return crypto;
}

// "Length" is written only for version 2 or later and is derived from the key: 16 bytes give 128.
// "O" and "U" are binary, so they are written as hex strings.
std::unique_ptr<TPDFDictionary> TPDFCrypto::EncryptionDictionary() const
{
    auto d = std::make_unique<TPDFDictionary>();
    d->AddName("Filter", "Standard");
    d->AddInteger("V", m_version);
    d->AddInteger("R", m_revision);
    if (m_version >= 2)
        d->AddInteger("Length", static_cast<int32_t>(m_key.size() * 8));
    d->AddNew<TPDFHexString>("O", m_owner);
    d->AddNew<TPDFHexString>("U", m_user);
    d->AddInteger("P", m_permissions);
    return d;
}

// The key material is the file key, then the low three bytes of the object number and the low two
// of the generation, little-endian. The MD5 is cut to the key length plus 5 bytes, at most 16. A
// 5-byte key gives a 10-byte object key; a 16-byte key gives 16.
std::string TPDFCrypto::ObjectKey(int32_t number, int32_t generation) const
{
    std::string material = m_key;
    material += static_cast<char>(number & 0xFF);
    material += static_cast<char>((number >> 8) & 0xFF);
    material += static_cast<char>((number >> 16) & 0xFF);
    material += static_cast<char>(generation & 0xFF);
    material += static_cast<char>((generation >> 8) & 0xFF);
    const std::string digest = TMD5::Digest(material);
    return digest.substr(0, std::min<size_t>(m_key.size() + 5, 16));
}

// Only RC4 handlers may encipher, and handlers from CreateForWriting keep the default RC4 methods.
// Empty data is left as is. Because RC4 is symmetric, this matches the RC4 branch of Decrypt.
void TPDFCrypto::EncryptBytes(int32_t number, int32_t generation, std::string &data) const
{
    TW_ASSERT(m_stringMethod == Method::RC4 && m_streamMethod == Method::RC4, kUnit);
    if (data.empty())
        return;
    TRC4 rc4(ObjectKey(number, generation));
    rc4.Crypt(reinterpret_cast<uint8_t *>(data.data()), data.size());
}
