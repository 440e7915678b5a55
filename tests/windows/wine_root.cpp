// velmor-wine-root add|remove PEM: puts a root certificate into the local machine's root store, or
// takes it out again. Under Wine this is how a test root becomes one the system trusts, as Schannel
// takes no root from the program itself there. Exit status 0 when done, 1 on failure, 2 on bad usage.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<BYTE> derOf(const std::string& pem) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.data(), DWORD(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
    return {};
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.data(), DWORD(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
    return {};
  der.resize(size);
  return der;
}

int fail(const char* what) {
  std::fprintf(stderr, "velmor-wine-root: %s (error %lu)\n", what, GetLastError());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "add") != 0 && std::strcmp(argv[1], "remove") != 0)) {
    std::fprintf(stderr, "usage: velmor-wine-root add|remove PEM\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<BYTE> der = derOf(pem);
  if (der.empty()) return fail("no certificate in the file");

  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (!store) return fail("cannot open the root store");
  int status = 0;
  if (std::strcmp(argv[1], "add") == 0) {
    if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), DWORD(der.size()),
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
      status = fail("cannot add the certificate");
  } else {
    PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), DWORD(der.size()));
    if (!wanted) {
      status = fail("not a certificate");
    } else {
      // Deleting frees the found context; a certificate that is not there is already removed.
      if (PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr))
        if (!CertDeleteCertificateFromStore(found)) status = fail("cannot remove the certificate");
      CertFreeCertificateContext(wanted);
    }
  }
  CertCloseStore(store, 0);
  return status;
}
