// Keys derived ahead on a thread of their own, started before the program
// has made its application object: the application must still run on the
// thread Qt counts as its main one, however soon the derivation reads the
// files.  The main() below makes it while the derivation, which has read
// the file, still runs: the worst order for it.
#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QtTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "recorddb/recorddb.h"

namespace {

QStringList g_messages;

void keepMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages << message;
}

// Threads of this process, from the kernel's list: no Qt is used for it.
std::size_t threadCount()
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

std::string g_folder;
bool g_derivationRunning = false;

}  // namespace

class TestDeriveAhead : public QObject {
    Q_OBJECT

private slots:
    void applicationRunsOnTheMainThread()
    {
        if (!g_derivationRunning)
            QSKIP("the derivation ended before the application object was made");
        QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
        QCOMPARE(QCoreApplication::instance()->thread(), QThread::currentThread());
    }

    void cleanupTestCase() { QDir(QString::fromStdString(g_folder)).removeRecursively(); }
};

int main(int argc, char** argv)
{
    // A file with a salt's worth of bytes, written without Qt.
    char folder[] = "/tmp/qm-derive-ahead-XXXXXX";
    if (!::mkdtemp(folder))
        return 2;
    g_folder = folder;
    const std::string file = g_folder + "/a.edb";
    {
        std::ofstream out(file, std::ios::binary);
        out << std::string(64, 'x');
    }
    recorddb::db_derive_keys_ahead({QString::fromStdString(file)}, QStringLiteral("pw"));
    // Once the derivation's thread has read the file it starts one more that
    // derives the key, and waits for it: the moment to make the application
    // object is while both run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (std::size_t n = threadCount(); n != 1 && n < 3; n = threadCount()) {
        if (std::chrono::steady_clock::now() > deadline)
            return 3;
        std::this_thread::yield();
    }
    g_derivationRunning = threadCount() >= 3;
    qInstallMessageHandler(keepMessage);
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(nullptr);
    TestDeriveAhead test;
    const int result = QTest::qExec(&test, argc, argv);
    // The derivation is left to end before the process does.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (threadCount() > 1 && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    return result;
}

#include "test_recorddb_derive_ahead.moc"
