// A start on files kept by an earlier version, which lack some or all of
// the indexes this one keeps (the version before had those of the searched
// fields but not that of the marked records; older ones none): which are
// missing is asked of the files without making any, and they are made
// behind a notice that is shown and read by a screen reader, its share done
// growing to 100, the records unchanged; the start goes on with every
// database open.  A start on files that have them (or hold no records)
// shows nothing.
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QDir>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>

#include "access_events.h"
#include "build_settings.h"
#include "databases.h"
#include "earlier_files.h"
#include "globals.h"
#include "main_window.h"
#include "preparing_notice.h"
#include "recorddb/recorddb.h"
#include "ui/controls.h"

using testing_support::AccessEventRecorder;
using testing_support::EarlierVersion;

namespace {

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// Who left the files the start meets.
enum class Kept { ThisVersion, VersionBefore, BeforeTheIndexes };

// The schema of every database file, by alias.
QMap<QString, QStringList> schemas()
{
    QMap<QString, QStringList> all;
    for (const databases::Spec& spec : databases::all())
        all[spec.alias] = testing_support::schemaOf(databases::path_of(spec), build_settings::database_password());
    return all;
}

// What the notice showed each time it was looked at.
struct Look {
    bool visible = false;
    QString windowTitle;
    QString windowName;
    QAccessible::Role windowRole = QAccessible::NoRole;
    QString barName;
    QString barDescription;
    QAccessible::Role barRole = QAccessible::NoRole;
    bool barFocused = false;
    int value = -1;
    QString labelText;
};

Look lookAt(PreparingNotice& notice)
{
    Look look;
    look.visible = notice.isVisible();
    look.windowTitle = notice.windowTitle();
    if (QAccessibleInterface* w = QAccessible::queryAccessibleInterface(&notice)) {
        look.windowName = w->text(QAccessible::Name);
        look.windowRole = w->role();
    }
    if (auto* bar = notice.findChild<QProgressBar*>(s("准备进度"))) {
        look.barFocused = bar->hasFocus() || QApplication::focusWidget() == bar || notice.focusWidget() == bar;
        if (QAccessibleInterface* b = QAccessible::queryAccessibleInterface(bar)) {
            look.barName = b->text(QAccessible::Name);
            look.barDescription = b->text(QAccessible::Description);
            look.barRole = b->role();
            if (QAccessibleValueInterface* v = b->valueInterface())
                look.value = v->currentValue().toInt();
        }
    }
    if (auto* label = notice.findChild<QLabel*>(s("准备提示")))
        look.labelText = label->text();
    return look;
}

}  // namespace

Q_DECLARE_METATYPE(Kept)

class TestStartupIndexes : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> run_;
    QList<Look> looks_;
    QMap<QString, QStringList> schemasAtNotice_;  // when the notice first showed

    QString path(const char* alias) const { return databases::path_of(databases::by_alias(s(alias))); }

    // Adds rows to a database as an earlier version kept it: opened without
    // asking for any index.
    void addRecords(const char* alias, const QList<QVariantList>& rows)
    {
        QVERIFY(recorddb::db_open(path(alias), s(alias), build_settings::database_password()));
        for (const QVariantList& row : rows)
            QVERIFY(recorddb::db_add_record(row));
        recorddb::db_close(s(alias));
    }

    bool anyIndexToBuild() const
    {
        for (const databases::Spec& spec : databases::all())
            if (recorddb::db_indexes_to_build(databases::path_of(spec), build_settings::database_password(),
                                              spec.indexed))
                return true;
        return false;
    }

private slots:
    void initTestCase()
    {
        hold_update_timer_ticks(true);
        set_preparing_notice_hook([this](PreparingNotice& notice) {
            // The first look comes as the notice shows, before any index is
            // made; later ones while they are.
            if (looks_.isEmpty())
                schemasAtNotice_ = schemas();
            looks_.append(lookAt(notice));
        });
    }
    void cleanupTestCase() { set_preparing_notice_hook(nullptr); }

    void init()
    {
        recorddb::db_close_all();
        looks_.clear();
        schemasAtNotice_.clear();
        run_ = std::make_unique<QTemporaryDir>();
        QVERIFY(run_->isValid());
        globals::init_globals();
        globals::use_run_directory(run_->path());
        const auto& st = globals::state();
        for (const QString& folder : {st.data_folder_path, st.resource_folder_path, st.phrase_folder_path})
            QVERIFY(QDir().mkpath(folder));
        create_missing_record_databases();
    }
    void cleanup()
    {
        recorddb::db_close_all();
        run_.reset();
    }

    void noticeWhileIndexesAreMade_data()
    {
        QTest::addColumn<bool>("physician");
        QTest::addColumn<bool>("patients");
        QTest::addColumn<bool>("visits");
        QTest::addColumn<Kept>("kept");
        QTest::addColumn<bool>("noticeShown");
        QTest::newRow("a clinic's files kept by the version before") << true << true << true << Kept::VersionBefore << true;
        QTest::newRow("only visits kept by the version before") << false << false << true << Kept::VersionBefore << true;
        // A file without searched fields lacks the index of marked records too.
        QTest::newRow("only a physician kept by the version before")
            << true << false << false << Kept::VersionBefore << true;
        QTest::newRow("a clinic's files kept before the indexes") << true << true << true << Kept::BeforeTheIndexes << true;
        QTest::newRow("indexes in place") << true << true << true << Kept::ThisVersion << false;
        QTest::newRow("no records yet, kept by the version before")
            << false << false << false << Kept::VersionBefore << false;
    }
    void noticeWhileIndexesAreMade()
    {
        QFETCH(bool, physician);
        QFETCH(bool, patients);
        QFETCH(bool, visits);
        QFETCH(Kept, kept);
        QFETCH(bool, noticeShown);
        if (physician)
            addRecords("数据3", {{s("李医师"), 0, s("13800000000"), s("01"), QString(), QString()}});
        if (patients)
            addRecords("数据1", {{s("张三"), 1, 40, s("汉族"), 0, s("13800000001"), QString(), QString(), QString(),
                                  s("BL0001"), QString()}});
        if (visits) {
            QList<QVariantList> rows;
            for (int n = 0; n < 20; ++n)
                rows.append({s("ZL%1").arg(n), s("咳嗽"), QString(), QString(), QString(), QString(), QString(),
                             QString(), QString(), QString(), s("李医师"), QDateTime(QDate(2024, 3, 5), QTime(9, 0)),
                             s("BL0001"), 40});
            addRecords("数据2", rows);
        }
        // The files gain what this version keeps; an earlier version's lack
        // some of it again.
        open_record_databases();
        recorddb::db_close_all();
        looks_.clear();
        if (kept != Kept::ThisVersion) {
            for (const databases::Spec& spec : databases::all()) {
                const QString error = testing_support::leaveAsEarlierVersion(
                    databases::path_of(spec), build_settings::database_password(),
                    kept == Kept::VersionBefore ? EarlierVersion::FieldIndexes : EarlierVersion::NoIndexes);
                QVERIFY2(error.isEmpty(), qPrintable(error));
            }
        }
        const QMap<QString, QStringList> schemasBefore = schemas();
        const QString visitsFile = path("数据2");
        QCOMPARE(schemasBefore[s("数据2")].contains(s("index records_marked")), kept == Kept::ThisVersion);
        QCOMPARE(schemasBefore[s("数据2")].contains(s("index records_f13")), kept != Kept::BeforeTheIndexes);
        QMap<QString, QStringList> recordsBefore;
        for (const databases::Spec& spec : databases::all())
            recordsBefore[spec.alias] = testing_support::recordsOf(databases::path_of(spec), build_settings::database_password());
        QCOMPARE(recordsBefore[s("数据2")].size(), visits ? 20 : 0);

        // Asking which indexes are missing makes none.
        QCOMPARE(anyIndexToBuild(), noticeShown);
        QCOMPARE(schemas(), schemasBefore);

        AccessEventRecorder events;
        open_record_databases();

        // Every database open under its alias, with every index this version
        // keeps and its records as they were.
        for (const databases::Spec& spec : databases::all())
            QVERIFY2(recorddb::db_set_current_database(spec.alias), qPrintable(spec.alias));
        recorddb::db_close_all();
        QVERIFY(!anyIndexToBuild());
        for (const databases::Spec& spec : databases::all()) {
            const QString file = databases::path_of(spec);
            const QStringList schema = testing_support::schemaOf(file, build_settings::database_password());
            QVERIFY2(schema.contains(s("index records_marked")) && schema.contains(s("table removed_keys")),
                     qPrintable(spec.alias + u' ' + schema.join(u',')));
            for (int field : spec.indexed)
                QVERIFY2(schema.contains(s("index records_f%1").arg(field)), qPrintable(spec.alias + u' ' + schema.join(u',')));
            QCOMPARE(testing_support::recordsOf(file, build_settings::database_password()), recordsBefore[spec.alias]);
        }

        if (!noticeShown) {
            QVERIFY(looks_.isEmpty());
            for (const auto& e : events.events)
                QVERIFY2(e.name != s(kPreparingNoticeText) && e.name != s(kPreparingNoticeTitle), qPrintable(e.name));
            return;
        }
        QVERIFY(!looks_.isEmpty());
        // Nothing was made before the notice showed: every file was as it
        // was left.
        QCOMPARE(schemasAtNotice_, schemasBefore);
        const Look& first = looks_.first();
        QVERIFY(first.visible);
        QCOMPARE(first.windowTitle, s("正在准备病例数据"));
        QCOMPARE(first.windowName, s("正在准备病例数据"));
        QCOMPARE(first.windowRole, QAccessible::Window);
        QCOMPARE(first.labelText, s("正在准备病例数据，请稍候…"));
        QCOMPARE(first.barName, s("正在准备病例数据，请稍候…"));
        QCOMPARE(first.barDescription, s("准备完成后将自动打开主界面。"));
        QCOMPARE(first.barRole, QAccessible::ProgressBar);
        QVERIFY(first.barFocused);
        QCOMPARE(first.value, 0);
        // The share grows to 100 while the notice is shown.
        QCOMPARE(looks_.last().value, 100);
        for (int i = 1; i < looks_.size(); ++i) {
            QVERIFY(looks_[i].visible);
            QVERIFY(looks_[i].value > looks_[i - 1].value);
        }
        // The screen reader was told of the window; the bar's share is heard
        // as the quarters said (see quartersDoneAreSaid), not as the bar's
        // report of each step.
        bool shownTold = false;
        for (const auto& e : events.events) {
            if ((e.type == QAccessible::ObjectShow || e.type == QAccessible::Focus) && e.name == s(kPreparingNoticeText)
                && e.role == QAccessible::ProgressBar)
                shownTold = true;
        }
        QVERIFY(shownTold);
        // And the notice is gone: no window of it is left.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(w->objectName() != s("窗口_准备数据") || !w->isVisible());
    }

    // Each quarter of the work done is said to the screen reader as a
    // notice of the window, with the share reached; the rest of the
    // shares only move the bar, and the whole is not said.  The bar's own
    // report of each step stays with the program: a screen reader that
    // falls behind on a hundred of them drops the notices, and reads those
    // left over after the notice has gone as a bare "progress bar".
    void quartersDoneAreSaid()
    {
        // The recorder comes last, and so hears every report the toolkit
        // makes, before the program holds any back.
        ui::install_accessibility();
        AccessEventRecorder events;
        PreparingNotice notice;
        notice.show();
        QVERIFY(QTest::qWaitForWindowExposed(&notice));
        const auto said = [&events] {
            QStringList texts;
            for (const auto& e : events.events)
                if (e.type == QAccessible::ObjectShow && e.role == QAccessible::Notification)
                    texts << e.name;
            return texts;
        };
        events.clear();
        for (int percent : {3, 10, 24, 25, 40, 49, 61, 70, 80, 99, 100})
            notice.set_percent(percent);
        QCOMPARE(said(), (QStringList{s("已完成25%"), s("已完成61%"), s("已完成80%")}));
        QCOMPARE(notice.percent(), 100);
        int valueReports = 0;
        for (const auto& e : events.events) {
            QAccessibleEvent report(e.object.data(), e.type);
            if (e.type == QAccessible::ValueChanged) {
                ++valueReports;
                QVERIFY(!ui::reaches_screen_reader(&report));
            } else if (e.type == QAccessible::ObjectShow && e.role == QAccessible::Notification) {
                QVERIFY(ui::reaches_screen_reader(&report));
            }
        }
        QCOMPARE(valueReports, 11);
    }
};

QTEST_MAIN(TestStartupIndexes)
#include "test_startup_indexes.moc"
