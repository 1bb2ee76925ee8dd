#pragma once
// A throw-away certificate authority and one server certificate signed by it,
// made with OpenSSL at run time so that no key ever lives in the repository.
#include <filesystem>
#include <string>
#include <vector>

namespace fakeservice {

struct CertificateFiles {
    std::filesystem::path caFile;    // PEM, the CA certificate clients trust
    std::filesystem::path certFile;  // PEM, the server certificate
    std::filesystem::path keyFile;   // PEM, the server's private key
};

// Writes ca.pem, server.pem and server-key.pem into `folder` (created when
// missing). Names that parse as IPv4 addresses become IP entries of the
// subject alternative name, the others DNS entries. Valid from an hour ago
// for 30 days. Throws std::runtime_error on failure.
CertificateFiles MakeCertificates(const std::filesystem::path& folder, const std::vector<std::string>& names);

}  // namespace fakeservice
