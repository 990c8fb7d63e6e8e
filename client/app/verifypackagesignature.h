#ifndef VERIFYPACKAGESIGNATURE_H
#define VERIFYPACKAGESIGNATURE_H

#include <QByteArray>
#include <QString>

// True when signatureBase64 is the publisher's Ed25519 signature, made with
// the private half of publicKeyBase64 (the raw 32-byte key), over the UTF-8
// text
//     <SHA-256 of the package file in lower-case hex> "\n" <version> "\n" <filePath>
// with version written "major.minor.fixed". Signing the version and the
// updater's argument with the content stops a server from pairing a genuine
// package with another version or argument.
bool verifyPackageSignature(const QString &packagePath, const QString &version,
                            const QString &filePath, const QByteArray &signatureBase64,
                            const QByteArray &publicKeyBase64);

#endif // VERIFYPACKAGESIGNATURE_H
