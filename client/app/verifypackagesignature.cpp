/*
 * Checks a package file against an Ed25519 signature. The key and signature are decoded from
 * base64, the file is hashed, and digest, version and path are joined into the message OpenSSL
 * verifies. The helpers report failure as an empty array, so bad input and a wrong signature both
 * end in false.
 */
#include "verifypackagesignature.h"

#include <QCryptographicHash>
#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace {

constexpr int kKeyBytes = 32;
constexpr int kSignatureBytes = 64;

struct KeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct ContextFree
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

// An unreadable file gives an empty array, which cannot be mistaken for a digest: SHA-256 in hex
// is 64 characters.
QByteArray fileSha256(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QByteArray();
    return hash.result().toHex();
}

// Strict mode refuses the whole text at one invalid character, where the default would skip it.
QByteArray decodeBase64(const QByteArray &text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

} // namespace

bool verifyPackageSignature(const QString &packagePath, const QString &version,
                            const QString &filePath, const QByteArray &signatureBase64,
                            const QByteArray &publicKeyBase64)
{
    const QByteArray key = decodeBase64(publicKeyBase64);
    const QByteArray signature = decodeBase64(signatureBase64);
    const QByteArray digest = fileSha256(packagePath);
    if (key.size() != kKeyBytes || signature.size() != kSignatureBytes || digest.isEmpty())
        return false;
    const QByteArray message = digest + '\n' + version.toUtf8() + '\n' + filePath.toUtf8();

    const std::unique_ptr<EVP_PKEY, KeyFree> publicKey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
        size_t(key.size())));
    const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    // The digest type stays null because Ed25519 does its own hashing.
    if (!publicKey || !context
        || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
        return false;
    // Only 1 means a match; errors may be negative, so testing for non-zero would accept them.
    return EVP_DigestVerify(context.get(),
                            reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()),
                            reinterpret_cast<const unsigned char *>(message.constData()),
                            size_t(message.size()))
        == 1;
}
