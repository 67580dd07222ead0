#include "buildtree.h"

#include <QDir>
#include <QFile>
#include <QList>

const char *const buildTreeMarkerName = "veltrin-build-tree";

namespace {

// Far more than two paths need; a longer file is not a marker.
constexpr qint64 maximumMarkerSize = 8192;

} // namespace

BuildTree parseBuildTree(const QByteArray &text)
{
    if (text.size() > maximumMarkerSize)
        return {};
    QByteArray body = text;
    body.replace('\r', QByteArray());
    if (body.endsWith('\n'))
        body.chop(1);
    const QList<QByteArray> lines = body.split('\n');
    if (lines.size() != 2)
        return {};
    BuildTree tree;
    for (int i = 0; i < lines.size(); ++i) {
        const QString path = QString::fromUtf8(lines.at(i));
        if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(0)))
            return {};
        (i == 0 ? tree.simulatorDirectory : tree.buildDirectory) = QDir::cleanPath(path);
    }
    return tree;
}

BuildTree buildTreeOf(const QString &programDirectory)
{
    QFile marker(programDirectory + QLatin1Char('/') + QLatin1String(buildTreeMarkerName));
    if (!marker.open(QIODevice::ReadOnly))
        return {};
    return parseBuildTree(marker.read(maximumMarkerSize + 1));
}
