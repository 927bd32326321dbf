#pragma once
// The running processes of the machine, read from /proc.
#include <QList>
#include <QString>

namespace process {

struct Entry {
    qint64 pid = 0;
    QString fileName;  // name of the executable file, without folder
};

// Every process whose executable can be read, in ascending order of pid
// (the snapshot order).  Processes whose /proc/N/exe cannot be read (other
// users' processes) are listed by their command name.
QList<Entry> snapshot();

// File name of this process's own program file, without folder.
QString ownProgramFileName();
// Folder of this process's own program file, without trailing separator.
QString ownProgramFolder();

// Makes the folder of the program file the working directory.
bool enterProgramFolder();

}  // namespace process
