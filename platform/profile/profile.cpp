#include "profile.h"

#include "text/gbk.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>

#include <atomic>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace profile {
namespace {

const QByteArray kCrLf = QByteArrayLiteral("\r\n");
const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// Blanks dropped around names and values found in the file.
bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\v' || u == '\f' || u == '\r' || u == 0x1A;
}

QString trimmedBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Leading characters with codes 1 to 32 are skipped in every argument.
QString skipLeadingControls(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).unicode() >= 1 && text.at(i).unicode() <= 32)
        ++i;
    return text.mid(i);
}

// A section or key name as it is looked up: the file's names lose their
// surrounding blanks when read, so the argument loses them too.
QString lookupName(const QString& name)
{
    return trimmedBlanks(skipLeadingControls(name));
}

bool sameName(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

// The settings file is GBK; a file that an editor saved as UTF-8 with a
// byte-order mark is still read, and written back in UTF-8.
enum class Encoding { Gbk, Utf8 };

QString decodeText(const QByteArray& bytes, Encoding encoding)
{
    return encoding == Encoding::Utf8 ? QString::fromUtf8(bytes) : gbk::decode(bytes);
}

QByteArray encodeText(const QString& text, Encoding encoding)
{
    return encoding == Encoding::Utf8 ? text.toUtf8() : gbk::encode(text);
}

struct Line {
    enum class Kind { Other, Section, Key };
    QByteArray raw;       // the line's bytes without its terminator
    QByteArray ending;    // "\r\n", "\n", or empty for a last line without one
    Kind kind = Kind::Other;
    QString name;         // section or key name, blanks dropped
    qsizetype equalsAt = -1;  // byte offset of the '=' of a key line
};

struct Document {
    Encoding encoding = Encoding::Gbk;
    QByteArray bom;
    QList<Line> lines;
};

// '=' and line feeds never occur inside a multi-byte GBK, GB18030 or UTF-8
// character, so lines and key/value splits can be found on the bytes; the
// last ']' of a section line is found on the decoded text, where a trail byte
// 0x5D of a Chinese character cannot be mistaken for it.
void classify(Line& line, Encoding encoding)
{
    const QString text = decodeText(line.raw, encoding);
    const QString trimmed = trimmedBlanks(text);
    if (trimmed.startsWith(u'[')) {
        const qsizetype close = trimmed.lastIndexOf(u']');
        if (close > 0) {
            line.kind = Line::Kind::Section;
            line.name = trimmedBlanks(trimmed.mid(1, close - 1));
            return;
        }
    }
    const qsizetype equals = line.raw.indexOf('=');
    if (equals >= 0) {
        line.kind = Line::Kind::Key;
        line.equalsAt = equals;
        line.name = trimmedBlanks(decodeText(line.raw.left(equals), encoding));
    }
}

Document parse(const QByteArray& bytes)
{
    Document doc;
    qsizetype pos = 0;
    if (bytes.startsWith(kUtf8Bom)) {
        doc.encoding = Encoding::Utf8;
        doc.bom = kUtf8Bom;
        pos = kUtf8Bom.size();
    }
    while (pos < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', pos);
        Line line;
        if (lf < 0) {
            line.raw = bytes.mid(pos);
            pos = bytes.size();
        } else {
            const bool cr = lf > pos && bytes.at(lf - 1) == '\r';
            line.raw = bytes.mid(pos, lf - pos - (cr ? 1 : 0));
            line.ending = cr ? kCrLf : QByteArrayLiteral("\n");
            pos = lf + 1;
        }
        classify(line, doc.encoding);
        doc.lines.append(std::move(line));
    }
    return doc;
}

QByteArray serialise(const Document& doc)
{
    QByteArray out = doc.bom;
    for (const Line& line : doc.lines)
        out += line.raw + line.ending;
    return out;
}

// Index of the first section line with this name, or -1.  Like the
// platform, only the first of two equally named sections is used.
qsizetype findSection(const Document& doc, const QString& section)
{
    for (qsizetype i = 0; i < doc.lines.size(); ++i) {
        if (doc.lines[i].kind == Line::Kind::Section && sameName(doc.lines[i].name, section))
            return i;
    }
    return -1;
}

// One past the section's last line.
qsizetype sectionEnd(const Document& doc, qsizetype header)
{
    qsizetype i = header + 1;
    while (i < doc.lines.size() && doc.lines[i].kind != Line::Kind::Section)
        ++i;
    return i;
}

qsizetype findKey(const Document& doc, qsizetype header, const QString& key)
{
    const qsizetype end = sectionEnd(doc, header);
    for (qsizetype i = header + 1; i < end; ++i) {
        if (doc.lines[i].kind == Line::Kind::Key && sameName(doc.lines[i].name, key))
            return i;
    }
    return -1;
}

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

bool enclosedInQuotes(const QString& value)
{
    return value.size() >= 2 && isQuote(value.front()) && value.back() == value.front();
}

QString valueAsRead(const QString& stored)
{
    QString value = trimmedBlanks(stored);
    if (enclosedInQuotes(value))
        value = value.mid(1, value.size() - 2);
    return gbk::truncateToBytes(value, kValueBytes);
}

// A value that reading would change (blanks at an end, or enclosing quotes)
// is stored inside one more pair of quotes, so it reads back unchanged.
QString valueAsStored(const QString& value)
{
    if (value.isEmpty())
        return value;
    if (isBlank(value.front()) || isBlank(value.back()) || enclosedInQuotes(value))
        return u'"' + value + u'"';
    return value;
}

bool holdsLineBreakOrZero(const QString& text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
}

// Reads a whole file through a descriptor; false on any error.
bool readAll(int fd, QByteArray& out)
{
    out.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out.append(buffer, n);
    }
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The temporary files of replaceFile for the file: "." name ".tmp" pid "-" n.
bool isTemporaryOf(const QByteArray& entry, const QByteArray& fileName)
{
    const QByteArray prefix = '.' + fileName + ".tmp";
    if (!entry.startsWith(prefix))
        return false;
    const QByteArray rest = entry.mid(prefix.size());
    const qsizetype dash = rest.indexOf('-');
    if (dash <= 0 || dash == rest.size() - 1)
        return false;
    for (qsizetype i = 0; i < rest.size(); ++i)
        if (i != dash && (rest.at(i) < '0' || rest.at(i) > '9'))
            return false;
    return true;
}

void removeStaleTemporaries(int folderFd, const QByteArray& fileName)
{
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    QList<QByteArray> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (isTemporaryOf(name, fileName))
            stale.append(name);
    }
    ::closedir(dir);
    for (const QByteArray& name : std::as_const(stale))
        ::unlinkat(folderFd, name.constData(), 0);
}

// Writes the bytes into a fresh file in the folder and renames it over the
// target, so a reader sees either the old file or the new one, never a part.
// The new file is readable and writable by its owner only, as a settings
// file of patient reports should be, whatever the old one allowed.
bool replaceFile(int folderFd, const QByteArray& fileName, const QByteArray& bytes)
{
    static std::atomic<unsigned> counter{0};
    QByteArray tempName;
    Descriptor fd;
    for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
        tempName = '.' + fileName + ".tmp" + QByteArray::number(qint64(::getpid())) + '-'
                   + QByteArray::number(counter.fetch_add(1));
        fd.reset(::openat(folderFd, tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd.valid() && errno != EEXIST)
            return false;
    }
    if (!fd.valid())
        return false;
    bool ok = writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    fd.reset();
    ok = ok && ::renameat(folderFd, tempName.constData(), folderFd, fileName.constData()) == 0;
    if (!ok) {
        ::unlinkat(folderFd, tempName.constData(), 0);
        return false;
    }
    ::fsync(folderFd);
    return true;
}

// Inserts or replaces the key's line; the rest of the file keeps its bytes.
void setValue(Document& doc, const QString& section, const QString& key, const QString& value)
{
    const QByteArray storedValue = encodeText(valueAsStored(value), doc.encoding);
    const qsizetype header = findSection(doc, section);
    if (header >= 0) {
        const qsizetype found = findKey(doc, header, key);
        if (found >= 0) {
            Line& line = doc.lines[found];
            line.raw = line.raw.left(line.equalsAt + 1) + storedValue;
            return;
        }
    }

    Line keyLine;
    keyLine.raw = encodeText(key, doc.encoding) + '=' + storedValue;
    keyLine.ending = kCrLf;
    keyLine.kind = Line::Kind::Key;
    keyLine.name = key;
    keyLine.equalsAt = keyLine.raw.indexOf('=');

    qsizetype at = doc.lines.size();
    QList<Line> added;
    if (header >= 0) {
        // After the section's last line that is not blank, as the platform does.
        at = sectionEnd(doc, header);
        while (at > header + 1 && trimmedBlanks(decodeText(doc.lines[at - 1].raw, doc.encoding)).isEmpty())
            --at;
    } else {
        Line sectionLine;
        sectionLine.raw = encodeText(u'[' + section + u']', doc.encoding);
        sectionLine.ending = kCrLf;
        sectionLine.kind = Line::Kind::Section;
        sectionLine.name = section;
        added.append(std::move(sectionLine));
    }
    added.append(std::move(keyLine));
    if (at > 0 && doc.lines[at - 1].ending.isEmpty())
        doc.lines[at - 1].ending = kCrLf;
    for (qsizetype i = 0; i < added.size(); ++i)
        doc.lines.insert(at + i, added[i]);
}

}  // namespace

QString read_ini_value(const QString& path, const QString& section, const QString& key)
{
    const QString file = skipLeadingControls(path);
    const QString sectionName = lookupName(section);
    const QString keyName = lookupName(key);
    if (file.isEmpty() || sectionName.isEmpty() || keyName.isEmpty())
        return {};
    // Writers replace the file by renaming a complete new one over it, so an
    // open file is always whole and reading needs no lock.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const Document doc = parse(f.readAll());
    const qsizetype header = findSection(doc, sectionName);
    if (header < 0)
        return {};
    const qsizetype found = findKey(doc, header, keyName);
    if (found < 0)
        return {};
    const Line& line = doc.lines[found];
    return valueAsRead(decodeText(line.raw.mid(line.equalsAt + 1), doc.encoding));
}

namespace {

// Writes the keys of one section in one replacement of the file: all or none.
bool writeValues(const QString& path, const QString& section, const QList<QPair<QString, QString>>& values)
{
    QString file = skipLeadingControls(path);
    const QString sectionName = lookupName(section);
    if (file.isEmpty() || sectionName.isEmpty() || values.isEmpty())
        return false;
    // A line holds one name or one value: a line break would split it, a zero
    // would end it, an '=' in a key would move the split, and a key opening
    // with '[' would read as a section.
    if (holdsLineBreakOrZero(sectionName))
        return false;
    QList<QPair<QString, QString>> pairs;
    for (const auto& [key, value] : values) {
        const QString keyName = lookupName(key);
        if (keyName.isEmpty() || holdsLineBreakOrZero(keyName) || holdsLineBreakOrZero(value)
            || keyName.contains(u'=') || keyName.startsWith(u'['))
            return false;
        pairs.append({keyName, value});
    }

    // Renaming over a symbolic link would replace the link; write its target.
    const QFileInfo linkInfo(file);
    if (linkInfo.isSymLink())
        file = linkInfo.symLinkTarget();
    const QFileInfo info(file);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray fileName = QFile::encodeName(info.fileName());
    if (fileName.isEmpty())
        return false;

    // The folder is not created: a missing one fails here.
    const Descriptor folderFd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.valid())
        return false;
    // Writers of the folder's profile files take turns on a lock of the
    // folder itself: it lives no longer than the writer, leaves no file
    // behind, and (unlike a lock on the file) is not lost when the file is
    // replaced by a rename.
    while (::flock(folderFd.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }
    // Holding the lock, no other writer is at work: a temporary file of
    // this file is left from a writer that ended midway.
    removeStaleTemporaries(folderFd.get(), fileName);

    Document doc;
    QByteArray before;
    bool exists = false;
    {
        const Descriptor fd(::openat(folderFd.get(), fileName.constData(), O_RDONLY | O_CLOEXEC));
        if (fd.valid()) {
            exists = true;
            struct stat existing {};
            if (::fstat(fd.get(), &existing) != 0 || !S_ISREG(existing.st_mode) || !readAll(fd.get(), before))
                return false;
            // A read-only settings file stays unchanged, as the platform keeps
            // it; without any write bit it is read-only even to the superuser.
            if ((existing.st_mode & 0222) == 0 || ::faccessat(folderFd.get(), fileName.constData(), W_OK, 0) != 0)
                return false;
            doc = parse(before);
        } else if (errno != ENOENT) {
            return false;
        }
    }

    for (const auto& [key, value] : pairs)
        setValue(doc, sectionName, key, value);
    const QByteArray after = serialise(doc);
    if (exists && after == before)
        return true;
    return replaceFile(folderFd.get(), fileName, after);
    // The lock ends when the folder's descriptor closes.
}

}  // namespace

bool write_ini_value(const QString& path, const QString& section, const QString& key, const QString& value)
{
    return writeValues(path, section, {{key, value}});
}

bool write_ini_values(const QString& path, const QString& section, const QList<QPair<QString, QString>>& values)
{
    return writeValues(path, section, values);
}

}  // namespace profile
