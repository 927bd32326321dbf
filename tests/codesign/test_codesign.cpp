// Installer signatures: made by the signing script, checked against the
// publisher certificate.  Every way a file can be unsigned, altered or signed
// by someone else must fail.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include "codesign/codesign.h"
#include "tls_fixture.h"

using testing_support::TestPki;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file reads as empty.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the whole array was written.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Most significant byte first: 0x7fffffff becomes 7f ff ff ff. This is the trailer's length field.
QByteArray bigEndian(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (24 - 8 * i)) & 0xFF);
    return b;
}

}  // namespace

// initTestCase signs the program once with each certificate. All tests share the resulting bytes
// and the publisher certificate.
class TestCodesign : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(pki_.ok(), qPrintable(pki_.error()));
        // A shell script padded with 3000 bytes of 0x7f, so the signed part spans well beyond the
        // text.
        program_ = QByteArray("#!/bin/sh\necho installing\nexit 0\n") + QByteArray(3000, '\x7f');
        QVERIFY(writeFile(pki_.path(QStringLiteral("program")), program_));
        QVERIFY2(pki_.sign(pki_.path(QStringLiteral("program")), pki_.path(QStringLiteral("signed")),
                           pki_.publisherCert(), pki_.publisherKey()),
                 qPrintable(pki_.error()));
        signed_ = readFile(pki_.path(QStringLiteral("signed")));
        QVERIFY2(pki_.sign(pki_.path(QStringLiteral("program")), pki_.path(QStringLiteral("other-signed")),
                           pki_.otherCert(), pki_.otherKey()),
                 qPrintable(pki_.error()));
        publisher_ = readFile(pki_.publisherCert());
        QVERIFY(!publisher_.isEmpty());
    }

    // As the rows below build it, a signed file is the program, then the signature, then its
    // 4-byte length, then "QMCMSSIG". signed_program cuts that back to the program.
    void signedFileVerifies()
    {
        QVERIFY(signed_.startsWith(program_));
        QVERIFY(signed_.endsWith("QMCMSSIG"));
        QCOMPARE(codesign::signed_program(signed_), program_);
        QVERIFY(codesign::verify_signed_file(signed_, publisher_));
    }

    // A program with the owner's execute bit keeps it in the signed output, which still verifies.
    void scriptKeepsTheExecutableBit()
    {
        const QString program = pki_.path(QStringLiteral("program.exec"));
        const QString out = pki_.path(QStringLiteral("program.exec.signed"));
        QVERIFY(writeFile(program, program_));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY2(pki_.sign(program, out, pki_.publisherCert(), pki_.publisherKey()), qPrintable(pki_.error()));
        QVERIFY(QFileInfo(out).isExecutable());
        QVERIFY(codesign::verify_signed_file(readFile(out), publisher_));
    }

    void scriptRefusesBadInput_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("key");
        QTest::newRow("no installer") << QStringLiteral("none") << QStringLiteral("publisher.key");
        QTest::newRow("empty installer") << QStringLiteral("empty") << QStringLiteral("publisher.key");
        QTest::newRow("key of another certificate") << QStringLiteral("program") << QStringLiteral("other.key");
    }

    // Each refused run must fail and leave no output file behind. The empty input is rewritten for
    // every row.
    void scriptRefusesBadInput()
    {
        QFETCH(QString, input);
        QFETCH(QString, key);
        QVERIFY(writeFile(pki_.path(QStringLiteral("empty")), QByteArray()));
        const QString out = pki_.path(QStringLiteral("refused.out"));
        QVERIFY(!pki_.sign(pki_.path(input), out, pki_.publisherCert(), pki_.path(key)));
        QVERIFY(!QFileInfo::exists(out));
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("certificate");
        const qsizetype signatureStart = program_.size();
        // 4 length bytes plus the 8 bytes of "QMCMSSIG".
        const qsizetype trailer = 12;
        // The signature is the bytes between the program and the trailer.
        const QByteArray signature = signed_.mid(signatureStart, signed_.size() - signatureStart - trailer);

        QByteArray tamperedProgram = signed_;
        // Flips the low bit of byte 20, inside the script text.
        tamperedProgram[20] = char(tamperedProgram[20] ^ 0x01);
        QByteArray tamperedSignature = signed_;
        // Flips a bit 5 bytes before the signature's end.
        tamperedSignature[signatureStart + signature.size() - 5] ^= 0x01;
        QByteArray longer = program_ + "\necho extra\n";

        QTest::newRow("empty") << QByteArray() << publisher_;
        QTest::newRow("unsigned") << program_ << publisher_;
        QTest::newRow("program altered") << tamperedProgram << publisher_;
        QTest::newRow("signature altered") << tamperedSignature << publisher_;
        // The original signature with a correct length behind a longer program must fail, so the
        // check covers the bytes in front.
        QTest::newRow("program replaced, signature kept")
            << longer + signature + bigEndian(quint32(signature.size())) + "QMCMSSIG" << publisher_;
        QTest::newRow("signed by someone else") << readFile(pki_.path(QStringLiteral("other-signed"))) << publisher_;
        QTest::newRow("trailer only") << bigEndian(0) + "QMCMSSIG" << publisher_;
        // A length far larger than the file itself.
        QTest::newRow("length beyond the file") << program_ + bigEndian(0x7fffffff) + "QMCMSSIG" << publisher_;
        QTest::newRow("signature without program") << signature + bigEndian(quint32(signature.size())) + "QMCMSSIG"
                                                   << publisher_;
        QTest::newRow("trailer cut") << signed_.left(signed_.size() - 1) << publisher_;
        // The same signed file against a missing, a malformed and another publisher's certificate.
        QTest::newRow("no publisher certificate") << signed_ << QByteArray();
        QTest::newRow("garbage certificate") << signed_ << QByteArray("-----BEGIN CERTIFICATE-----\nAAAA\n");
        QTest::newRow("another publisher's certificate") << signed_ << readFile(pki_.otherCert());
    }

    void refused()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, certificate);
        QVERIFY(!codesign::verify_signed_file(file, certificate));
    }

    // A signature that carries content of its own is refused, even the
    // publisher's: it need not speak of the bytes in front of it.
    void embeddedContentSignatureRefused_data()
    {
        QTest::addColumn<QString>("signer");
        QTest::addColumn<QByteArray>("front");
        QTest::newRow("publisher, other bytes in front") << QStringLiteral("publisher") << QByteArray("#!/bin/sh\nrm -rf ~\n");
        QTest::newRow("publisher, same bytes in front") << QStringLiteral("publisher") << program_;
        QTest::newRow("someone else") << QStringLiteral("other") << program_;
    }

    // openssl cms -sign with -nodetach puts the program inside the signature. Appended in the
    // trailer layout, it is refused under either certificate, even when the front bytes equal the
    // program.
    void embeddedContentSignatureRefused()
    {
        QFETCH(QString, signer);
        QFETCH(QByteArray, front);
        const QString sig = pki_.path(QStringLiteral("attached.der"));
        QVERIFY2(pki_.openssl({QStringLiteral("cms"), QStringLiteral("-sign"), QStringLiteral("-binary"),
                               QStringLiteral("-nodetach"), QStringLiteral("-outform"), QStringLiteral("DER"),
                               QStringLiteral("-in"), pki_.path(QStringLiteral("program")), QStringLiteral("-signer"),
                               pki_.path(signer + QStringLiteral(".pem")), QStringLiteral("-inkey"),
                               pki_.path(signer + QStringLiteral(".key")), QStringLiteral("-out"), sig}),
                 qPrintable(pki_.error()));
        const QByteArray signature = readFile(sig);
        QVERIFY(!signature.isEmpty());
        const QByteArray file = front + signature + bigEndian(quint32(signature.size())) + "QMCMSSIG";
        QVERIFY(!codesign::verify_signed_file(file, publisher_));
        QVERIFY(!codesign::verify_signed_file(file, readFile(pki_.otherCert())));
    }

private:
    // Temporary key material and paths. The byte arrays below are filled once in initTestCase.
    TestPki pki_;
    QByteArray program_, signed_, publisher_;
};

QTEST_GUILESS_MAIN(TestCodesign)
#include "test_codesign.moc"
