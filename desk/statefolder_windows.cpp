#include "statefolder.h"

#include <QDir>
#include <QStandardPaths>

#include <windows.h>

namespace {

std::wstring wide(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// An existing folder that is to be the program's: never a junction or a
// symbolic link, which would lead its files elsewhere.
bool takeOwnFolder(const QString &path, QString *problem)
{
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *problem = QStringLiteral("cannot look at %1: %2").arg(path, qt_error_string(int(GetLastError())));
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        *problem = QStringLiteral("%1 is a link").arg(path);
        return false;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *problem = QStringLiteral("%1 is not a folder").arg(path);
        return false;
    }
    return true;
}

} // namespace

QString stateFolder()
{
    // %LOCALAPPDATA%: the user's own, never roaming to other computers.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::cleanPath(base + QStringLiteral("/veltrin-upgrade"));
}

bool makePrivateFolder(const QString &path, QString *problem)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QString state = stateFolder();
    // "C:/Users/name/AppData/Local/veltrin-upgrade/logs": the drive first,
    // then each folder in turn.
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString &part : parts) {
        current += current.isEmpty() ? part : QLatin1Char('/') + part;
        if (current.endsWith(QLatin1Char(':')))
            continue;
        if (CreateDirectoryW(wide(current).c_str(), nullptr))
            continue;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            *problem = QStringLiteral("cannot make %1: %2").arg(current, qt_error_string(int(GetLastError())));
            return false;
        }
        const bool programs = current == state || current.startsWith(state + QLatin1Char('/'));
        if ((programs || current == clean) && !takeOwnFolder(current, problem))
            return false;
    }
    return true;
}
