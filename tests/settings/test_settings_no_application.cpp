// A host without a QApplication: the settings library loads, and its exports
// show nothing and report 0.
#include <QtTest>

#include <dlfcn.h>

class TestSettingsNoApplication : public QObject {
    Q_OBJECT

private slots:
    void exportsReportZero()
    {
        void* library = dlopen(QM_RUN_DIR "/qm_setting.so", RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(library, dlerror());
        for (const char* name : {"qm_打印内容设置", "qm_诊所机构设置"}) {
            auto show = reinterpret_cast<int (*)(const char*)>(dlsym(library, name));
            QVERIFY2(show, name);
            QCOMPARE(show("/tmp/"), 0);
            QCOMPARE(show(nullptr), 0);
        }
    }
};

QTEST_APPLESS_MAIN(TestSettingsNoApplication)
#include "test_settings_no_application.moc"
