// GBK and code-page conversions: exact bytes, round trips, byte lengths,
// truncation that never splits a character, and what becomes of bad input.
#include <QtTest>

#include "text/gbk.h"

namespace {

// Lets rows state exact expected bytes as hex digits.
QByteArray hex(const char* digits)
{
    return QByteArray::fromHex(digits);
}

// A text of every kind of character: ASCII, GBK Chinese, a GB18030-only
// BMP character, a four-byte supplementary character and the euro sign.
QString mixedText()
{
    return QStringLiteral("a中b€𠀀文ü😀c【处方】");
}

}  // namespace

class TestGbk : public QObject {
    Q_OBJECT

private slots:
    void encodesAndDecodesExactBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("ascii") << QStringLiteral("abc=1\r\n") << QByteArray("abc=1\r\n");
        QTest::newRow("chinese") << QStringLiteral("中文") << hex("d6d0cec4");
        QTest::newRow("section name") << QStringLiteral("[打印内容]") << hex("5bb4f2d3a1c4dac8dd5d");
        QTest::newRow("full-width brackets") << QStringLiteral("【处方】") << hex("a1beb4a6b7bda1bf");
        // Going by the row name, the second byte has the value of ASCII ']', so code that scans
        // these bytes for that value would split the character.
        QTest::newRow("trail byte 0x5D") << QStringLiteral("癩") << hex("b05d");
        // Not in GBK: GB18030 keeps them, so nothing is lost.
        QTest::newRow("euro sign") << QStringLiteral("€") << hex("a2e3");
        QTest::newRow("latin letter") << QStringLiteral("ü") << hex("a8b9");
        QTest::newRow("four-byte BMP") << QStringLiteral("ä") << hex("81308a31");
        QTest::newRow("supplementary CJK") << QStringLiteral("𠀀") << hex("95328236");
        QTest::newRow("emoji") << QStringLiteral("😀") << hex("9439fc36");
        QTest::newRow("mixed") << QStringLiteral("a中𠀀b") << hex("61d6d09532823662");
    }
    void encodesAndDecodesExactBytes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        // Comparing hex forms makes a failure print readable digits.
        QCOMPARE(gbk::encode(text).toHex(), bytes.toHex());
        QCOMPARE(gbk::decode(bytes), text);
        // Encoding under 936 must give the same bytes as encode, even for the rows outside GBK.
        // Decoding is checked here only under 54936.
        QCOMPARE(gbk::encodeCodePage(text, 936).toHex(), bytes.toHex());
        QCOMPARE(gbk::encodeCodePage(text, 54936).toHex(), bytes.toHex());
        QCOMPARE(gbk::decodeCodePage(bytes, 54936), text);
    }

    void everyCharacterSurvivesARoundTrip()
    {
        // Every code point outside the surrogates and the private use area
        // (some of whose GB18030 positions now hold standard characters).
        QString all;
        // The loop starts at 1, so U+0000 is left out. It skips U+D800 through U+F8FF, which
        // covers the surrogates and the BMP private use area, and everything from U+F0000 up.
        for (char32_t cp = 1; cp < 0x110000; ++cp) {
            if ((cp >= 0xD800 && cp < 0xF900) || (cp >= 0xF0000))
                continue;
            all += QString::fromUcs4(&cp, 1);
        }
        // The whole text, over a million code points, is converted in one call each way.
        QCOMPARE(gbk::decode(gbk::encode(all)), all);
    }

    void decodesBadInputVisibly_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // A bad byte is never dropped silently: it becomes U+FFFD, so "a" plus a lone lead byte
        // reads as "a" followed by one replacement character.
        QTest::newRow("lone lead byte at end") << QByteArray("a\xD6") << QStringLiteral("a\uFFFD");
        // The lead byte alone is replaced, and the blank after it survives, so a bad byte does not
        // swallow the next one.
        QTest::newRow("lead byte before a blank") << QByteArray("\xD6 a") << QStringLiteral("\uFFFD a");
        QTest::newRow("byte 0xFF") << QByteArray("a\xFF" "b") << QStringLiteral("a\uFFFDb");
        QTest::newRow("cut four-byte character") << hex("613282") << QStringLiteral("a2\uFFFD");
        // Code page 936 keeps the euro sign in the single byte 0x80.
        QTest::newRow("code page 936 euro byte") << QByteArray("1\x80") << QStringLiteral("1€");
    }
    void decodesBadInputVisibly()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(gbk::decode(bytes), text);
    }

    void gb18030DecodingRejectsTheBareEuroByte()
    {
        // Unlike gbk::decode, which keeps that byte as the euro sign (see the code page 936 row),
        // GB18030 decoding turns it into U+FFFD.
        QCOMPARE(gbk::decodeCodePage(QByteArray("\x80"), 54936), QStringLiteral("\uFFFD"));
    }

    void lengthCountsGbkBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bytes");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("ascii") << QStringLiteral("abc") << 3;
        QTest::newRow("chinese") << QStringLiteral("病例") << 4;
        QTest::newRow("mixed") << QStringLiteral("a中b") << 4;
        QTest::newRow("full-width punctuation") << QStringLiteral("【】，") << 6;
        QTest::newRow("euro") << QStringLiteral("€") << 2;
        QTest::newRow("supplementary") << QStringLiteral("𠀀") << 4;
        // A lone surrogate counts one byte, the single '?' that encodeCodePage writes for it under
        // 936.
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << 1;
        // 13 Chinese characters at 2 bytes each plus 16 ASCII characters give 26 + 16 = 42 bytes.
        QTest::newRow("29-character password") << QStringLiteral("青禾工坊病例数据库加密口令Qh#2024@vovovi!D") << 42;
    }
    void lengthCountsGbkBytes()
    {
        QFETCH(QString, text);
        QFETCH(int, bytes);
        QCOMPARE(gbk::byteLength(text), bytes);
    }

    void truncationKeepsWholeCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fits") << QStringLiteral("a中") << 3 << QStringLiteral("a中");
        QTest::newRow("room to spare") << QStringLiteral("a中") << 100 << QStringLiteral("a中");
        // A limit of zero or below gives an empty text.
        QTest::newRow("zero") << QStringLiteral("abc") << 0 << QString();
        QTest::newRow("negative") << QStringLiteral("abc") << -5 << QString();
        QTest::newRow("ascii cut") << QStringLiteral("abcdef") << 4 << QStringLiteral("abcd");
        // The second character would need bytes 3 and 4, so only the first fits within 3.
        QTest::newRow("half a Chinese character") << QStringLiteral("中文") << 3 << QStringLiteral("中");
        QTest::newRow("Chinese after ASCII") << QStringLiteral("a中") << 2 << QStringLiteral("a");
        QTest::newRow("one byte for a Chinese") << QStringLiteral("中") << 1 << QString();
        // The supplementary character takes 4 bytes, so at a limit of 3 the whole surrogate pair
        // goes; its high half is never kept alone.
        QTest::newRow("surrogate pair, 3 of 4 bytes") << QStringLiteral("𠀀a") << 3 << QString();
        QTest::newRow("surrogate pair whole") << QStringLiteral("𠀀a") << 4 << QStringLiteral("𠀀");
        QTest::newRow("surrogate pair after ASCII") << QStringLiteral("a𠀀") << 4 << QStringLiteral("a");
        // ä takes 4 bytes, so a plus ä needs 5 and only "a" fits within 4.
        QTest::newRow("four-byte BMP") << QStringLiteral("aäb") << 4 << QStringLiteral("a");
        QTest::newRow("four-byte BMP whole") << QStringLiteral("aäb") << 5 << QStringLiteral("aä");
        // Each euro sign takes 2 bytes, so a limit of 3 keeps one.
        QTest::newRow("euro") << QStringLiteral("€€") << 3 << QStringLiteral("€");
    }
    void truncationKeepsWholeCharacters()
    {
        QFETCH(QString, text);
        QFETCH(int, maxBytes);
        QFETCH(QString, expected);
        QCOMPARE(gbk::truncateToBytes(text, maxBytes), expected);
    }

    void truncationIsTheLongestWholePrefixAtEveryLimit()
    {
        const QString text = mixedText();
        const int total = gbk::byteLength(text);
        // The limit runs one past the total, so at and beyond the full length the whole text must
        // come back.
        for (int limit = 0; limit <= total + 1; ++limit) {
            const QString cut = gbk::truncateToBytes(text, limit);
            QVERIFY(text.startsWith(cut));
            QVERIFY2(gbk::byteLength(cut) <= limit, qPrintable(QString::number(limit)));
            // A cut must never end between the two halves of a surrogate pair.
            QVERIFY2(cut.isEmpty() || !cut.back().isHighSurrogate(), qPrintable(QString::number(limit)));
            if (cut.size() < text.size()) {
                // The next whole character would not have fitted.
                const qsizetype next = text.at(cut.size()).isHighSurrogate() ? 2 : 1;
                QVERIFY2(gbk::byteLength(text.left(cut.size() + next)) > limit, qPrintable(QString::number(limit)));
            }
        }
    }

    void codePagesConvert_data()
    {
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // The numbers are the Windows code page identifiers, and each row is checked in both
        // directions.
        QTest::newRow("936") << 936 << QStringLiteral("病例A") << hex("b2a1c0fd41");
        QTest::newRow("65001") << 65001 << QStringLiteral("病例A") << hex("e79785e4be8b41");
        QTest::newRow("65001 supplementary") << 65001 << QStringLiteral("𠀀") << hex("f0a08080");
        QTest::newRow("1200") << 1200 << QStringLiteral("病A") << hex("c575" "4100");
        QTest::newRow("1200 supplementary") << 1200 << QStringLiteral("𠀀") << hex("40d800dc");
        QTest::newRow("20127") << 20127 << QStringLiteral("abc") << QByteArray("abc");
        QTest::newRow("28591") << 28591 << QStringLiteral("é") << hex("e9");
    }
    void codePagesConvert()
    {
        QFETCH(int, codePage);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(gbk::encodeCodePage(text, codePage).toHex(), bytes.toHex());
        QCOMPARE(gbk::decodeCodePage(bytes, codePage), text);
    }

    void codePagesReplaceWhatTheyCannotHold_data()
    {
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // Each character that a code page cannot hold becomes one '?'.
        QTest::newRow("Chinese in ASCII") << 20127 << QStringLiteral("a中b") << QByteArray("a?b");
        QTest::newRow("Chinese in Latin-1") << 28591 << QStringLiteral("é中") << hex("e93f");
        // One character, one replacement, also when it takes two UTF-16 units.
        QTest::newRow("supplementary in ASCII") << 20127 << QStringLiteral("a😀b") << QByteArray("a?b");
        QTest::newRow("lone surrogate in GBK") << 936 << QStringLiteral("a") + QChar(0xDC00) + QStringLiteral("b")
                                               << QByteArray("a?b");
        // A high surrogate at the very end is replaced by '?', not dropped.
        QTest::newRow("lone high surrogate at end") << 936 << QStringLiteral("a") + QChar(0xD800) << QByteArray("a?");
    }
    void codePagesReplaceWhatTheyCannotHold()
    {
        QFETCH(int, codePage);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(gbk::encodeCodePage(text, codePage), bytes);
    }

    void codePagesDecodeBadInputVisibly_data()
    {
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("65001 stray byte") << 65001 << QByteArray("a\xFF" "b") << QStringLiteral("a\uFFFDb");
        // The first two bytes form "A"; the odd last byte becomes one replacement character.
        QTest::newRow("1200 odd byte") << 1200 << QByteArray("A\0B", 3) << QStringLiteral("A\uFFFD");
        QTest::newRow("20127 high byte") << 20127 << QByteArray("a\xE9") << QStringLiteral("a\uFFFD");
        // Each bad byte is replaced on its own: two bytes give two replacements.
        QTest::newRow("936 bad pair") << 936 << QByteArray("\xFF\xFF") << QStringLiteral("\uFFFD\uFFFD");
    }
    void codePagesDecodeBadInputVisibly()
    {
        QFETCH(int, codePage);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(gbk::decodeCodePage(bytes, codePage), text);
    }

    void unknownCodePageGivesNothing()
    {
        // An unknown code page, or zero, gives an empty result in either direction.
        QVERIFY(gbk::encodeCodePage(QStringLiteral("abc"), 12345).isEmpty());
        QVERIFY(gbk::decodeCodePage(QByteArray("abc"), 12345).isEmpty());
        QVERIFY(gbk::encodeCodePage(QStringLiteral("abc"), 0).isEmpty());
    }

    void longTextsConvertWhole()
    {
        // Far longer than the first output buffer guess for replacements.
        const QString text = QString(QStringLiteral("中a𠀀")).repeated(20000);
        const QByteArray bytes = gbk::encode(text);
        QCOMPARE(bytes.size(), qsizetype(20000 * 7));
        QCOMPARE(gbk::decode(bytes), text);
        // In ASCII each of the two non-ASCII characters becomes one '?', and a stays as it is.
        QCOMPARE(gbk::encodeCodePage(text, 20127), QByteArray("?a?").repeated(20000));
        // All 50000 bad bytes come back as 50000 replacement characters, with none lost at a
        // buffer boundary.
        QCOMPARE(gbk::decode(QByteArray("\xFF").repeated(50000)), QString(QChar(0xFFFD)).repeated(50000));
    }
};

// Runs with a core application only, since no widget is created.
QTEST_GUILESS_MAIN(TestGbk)
#include "test_gbk.moc"
