#pragma once
// The main function of a test that needs the real X display ($DISPLAY).
// Without one the xcb platform could not start: the program then runs on the
// offscreen platform and the tests that need the display skip.
#include <QApplication>
#include <QtTest>

#define QM_TEST_MAIN_ON_DISPLAY(TestObject)                       \
    int main(int argc, char** argv)                               \
    {                                                             \
        if (qEnvironmentVariableIsEmpty("DISPLAY"))               \
            qputenv("QT_QPA_PLATFORM", "offscreen");              \
        QApplication app(argc, argv);                             \
        TestObject test;                                          \
        return QTest::qExec(&test, argc, argv);                   \
    }
