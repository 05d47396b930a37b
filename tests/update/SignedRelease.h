/*
 * Test releases are built in memory, signed with a throwaway key pair and written to disk. The
 * signed path derives the manifest from the content, signs executable and manifest separately and
 * hands all parts to the plain publishing function, which tests can also call directly to omit or
 * falsify single parts.
 */
#pragma once
// Releases on the test server as the release script publishes them: the
// executable, its Ed25519 signature, the manifest and the manifest's signature.

#include "support/TestFiles.h"

#include <sodium.h>
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <optional>
#include <utility>

// Each default construction draws a new random pair, so signatures from one object do not verify
// with another's public key. Copy the object to keep the same keys.
struct KeyPair {
    QByteArray publicKey;
    QByteArray secretKey;

    // Both arrays get their full size first, because libsodium writes through the raw pointers and
    // cannot grow them.
    KeyPair() : publicKey(crypto_sign_PUBLICKEYBYTES, 0), secretKey(crypto_sign_SECRETKEYBYTES, 0) {
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
    }
    QByteArray Sign(const QByteArray& content) const {
        QByteArray sig(crypto_sign_BYTES, 0);
        // The length output may be null since a detached Ed25519 signature has the fixed size
        // crypto_sign_BYTES.
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(content.constData()),
                             static_cast<unsigned long long>(content.size()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return sig;
    }
};

// The manifest of `content` as scripts/sign-update writes it.
inline QByteArray ManifestFor(const QByteArray& content, const QString& version) {
    QByteArray hash(crypto_hash_sha256_BYTES, 0);
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(hash.data()),
                       reinterpret_cast<const unsigned char*>(content.constData()),
                       static_cast<unsigned long long>(content.size()));
    // For the content "abc" and version "1.2" the lines are version=1.2, size=3 and sha256= with
    // 64 lower-case hex digits. The last line ends in a newline too, and a signature covers it.
    return "version=" + version.toUtf8() + "\nsize=" + QByteArray::number(content.size()) +
           "\nsha256=" + hash.toHex() + "\n";
}

// The executable at `remoteFile` and, when given, the files beside it.
inline void PublishRelease(const QString& remoteFile, const QByteArray& content,
                           const QDateTime& modified, const std::optional<QByteArray>& signature,
                           const std::optional<QByteArray>& manifest,
                           const std::optional<QByteArray>& manifestSignature) {
    WriteFile(remoteFile, content, modified);
    const std::pair<QString, std::optional<QByteArray>> files[] = {
        {QStringLiteral(".sig"), signature},
        {QStringLiteral(".manifest"), manifest},
        {QStringLiteral(".manifest.sig"), manifestSignature},
    };
    for (const auto& [suffix, data] : files) {
        // Removing first keeps a part from an earlier release from surviving when this one omits
        // it. A missing file only makes remove return false, which is ignored.
        QFile::remove(remoteFile + suffix);
        if (data) {
            WriteFile(remoteFile + suffix, *data);
        }
    }
}

// A release with good signatures and a signed manifest.
inline void PublishSignedRelease(const QString& remoteFile, const QByteArray& content,
                                 const QDateTime& modified, const KeyPair& keys,
                                 const QString& version) {
    // Held in one variable so that the bytes signed are the bytes published.
    const QByteArray manifest = ManifestFor(content, version);
    PublishRelease(remoteFile, content, modified, keys.Sign(content), manifest,
                   keys.Sign(manifest));
}
