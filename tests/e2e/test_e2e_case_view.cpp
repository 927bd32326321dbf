// The case view in the real main program on a real X display: a patient
// with two visits, the case view opened from the patient list, and a print
// window opened from it that takes real clicks and keys while the case view
// is still open, saves the report as PDF, and outlives the case view.
// Input goes through the X server (xdotool), as a user's would.
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include "build_settings.h"
#include "databases.h"
#include "profile/profile.h"
#include "recorddb/recorddb.h"
#include "run_directory.h"

namespace {

template <typename Condition>
bool waitFor(Condition condition, int milliseconds = 20000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

QString xdotool(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    if (!p.waitForFinished(10000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The visible top-level windows of the process.
QStringList visibleWindows(qint64 pid)
{
    const QString out = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                 QString::number(pid), QStringLiteral("--name"), QStringLiteral(".*")});
    return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
}

QString windowName(const QString& window)
{
    return xdotool({QStringLiteral("getwindowname"), window});
}

QSize windowSize(const QString& window)
{
    const QString out = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    int w = 0, h = 0;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("WIDTH=")))
            w = line.mid(6).toInt();
        if (line.startsWith(QStringLiteral("HEIGHT=")))
            h = line.mid(7).toInt();
    }
    return QSize(w, h);
}

// The window with the keyboard focus when it is a visible window of the
// process not among the known ones, or empty.  A window that has just opened
// has the focus; the process's other new X windows (Qt's helpers, a window
// manager's) do not.
QString newWindowNow(qint64 pid, const QStringList& known)
{
    const QString focused = xdotool({QStringLiteral("getwindowfocus")});
    if (focused.isEmpty() || known.contains(focused) || !visibleWindows(pid).contains(focused))
        return QString();
    return focused;
}

// A new visible window of the process, not among the known ones.
QString newWindow(qint64 pid, const QStringList& known, const QString& name = QString())
{
    QString found;
    waitFor([&] {
        for (const QString& w : visibleWindows(pid))
            if (!known.contains(w) && (name.isNull() || windowName(w) == name)) {
                found = w;
                return true;
            }
        return false;
    });
    return found;
}

void focus(const QString& window)
{
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
}

void keys(const QString& window, const QStringList& names)
{
    focus(window);
    xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers")} + names);
}

// A real click at a point of the window, in its own coordinates.
void clickAt(const QString& window, QPoint at)
{
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(at.x()),
             QString::number(at.y())});
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

QString pdfText(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, QStringLiteral("-")});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The patient, two visits, a physician and the report settings, in the
// run directory's own enciphered databases.
bool seed(const e2e::RunDirectory& run)
{
    const QString data = run.at(QStringLiteral("病例数据/"));
    const QString resources = run.at(QStringLiteral("资源数据/"));
    if (!QDir().mkpath(data) || !QDir().mkpath(resources) || !QDir().mkpath(run.at(QStringLiteral("快捷短语"))))
        return false;
    const QDateTime first(QDate(2024, 3, 5), QTime(9, 7, 0));
    const QDateTime second(QDate(2024, 4, 10), QTime(15, 30, 0));
    const QList<std::pair<QString, QList<QVariantList>>> records = {
        {QStringLiteral("数据1"),
         {{QStringLiteral("张三"), 0, 45, QStringLiteral("汉族"), 1, QStringLiteral("13800000000"),
           QStringLiteral("110101198001011234"), QStringLiteral("北京市东城区"), QStringLiteral("教师"),
           QStringLiteral("BL001"), QStringLiteral("感冒")}}},
        {QStringLiteral("数据2"),
         {{QStringLiteral("ZL01"), QStringLiteral("咳嗽三天"), QStringLiteral("受凉"), QStringLiteral("咽红"),
           QStringLiteral("无"), QStringLiteral("上呼吸道感染"), QStringLiteral("疏风解表"), QStringLiteral("银翘散"),
           QStringLiteral("多饮水"), QStringLiteral("三日后复诊"), QStringLiteral("李医师"), first,
           QStringLiteral("BL001"), 44},
          {QStringLiteral("ZL02"), QStringLiteral("复诊咳止"), QString(), QString(), QString(),
           QStringLiteral("痊愈"), QString(), QString(), QString(), QString(), QStringLiteral("李医师"), second,
           QStringLiteral("BL001"), 44}}},
        {QStringLiteral("数据3"),
         {{QStringLiteral("李医师"), 0, QStringLiteral("13900000000"), QStringLiteral("01"), QString(),
           QString()}}},
    };
    for (const auto& [alias, rows] : records) {
        const databases::Spec& spec = databases::by_alias(alias);
        const QString file = data + spec.file;
        if (!recorddb::db_create(file, spec.fields) || !recorddb::db_open(file, alias, QString())
            || !recorddb::db_set_password(build_settings::database_password()))
            return false;
        for (const QVariantList& row : rows)
            if (!recorddb::db_add_record(row))
                return false;
        recorddb::db_close(alias);
    }
    const QString ini = resources + QStringLiteral("qm_setting.ini");
    const QString print = QStringLiteral("打印内容");
    for (const char* key : {"诊疗号", "就诊日期", "主诉", "现病史", "体格检查", "既往史", "诊断", "治疗原则", "处方",
                            "医生批注", "备注", "诊疗医师"})
        if (!profile::write_ini_value(ini, print, QString::fromUtf8(key), QStringLiteral("1")))
            return false;
    return profile::write_ini_value(ini, print, QStringLiteral("备注标题类型"), QStringLiteral("0"))
        && profile::write_ini_value(ini, print, QStringLiteral("处方处治标题"), QStringLiteral("【处方】"))
        && profile::write_ini_value(ini, print, QStringLiteral("自定义打印日期"), QStringLiteral("1"))
        && profile::write_ini_value(ini, QStringLiteral("诊所机构信息"), QStringLiteral("诊所名称"),
                                    QStringLiteral("仁心中医诊所"))
        && profile::write_ini_value(ini, QStringLiteral("诊所机构信息"), QStringLiteral("诊所简称"),
                                    QStringLiteral("仁心"));
}

}  // namespace

class TestE2eCaseView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display: scripts/test.sh starts Xvfb and sets DISPLAY");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs xdotool (scripts/packages.txt)");
    }

    void printWindowUsableWhileTheCaseViewIsOpen()
    {
        e2e::RunDirectory run;
        QVERIFY(run.ok());
        QVERIFY(seed(run));
        QTemporaryDir out;
        QVERIFY(out.isValid());
        const QString pdf = out.path() + QStringLiteral("/report.pdf");

        // The single-instance guard is per user on the whole machine: a copy
        // started while another test's copy runs ends at once with 0, so it
        // is started again once that one has gone.
        QProcess program;
        program.setProcessEnvironment(e2e::RunDirectory::environment());
        auto cleanup = qScopeGuard([&] {
            program.kill();
            program.waitForFinished(10000);
        });
        QString main;
        QDeadlineTimer startDeadline(90000);
        while (main.isEmpty() && !startDeadline.hasExpired()) {
            program.start(run.at(QStringLiteral("qm病例管理系统")), {});
            QVERIFY(program.waitForStarted());
            waitFor([&] {
                if (program.state() == QProcess::NotRunning)
                    return true;
                const QString w = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--pid"), QString::number(program.processId()),
                                           QStringLiteral("--name"), QStringLiteral("^qm病例管理系统$")});
                main = w.section(QLatin1Char('\n'), 0, 0);
                return !main.isEmpty();
            });
            if (main.isEmpty() && program.state() != QProcess::NotRunning)
                break;
            if (main.isEmpty())
                QCOMPARE(program.exitCode(), 0);
        }
        const qint64 pid = program.processId();

        QVERIFY2(!main.isEmpty(), "the main window did not appear");

        // The main window: find the patient by mobile phone number, open the
        // case view with Enter on the list.
        // Whatever else the program keeps mapped counts as known.
        QStringList known = visibleWindows(pid);
        QStringList digits;
        for (const QChar c : QStringLiteral("13800000000"))
            digits << QString(c);
        keys(main, digits + QStringList{QStringLiteral("Return")});
        // The search moves the focus to the list; until it has, a further
        // Enter only searches again.
        QString caseView;
        for (int attempt = 0; attempt < 10 && caseView.isEmpty(); ++attempt) {
            keys(main, {QStringLiteral("Return")});
            waitFor([&] { return !(caseView = newWindowNow(pid, known)).isEmpty(); }, 2000);
        }
        known << caseView;
        QVERIFY2(!caseView.isEmpty(), "the case view did not open");
        // Its shape is the case view's (1547 x 634 at design size); a window
        // manager's frame may add a few pixels either way.  A window that
        // has just mapped may still be taking its size from the manager.
        {
            QSize s;
            const bool shaped = waitFor([&] {
                s = windowSize(caseView);
                return qAbs(s.height() * 1547.0 / 634 - s.width()) < s.width() * 0.05;
            }, 5000);
            QVERIFY2(shaped, qPrintable(QStringLiteral("%1 x %2").arg(s.width()).arg(s.height())));
        }

        // A real click on 打印/导出 (design centre 988, 44 of 1547 x 634).
        const QSize viewSize = windowSize(caseView);
        QVERIFY(viewSize.width() > 0);
        const double scale = viewSize.width() / 1547.0;
        clickAt(caseView, QPoint(qRound(988 * scale), qRound(44 * scale)));
        const QString printWindow = newWindow(pid, known, QStringLiteral("打印病例"));
        known << printWindow;
        if (printWindow.isEmpty()) {
            for (const QString& w : visibleWindows(pid))
                qWarning() << w << windowName(w) << windowSize(w);
        }
        QVERIFY2(!printWindow.isEmpty(), "no print window");
        QVERIFY(visibleWindows(pid).contains(caseView));

        // A real click on 导出PDF while the case view is open; the save
        // dialog takes the file name from the keyboard.
        const QSize printSize = windowSize(printWindow);
        clickAt(printWindow, QPoint(qRound(printSize.width() * 338.5 / 570), qRound(printSize.height() * 148.5 / 209)));
        // Found by its title: a window manager's frame and Qt's own helper
        // windows appear among the process's windows too.
        const QString dialog = newWindow(pid, known, QStringLiteral("另存为"));
        known << dialog;
        QVERIFY2(!dialog.isEmpty(), "the print window took no click: no save dialog");
        keys(dialog, {QStringLiteral("ctrl+a")});
        focus(dialog);
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), pdf});
        keys(dialog, {QStringLiteral("Return")});
        QVERIFY2(waitFor([&] { return QFileInfo(pdf).size() > 0; }), "no PDF saved");
        const QString saved = newWindow(pid, known, QStringLiteral("提示"));
        QVERIFY(!saved.isEmpty());
        keys(saved, {QStringLiteral("Return")});
        QVERIFY(waitFor([&] { return !visibleWindows(pid).contains(saved); }));
        // The box gone, its window takes the focus back; only then is the
        // focus the test gives below the last word, or a late activation of
        // the print window takes the Esc meant for the case view.
        waitFor([&] { return xdotool({QStringLiteral("getwindowfocus")}) == printWindow; }, 5000);

        const QString text = pdfText(pdf);
        const QStringList expected = {
            QStringLiteral("仁心中医诊所患者病例报告单"), QStringLiteral("张三"), QStringLiteral("男"),
            QStringLiteral("13800000000"), QStringLiteral("见病例年龄。"), QStringLiteral("110101198001011234"),
            QStringLiteral("汉族"), QStringLiteral("北京市东城区"), QStringLiteral("教师"), QStringLiteral("已婚"),
            QStringLiteral("诊疗号： ZL01"), QStringLiteral("就诊日期： 2024年3月5日9时7分"), QStringLiteral("就诊年龄：44"),
            QStringLiteral("咳嗽三天"), QStringLiteral("银翘散"), QStringLiteral("三日后复诊"),
            QStringLiteral("诊疗号： ZL02"), QStringLiteral("就诊日期： 2024年4月10日15时30分"),
            QStringLiteral("复诊咳止"), QStringLiteral("诊疗医师： 李医师"),
        };
        // Table cells wrap long texts: compare without white space.
        const auto packed = [](QString t) { return t.remove(QRegularExpression(QStringLiteral("\\s"))); };
        for (const QString& piece : expected)
            QVERIFY2(packed(text).contains(packed(piece)), qPrintable(piece + QStringLiteral(" missing from:\n") + text));
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\d{4}年\\d{1,2}月\\d{1,2}日\\d{1,2}时\\d{1,2}分"))),
                 "no print date");

        // Esc closes the case view; the print window stays.  A click on its
        // case text (left of the print window) first: under a window manager
        // that is what makes a window the active one.
        clickAt(caseView, QPoint(qRound(60 * scale), qRound(300 * scale)));
        focus(caseView);
        QVERIFY(waitFor([&] { return xdotool({QStringLiteral("getwindowfocus")}) == caseView; }));
        keys(caseView, {QStringLiteral("Escape")});

        QVERIFY2(waitFor([&] { return !visibleWindows(pid).contains(caseView); }), "the case view did not close");
        QVERIFY(visibleWindows(pid).contains(printWindow));
        QCOMPARE(program.state(), QProcess::Running);
        // ... and still takes a click: 关闭 closes it.  It may lie under the
        // main window now; bring it up first.
        xdotool({QStringLiteral("windowraise"), printWindow});
        clickAt(printWindow, QPoint(qRound(printSize.width() * 460.5 / 570), qRound(printSize.height() * 148.5 / 209)));
        QVERIFY2(waitFor([&] { return !visibleWindows(pid).contains(printWindow); }), "the print window took no click");
        QVERIFY(visibleWindows(pid).contains(main));
    }
};

QTEST_MAIN(TestE2eCaseView)
#include "test_e2e_case_view.moc"
