#pragma once
// The toolkit's file dialog that a routine under test has just opened, once
// it is the active modal window; null if none opens within the usual wait.
#include <QApplication>
#include <QFileDialog>
#include <QTest>

inline QFileDialog* waitForFileDialog()
{
    QFileDialog* dialog = nullptr;
    QTest::qWaitFor([&] {
        dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        return dialog != nullptr;
    });
    return dialog;
}
