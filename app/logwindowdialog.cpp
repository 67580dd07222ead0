#include "logwindowdialog.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextStream>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

LogWindowDialog::LogWindowDialog(QWidget *parent)
    : QDialog(parent),
      view(new QTextBrowser(this)),
      clearButton(new QPushButton(QStringLiteral("clear"), this)),
      saveButton(new QPushButton(QStringLiteral("save output"), this)),
      hideButton(new QPushButton(QStringLiteral("hide log"), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(view);
    auto *buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(10);
    buttons->addWidget(clearButton);
    buttons->addWidget(saveButton);
    buttons->addWidget(hideButton);
    layout->addLayout(buttons);
    connect(clearButton, &QPushButton::clicked, view, &QTextBrowser::clear);
    connect(saveButton, &QPushButton::clicked, this, &LogWindowDialog::save);
    connect(hideButton, &QPushButton::clicked, this, &QDialog::hide);
    resize(600, 400);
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
    // A log line is text, whatever it holds: it is never guessed to be markup,
    // so a unit's or the tool's text cannot make the view load or run anything.
    QScrollBar *scrollBar = view->verticalScrollBar();
    const bool followEnd = scrollBar->value() >= scrollBar->maximum();
    QTextCursor cursor(view->document());
    cursor.movePosition(QTextCursor::End);
    if (!view->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(line);
    dropOldestLines();
    if (followEnd)
        scrollBar->setValue(scrollBar->maximum());
}

void LogWindowDialog::dropOldestLines()
{
    // A unit left attached with access denied, or a long session, must not
    // make the view grow without end.
    const QString notice = tr("(older lines were dropped: the log keeps the last %1)").arg(keptLines);
    QTextDocument *document = view->document();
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
    // Written beside the target and put in its place only when every byte is
    // on disk: a full disk or a failed write leaves no half-written file
    // behind that looks saved, and an existing file stays as it was.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly)) {
        showSaveError(QStringLiteral("<nobr>File '%1'<br/>cannot be opened for writing.<br/><br/>"
                                     "The log output could <b>not</b> be saved!</nobr>"),
                      name);
        return false;
    }
    QTextStream stream(&file);
    stream << view->toPlainText();
    stream.flush();
    if (stream.status() != QTextStream::Ok)
        file.cancelWriting(); // the commit below then discards the file
    if (!file.commit()) {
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
