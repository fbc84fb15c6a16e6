// The PDF standard security handler: RC4 (revisions 2 and 3, keys of 40 to 128 bits), and for
// reading also crypt filters (version 4, revision 4: RC4 or AES-128 "AESV2") and AES-256 (version
// 5, revisions 5 and 6: "AESV3").
//
// Writing (RC4 only): CreateForWriting computes the owner entry "O", the file key and the user entry
// "U" from the passwords, the permissions and the first document identifier, and gives the
// "Encrypt" dictionary. Reading: CreateFromDictionary computes the key from an "Encrypt" dictionary
// with a password, tried as the user password and then as the owner password. Strings and streams
// are then deciphered with the per-object key made from the object number and generation (RC4,
// AES-128) or with the file key (AES-256).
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
    // bits in steps of 8, revision 4 with the crypt filter methods "V2", "AESV2" and "None", and
    // revisions 5 and 6 with "AESV3" ("The document is encrypted with a method that is not
    // supported" otherwise). The password (UTF-8) opens the document as its user or its owner password; an
    // empty one that does neither fails with "The document is protected by a password", another with
    // "The password is not correct".
    static std::unique_ptr<TPDFCrypto> CreateFromDictionary(const TPDFDictionary &encrypt, const std::string &firstID,
                                                            TPDFCollection *collection = nullptr,
                                                            const std::string &password = {});

    // The "Encrypt" dictionary of a handler made for writing.
    std::unique_ptr<TPDFDictionary> EncryptionDictionary() const;

    // En-/deciphers bytes of the object number/generation in place (enciphering: RC4 handlers
    // only). DecryptBytes is for strings, DecryptStream for stream data: crypt filters may treat
    // them differently. AES data that are not whole blocks or whose padding is damaged keep what
    // could be deciphered.
    void EncryptBytes(int32_t number, int32_t generation, std::string &data) const;
    void DecryptBytes(int32_t number, int32_t generation, std::string &data) const
    {
        Decrypt(m_stringMethod, number, generation, data);
    }
    void DecryptStream(int32_t number, int32_t generation, std::string &data) const
    {
        Decrypt(m_streamMethod, number, generation, data);
    }
    // "RC4", "AES-128" or "AES-256": how the document's streams are enciphered ("none" when only
    // its strings are).
    const char *CipherName() const;
    // Whether the document opened with its owner password.
    bool OwnerAuthenticated() const { return m_ownerAuthenticated; }

    int Revision() const { return m_revision; }
    int KeyLength() const { return static_cast<int>(m_key.size()); } // bytes
    const std::string &Key() const { return m_key; }
    const std::string &OwnerEntry() const { return m_owner; }
    const std::string &UserEntry() const { return m_user; }
    int32_t Permissions() const { return m_permissions; }

    // The algorithms of the standard handler, exposed for tests.
    static std::string ComputeOwnerEntry(const std::string &ownerPassword, const std::string &userPassword,
                                         int revision, int keyLength);
    // encryptMetadata false (revision 4 with "EncryptMetadata" false) adds four 0xFF bytes.
    static std::string ComputeKey(const std::string &userPassword, const std::string &ownerEntry, int32_t permissions,
                                  const std::string &firstID, int revision, int keyLength, bool encryptMetadata = true);
    static std::string ComputeUserEntry(const std::string &key, const std::string &firstID, int revision);
    std::string ObjectKey(int32_t number, int32_t generation) const;

    // How strings or streams are enciphered.
    enum class Method { None, RC4, AESV2, AESV3 };

    // The password as the revision wants it: for revisions 2 to 4 in PDFDocEncoding (Latin-1 for
    // the characters both share) and at most 32 bytes; for 5 and 6 prepared by SASLprep, in UTF-8,
    // at most 127 bytes.
    static std::string PreparePassword(const std::string &utf8, int revision);
    // The hash of revision 6 (revision 5: one SHA-256), over password, salt and user entry bytes.
    static std::string HashR6(const std::string &password, const std::string &salt, const std::string &userData,
                              int revision);

private:
    TPDFCrypto() = default;
    // Revisions 4 to 6 (crypt filters); in PDFCryptoAES.cpp.
    static std::unique_ptr<TPDFCrypto> CreateWithCryptFilters(const TPDFDictionary &encrypt, const std::string &firstID,
                                                              TPDFCollection *collection, const std::string &password);
    // The file key of revisions 2 to 4 when `password` is the user password, else empty.
    std::string AuthenticateUser(const std::string &password, const std::string &firstID, const std::string &userEntry,
                                 int keyLength, bool encryptMetadata) const;
    // The same for the owner password: it deciphers "O" into the user password.
    std::string AuthenticateOwner(const std::string &password, const std::string &firstID, const std::string &userEntry,
                                  int keyLength, bool encryptMetadata) const;
    void Decrypt(Method method, int32_t number, int32_t generation, std::string &data) const;

    Method m_stringMethod = Method::RC4;
    Method m_streamMethod = Method::RC4;
    bool m_ownerAuthenticated = false;
    int m_version = 1;
    int m_revision = 2;
    std::string m_key;
    std::string m_owner;
    std::string m_user;
    int32_t m_permissions = 0;
};
