#pragma once
// Trust limited to the pinned roots, decided by the app itself once the TLS handshake is done. The
// TLS backend's own check is not enough: some backends (Schannel) also accept any root the system
// trusts, whatever roots they were given.

#include <QList>
#include <QSslCertificate>

namespace velmor {

// Whether the peer's chain (leaf first, as the TLS backend reports it) ends in one of `roots`:
// walking up from the leaf, each certificate must be issued by the next one (names chain and the
// signature verifies with the next one's key), until a certificate is one of the roots (same
// subject and key) or is issued by one of them. An empty chain or no roots is never trusted.
bool ChainEndsInPinnedRoot(const QList<QSslCertificate>& chain, const QList<QSslCertificate>& roots);

}  // namespace velmor
