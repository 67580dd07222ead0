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

// User and system time of the process itself, and of its waited-for
// children (such as its DFU tool runs).
struct CpuSplit
{
    double own = 0, children = 0;
};

inline CpuSplit cpuSplit(qint64 pid)
{
    const QStringList fields = statFields(pid);
    if (fields.size() < 15)
        return {};
    const double tick = double(sysconf(_SC_CLK_TCK));
    // Fields 14 to 17: utime, stime, cutime, cstime.
    return {(fields[11].toDouble() + fields[12].toDouble()) / tick,
            (fields[13].toDouble() + fields[14].toDouble()) / tick};
}

// User and system time of the process and of its waited-for children.
inline double cpuSeconds(qint64 pid)
{
    const CpuSplit split = cpuSplit(pid);
    return split.own + split.children;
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
