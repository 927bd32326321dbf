// A start on files kept by an earlier version, which lack the indexes this
// one searches by: the indexes are made behind a notice that is shown and
// read by a screen reader, its share done growing to 100, and the start
// goes on with every database open; a start on files that have them (or
// hold no records) shows nothing.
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
#include "globals.h"
#include "main_window.h"
#include "preparing_notice.h"
#include "recorddb/recorddb.h"
#include "ui/controls.h"

using testing_support::AccessEventRecorder;

namespace {

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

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

class TestStartupIndexes : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> run_;
    QList<Look> looks_;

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
        set_preparing_notice_hook([this](PreparingNotice& notice) { looks_.append(lookAt(notice)); });
    }
    void cleanupTestCase() { set_preparing_notice_hook(nullptr); }

    void init()
    {
        recorddb::db_close_all();
        looks_.clear();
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
        QTest::addColumn<bool>("patients");
        QTest::addColumn<bool>("visits");
        QTest::addColumn<bool>("indexedBefore");
        QTest::addColumn<bool>("noticeShown");
        QTest::newRow("patients and visits kept without indexes") << true << true << false << true;
        QTest::newRow("only visits kept without indexes") << false << true << false << true;
        QTest::newRow("indexes in place") << true << true << true << false;
        QTest::newRow("no records yet") << false << false << false << false;
    }
    void noticeWhileIndexesAreMade()
    {
        QFETCH(bool, patients);
        QFETCH(bool, visits);
        QFETCH(bool, indexedBefore);
        QFETCH(bool, noticeShown);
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
        if (indexedBefore) {
            open_record_databases();
            recorddb::db_close_all();
            looks_.clear();
        }
        QCOMPARE(anyIndexToBuild(), noticeShown);

        AccessEventRecorder events;
        open_record_databases();

        // Every database open under its alias, with its indexes.
        for (const databases::Spec& spec : databases::all())
            QVERIFY2(recorddb::db_set_current_database(spec.alias), qPrintable(spec.alias));
        recorddb::db_close_all();
        QVERIFY(!anyIndexToBuild());

        if (!noticeShown) {
            QVERIFY(looks_.isEmpty());
            for (const auto& e : events.events)
                QVERIFY2(e.name != s(kPreparingNoticeText) && e.name != s(kPreparingNoticeTitle), qPrintable(e.name));
            return;
        }
        QVERIFY(!looks_.isEmpty());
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
