// The desktop services as a user meets them: message boxes in Chinese with
// the right title and icon, modal for the whole program; the font faces the
// windows name resolve to installed faces.
#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QDir>
#include <QMap>
#include <QTreeView>
#include <QtTest>

#include "access_events.h"
#include "file_dialog_wait.h"
#include "ui/app_setup.h"
#include "ui/services.h"

namespace {

QString accessibleName(QWidget* widget)
{
    QAccessibleInterface* iface = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<none>");
}

// The name of the last item of the view told as focused after the view's
// own focus, or empty when none was.
QString itemFocusedLast(const testing_support::AccessEventRecorder& recorder, const QWidget* view)
{
    QString last;
    for (const testing_support::AccessEvent& e : recorder.of(QAccessible::Focus)) {
        if (e.object != view)
            continue;
        // The view's own focus has no child; an item told by itself carries
        // its own id instead of a child number.
        last = e.child != -1 ? e.name : QString();
    }
    return last;
}

// Whether a one-line box's text is reported as one whole run of attributes.
bool readWhole(QLineEdit* box)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
    QAccessibleTextInterface* text = iface ? iface->textInterface() : nullptr;
    if (!text || box->text().isEmpty())
        return false;
    for (int offset = 0; offset < box->text().size(); ++offset) {
        int start = -1;
        int end = -1;
        text->attributes(offset, &start, &end);
        if (start != 0 || end != box->text().size())
            return false;
    }
    return true;
}

}  // namespace

class TestUiServices : public QObject {
    Q_OBJECT

    // Shows a box through the desktop services and answers it with the
    // button whose text is `press`, looking at the box while it shows.
    ui::Answer showAndPress(ui::Buttons buttons, const QString& press, QMessageBox** seen, QStringList* buttonTexts)
    {
        QTimer::singleShot(0, [=] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            *seen = box;
            if (!box)
                return;
            for (QAbstractButton* b : box->buttons())
                buttonTexts->append(b->text());
            for (QAbstractButton* b : box->buttons())
                if (b->text().remove(QLatin1Char('&')).startsWith(press)) {
                    b->click();
                    return;
                }
            box->close();  // no such button: the answer shows it
        });
        return ui::desktopServices().messageBox(QStringLiteral("正文"), QStringLiteral("错误"), ui::Icon::Error, buttons);
    }

private slots:
    void initTestCase()
    {
        ui::setup_application(*qApp);
    }

    void buttonsReadChinese_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("answer");
        QTest::newRow("ok") << int(ui::Buttons::Ok) << QStringLiteral("确定") << int(ui::Answer::Ok);
        QTest::newRow("cancel") << int(ui::Buttons::OkCancel) << QStringLiteral("取消") << int(ui::Answer::Cancel);
        QTest::newRow("yes") << int(ui::Buttons::YesNo) << QStringLiteral("是") << int(ui::Answer::Yes);
        QTest::newRow("no") << int(ui::Buttons::YesNo) << QStringLiteral("否") << int(ui::Answer::No);
    }

    void buttonsReadChinese()
    {
        QFETCH(int, buttons);
        QFETCH(QString, press);
        QFETCH(int, answer);
        QMessageBox* seen = nullptr;
        QStringList texts;
        const ui::Answer got = showAndPress(ui::Buttons(buttons), press, &seen, &texts);
        QVERIFY(seen);
        QCOMPARE(int(got), answer);
        for (const QString& t : texts) {
            const QString plain = QString(t).remove(QLatin1Char('&'));
            QVERIFY2(plain.startsWith(QStringLiteral("确定")) || plain.startsWith(QStringLiteral("取消"))
                         || plain.startsWith(QStringLiteral("是")) || plain.startsWith(QStringLiteral("否")),
                     qPrintable(t));
        }
    }

    void boxIsModalForTheProgramWithItsTitleAndIcon()
    {
        QString title;
        int modality = -1, icon = -1;
        bool visible = false, onTopOfOtherPrograms = true;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            title = box->windowTitle();
            modality = int(box->windowModality());
            icon = int(box->icon());
            visible = box->isVisible();
            onTopOfOtherPrograms = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            box->accept();
        });
        ui::desktopServices().messageBox(QStringLiteral("正文"), QStringLiteral("错误"), ui::Icon::Error, ui::Buttons::Ok);
        QCOMPARE(title, QStringLiteral("错误"));
        QCOMPARE(modality, int(Qt::ApplicationModal));
        QCOMPARE(icon, int(QMessageBox::Critical));
        QVERIFY(visible);
        // Modal and brought to the front, but not kept above every other
        // program of the desktop once the user turns to one.
        QVERIFY(!onTopOfOtherPrograms);
    }

    void escapeDoesNotAnswerAYesNoQuestion()
    {
        bool stillOpenAfterEscape = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            QTest::keyClick(box, Qt::Key_Escape);
            box->close();
            stillOpenAfterEscape = box->isVisible();
            for (QAbstractButton* b : box->buttons())
                if (b->text().remove(QLatin1Char('&')).startsWith(QStringLiteral("是")))
                    b->click();
        });
        const ui::Answer answer = ui::desktopServices().messageBox(QStringLiteral("是否继续？"), QStringLiteral("提示"),
                                                                   ui::Icon::Information, ui::Buttons::YesNo);
        QVERIFY(stillOpenAfterEscape);
        QCOMPARE(answer, ui::Answer::Yes);
    }

    void escapeCancelsAnOkCancelBox()
    {
        QTimer::singleShot(0, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                QTest::keyClick(box, Qt::Key_Escape);
        });
        QCOMPARE(ui::desktopServices().messageBox(QStringLiteral("删除？"), QStringLiteral("删除警告！"),
                                                  ui::Icon::Warning, ui::Buttons::OkCancel),
                 ui::Answer::Cancel);
    }

    void untitledBoxIsTitledInformation()
    {
        QString title;
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                box->accept();
            }
        });
        ui::desktopServices().messageBox(QStringLiteral("正文"), QString(), ui::Icon::None, ui::Buttons::Ok);
        QCOMPARE(title, QStringLiteral("信息："));
    }

    // Choosing a backup to restore: the dialog's drop-downs are read by
    // name, the file list tells the row it stands on when it gets the focus
    // and each row the arrows move onto, and the file name is read whole.
    void aFileDialogIsReadByAScreenReader()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QStringList archives = {QStringLiteral("qm病例管理数据20261201120000.zip"),
                                      QStringLiteral("qm病例管理数据20261215120000.zip")};
        for (const QString& name : archives) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write("PK"), qint64(2));
        }
        testing_support::AccessEventRecorder recorder;
        QVERIFY(recorder.active());
        QString folderName;
        QString typeName;
        QString onFocus;
        QString afterMove;
        QStringList currentRows;  // the row the list stood on, after the focus and after the arrow
        bool nameWhole = false;
        bool seen = false;
        QTimer::singleShot(0, [&] {
            QFileDialog* dialog = waitForFileDialog();
            if (!dialog)
                return;
            seen = true;
            folderName = accessibleName(dialog->findChild<QComboBox*>(QStringLiteral("lookInCombo")));
            typeName = accessibleName(dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")));
            auto* files = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            if (files && QTest::qWaitFor([&] { return files->model()->rowCount(files->rootIndex()) == 2; })) {
                recorder.clear();
                files->setFocus(Qt::TabFocusReason);
                QTest::qWaitFor([&] { return !itemFocusedLast(recorder, files).isEmpty(); }, 2000);
                onFocus = itemFocusedLast(recorder, files);
                currentRows << files->currentIndex().siblingAtColumn(0).data().toString();
                recorder.clear();
                // Onto the other row, whichever of the two the list stood on.
                const bool onLast = files->currentIndex().row() + 1 == files->model()->rowCount(files->rootIndex());
                QTest::keyClick(files, onLast ? Qt::Key_Up : Qt::Key_Down);
                afterMove = itemFocusedLast(recorder, files);
                currentRows << files->currentIndex().siblingAtColumn(0).data().toString();
                nameWhole = readWhole(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")));
            }
            dialog->reject();
        });
        const QString chosen = ui::desktopServices().openFileName(nullptr, QStringLiteral("请选择备份文件"),
                                                                  folder.path(), QStringLiteral("备份文件 (*.zip)"));
        QVERIFY(seen);
        QCOMPARE(chosen, QString());
        QCOMPARE(folderName, QStringLiteral("查找范围"));
        QCOMPARE(typeName, QStringLiteral("文件类型"));
        // The model sorts its rows when it likes: the order is the list's.
        QCOMPARE(currentRows.size(), 2);
        QVERIFY(archives.contains(currentRows.at(0)));
        QVERIFY(archives.contains(currentRows.at(1)));
        QVERIFY(currentRows.at(0) != currentRows.at(1));
        QCOMPARE(onFocus, currentRows.at(0));
        QCOMPARE(afterMove, currentRows.at(1));
        QVERIFY(nameWhole);
    }

    // The file list names the kind of each entry in Chinese, as the rest of
    // the program speaks: a folder is "文件夹", not the toolkit's "Folder".
    void aFileDialogNamesKindsInChinese()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("旧备份")));
        QFile archive(folder.filePath(QStringLiteral("qm病例管理数据20261201120000.zip")));
        QVERIFY(archive.open(QIODevice::WriteOnly));
        QCOMPARE(archive.write("PK"), qint64(2));
        archive.close();
        QMap<QString, QString> kinds;  // entry: its kind as the list reads it
        QTimer::singleShot(0, [&] {
            QFileDialog* dialog = waitForFileDialog();
            if (!dialog)
                return;
            auto* files = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            const auto read = [&] {
                kinds.clear();
                const QModelIndex root = files->rootIndex();
                for (int row = 0; row < files->model()->rowCount(root); ++row) {
                    const QString kind = files->model()->index(row, 2, root).data().toString();
                    if (!kind.isEmpty())
                        kinds.insert(files->model()->index(row, 0, root).data().toString(), kind);
                }
                return kinds.size() == 2;
            };
            if (files)
                QTest::qWaitFor(read);
            dialog->reject();
        });
        ui::desktopServices().openFileName(nullptr, QStringLiteral("请选择备份文件"), folder.path(),
                                           QStringLiteral("备份文件 (*.zip)"));
        QCOMPARE(kinds.value(QStringLiteral("旧备份")), QStringLiteral("文件夹"));
        QCOMPARE(kinds.value(QStringLiteral("qm病例管理数据20261201120000.zip")), QStringLiteral("ZIP 文件"));
    }

    // Saving a report: the proposed name stands in the file-name box, read
    // to its last digit, and it is what the dialog gives back.
    void aSaveDialogProposesTheNameReadWhole()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString proposed = QStringLiteral("李四_2026-12-17-09-30-05");
        QString shown;
        bool whole = false;
        QTimer::singleShot(0, [&] {
            QFileDialog* dialog = waitForFileDialog();
            if (!dialog)
                return;
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name) {
                shown = name->text();
                whole = readWhole(name);
            }
            QMetaObject::invokeMethod(dialog, "accept");
        });
        const QString chosen = ui::desktopServices().saveFileName(nullptr, QString(), folder.filePath(proposed),
                                                                  QStringLiteral("PDF文件 (*.pdf)"));
        QCOMPARE(shown, proposed);
        QVERIFY(whole);
        QCOMPARE(chosen, folder.filePath(proposed));
    }

    void tickCountIsMillisecondsSinceTheSystemStarted()
    {
        // The kernel's own count of seconds since boot, read apart from the
        // code under test.
        QFile uptime(QStringLiteral("/proc/uptime"));
        QVERIFY(uptime.open(QIODevice::ReadOnly));
        const double before = uptime.readAll().split(' ').value(0).toDouble() * 1000.0;
        const quint64 first = ui::desktopServices().tickCount();
        uptime.seek(0);
        const double after = uptime.readAll().split(' ').value(0).toDouble() * 1000.0;
        QVERIFY(before > 0);
        // /proc/uptime has a resolution of 10 ms.
        QVERIFY2(double(first) >= before - 20 && double(first) <= after + 20,
                 qPrintable(QStringLiteral("%1 not within %2..%3").arg(first).arg(before).arg(after)));
        QVERIFY(ui::desktopServices().tickCount() >= first);
    }

    void namedFacesResolveToInstalledFaces_data()
    {
        QTest::addColumn<QString>("face");
        QTest::newRow("宋体") << QStringLiteral("宋体");
        QTest::newRow("微软雅黑") << QStringLiteral("微软雅黑");
        QTest::newRow("Consolas") << QStringLiteral("Consolas");
    }

    void namedFacesResolveToInstalledFaces()
    {
        QFETCH(QString, face);
        const QFont f = ui::font(face, 28, true);
        QCOMPARE(f.pixelSize(), 28);
        QVERIFY(f.bold());
        // The face the font database really uses has Chinese glyphs (or, for
        // the programmers' face, is a fixed-pitch one).
        const QFontInfo info(f);
        if (face == QStringLiteral("Consolas"))
            QVERIFY2(info.fixedPitch(), qPrintable(info.family()));
        else
            QVERIFY2(QFontMetrics(f).inFont(QChar(0x75c5)), qPrintable(info.family()));  // 病
    }
};

QTEST_MAIN(TestUiServices)
#include "test_ui_services.moc"
