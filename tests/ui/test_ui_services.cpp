// The desktop services as a user meets them: message boxes in Chinese with
// the right title and icon, modal for the whole program; the font faces the
// windows name resolve to installed faces.
#include <QAbstractButton>
#include <QFontInfo>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include "ui/app_setup.h"
#include "ui/services.h"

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
