#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QDeadlineTimer;

// A channel on this computer between copies of the program run by one user:
// the copy that runs listens at a name (on Linux a socket in the user's
// private runtime folder, on Windows a named pipe), and a later start
// connects and is given one short answer.
class LocalChannel : public QObject
{
    Q_OBJECT

public:
    explicit LocalChannel(QObject *parent = nullptr);
    ~LocalChannel() override;

    // Listens at `name`, in place of whatever a copy that ended without
    // closing left there; each caller is given `answer`, then the channel to
    // it is closed. False, with the reason in `problem`, when it cannot.
    bool listen(const QString &name, const QByteArray &answer, QString *problem);
    // Stops listening and takes the name away.
    void close();

    // Connects to the copy listening at `name` and reads its answer, at most
    // `size` bytes, until `deadline`. Empty when nobody listens there or the
    // listener does not answer in time.
    static QByteArray ask(const QString &name, int size, const QDeadlineTimer &deadline);

signals:
    // A caller came; it is given the answer once this has been handled.
    void called();

private:
    struct Listening;
    std::unique_ptr<Listening> listening;
};
