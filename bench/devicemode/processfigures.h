#pragma once

// What /proc tells about a running process: its CPU time (with that of the
// children it has waited for, such as its DFU tool runs), resident memory,
// open file descriptors, threads and child processes.

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <unistd.h>

struct ProcessFigures
{
    long residentKilobytes = 0;
    int openFiles = 0;
    int threads = 0;
    int children = 0;
};

// The fields of /proc/PID/stat after the command name, from field 3 on.
inline QStringList statFields(qint64 pid)
{
    QFile file(QString("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    return QString::fromLatin1(text.mid(text.lastIndexOf(')') + 2)).split(' ');
}

// User and system time of the process and of its waited-for children.
inline double cpuSeconds(qint64 pid)
{
    const QStringList fields = statFields(pid);
    if (fields.size() < 15)
        return 0;
    double ticks = 0;
    for (int field = 14; field <= 17; ++field) // utime, stime, cutime, cstime
        ticks += fields[field - 3].toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}

inline ProcessFigures processFigures(qint64 pid)
{
    ProcessFigures figures;
    QFile status(QString("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                figures.residentKilobytes = line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    const QDir::Filters entries = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
    // Listing a directory takes a descriptor of its own while it runs.
    figures.openFiles = int(QDir(QString("/proc/%1/fd").arg(pid)).entryList(entries).size()) - (pid == getpid());
    figures.threads = int(QDir(QString("/proc/%1/task").arg(pid)).entryList(entries).size());
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 other = entry.toLongLong(&number);
        if (number && statFields(other).value(1).toLongLong() == pid) // field 4: the parent
            ++figures.children;
    }
    return figures;
}
