/*
 * Decides whether a peer's certificate chain leads to one of the pinned roots. The helpers parse,
 * issuedBy and sameSubjectAndKey exist once per platform with the same signatures, so
 * ChainEndsInPinnedRoot runs one algorithm over either crypto library. It parses the roots, then
 * climbs from the leaf, checking that each certificate issued the one before it and whether a root
 * has been reached. Both comparing helpers dereference their arguments, so a failed parse has to
 * be caught before they are called.
 */
#include "core/pinned_roots.h"

#include <QByteArray>

#include <memory>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#else
#include <openssl/x509.h>
#endif

namespace velmor {

namespace {

// One certificate as the platform's crypto library holds it: CryptoAPI on Windows, libcrypto
// elsewhere (both independent of Qt's TLS backend).
#ifdef _WIN32
struct ContextFree {
  void operator()(PCCERT_CONTEXT c) const { CertFreeCertificateContext(c); }
};
using Parsed = std::unique_ptr<const CERT_CONTEXT, ContextFree>;

Parsed parse(const QSslCertificate& c) {
  const QByteArray der = c.toDer();
  return Parsed(CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.constData()),
                                             static_cast<DWORD>(der.size())));
}

bool issuedBy(const Parsed& subject, const Parsed& issuer) {
  // The signature check below does not compare names, so the issuer name is matched first.
  if (!CertCompareCertificateName(X509_ASN_ENCODING, &subject->pCertInfo->Issuer, &issuer->pCertInfo->Subject))
    return false;
  return CryptVerifyCertificateSignatureEx(0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
                                           const_cast<CERT_CONTEXT*>(subject.get()), CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
                                           const_cast<CERT_CONTEXT*>(issuer.get()), 0, nullptr) != FALSE;
}

// Equality of name and key rather than of bytes: a root reissued with the same subject and key
// still matches its pinned copy.
bool sameSubjectAndKey(const Parsed& a, const Parsed& b) {
  return CertCompareCertificateName(X509_ASN_ENCODING, &a->pCertInfo->Subject, &b->pCertInfo->Subject) &&
         CertComparePublicKeyInfo(X509_ASN_ENCODING, &a->pCertInfo->SubjectPublicKeyInfo,
                                  &b->pCertInfo->SubjectPublicKeyInfo);
}
#else
struct X509Free {
  void operator()(X509* c) const { X509_free(c); }
};
using Parsed = std::unique_ptr<X509, X509Free>;

Parsed parse(const QSslCertificate& c) {
  const QByteArray der = c.toDer();
  // d2i_X509 advances the pointer it is given, so it gets this local one.
  const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
  return Parsed(d2i_X509(nullptr, &data, der.size()));
}

bool issuedBy(const Parsed& subject, const Parsed& issuer) {
  if (X509_NAME_cmp(X509_get_issuer_name(subject.get()), X509_get_subject_name(issuer.get())) != 0) return false;
  // A borrowed pointer that the certificate keeps owning; it must not be freed here.
  EVP_PKEY* key = X509_get0_pubkey(issuer.get());
  // X509_verify returns 0 for a bad signature and a negative value on error, so only 1 counts as
  // verified.
  return key && X509_verify(subject.get(), key) == 1;
}

bool sameSubjectAndKey(const Parsed& a, const Parsed& b) {
  if (X509_NAME_cmp(X509_get_subject_name(a.get()), X509_get_subject_name(b.get())) != 0) return false;
  const EVP_PKEY* ka = X509_get0_pubkey(a.get());
  const EVP_PKEY* kb = X509_get0_pubkey(b.get());
  return ka && kb && EVP_PKEY_eq(ka, kb) == 1;
}
#endif

}  // namespace

bool ChainEndsInPinnedRoot(const QList<QSslCertificate>& chain, const QList<QSslCertificate>& roots) {
  std::vector<Parsed> pinned;
  for (const QSslCertificate& r : roots) {
    // A root that does not parse is left out and the others still count, whereas an unparsable
    // chain certificate ends the check with false.
    if (Parsed p = parse(r)) pinned.push_back(std::move(p));
  }
  Parsed current;
  for (qsizetype i = 0; i < chain.size(); ++i) {
    Parsed next = parse(chain[i]);
    if (!next) return false;
    // The leaf has no predecessor, so current is still null on the first round and the link test
    // is skipped.
    if (current && !issuedBy(current, next)) return false;
    for (const Parsed& root : pinned) {
      // The second test covers a chain sent without its root: with leaf and intermediate, the leaf
      // matches nothing, then the intermediate is found to be issued by the root. Certificates
      // after the match are not looked at.
      if (sameSubjectAndKey(next, root) || issuedBy(next, root)) return true;
    }
    current = std::move(next);
  }
  return false;
}

}  // namespace velmor
