// The PDF standard security handler with RC4 (revisions 2 and 3, keys of 40 to 128 bits).
//
// Writing: CreateForWriting computes the owner entry "O", the file key and the user entry "U" from
// the passwords, the permissions and the first document identifier, and gives the "Encrypt"
// dictionary. Reading: CreateFromDictionary computes the key from an "Encrypt" dictionary with the
// empty user password and checks it against "U". Strings and streams are then en- or deciphered
// with the per-object key made from the object number and generation (RC4 is symmetric).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class TPDFCollection;
class TPDFDictionary;

class TPDFCrypto {
public:
    // kind 1: revision 2, version 1, 40-bit key; kind 2: revision 3, version 2, 128-bit key.
    static std::unique_ptr<TPDFCrypto> CreateForWriting(int kind, const std::string &ownerPassword,
                                                        const std::string &userPassword, int32_t permissions,
                                                        const std::string &firstID);
    // From an "Encrypt" dictionary (references inside it are resolved through the collection when
    // one is given). Accepts "Filter" "Standard", revisions 2 and 3 with a "Length" of 40 to 128
    // bits in steps of 8 ("The document is encrypted with a method that is not supported" otherwise) and only
    // documents whose user password is empty ("The document is protected by a password; only documents that open without one can be shown").
    static std::unique_ptr<TPDFCrypto> CreateFromDictionary(const TPDFDictionary &encrypt, const std::string &firstID,
                                                            TPDFCollection *collection = nullptr);

    // The "Encrypt" dictionary of a handler made for writing.
    std::unique_ptr<TPDFDictionary> EncryptionDictionary() const;

    // En-/deciphers bytes of the object number/generation in place.
    void EncryptBytes(int32_t number, int32_t generation, std::string &data) const;
    void DecryptBytes(int32_t number, int32_t generation, std::string &data) const
    {
        EncryptBytes(number, generation, data);
    }

    int Revision() const { return m_revision; }
    int KeyLength() const { return static_cast<int>(m_key.size()); } // bytes
    const std::string &Key() const { return m_key; }
    const std::string &OwnerEntry() const { return m_owner; }
    const std::string &UserEntry() const { return m_user; }
    int32_t Permissions() const { return m_permissions; }

    // The algorithms of the standard handler, exposed for tests.
    static std::string ComputeOwnerEntry(const std::string &ownerPassword, const std::string &userPassword,
                                         int revision, int keyLength);
    static std::string ComputeKey(const std::string &userPassword, const std::string &ownerEntry, int32_t permissions,
                                  const std::string &firstID, int revision, int keyLength);
    static std::string ComputeUserEntry(const std::string &key, const std::string &firstID, int revision);
    std::string ObjectKey(int32_t number, int32_t generation) const;

private:
    TPDFCrypto() = default;
    int m_version = 1;
    int m_revision = 2;
    std::string m_key;
    std::string m_owner;
    std::string m_user;
    int32_t m_permissions = 0;
};
