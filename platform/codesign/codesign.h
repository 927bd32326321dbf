#pragma once
// Signed installers.  An installer file carries its signature at its end, so
// that the file that was checked is the file that runs:
//
//   program bytes | signature | length of signature (4 bytes, big-endian) | "QMCMSSIG"
//
// The signature is a detached CMS (PKCS#7) SignedData in DER over the program
// bytes, made with the publisher's key (scripts/sign_installer.sh).  A file
// is genuine when the signature verifies with the publisher certificate the
// build is configured with, and that certificate is the signer's.
#include <QByteArray>

namespace codesign {

inline constexpr char kTrailerMagic[] = "QMCMSSIG";  // 8 bytes, no terminator in the file

// The program bytes of a signed file; empty when the file carries no
// well-formed signature block.
QByteArray signed_program(const QByteArray& file);

// True only when the file carries a signature block whose CMS signature over
// the program bytes was made by the publisher certificate (PEM).  An empty,
// unsigned, altered or otherwise signed file, or an unusable certificate,
// gives false.
bool verify_signed_file(const QByteArray& file, const QByteArray& publisherCertificatePem);

}  // namespace codesign
