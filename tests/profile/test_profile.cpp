// The settings file's read and write rules, byte-exact on disk, and writers
// in several processes at once, and writers killed midway.
#include <QtTest>

#include "profile/profile.h"
#include "text/gbk.h"

#include <cstdio>
#include <sys/stat.h>

namespace {

// Encodes the text as GBK, the encoding a new settings file gets; the rows build their expected
// and starting file bytes with it.
QByteArray g(const QString& text)
{
    return gbk::encode(text);
}

// Puts the UTF-8 byte-order mark EF BB BF before the UTF-8 text, so that the rows can check that
// such a file is read as UTF-8 and stays UTF-8 when written.
QByteArray utf8Bom(const QString& text)
{
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

// True only when the file opened and every byte went in. Truncate replaces what was there, so the
// file holds exactly these bytes, as another program may have left them.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// An unreadable or missing file gives the same empty array as an empty file, so tests that must
// tell these apart also ask QFileInfo::exists.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hidden and system entries are listed too, so a dot-named temporary file such as
// ".qm_setting.ini.tmp9-17" shows up when the tests check that only the settings file is left.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Child processes of the concurrency test: the same program, run with an
// argument naming its job.
const char* const kWriterJob = "--write-keys";
// A reader child reads the sentinel key again and again while the writer children run, and exits
// with 3 at the first wrong value.
const char* const kReaderJob = "--read-sentinel";
// A section child rewrites the whole file in a loop until it is killed, for the killed-writer
// test.
const char* const kSectionJob = "--write-sections";

// Fifteen keys written at once, as the program's first start does.
QList<QPair<QString, QString>> fifteenKeys()
{
    // The pairs run 键0=值0 to 键14=值14, in that order, and the tests that use them rely on that
    // order.
    QList<QPair<QString, QString>> keys;
    for (int n = 0; n < 15; ++n)
        keys.append({QStringLiteral("键%1").arg(n), QStringLiteral("值%1").arg(n)});
    return keys;
}

// Unique for each writer and each n. For example, writer 2 and n 5 give "键2-5", so the concurrency
// test can count each key once in the file.
QString childKey(int writer, int n)
{
    return QStringLiteral("键%1-%2").arg(writer).arg(n);
}

// Writer 1 and n 3 give "值1-3€𠀀". The value ends in characters that the read rows also use outside
// plain ASCII, so every concurrent write also goes through the encoder's harder cases.
QString childValue(int writer, int n)
{
    return QStringLiteral("值%1-%2€𠀀").arg(writer).arg(n);
}

// Each writer alternates between a section all share and one of its own.
QString childSection(int writer, int n)
{
    // For example, writer 4 gets "共享" at n 6 and "区4" at n 7. With 120 keys each writer puts 60
    // into the shared section and 60 into its own.
    return n % 2 == 0 ? QStringLiteral("共享") : QStringLiteral("区%1").arg(writer);
}

// args[1] names the job and args[2] the file. Exit code 2 means that a write was refused, 3 means
// that a read was wrong, and 0 means success. The parent checks only for a normal exit with code
// 0.
int runChildJob(const QStringList& args)
{
    // value() gives an empty string when the argument is missing, and the profile functions then
    // see an empty path.
    const QString path = args.value(2);
    if (args.value(1) == QLatin1String(kSectionJob)) {
        // Makes the file anew, again and again, until it is killed.
        for (;;) {
            // Removing the file first makes every pass take the new-file path of write_ini_values.
            // A kill can therefore land while the file is absent, while it is being made, or after
            // it is whole.
            QFile::remove(path);
            if (!profile::write_ini_values(path, QStringLiteral("打印内容"), fifteenKeys()))
                return 2;
            // One line after each finished write. The parent waits for it, so at least one
            // complete write has happened before the kill.
            std::fputs("written\n", stdout);
            // Stdout goes to a pipe here and is buffered, so without the flush the parent's
            // waitForReadyRead could wait until its timeout.
            std::fflush(stdout);
        }
    }
    if (args.value(1) == QLatin1String(kWriterJob)) {
        // A missing argument reads as 0. A count of 0 runs no writes and exits with 0.
        const int writer = args.value(3).toInt();
        const int count = args.value(4).toInt();
        for (int n = 0; n < count; ++n) {
            // Each key is a separate call and so a separate read-modify-write of the whole file.
            // The six writers' calls interleave on the same file, and that is what the parent
            // checks for lost keys.
            if (!profile::write_ini_value(path, childSection(writer, n), childKey(writer, n), childValue(writer, n)))
                return 2;
        }
        return 0;
    }
    // A reader must always find the value written before the writers began.
    const int count = args.value(3).toInt();
    // With the parent's count of 2000, each reader makes 2000 reads while the writers replace the
    // file.
    for (int n = 0; n < count; ++n) {
        // The sentinel is written before any child starts, so a read that misses it means a reader
        // saw a partial or missing file.
        if (profile::read_ini_value(path, QStringLiteral("守护"), QStringLiteral("值")) != QStringLiteral("完整"))
            return 3;
    }
    return 0;
}

}  // namespace

// QtTest runs each private slot as a test function and runs init() before every one of them, so
// each test starts in a fresh, empty folder.
class TestProfile : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> temp_;
    // The folder that holds the settings file. The tests compare its listing to find leftover
    // temporary files.
    QString folder_;
    // The settings file that the tests read and write. init() does not create it.
    QString path_;

private slots:
    // Assigning a new QTemporaryDir deletes the previous one, and with it the previous test's
    // files, before this test begins.
    void init()
    {
        temp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(temp_->isValid());
        // A subfolder with a non-ASCII name, so every read and write goes through a path that
        // needs encoding.
        folder_ = temp_->filePath(QStringLiteral("资源数据"));
        QVERIFY(QDir().mkpath(folder_));
        // Only the path is set. Tests that need a missing file rely on nothing having been written
        // here yet.
        path_ = folder_ + QStringLiteral("/qm_setting.ini");
    }

    // Each row gives the bytes on disk, the section and the key asked for, and the value that
    // read_ini_value must return. A null expected QString compares equal to an empty result.
    void readFollowsTheProfileRules_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // GBK with CR LF, the layout that newFileIsGbkWithCrLf expects a write to produce.
        const QByteArray settings = g(QStringLiteral("[打印内容]\r\n主诉=1\r\n现病史=0\r\n"));
        QTest::newRow("first key") << settings << QStringLiteral("打印内容") << QStringLiteral("主诉") << QStringLiteral("1");
        QTest::newRow("second key") << settings << QStringLiteral("打印内容") << QStringLiteral("现病史") << QStringLiteral("0");
        // Section and key names match without regard to case. "pRINT" finds [Print] and "KEY"
        // finds Key.
        QTest::newRow("names without case")
            << QByteArray("[Print]\r\nKey=v\r\n") << QStringLiteral("pRINT") << QStringLiteral("KEY") << QStringLiteral("v");
        // The case folding covers letters beyond ASCII, so "äRZTE" finds [Ärzte].
        QTest::newRow("accented names without case")
            << g(QStringLiteral("[Ärzte]\r\nÜber=v\r\n")) << QStringLiteral("äRZTE") << QStringLiteral("über") << QStringLiteral("v");
        // Spaces and tabs on both sides of the value are trimmed before it is returned.
        QTest::newRow("blanks around the value")
            << g(QStringLiteral("[数据库]\r\n备份开关= \t真 \t\r\n")) << QStringLiteral("数据库") << QStringLiteral("备份开关")
            << QStringLiteral("真");
        // Blanks outside the brackets, inside them and around the key are all trimmed from the
        // file's names.
        QTest::newRow("blanks around names in the file")
            << QByteArray("  [ s ]  \r\n  k  =v\r\n") << QStringLiteral("s") << QStringLiteral("k") << QStringLiteral("v");
        // One matching pair of outer quotes is removed, and the blanks inside the pair are kept: "
        // a " becomes " a ".
        QTest::newRow("double quotes") << QByteArray("[s]\r\nk=\" a \"\r\n") << QStringLiteral("s") << QStringLiteral("k")
                                       << QStringLiteral(" a ");
        QTest::newRow("single quotes") << QByteArray("[s]\r\nk='a'\r\n") << QStringLiteral("s") << QStringLiteral("k")
                                       << QStringLiteral("a");
        // Only the outermost pair comes off: ""a"" reads as "a".
        QTest::newRow("one pair of quotes only") << QByteArray("[s]\r\nk=\"\"a\"\"\r\n") << QStringLiteral("s")
                                                 << QStringLiteral("k") << QStringLiteral("\"a\"");
        // Trimming comes first and the quotes are removed after it, so quotes inside blanks still
        // count as a pair.
        QTest::newRow("quotes inside blanks") << QByteArray("[s]\r\nk=  \"a\"  \r\n") << QStringLiteral("s")
                                              << QStringLiteral("k") << QStringLiteral("a");
        // Without a matching closing quote the value is returned with its quote.
        QTest::newRow("unmatched quote") << QByteArray("[s]\r\nk=\"a\r\n") << QStringLiteral("s") << QStringLiteral("k")
                                         << QStringLiteral("\"a");
        // A double quote paired with a single quote is not a pair, so both stay.
        QTest::newRow("different quotes") << QByteArray("[s]\r\nk=\"a'\r\n") << QStringLiteral("s") << QStringLiteral("k")
                                          << QStringLiteral("\"a'");
        // One quote character is not a pair of two.
        QTest::newRow("a lone quote") << QByteArray("[s]\r\nk=\"\r\n") << QStringLiteral("s") << QStringLiteral("k")
                                      << QStringLiteral("\"");
        // An empty value reads the same as a missing key, so a caller cannot tell the two apart.
        QTest::newRow("empty value") << QByteArray("[s]\r\nk=\r\n") << QStringLiteral("s") << QStringLiteral("k") << QString();
        // Only the first '=' divides key from value, and the rest belongs to the value.
        QTest::newRow("equals sign in the value") << QByteArray("[s]\r\nk=a=b\r\n") << QStringLiteral("s")
                                                  << QStringLiteral("k") << QStringLiteral("a=b");
        QTest::newRow("missing key") << settings << QStringLiteral("打印内容") << QStringLiteral("诊断") << QString();
        QTest::newRow("missing section") << settings << QStringLiteral("数据库") << QStringLiteral("主诉") << QString();
        // k belongs to [a], so asking [b] for it finds nothing.
        QTest::newRow("key of another section")
            << QByteArray("[a]\r\nk=1\r\n[b]\r\nj=2\r\n") << QStringLiteral("b") << QStringLiteral("k") << QString();
        // A key above the first header belongs to no section.
        QTest::newRow("key before any section")
            << QByteArray("k=1\r\n[a]\r\nj=2\r\n") << QStringLiteral("a") << QStringLiteral("k") << QString();
        QTest::newRow("line without equals sign")
            << QByteArray("[a]\r\nk\r\n") << QStringLiteral("a") << QStringLiteral("k") << QString();
        // The first key that matches without case wins, so the later K=2 is never reached.
        QTest::newRow("first of two equal keys")
            << QByteArray("[a]\r\nk=1\r\nK=2\r\n") << QStringLiteral("a") << QStringLiteral("k") << QStringLiteral("1");
        // Only the first section that matches is searched: [A] also matches "a", but its k is
        // never found.
        QTest::newRow("only the first of two equal sections")
            << QByteArray("[a]\r\nx=1\r\n[A]\r\nk=2\r\n") << QStringLiteral("a") << QStringLiteral("k") << QString();
        // Characters up to and including the space are skipped at the start of the argument names.
        // Tab, \x01, newline and \x1f go, and the names then match.
        QTest::newRow("leading control characters skipped")
            << settings << QStringLiteral("\t\x01 \n打印内容") << QStringLiteral(" \x1f主诉") << QStringLiteral("1");
        // Trailing blanks of the argument names are ignored as well.
        QTest::newRow("trailing blanks of names")
            << settings << QStringLiteral("打印内容  ") << QStringLiteral("主诉\t") << QStringLiteral("1");
        // Bare LF line ends are read the same as CR LF.
        QTest::newRow("line feeds only") << QByteArray("[a]\nk=v\nj=w\n") << QStringLiteral("a") << QStringLiteral("k")
                                         << QStringLiteral("v");
        QTest::newRow("no final line end") << QByteArray("[a]\r\nk=v") << QStringLiteral("a") << QStringLiteral("k")
                                           << QStringLiteral("v");
        // With the byte-order mark, the file is decoded as UTF-8 rather than GBK.
        QTest::newRow("UTF-8 with byte-order mark")
            << utf8Bom(QStringLiteral("[打印内容]\r\n主诉=真\r\n")) << QStringLiteral("打印内容") << QStringLiteral("主诉")
            << QStringLiteral("真");
        // The section name runs to the line's last ']', not its first, so [a]b] names "a]b".
        QTest::newRow("bracket inside a section name")
            << QByteArray("[a]b]\r\nk=1\r\n") << QStringLiteral("a]b") << QStringLiteral("k") << QStringLiteral("1");
        // 癩 is B0 5D in GBK: its trail byte is a ']'.
        QTest::newRow("trail byte that is a bracket")
            << g(QStringLiteral("[癩x]\r\n癩=1\r\n")) << QStringLiteral("癩x") << QStringLiteral("癩") << QStringLiteral("1");
        // Lines that begin with ';' are skipped, even one that looks like k=9.
        QTest::newRow("comment lines") << QByteArray("; note\r\n[a]\r\n; k=9\r\nk=1\r\n") << QStringLiteral("a")
                                       << QStringLiteral("k") << QStringLiteral("1");
        // The row expects these characters to come back unchanged through g(), the file and the
        // reader.
        QTest::newRow("characters outside GBK")
            << g(QStringLiteral("[€区]\r\n𠀀键=😀€𠀀\r\n")) << QStringLiteral("€区") << QStringLiteral("𠀀键")
            << QStringLiteral("😀€𠀀");
        // Zero bytes read as no section and no key.
        QTest::newRow("empty file") << QByteArray() << QStringLiteral("a") << QStringLiteral("k") << QString();
        // An empty section argument does not match the empty header [].
        QTest::newRow("empty section argument") << QByteArray("[]\r\nk=1\r\n") << QString() << QStringLiteral("k") << QString();
    }
    void readFollowsTheProfileRules()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // The bytes go straight to disk, bypassing the writer, so only the reader is under test.
        QVERIFY(writeBytes(path_, file));
        QCOMPARE(profile::read_ini_value(path_, section, key), expected);
    }

    // Neither a missing file nor a missing folder is an error: both read as empty.
    void missingFileReadsEmpty()
    {
        QCOMPARE(profile::read_ini_value(path_, QStringLiteral("打印内容"), QStringLiteral("主诉")), QString());
        QCOMPARE(profile::read_ini_value(temp_->filePath(QStringLiteral("无此目录/qm_setting.ini")),
                                         QStringLiteral("打印内容"), QStringLiteral("主诉")),
                 QString());
        // Reading must not create the file.
        QVERIFY(!QFileInfo::exists(path_));
    }

    // The leading blank and control characters of a path are skipped the same way as those of
    // names.
    void leadingControlCharactersOfThePathAreSkipped()
    {
        const QString padded = QStringLiteral(" \t\x01") + path_;
        QVERIFY(profile::write_ini_value(padded, QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("1")));
        // The write lands on the path without its prefix and makes a new file holding exactly one
        // header and one line.
        QCOMPARE(bytesOf(path_), QByteArray("[a]\r\nk=1\r\n"));
        QCOMPARE(profile::read_ini_value(padded, QStringLiteral("a"), QStringLiteral("k")), QStringLiteral("1"));
    }

    // A value longer than 10239 bytes in the file's encoding is cut at the last whole character
    // that fits. expectedWritten is what this program reads back after writing the same value
    // itself.
    void longValueIsReadCutAtACharacter_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("expectedWritten");  // as read after this program wrote it
        // 10239 single-byte characters fill the limit exactly.
        const QString xs = QString(10239, u'x');
        // 10300 bytes are cut to 10239.
        QTest::newRow("ascii") << QString(10300, u'x') << xs << xs;
        QTest::newRow("exactly the limit") << xs << xs << xs;
        // Below the limit nothing is cut.
        QTest::newRow("one below") << QString(10238, u'x') << QString(10238, u'x') << QString(10238, u'x');
        // 10239 is odd: the Chinese character that would need bytes 10239
        // and 10240 is left out whole.
        const QString chinese = QStringLiteral("中").repeated(5119);
        // At two bytes each, 5119 characters take 10238 bytes.
        QTest::newRow("chinese") << QStringLiteral("中").repeated(5150) << chinese << chinese;
        // One ASCII byte plus 5119 two-byte characters is 1 + 10238 = 10239, so the same 5119 fit
        // and the limit is filled exactly.
        QTest::newRow("chinese after one ascii") << u'a' + QStringLiteral("中").repeated(5150) << u'a' + chinese
                                                 << u'a' + chinese;
        // 2559 four-byte characters take 10236 bytes. A 2560th would end at byte 10240, so it is
        // left out.
        const QString wide = QStringLiteral("𠀀").repeated(2559);
        QTest::newRow("four-byte characters") << QStringLiteral("𠀀").repeated(2575) << wide << wide;
        // Quotes come off before the cut; this program keeps a value's own quotes.
        QTest::newRow("quoted") << u'"' + QString(10300, u'x') + u'"' << xs << u'"' + QString(10238, u'x');
    }
    // The same value is read once as written by hand and once after write_ini_value, since the
    // writer may add quotes that change where the cut falls.
    void longValueIsReadCutAtACharacter()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QFETCH(QString, expectedWritten);
        // As another program may have left it in the file ...
        QVERIFY(writeBytes(path_, g(QStringLiteral("[打印内容]\r\n处方处治标题=") + value + QStringLiteral("\r\n"))));
        // This is the case of a value left in the file by another program.
        QCOMPARE(profile::read_ini_value(path_, QStringLiteral("打印内容"), QStringLiteral("处方处治标题")), expected);
        // ... and as this program writes it: the file keeps the whole value.
        QVERIFY(QFile::remove(path_));
        // The file is removed first, so the writer makes a fresh file rather than editing the
        // hand-written one.
        QVERIFY(profile::write_ini_value(path_, QStringLiteral("打印内容"), QStringLiteral("处方处治标题"), value));
        // The writer does not cut: the file holds the whole value, and only reading is limited.
        QVERIFY(bytesOf(path_).contains(g(value)));
        // For the quoted row the writer wraps the value in another pair. The reader strips that
        // outer pair and keeps the value's own leading quote plus 10238 x, which is 10239 bytes.
        QCOMPARE(profile::read_ini_value(path_, QStringLiteral("打印内容"), QStringLiteral("处方处治标题")),
                 expectedWritten);
    }

    // Three writes into a missing file: the first creates it, the second appends a key to that
    // section, and the third appends a new section at the end.
    void newFileIsGbkWithCrLf()
    {
        QVERIFY(profile::write_ini_value(path_, QStringLiteral("打印内容"), QStringLiteral("主诉"), QStringLiteral("1")));
        QVERIFY(profile::write_ini_value(path_, QStringLiteral("打印内容"), QStringLiteral("处方处治标题"),
                                         QStringLiteral("【处方】")));
        QVERIFY(profile::write_ini_value(path_, QStringLiteral("诊所机构信息"), QStringLiteral("诊所名称"),
                                         QStringLiteral("€")));
        // [打印内容] 主诉=1 处方处治标题=【处方】 [诊所机构信息] 诊所名称=€
        const QByteArray expected = QByteArray::fromHex(
            "5bb4f2d3a1c4dac8dd5d0d0a"
            "d6f7cbdf3d310d0a"
            "b4a6b7bdb4a6d6ceb1eacce23da1beb4a6b7bda1bf0d0a"
            "5bd5efcbf9bbfab9b9d0c5cfa25d0d0a"
            "d5efcbf9c3fbb3c63da2e30d0a");
        // Both sides are compared as hex, so a failure prints bytes that can be read and compared.
        QCOMPARE(bytesOf(path_).toHex(), expected.toHex());
        // Nothing else is left in the folder: no temporary or lock file.
        QCOMPARE(entriesOf(folder_), QStringList{QStringLiteral("qm_setting.ini")});
    }

    // Each row starts from the before bytes, runs the writes as section, key and value triples in
    // order, and then compares the whole file. Every line not written must stay byte for byte.
    void writesEditOnlyTheirLine_data()
    {
        QTest::addColumn<QByteArray>("before");  // null: no file
        QTest::addColumn<QStringList>("writes");  // section, key, value, ...
        QTest::addColumn<QByteArray>("after");
        // Besides ordinary keys, the starting file holds a comment, a key with blanks around it,
        // an empty line and a line without '='. The writer must carry all of them over unchanged.
        const QByteArray mixed = g(QStringLiteral(
            "; 设置\r\n[打印内容]\r\n主诉=1\r\n  现病史 = 1 \r\n\r\n奇怪的行\r\n[诊所机构信息]\r\n诊所名称=青禾\r\n"));
        // Only the text after '=' is replaced. "  现病史 = 1 " becomes "  现病史 =0": the key's blanks
        // and the text before '=' are kept, and the old value with its blanks goes.
        QTest::newRow("replace in place")
            << mixed << QStringList{QStringLiteral("打印内容"), QStringLiteral("现病史"), QStringLiteral("0")}
            << g(QStringLiteral(
                   "; 设置\r\n[打印内容]\r\n主诉=1\r\n  现病史 =0\r\n\r\n奇怪的行\r\n[诊所机构信息]\r\n诊所名称=青禾\r\n"));
        QTest::newRow("replace in the last section")
            << mixed << QStringList{QStringLiteral("诊所机构信息"), QStringLiteral("诊所名称"), QStringLiteral("禾生诊所")}
            << g(QStringLiteral(
                   "; 设置\r\n[打印内容]\r\n主诉=1\r\n  现病史 = 1 \r\n\r\n奇怪的行\r\n[诊所机构信息]\r\n诊所名称=禾生诊所\r\n"));
        // The new key goes after the section's last non-blank line, here the line without '=', and
        // the empty line inside the section stays where it was.
        QTest::newRow("append key after the section's last line")
            << mixed << QStringList{QStringLiteral("打印内容"), QStringLiteral("诊断"), QStringLiteral("1")}
            << g(QStringLiteral("; 设置\r\n[打印内容]\r\n主诉=1\r\n  现病史 = 1 \r\n\r\n奇怪的行\r\n诊断=1\r\n"
                                "[诊所机构信息]\r\n诊所名称=青禾\r\n"));
        // The match ignores case, and the file keeps its own spelling "Key".
        QTest::newRow("replace matches names without case")
            << QByteArray("[Sec]\r\nKey=1\r\n") << QStringList{"sec", "KEY", "2"} << QByteArray("[Sec]\r\nKey=2\r\n");
        // The new key goes before the blank lines at the end of the section, and they stay before
        // the next header.
        QTest::newRow("append key before blank lines")
            << QByteArray("[a]\r\nx=1\r\n\r\n\r\n[b]\r\ny=2\r\n") << QStringList{"a", "z", "3"}
            << QByteArray("[a]\r\nx=1\r\nz=3\r\n\r\n\r\n[b]\r\ny=2\r\n");
        // In a section with no lines, the key goes right after its header.
        QTest::newRow("append key to an empty section")
            << QByteArray("[a]\r\n[b]\r\ny=2\r\n") << QStringList{"a", "x", "1"} << QByteArray("[a]\r\nx=1\r\n[b]\r\ny=2\r\n");
        // A CR LF is added to the last line before the new one is put after it.
        QTest::newRow("append key after a last line without line end")
            << QByteArray("[a]\r\nx=1") << QStringList{"a", "z", "3"} << QByteArray("[a]\r\nx=1\r\nz=3\r\n");
        // A new section goes at the very end, after any blank lines already there.
        QTest::newRow("append section at the end")
            << QByteArray("[a]\r\nx=1\r\n\r\n") << QStringList{"b", "y", "2"} << QByteArray("[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n");
        // The missing line end is added before the new header.
        QTest::newRow("append section after a last line without line end")
            << QByteArray("[a]\r\nx=1") << QStringList{"b", "y", "2"} << QByteArray("[a]\r\nx=1\r\n[b]\r\ny=2\r\n");
        // Traced: x=1, then y=2, then [b] with z=3, then w=4 after y in [a]. The last write
        // replaces x=1 in place, so x stays first, holding 5.
        QTest::newRow("new file in order of writing")
            << QByteArray() << QStringList{"a", "x", "1", "a", "y", "2", "b", "z", "3", "a", "w", "4", "a", "x", "5"}
            << QByteArray("[a]\r\nx=5\r\ny=2\r\nw=4\r\n[b]\r\nz=3\r\n");
        // The replaced line keeps its LF, while the appended y=3 gets CR LF.
        QTest::newRow("line feeds kept, new lines CR LF")
            << QByteArray("[a]\nx=1\n") << QStringList{"a", "x", "2", "a", "y", "3"} << QByteArray("[a]\nx=2\ny=3\r\n");
        // The mark is kept and the new key is written in UTF-8, not GBK.
        QTest::newRow("UTF-8 file stays UTF-8")
            << utf8Bom(QStringLiteral("[a]\r\nx=1\r\n")) << QStringList{"a", QStringLiteral("名"), QStringLiteral("真")}
            << utf8Bom(QStringLiteral("[a]\r\nx=1\r\n名=真\r\n"));
        // Only the first k of the first [a] changes. The later k=2 and the second section stay.
        QTest::newRow("first of two equal keys and sections")
            << QByteArray("[a]\r\nk=1\r\nk=2\r\n[a]\r\nk=3\r\n") << QStringList{"a", "k", "9"}
            << QByteArray("[a]\r\nk=9\r\nk=2\r\n[a]\r\nk=3\r\n");
        // The arguments lose their leading control characters and match the existing names, so the
        // value is replaced instead of a new section being added.
        QTest::newRow("leading control characters of names skipped")
            << g(QStringLiteral("[打印内容]\r\n主诉=1\r\n"))
            << QStringList{QStringLiteral("\t\x01 打印内容"), QStringLiteral(" \n主诉"), QStringLiteral("0")}
            << g(QStringLiteral("[打印内容]\r\n主诉=0\r\n"));
        // A value that reading would trim or unquote gets another pair of double quotes. "u' is
        // not a matching pair, so reading returns it as it is and it is written unquoted.
        QTest::newRow("values that reading would change are quoted")
            << QByteArray() << QStringList{"a", "k", " x ", "a", "q", "\"y\"", "a", "s", "'z'", "a", "t", "\"u'"}
            << QByteArray("[a]\r\nk=\" x \"\r\nq=\"\"y\"\"\r\ns=\"'z'\"\r\nt=\"u'\r\n");
        // The name is written as given, and reading finds it again up to the line's last bracket.
        QTest::newRow("bracket inside a section name")
            << QByteArray() << QStringList{"a]b", "k", "1"} << QByteArray("[a]b]\r\nk=1\r\n");
        // Writing the value the key already has leaves the file's bytes as they were.
        QTest::newRow("same value keeps the bytes")
            << QByteArray("[a]\r\nk=1\r\n") << QStringList{"a", "k", "1"} << QByteArray("[a]\r\nk=1\r\n");
    }
    void writesEditOnlyTheirLine()
    {
        QFETCH(QByteArray, before);
        QFETCH(QStringList, writes);
        QFETCH(QByteArray, after);
        if (!before.isNull())
            QVERIFY(writeBytes(path_, before));
        // A trailing part of fewer than three entries is never written.
        for (qsizetype i = 0; i + 2 < writes.size(); i += 3)
            QVERIFY(profile::write_ini_value(path_, writes[i], writes[i + 1], writes[i + 2]));
        QCOMPARE(bytesOf(path_), after);
        // No temporary or lock file is left in the folder after the writes.
        QCOMPARE(entriesOf(folder_), QStringList{QStringLiteral("qm_setting.ini")});
    }

    // Values that the reader would trim, unquote or cut unless the writer guards them. Each must
    // come back exactly as given.
    void writtenValuesReadBackUnchanged_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        const QString s = QStringLiteral("打印内容");
        const QString k = QStringLiteral("处方处治标题");
        QTest::newRow("chinese") << s << k << QStringLiteral("【处方】");
        QTest::newRow("euro sign") << s << k << QStringLiteral("€");
        QTest::newRow("supplementary character") << s << k << QStringLiteral("𠀀");
        QTest::newRow("emoji and accents") << s << k << QStringLiteral("😀 Ärzte ü");
        QTest::newRow("equals sign") << s << k << QStringLiteral("a=b");
        QTest::newRow("brackets") << s << k << QStringLiteral("[备注]");
        QTest::newRow("semicolon") << s << k << QStringLiteral(";x");
        QTest::newRow("leading blank") << s << k << QStringLiteral(" x");
        QTest::newRow("trailing blank") << s << k << QStringLiteral("真 ");
        // Without quotes, a lone tab would be trimmed away to an empty value.
        QTest::newRow("tab only") << s << k << QStringLiteral("\t");
        QTest::newRow("quoted") << s << k << QStringLiteral("\"x\"");
        QTest::newRow("single-quoted") << s << k << QStringLiteral("'x'");
        QTest::newRow("a lone quote") << s << k << QStringLiteral("\"");
        // Without another pair, "" would read back as empty.
        QTest::newRow("two quotes") << s << k << QStringLiteral("\"\"");
        QTest::newRow("empty") << s << k << QString();
        QTest::newRow("backup folder") << QStringLiteral("数据库") << QStringLiteral("备份目录")
                                       << QStringLiteral("/home/医生/备份 2024");
        QTest::newRow("names outside GBK") << QStringLiteral("€区") << QStringLiteral("𠀀键") << QStringLiteral("值");
        // 5119 × 2 + 1 = 10239 bytes, exactly the read limit, so the value must come back whole.
        QTest::newRow("longest readable value") << s << k << QStringLiteral("中").repeated(5119) + u'x';
    }
    void writtenValuesReadBackUnchanged()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        // The file has other keys and another section, so the test can check that the write leaves
        // them as they were.
        QVERIFY(writeBytes(path_, g(QStringLiteral("[打印内容]\r\n主诉=1\r\n处方处治标题=旧\r\n[其他]\r\nx=1\r\n"))));
        QVERIFY(profile::write_ini_value(path_, section, key, value));
        QCOMPARE(profile::read_ini_value(path_, section, key), value);
        QCOMPARE(profile::read_ini_value(path_, QStringLiteral("打印内容"), QStringLiteral("主诉")), QStringLiteral("1"));
        QCOMPARE(profile::read_ini_value(path_, QStringLiteral("其他"), QStringLiteral("x")), QStringLiteral("1"));
    }

    // Writes that no line of the format can hold: each must be refused, leaving the file and the
    // folder untouched.
    void writesThatTheFormatCannotHoldAreRefused_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        const QString s = QStringLiteral("打印内容");
        const QString k = QStringLiteral("处方处治标题");
        // A line break in the value would split it across two lines.
        QTest::newRow("line feed in value") << s << k << QStringLiteral("第一行\n第二行");
        QTest::newRow("carriage return in value") << s << k << QStringLiteral("a\rb");
        // Written as it stands, this value would add a section header and a key=0 line of its own.
        QTest::newRow("CR LF in value") << s << k << QStringLiteral("a\r\n[打印内容]\r\n主诉=0");
        QTest::newRow("zero in value") << s << k << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
        QTest::newRow("line feed in key") << s << QStringLiteral("主\n诉") << QStringLiteral("1");
        QTest::newRow("line feed in section") << QStringLiteral("打印\n内容") << k << QStringLiteral("1");
        // A '=' in the key would divide the line at the wrong place when it is read back.
        QTest::newRow("equals sign in key") << s << QStringLiteral("a=b") << QStringLiteral("1");
        // A line that starts with '[' would be read back as a section header.
        QTest::newRow("key opening with a bracket") << s << QStringLiteral("[a]") << QStringLiteral("1");
        QTest::newRow("empty key") << s << QString() << QStringLiteral("1");
        // Blanks are trimmed when reading, so a key of blanks only would be read back as empty.
        QTest::newRow("blank key") << s << QStringLiteral(" \t ") << QStringLiteral("1");
        QTest::newRow("empty section") << QString() << k << QStringLiteral("1");
    }
    // The refusal is checked twice: once on an existing file, which must keep its bytes, and once
    // with no file, where none may be made.
    void writesThatTheFormatCannotHoldAreRefused()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QByteArray before = g(QStringLiteral("[打印内容]\r\n主诉=1\r\n处方处治标题=【处方】\r\n"));
        QVERIFY(writeBytes(path_, before));
        QVERIFY(!profile::write_ini_value(path_, section, key, value));
        QCOMPARE(bytesOf(path_), before);
        QCOMPARE(entriesOf(folder_), QStringList{QStringLiteral("qm_setting.ini")});
        // Nor is a file created for it.
        QVERIFY(QFile::remove(path_));
        QVERIFY(!profile::write_ini_value(path_, section, key, value));
        QVERIFY(!QFileInfo::exists(path_));
    }

    // The writer does not create a missing folder, and an empty path is refused.
    void missingFolderIsNotCreated()
    {
        const QString missing = temp_->filePath(QStringLiteral("无此目录"));
        QVERIFY(!profile::write_ini_value(missing + QStringLiteral("/qm_setting.ini"), QStringLiteral("a"),
                                          QStringLiteral("k"), QStringLiteral("1")));
        QVERIFY(!QFileInfo::exists(missing));
        QVERIFY(!profile::write_ini_value(QString(), QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("1")));
    }

    // A write is refused, not forced, when the path is a folder or a read-only file. The target
    // stays as it was and no temporary file is left.
    void unwritableTargetsAreRefused()
    {
        // A folder in the file's place.
        QVERIFY(QDir().mkdir(path_));
        QVERIFY(!profile::write_ini_value(path_, QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("1")));
        QVERIFY(QFileInfo(path_).isDir());
        QVERIFY(QDir().rmdir(path_));

        // A read-only file.
        const QByteArray before("[a]\r\nk=1\r\n");
        QVERIFY(writeBytes(path_, before));
        // Read-only for owner, group and others.
        QVERIFY(QFile::setPermissions(path_, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(!profile::write_ini_value(path_, QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("2")));
        QCOMPARE(bytesOf(path_), before);
        QCOMPARE(entriesOf(folder_), QStringList{QStringLiteral("qm_setting.ini")});
    }

    // write_ini_values writes the pairs into one section in a single call.
    void severalKeysAreWrittenAtOnce()
    {
        // Into a new file: all of them, in order, owner-only.
        QVERIFY(profile::write_ini_values(path_, QStringLiteral("打印内容"), fifteenKeys()));
        QByteArray expected = g(QStringLiteral("[打印内容]\r\n"));
        for (const auto& [key, value] : fifteenKeys())
            expected += g(key + u'=' + value + QStringLiteral("\r\n"));
        QCOMPARE(bytesOf(path_), expected);
        // The new file's permission bits must be exactly 0600, whatever the umask.
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path_).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0600);

        // Into an existing one: replaced in place and added at the section's end.
        QVERIFY(profile::write_ini_values(path_, QStringLiteral("打印内容"),
                                          {{QStringLiteral("键3"), QStringLiteral("新")}, {QStringLiteral("新键"), QStringLiteral("x")}}));
        // 键3 was replaced in place, 新键 was appended, and a key not named in the batch, 键14, keeps
        // its value.
        QCOMPARE(profile::read_ini_value(path_, QStringLiteral("打印内容"), QStringLiteral("键3")), QStringLiteral("新"));
        QCOMPARE(profile::read_ini_value(path_, QStringLiteral("打印内容"), QStringLiteral("新键")), QStringLiteral("x"));
        QCOMPARE(profile::read_ini_value(path_, QStringLiteral("打印内容"), QStringLiteral("键14")), QStringLiteral("值14"));

        // One pair that a line cannot hold refuses them all.
        const QByteArray before = bytesOf(path_);
        // The valid 键1 pair is refused along with the invalid "a=b" key, so nothing from the batch
        // is written.
        QVERIFY(!profile::write_ini_values(path_, QStringLiteral("打印内容"),
                                           {{QStringLiteral("键1"), QStringLiteral("变")}, {QStringLiteral("a=b"), QStringLiteral("1")}}));
        // An empty batch is refused as well.
        QVERIFY(!profile::write_ini_values(path_, QStringLiteral("打印内容"), {}));
        QCOMPARE(bytesOf(path_), before);
        QCOMPARE(entriesOf(folder_), QStringList{QStringLiteral("qm_setting.ini")});
    }

    // A writer killed at any moment leaves the file whole with every key,
    // or no file; the next write removes the temporary files it left.
    void killedWriterLeavesAllKeysOrNone()
    {
        // The test runs its own program as the section child, and main sends it to runChildJob.
        const QString program = QCoreApplication::applicationFilePath();
        int leftovers = 0;
        // Twenty kills at random moments, to reach different stages of a write.
        for (int round = 0; round < 20; ++round) {
            QProcess writer;
            writer.start(program, {QString::fromLatin1(kSectionJob), path_});
            QVERIFY(writer.waitForStarted());
            // The first "written" line shows that one complete write has finished.
            QVERIFY(writer.waitForReadyRead(30000));
            // The kill lands anywhere in a write: spread over about one.
            QThread::usleep(QRandomGenerator::global()->bounded(3000));
            // A kill signal, which the child cannot catch, so it gets no chance to clean up.
            writer.kill();
            QVERIFY(writer.waitForFinished(30000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            // A file may be missing, because each pass removes it before writing. When it is
            // there, all fifteen keys must read back.
            if (QFileInfo::exists(path_)) {
                for (const auto& [key, value] : fifteenKeys())
                    QCOMPARE(profile::read_ini_value(path_, QStringLiteral("打印内容"), key), value);
            }
            // Counts the entries besides the settings file. These are the temporary files the
            // killed writer left.
            leftovers += int(entriesOf(folder_).size()) - (QFileInfo::exists(path_) ? 1 : 0);
            // A write into another section must succeed on the file as the kill left it, and it
            // removes those leftovers.
            QVERIFY(profile::write_ini_value(path_, QStringLiteral("其他"), QStringLiteral("键"), QStringLiteral("值")));
            QCOMPARE(entriesOf(folder_), QStringList{QStringLiteral("qm_setting.ini")});
        }
        // Printed rather than checked, since how many are left depends on where each kill landed.
        qInfo("temporary files left by 20 kills, each removed by the next write: %d", leftovers);
    }

    // Only the temporary files of this file's writes are removed.
    void staleTemporaryFilesOfTheFileAreRemoved()
    {
        // A file the stale temporary files could belong to.
        QVERIFY(writeBytes(path_, "[a]\r\nk=1\r\n"));
        const QStringList stale = {QStringLiteral(".qm_setting.ini.tmp123-0"), QStringLiteral(".qm_setting.ini.tmp9-17")};
        // Each of these breaks the pattern in one way: letters in place of digits, another file's
        // name, no leading dot, or no "-<digits>" part. All must survive the write.
        const QStringList others = {QStringLiteral(".qm_setting.ini.tmpx-1"), QStringLiteral(".other.ini.tmp1-2"),
                                    QStringLiteral("qm_setting.ini.tmp1-2"), QStringLiteral(".qm_setting.ini.tmp12")};
        for (const QString& name : stale + others)
            QVERIFY(writeBytes(folder_ + u'/' + name, "x"));
        QVERIFY(profile::write_ini_value(path_, QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("2")));
        // Both lists are sorted so that only the names count, not their order.
        QStringList expected = others;
        expected << QStringLiteral("qm_setting.ini");
        expected.sort();
        QStringList present = entriesOf(folder_);
        present.sort();
        QCOMPARE(present, expected);
    }

    // The settings file may name patients' data: whatever the old file
    // allowed, the one that replaces it is its owner's alone.
    void replacedFileIsOwnerOnlyAndKeepsItsLink_data()
    {
        // Old permissions that are wider than owner-only, and one that is already owner-only.
        QTest::addColumn<int>("mode");
        QTest::newRow("0640") << 0640;
        QTest::newRow("0644") << 0644;
        QTest::newRow("0666") << 0666;
        QTest::newRow("0600") << 0600;
    }

    void replacedFileIsOwnerOnlyAndKeepsItsLink()
    {
        QFETCH(int, mode);
        // The real file lives under another name, and path_ becomes a symbolic link to it.
        const QString target = folder_ + QStringLiteral("/real.ini");
        QVERIFY(writeBytes(target, "[a]\r\nk=1\r\n"));
        // The mode is set after writing, so the umask does not change it.
        QVERIFY(::chmod(QFile::encodeName(target).constData(), mode_t(mode)) == 0);
        // QFile::link creates a symbolic link at path_ that points to target.
        QVERIFY(QFile::link(target, path_));
        QVERIFY(profile::write_ini_value(path_, QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("2")));
        // The write must not replace the link with a plain file: path_ is still a link.
        QVERIFY(QFileInfo(path_).isSymLink());
        // The new content reaches the file the link points to.
        QCOMPARE(bytesOf(target), QByteArray("[a]\r\nk=2\r\n"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        // Whatever mode the old file had, the file now holds 0600.
        QCOMPARE(int(st.st_mode & 07777), 0600);
    }

    // Six writers and two readers run on the same file at once. No key may be lost or written
    // twice, and the sentinel must stay readable throughout.
    void processesWritingAtOnceLoseNothing()
    {
        // The sentinel is written before any child starts, and the readers check for it.
        QVERIFY(profile::write_ini_value(path_, QStringLiteral("守护"), QStringLiteral("值"), QStringLiteral("完整")));
        constexpr int kWriters = 6;
        // 6 × 120 = 720 keys, half in the shared section and half spread over the writers' own.
        constexpr int kKeysEach = 120;
        constexpr int kReaders = 2;
        std::vector<std::unique_ptr<QProcess>> children;
        const QString program = QCoreApplication::applicationFilePath();
        for (int w = 0; w < kWriters; ++w) {
            children.push_back(std::make_unique<QProcess>());
            children.back()->start(program, {QString::fromLatin1(kWriterJob), path_, QString::number(w),
                                             QString::number(kKeysEach)});
        }
        for (int r = 0; r < kReaders; ++r) {
            children.push_back(std::make_unique<QProcess>());
            // Each reader makes 2000 reads of the sentinel.
            children.back()->start(program, {QString::fromLatin1(kReaderJob), path_, QString::number(2000)});
        }
        for (auto& child : children) {
            // Five minutes for each child, since all writers contend for the same file.
            QVERIFY(child->waitForFinished(300000));
            QCOMPARE(child->exitStatus(), QProcess::NormalExit);
            QCOMPARE(child->exitCode(), 0);
        }

        // The whole file is decoded once, so each key line can be counted.
        const QString text = gbk::decode(bytesOf(path_));
        for (int w = 0; w < kWriters; ++w) {
            for (int n = 0; n < kKeysEach; ++n) {
                // Every key each writer wrote reads back with its value and in its section.
                QCOMPARE(profile::read_ini_value(path_, childSection(w, n), childKey(w, n)), childValue(w, n));
                // Written once, not twice.
                QCOMPARE(text.count(QStringLiteral("\r\n") + childKey(w, n) + u'='), qsizetype(1));
            }
        }
        QCOMPARE(profile::read_ini_value(path_, QStringLiteral("守护"), QStringLiteral("值")), QStringLiteral("完整"));
        // All writers add to [共享], but only one header may exist. A second one would hide the keys
        // written under it, since reading searches only the first.
        QCOMPARE(text.count(QStringLiteral("[共享]")), qsizetype(1));
        // Every temporary file has been removed once all writers have finished.
        QCOMPARE(entriesOf(folder_), QStringList{QStringLiteral("qm_setting.ini")});
    }
};

// The same program is both the test and its child processes. The arguments decide which one runs.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // A job argument runs the child, which does no testing and returns its own exit code.
    if (args.value(1) == QLatin1String(kWriterJob) || args.value(1) == QLatin1String(kReaderJob)
        || args.value(1) == QLatin1String(kSectionJob))
        return runChildJob(args);
    TestProfile test;
    // Sets the source path QtTest uses when it looks up test data files.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_profile.moc"
