#include "logwindowdialog.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextStream>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

LogWindowDialog::LogWindowDialog(QWidget *parent) : QDialog(parent)
{
    resize(600, 400);
}

QTextBrowser *LogWindowDialog::view()
{
    buildView();
    return textView;
}

QPushButton *LogWindowDialog::clearButton()
{
    buildView();
    return clear;
}

void LogWindowDialog::buildView()
{
    if (textView)
        return;
    textView = new QTextBrowser(this);
    clear = new QPushButton(QStringLiteral("clear"), this);
    auto *saveButton = new QPushButton(QStringLiteral("save output"), this);
    auto *hideButton = new QPushButton(QStringLiteral("hide log"), this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(textView);
    auto *buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(10);
    buttons->addWidget(clear);
    buttons->addWidget(saveButton);
    buttons->addWidget(hideButton);
    layout->addLayout(buttons);
    connect(clear, &QPushButton::clicked, textView, &QTextBrowser::clear);
    connect(saveButton, &QPushButton::clicked, this, &LogWindowDialog::save);
    connect(hideButton, &QPushButton::clicked, this, &QDialog::hide);
    const QStringList waiting = std::exchange(waitingLines, QStringList());
    for (const QString &line : waiting)
        insertLine(line);
}

namespace {

struct LevelFormat
{
    QtMsgType type;
    const char *viewText;    // appended to the view, %1 the message
    const char *errorFormat; // written to standard error: message, file, line, function
};

const LevelFormat levelFormats[] = {
    {QtDebugMsg, QT_TRANSLATE_NOOP("LogWindowDialog", "Debug: %1"), "Debug: %s (%s:%u, %s)\n"},
    {QtInfoMsg, QT_TRANSLATE_NOOP("LogWindowDialog", "%1"), "Info: %s (%s:%u, %s)\n"},
    {QtWarningMsg, QT_TRANSLATE_NOOP("LogWindowDialog", "Warning: %1"), "Warning: %s (%s:%u, %s)\n"},
    {QtCriticalMsg, QT_TRANSLATE_NOOP("LogWindowDialog", "CRITICAL: %1"), "Critical: %s (%s:%u, %s)\n"},
    {QtFatalMsg, QT_TRANSLATE_NOOP("LogWindowDialog", "FATAL: %1"), "Fatal: %s (%s:%u, %s)\n"},
};

// How many names a save tries for its new file before it gives up.
constexpr int newFileAttempts = 16;

const LevelFormat *levelFormat(QtMsgType type)
{
    for (const LevelFormat &format : levelFormats)
        if (format.type == type)
            return &format;
    return nullptr;
}

void printErrorLine(const LevelFormat &format, const QMessageLogContext &context, const QString &msg)
{
    const QByteArray local = msg.toLocal8Bit();
    std::fprintf(stderr, format.errorFormat, local.constData(), context.file ? context.file : "(null)",
                 unsigned(context.line), context.function ? context.function : "(null)");
    std::fflush(stderr);
}

} // namespace

void writeLogErrorLine(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    if (const LevelFormat *format = levelFormat(type))
        printErrorLine(*format, context, msg);
}

QString logViewLine(QtMsgType type, const QString &msg)
{
    const LevelFormat *format = levelFormat(type);
    return format ? LogWindowDialog::tr(format->viewText).arg(msg) : QString();
}

void LogWindowDialog::outputMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    const LevelFormat *format = levelFormat(type);
    if (!format)
        return; // an unknown level shows nothing
    appendLine(logViewLine(type, msg));
    printErrorLine(*format, context, msg);
    if (type == QtFatalMsg)
        std::abort();
}

void LogWindowDialog::appendLine(const QString &line)
{
    if (textView) {
        insertLine(line);
        return;
    }
    waitingLines.append(line);
    while (waitingLines.size() > std::max(keptLines, 0) + 1)
        waitingLines.removeFirst();
}

void LogWindowDialog::insertLine(const QString &line)
{
    // A log line is text, whatever it holds: it is never guessed to be markup,
    // so a unit's or the tool's text cannot make the view load or run anything.
    QScrollBar *scrollBar = textView->verticalScrollBar();
    const bool followEnd = scrollBar->value() >= scrollBar->maximum();
    QTextCursor cursor(textView->document());
    cursor.movePosition(QTextCursor::End);
    if (!textView->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
    dropOldestLines();
    if (followEnd)
        scrollBar->setValue(scrollBar->maximum());
}

void LogWindowDialog::dropOldestLines()
{
    // A unit left attached with access denied, or a long session, must not
    // make the view grow without end. Not QTextDocument::setMaximumBlockCount:
    // it would drop the notice line first. (The view keeps no undo history.)
    const QString notice = tr("(older lines were dropped: the log keeps the last %1)").arg(keptLines);
    QTextDocument *document = textView->document();
    const bool dropped = document->firstBlock().text() == notice;
    const int first = dropped ? 1 : 0;
    const int excess = document->blockCount() - first - keptLines;
    if (excess <= 0)
        return;
    QTextCursor oldest(document->findBlockByNumber(first));
    oldest.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess);
    oldest.removeSelectedText();
    if (dropped)
        return;
    QTextCursor top(document);
    top.insertText(notice);
    top.insertBlock();
}

void LogWindowDialog::save()
{
    const QString name = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save Log Output"), QStringLiteral("%1/logfile.txt").arg(QDir::homePath()),
        QStringLiteral("Text Files (*.txt);;All Files (*)"));
    if (name.isEmpty())
        return;
    saveTo(name);
}

bool LogWindowDialog::saveTo(const QString &name)
{
    // A link put where the user saves would make the save replace the file
    // it points to, which the "replace?" question never named.
    const QFileInfo planted(name);
    if (planted.isSymLink()) {
        showSaveError(QStringLiteral("<nobr>File '%1'<br/>is a symbolic link to '%2'.<br/><br/>"
                                     "The log output was <b>not</b> saved: choose another name.</nobr>"),
                      name, planted.symLinkTarget());
        return false;
    }
    if (beforeWriting)
        beforeWriting();
    // Written to a new file beside the target, which is renamed over the
    // name only when every byte is on disk: a full disk or a failed write
    // leaves no half-written file behind that looks saved, and an existing
    // file stays as it was. The rename replaces whatever stands at the name,
    // also a link planted since the look above, and never writes through it.
    QFile file;
    for (int attempt = 0; attempt < newFileAttempts; ++attempt) {
        file.setFileName(name + QStringLiteral(".%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        // Another try only when the name was taken.
        const QFileInfo taken(file.fileName());
        if (!taken.exists() && !taken.isSymLink())
            break;
    }
    if (!file.isOpen()) {
        showSaveError(QStringLiteral("<nobr>File '%1'<br/>cannot be opened for writing.<br/><br/>"
                                     "The log output could <b>not</b> be saved!</nobr>"),
                      name);
        return false;
    }
    // An existing file keeps its permissions; a new one gets the usual ones.
    if (planted.isFile())
        file.setPermissions(planted.permissions());
    QTextStream stream(&file);
    stream << view()->toPlainText();
    stream.flush();
    bool written = stream.status() == QTextStream::Ok && file.flush();
#ifdef Q_OS_UNIX
    written = written && ::fsync(file.handle()) == 0;
#endif
    file.close();
    written = written && file.error() == QFileDevice::NoError
        && std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(name).constData()) == 0;
    if (!written) {
        file.remove();
        showSaveError(QStringLiteral("<nobr>File '%1'<br/>could not be written completely.<br/><br/>"
                                     "The log output could <b>not</b> be saved!</nobr>"),
                      name);
        return false;
    }
    return true;
}

void LogWindowDialog::showSaveError(const QString &text, const QString &name, const QString &linkTarget)
{
    const QString shown =
        linkTarget.isEmpty() ? text.arg(name.toHtmlEscaped()) : text.arg(name.toHtmlEscaped(), linkTarget.toHtmlEscaped());
    QMessageBox::warning(this, QStringLiteral("Error"), shown, QMessageBox::Ok);
}

void LogWindowDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape and Return do not close the log; shortcuts and focused children still work.
    event->ignore();
}

void LogWindowDialog::closeEvent(QCloseEvent *event)
{
    event->accept(); // hides, keeping the content
}

void LogWindowDialog::setVisible(bool visible)
{
    // Made before the dialog is shown, so that they are shown with it.
    if (visible)
        buildView();
    QDialog::setVisible(visible);
}
