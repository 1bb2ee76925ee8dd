/*
 * Builds a throw-away EC P-256 certificate authority and one server certificate with OpenSSL, and
 * writes them out as PEM files. MakeCertificates first creates a self-signed CA that may only sign
 * certificates. It then issues a server certificate under the CA's subject, with server-auth usage
 * and alternative names taken from the given names, signs it with the CA key and writes three
 * files. Every OpenSSL step that can fail goes through Check, which throws std::runtime_error. The
 * unique_ptr aliases free keys, certificates and open files on every way out, including the
 * throws.
 */
#include "Certificates.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace fakeservice {

namespace {

// A single deleter serves all three handle types; overload resolution picks the matching free
// function.
struct Deleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* cert) const { X509_free(cert); }
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter>;
using Cert = std::unique_ptr<X509, Deleter>;

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("certificate: ") + what);
}

Key NewKey() {
    // A new key is generated on every call, so each run gets fresh keys.
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    Check(key != nullptr, "key generation failed");
    return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Giving the issuer and subject to the context lets "hash" read the certificate's own key and
    // "keyid:always" read the issuer's key identifier.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    Check(extension != nullptr, "bad extension");
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    // X509_add_ext stores its own copy, so the local extension is freed before checking whether
    // adding it succeeded.
    X509_EXTENSION_free(extension);
    Check(added, "cannot add extension");
}

Cert NewCertificate(EVP_PKEY* key, const char* commonName, long serial) {
    Cert cert(X509_new());
    Check(cert != nullptr, "X509_new failed");
    // The value 2 encodes X.509 version 3, the version that may carry extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // The start date is set one hour in the past, so a client whose clock runs slightly behind
    // still accepts the certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Melvory tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    return cert;
}

void WritePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
    std::unique_ptr<std::FILE, Deleter> file(std::fopen(path.c_str(), "wb"));
    Check(file != nullptr, "cannot write a PEM file");
    if (cert != nullptr) Check(PEM_write_X509(file.get(), cert) == 1, "cannot write a certificate");
    if (key != nullptr)
        Check(PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "cannot write a key");
}

std::string AltNames(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
        in_addr address{};
        const bool ip = inet_pton(AF_INET, name.c_str(), &address) == 1;
        if (!list.empty()) list += ",";
        list += (ip ? "IP:" : "DNS:") + name;
    }
    return list;
}

}  // namespace

CertificateFiles MakeCertificates(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    Check(!names.empty(), "no names");
    std::filesystem::create_directories(folder);

    Key caKey = NewKey();
    Cert ca = NewCertificate(caKey.get(), "Melvory test CA", 1);
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    // pathlen:0 lets the CA sign end-entity certificates only, not further CAs.
    AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    Check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "cannot sign the CA");

    Key serverKey = NewKey();
    Cert server = NewCertificate(serverKey.get(), names.front().c_str(), 2);
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    AddExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash");
    AddExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    AddExtension(server.get(), ca.get(), NID_subject_alt_name, AltNames(names));
    Check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "cannot sign the server certificate");

    CertificateFiles files{folder / "ca.pem", folder / "server.pem", folder / "server-key.pem"};
    WritePem(files.caFile, ca.get(), nullptr);
    WritePem(files.certFile, server.get(), nullptr);
    WritePem(files.keyFile, nullptr, serverKey.get());
    // Leaves the private key readable and writable by its owner only.
    std::filesystem::permissions(files.keyFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return files;
}

}  // namespace fakeservice
