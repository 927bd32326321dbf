/*
 * Splits an installer file at its trailer into program bytes and signature, then has OpenSSL check
 * the detached CMS signature over those bytes against the pinned publisher certificate. split is
 * the one parser of the trailer, shared by signed_program and verify_signed_file. OpenSSL objects
 * are held by unique_ptr with matching free functions, so each early return releases them.
 */
#include "codesign.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace codesign {
namespace {

constexpr qsizetype kMagicSize = 8;
// Twelve bytes: the four-byte length followed by the eight magic bytes.
constexpr qsizetype kTrailerSize = 4 + kMagicSize;

// Lets unique_ptr release an OpenSSL object through the library's own free function.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;

void freeCertStack(STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); }
void freeSignerStack(STACK_OF(X509)* s) { sk_X509_free(s); }  // borrowed certificates
using CertStack = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertStack>>;
using SignerStack = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeSignerStack>>;

struct Parts {
    QByteArray program;
    QByteArray signature;
};

// Example: a 1000-byte file whose length field reads 300 gives programSize 1000 - 12 - 300 = 688,
// so the program is bytes 0 to 687 and the signature bytes 688 to 987. An empty program passes
// here; verify_signed_file refuses it.
bool split(const QByteArray& file, Parts* parts)
{
    if (file.size() < kTrailerSize || !file.endsWith(QByteArray(kTrailerMagic, kMagicSize)))
        return false;
    const auto* length = reinterpret_cast<const unsigned char*>(file.constData() + file.size() - kTrailerSize);
    const quint32 signatureSize = (quint32(length[0]) << 24) | (quint32(length[1]) << 16)
        | (quint32(length[2]) << 8) | quint32(length[3]);
    // Compared as quint64 so the unsigned length is never narrowed. A zero length, or one longer
    // than the bytes in front of the trailer, is refused.
    if (signatureSize == 0 || signatureSize > quint64(file.size() - kTrailerSize))
        return false;
    const qsizetype programSize = file.size() - kTrailerSize - qsizetype(signatureSize);
    parts->program = file.left(programSize);
    parts->signature = file.mid(programSize, qsizetype(signatureSize));
    return true;
}

Bio memoryBio(const QByteArray& bytes)
{
    // The BIO reads the QByteArray's buffer in place, so the array must outlive the BIO.
    return Bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

}  // namespace

QByteArray signed_program(const QByteArray& file)
{
    Parts parts;
    return split(file, &parts) ? parts.program : QByteArray();
}

bool verify_signed_file(const QByteArray& file, const QByteArray& publisherCertificatePem)
{
    Parts parts;
    if (!split(file, &parts) || parts.program.isEmpty())
        return false;

    Bio certBio = memoryBio(publisherCertificatePem);
    Cert publisher(certBio ? PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!publisher) {
        ERR_clear_error();
        return false;
    }

    Bio signatureBio = memoryBio(parts.signature);
    Cms cms(signatureBio ? d2i_CMS_bio(signatureBio.get(), nullptr) : nullptr);
    // Only a detached signature speaks of the bytes in front of it; one that
    // carries content of its own could vouch for other bytes.
    if (!cms || CMS_is_detached(cms.get()) != 1) {
        ERR_clear_error();
        return false;
    }

    CertStack trusted(sk_X509_new_null());
    // trusted frees its certificates when it goes, and publisher frees its own, so the stack takes
    // an extra reference first.
    if (!trusted || !X509_up_ref(publisher.get()))
        return false;
    if (!sk_X509_push(trusted.get(), publisher.get())) {
        // The push failed, so the extra reference is dropped here.
        X509_free(publisher.get());
        return false;
    }

    // The publisher certificate is pinned: the signer must be found among the
    // certificates given here (not those the file brings along), so no chain
    // to an authority is needed or accepted.
    Bio content = memoryBio(parts.program);
    // CMS_BINARY checks the program bytes exactly as they are, with no line-ending translation.
    const unsigned int flags = CMS_BINARY | CMS_NOINTERN | CMS_NO_SIGNER_CERT_VERIFY;
    const bool verified = CMS_verify(cms.get(), trusted.get(), nullptr, content.get(), nullptr, flags) == 1;
    if (!verified) {
        ERR_clear_error();
        return false;
    }

    // Every signer is the publisher.
    SignerStack signers(CMS_get0_signers(cms.get()));
    // A signature with no signer at all is refused rather than passing the loop vacuously.
    if (!signers || sk_X509_num(signers.get()) == 0)
        return false;
    for (int i = 0; i < sk_X509_num(signers.get()); ++i) {
        if (X509_cmp(sk_X509_value(signers.get(), i), publisher.get()) != 0)
            return false;
    }
    return true;
}

}  // namespace codesign
