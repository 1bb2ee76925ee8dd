/*
 * Checks the files named by the font and CA options. The font is checked first, so when both are
 * bad only the font's problem is reported. CaFileProblem counts certificates by reading the file
 * the way OpenSSL's CA loader does.
 */
#include "OptionFiles.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "FileBytes.h"
#include "FontFile.h"

std::string CaFileProblem(const std::filesystem::path& file) {
    std::string bytes;
    if (std::string problem = hostkit::ReadFileBytes(file, bytes); !problem.empty()) return problem;
    BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
    if (bio == nullptr) return "cannot be read";
    // The reader OpenSSL's own CA-file loader uses: it skips what is not PEM.
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    int certificates = 0;
    // Entries that hold no certificate, such as a lone key or CRL, have no x509, so a file of keys
    // alone still reports "holds no certificate"; a null stack leaves the count at zero.
    for (int i = 0; infos != nullptr && i < sk_X509_INFO_num(infos); ++i)
        if (sk_X509_INFO_value(infos, i)->x509 != nullptr) ++certificates;
    // The stack and every entry in it are freed before the verdict, whether or not a certificate
    // was found.
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    ERR_clear_error();  // what the reader could not parse is not curl's concern
    return certificates > 0 ? std::string() : "holds no certificate";
}

std::string OptionFilesProblem(const HostOptions& options) {
    if (!options.mergeFont.empty())
        if (std::string problem = hostkit::FontFileProblem(options.mergeFont); !problem.empty())
            return "--merge-font " + options.mergeFont.string() + ": " + problem;
    if (!options.caFile.empty())
        if (std::string problem = CaFileProblem(options.caFile); !problem.empty())
            return "--ca-file " + options.caFile.string() + ": " + problem;
    return {};
}
