#include <QDialog>

#include "windows.h"

void open_physician_window()
{
    QDialog window;
    window.setObjectName(QStringLiteral("窗口_医师管理"));
    window.setWindowTitle(QStringLiteral("医师管理"));
    window.exec();
}
