#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTextBrowser>

#include <functional>

// The log window: a read-only view of the diagnostic lines with buttons to
// clear it, save it to a text file and hide it. The view and its buttons are
// made when first needed (shown, saved, looked at): until then the lines wait
// in a list, so a start that never opens the log does not build them.
class LogWindowDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LogWindowDialog(QWidget *parent = nullptr);

    QTextBrowser *view();
    QPushButton *clearButton();

    // Appends one line to the view as plain text, never as markup. The view
    // keeps the last `keptLines` lines, under a first line that says older
    // ones were dropped.
    void appendLine(const QString &line);
    int keptLines = 10000;

public slots:
    // Appends the message to the view and prints it, with its level and
    // source, to standard error. A fatal message ends the process.
    void outputMessage(QtMsgType type, const QMessageLogContext &context, const QString &msg);
    void save();

public:
    // Saves the view's text into the file; on any failure shows the error box,
    // leaves no partly written file and returns false.
    bool saveTo(const QString &name);
    // Called by saveTo between its look at the name and the write; tests
    // plant a link there.
    std::function<void()> beforeWriting;

protected:
    // `text` holds %1 for the file's name and, with a link target, %2 for it.
    void showSaveError(const QString &text, const QString &name, const QString &linkTarget = QString());
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

public:
    void setVisible(bool visible) override;

private:
    void buildView();
    void insertLine(const QString &line);
    void dropOldestLines();

    QTextBrowser *textView = nullptr;
    QPushButton *clear = nullptr;
    // Lines appended before the view was made, oldest first; at most
    // `keptLines` + 1 of them, which is enough for the view to say, once
    // made, that older lines were dropped.
    QStringList waitingLines;
};

// Writes a message's standard-error line, in the log window's format, without
// showing it; for messages that can no longer reach the window.
void writeLogErrorLine(QtMsgType type, const QMessageLogContext &context, const QString &msg);

// The line the log window shows for a message, or null text for an unknown
// level.
QString logViewLine(QtMsgType type, const QString &msg);
