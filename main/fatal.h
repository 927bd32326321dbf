#pragma once
// The main program's fatal path: the message box, then the exit command.
#include <QString>

[[noreturn]] void fail_and_exit(const QString& message, const QString& title = QStringLiteral("错误"));
