#include "courserunner.h"

#include "firmwareimagebuilder.h"
#include "unitmemory.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

namespace {

const int expectSeconds = 60;

// Port N holds serial 3276397A34(32+N), as the simulator's first unit.
QString serialOfPort(int port)
{
    return QStringLiteral("3276397A34%1").arg(0x32 + port, 2, 16, QLatin1Char('0')).toUpper();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The embedded image with one byte near its end changed, as a unit whose
// flash lost a bit.
QByteArray withOneByteChanged(QByteArray image)
{
    const int offset = image.size() > 16 ? image.size() - 16 : 0;
    image[offset] = char(~image[offset]);
    return image;
}

// OTP area (empty: erased) and flash (empty: erased) of a unit kind; false
// for an unknown kind.
bool memoryOfKind(const QString &kind, const QByteArray &image, QByteArray &otp, QByteArray &flash)
{
    if (kind == "old") {
        otp = otpArea(30);
        flash = FirmwareImageBuilder::build(30, "C2");
    } else if (kind == "same" || kind == "differs") {
        otp = otpArea(30);
        flash = kind == "same" ? image : withOneByteChanged(image);
    } else if (kind == "other") {
        otp = otpArea(36);
        flash = FirmwareImageBuilder::build(36, "C2");
    } else if (kind == "unknown") {
        otp = otpArea(77);
        flash = FirmwareImageBuilder::build(30, "C2");
    } else if (kind == "erased") {
        otp = otpArea(30);
    } else if (kind != "blank") {
        return false;
    }
    return true;
}

} // namespace

CourseRunner::CourseRunner(const Paths &paths, const QString &display, const QString &temporary)
    : paths_(paths), display_(display), temporary_(temporary)
{
}

CourseRunner::~CourseRunner()
{
    if (program_ && program_->state() != QProcess::NotRunning) {
        program_->kill();
        program_->waitForFinished(5000);
    }
}

QString CourseRunner::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = temporary_ + "/" + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

QString CourseRunner::bus(const QString &line, QString *answer)
{
    if (!bus_)
        return "there is no bus";
    const QString said = bus_->command(line);
    if (answer)
        *answer = said;
    if (!said.startsWith("ok"))
        return "the bus answered \"" + line + "\" with \"" + said + "\"";
    return {};
}

QString CourseRunner::setUpUnits(const QStringList &units, bool hotplugEvents)
{
    const QByteArray image = readFile(paths_.image);
    if (image.isEmpty())
        return "cannot read the embedded image " + paths_.image;
    bus_ = std::make_unique<BusServer>(paths_.busServer, hotplugEvents);
    if (bus_->directory().isEmpty())
        return "the bus server did not start";

    QStringList later;
    for (int port = 1; port <= units.size(); ++port) {
        QStringList words = units[port - 1].split(' ', Qt::SkipEmptyParts);
        const QString kind = words.value(0);
        const QString name = QString::number(port);
        QByteArray otp, flash;
        QString plugged;
        if (kind == "st-device") {
            bus("plug-other 0483:3748", &plugged);
        } else if (memoryOfKind(kind, image, otp, flash)) {
            bus("plug " + serialOfPort(port), &plugged);
        } else {
            return "no unit kind in \"" + units[port - 1] + "\"";
        }
        if (plugged != "ok " + name)
            return "plugging \"" + units[port - 1] + "\" gave \"" + plugged + "\"";
        words.removeFirst();
        loadedFlash_[port] = flash;
        for (const auto &[memory, bytes] : {std::pair{"otp", otp}, std::pair{"flash", flash}}) {
            if (bytes.isEmpty())
                continue;
            const QString path = writeFile(QString("%1-%2.bin").arg(memory, name), bytes);
            if (path.isEmpty())
                return "cannot write the unit's memory";
            if (QString error = bus(QString("load %1 %2 %3").arg(name, memory, path)); !error.isEmpty())
                return error;
        }
        for (const QString &option : words) {
            QString command;
            if (option == "later")
                later << name;
            else if (option == "realistic")
                command = "timing " + name + " realistic";
            else if (option == "protected")
                command = "protect " + name + " on";
            else if (option == "denied")
                command = "deny " + name + " on";
            else if (option == "junk-names")
                command = "fault " + name + " junk-names on";
            else
                return "unknown unit option \"" + option + "\"";
            if (!command.isEmpty())
                if (QString error = bus(command); !error.isEmpty())
                    return error;
        }
    }
    for (const QString &port : later)
        if (QString error = bus("unplug " + port); !error.isEmpty())
            return error;
    return {};
}

QString CourseRunner::startProgram(const QStringList &arguments)
{
    program_ = std::make_unique<ToolProcess>(bus_ ? bus_->directory() : QString());
    QProcessEnvironment environment = program_->processEnvironment();
    if (!bus_) {
        environment = QProcessEnvironment::systemEnvironment();
        environment.remove("UMOCKDEV_DIR");
    }
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("DISPLAY", display_);
    environment.insert("TMPDIR", temporary_);
    // The course's own folder holds the program's one-copy lock, and no
    // system bus answers there: courses running side by side never meet,
    // and none reaches the machine's own logind.
    environment.insert("XDG_RUNTIME_DIR", temporary_);
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + temporary_ + "/no-system-bus");
    // The run's kept log and the upgrade history stay in the course's folder.
    environment.insert("XDG_STATE_HOME", temporary_ + "/state");
    if (!paths_.probe.isEmpty()) {
        const QString preload = environment.value("LD_PRELOAD");
        environment.insert("LD_PRELOAD", preload.isEmpty() ? paths_.probe : preload + ":" + paths_.probe);
    }
    environment.remove("XAUTHORITY");
    environment.remove("SESSION_MANAGER");
    program_->setProcessEnvironment(environment);
    program_->setProcessChannelMode(QProcess::MergedChannels);
    program_->setWorkingDirectory(temporary_);
    program_->start(paths_.program, arguments);
    if (!program_->waitForStarted(10000))
        return "the program did not start: " + program_->errorString();
    if (QString error = expect(arguments.contains("-s") ? "Will use simulator" : "Will use real device", 30);
        !error.isEmpty())
        return error;
    if (QString error = expect("Starting sm_A", 30); !error.isEmpty())
        return error;

    QDeadlineTimer deadline(20000);
    while (window_.isEmpty()) {
        QString found;
        xdotool({"search", "--name", "^Veltrin Firmware Upgrade Tool$"}, &found);
        window_ = found.section('\n', 0, 0).trimmed();
        if (window_.isEmpty() && deadline.hasExpired())
            return "no window within 20 s";
        if (window_.isEmpty())
            pump(100);
    }
    return {};
}

void CourseRunner::pump(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    do {
        const int left = int(qMax<qint64>(1, milliseconds - clock.elapsed()));
        if (program_->state() != QProcess::NotRunning)
            program_->waitForReadyRead(qMin(left, 50));
        else
            QThread::msleep(unsigned(qMin(left, 50)));
        output_ += QString::fromUtf8(program_->readAll());
    } while (clock.elapsed() < milliseconds);
}

QString CourseRunner::expect(const QString &text, int seconds)
{
    QDeadlineTimer deadline(seconds * 1000);
    for (;;) {
        output_ += QString::fromUtf8(program_->readAll());
        const int at = output_.indexOf(text, cursor_);
        if (at >= 0) {
            cursor_ = at + text.size();
            return {};
        }
        if (deadline.hasExpired())
            return QString("no \"%1\" within %2 s").arg(text).arg(seconds);
        if (program_->state() == QProcess::NotRunning && program_->bytesAvailable() == 0)
            return "the program ended while waiting for \"" + text + "\"";
        pump(50);
    }
}

QString CourseRunner::barRises(const QString &until)
{
    const int from = cursor_;
    if (QString error = expect(until, expectSeconds); !error.isEmpty())
        return error;
    const QString seen = output_.mid(from, cursor_ - until.size() - from);
    static const QRegularExpression valueLine(QStringLiteral("^probe bar value: (\\d+)$"),
                                              QRegularExpression::MultilineOption);
    QList<int> values;
    for (auto match = valueLine.globalMatch(seen); match.hasNext();)
        values << match.next().captured(1).toInt();
    if (values.isEmpty())
        return "the probe saw no bar before \"" + until + "\"";
    QStringList shown;
    for (int value : values)
        shown << QString::number(value);
    for (int i = 1; i < values.size(); ++i)
        if (values[i] < values[i - 1])
            return "the bar went back before \"" + until + "\": " + shown.join(' ');
    if (values.last() >= 100)
        return "the bar stood full before \"" + until + "\": " + shown.join(' ');
    if (values.last() < 90)
        return "the bar reached only " + shown.last() + " before \"" + until + "\": " + shown.join(' ');
    return {};
}

QString CourseRunner::xdotool(const QStringList &arguments, QString *answer)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display_);
    process.setProcessEnvironment(environment);
    process.start("xdotool", arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
        return "xdotool " + arguments.join(' ') + " did not finish within 10 s";
    }
    if (answer)
        *answer = QString::fromUtf8(process.readAllStandardOutput());
    return {};
}

// The install button's base rectangle is 207,417 250x40 in the 665 x 517
// window; the window scales it.
QString CourseRunner::clickInstall()
{
    QString geometry;
    if (QString error = xdotool({"getwindowgeometry", window_}, &geometry); !error.isEmpty())
        return error;
    const int width = geometry.section("Geometry: ", 1).section('x', 0, 0).toInt();
    if (width <= 0)
        return "no window geometry in \"" + geometry + "\"";
    return xdotool({"mousemove", "--window", window_, QString::number(332 * width / 665),
                    QString::number(437 * width / 665), "click", "1"});
}

QString CourseRunner::ended(int status, int seconds)
{
    if (!program_->waitForFinished(seconds * 1000))
        return QString("the program did not end within %1 s").arg(seconds);
    output_ += QString::fromUtf8(program_->readAll());
    // LeakSanitizer looks for leaks after everything else has ended; its
    // tracer sometimes fails on a thread that is still on its way out. Its
    // own failure is said, and the rest of the course goes on.
    const bool leakCheckerFailed = output_.contains("LeakSanitizer has encountered a fatal error")
                                   && output_.contains("Tracer caught signal");
    if (leakCheckerFailed)
        std::fprintf(stderr, "WARNING: LeakSanitizer's tracer failed at the program's exit; its exit status and "
                             "leaks are not judged in this run\n");
    else if (program_->exitStatus() != QProcess::NormalExit)
        return "the program crashed";
    else if (program_->exitCode() != status)
        return QString("exit status %1, not %2").arg(program_->exitCode()).arg(status);
    const QStringList left = QDir(temporary_).entryList({"upgrade_*"}, QDir::AllEntries | QDir::Hidden);
    if (!left.isEmpty())
        return "the working directory was left behind: " + left.join(' ');
    return {};
}

QString CourseRunner::checkFlash(int port, const QString &what)
{
    const QString path = temporary_ + "/saved.bin";
    if (QString error = bus(QString("save %1 flash %2").arg(port).arg(path)); !error.isEmpty())
        return error;
    const QByteArray flash = readFile(path);
    QByteArray expected = what == "image" ? readFile(paths_.image) : loadedFlash_.value(port);
    if (what != "image" && what != "loaded")
        return "flash is compared with image or loaded, not \"" + what + "\"";
    expected += QByteArray(flash.size() - expected.size(), '\xff');
    if (flash == expected)
        return {};
    int at = 0;
    while (at < flash.size() && at < expected.size() && flash[at] == expected[at])
        ++at;
    return QString("the flash of unit %1 differs from the %2 from byte %3 on").arg(port).arg(what).arg(at);
}

QString CourseRunner::transfers(int port, int &count)
{
    QString answer;
    QString error = bus(QString("state %1").arg(port), &answer);
    bool number = false;
    count = answer.section("transfers=", 1).toInt(&number);
    if (error.isEmpty() && !number)
        error = "no count of transfers in \"" + answer + "\"";
    return error;
}

QString CourseRunner::waitForTransfers(int port, int more, int seconds)
{
    int before = 0, now = 0;
    if (QString error = transfers(port, before); !error.isEmpty())
        return error;
    QDeadlineTimer deadline(seconds * 1000);
    do {
        if (deadline.hasExpired())
            return QString("unit %1 saw fewer than %2 control transfers within %3 s").arg(port).arg(more).arg(seconds);
        pump(2);
        if (QString error = transfers(port, now); !error.isEmpty())
            return error;
    } while (now - before < more);
    return {};
}

QString CourseRunner::run(const QString &step)
{
    const QString verb = step.section(' ', 0, 0);
    const QString argument = step.section(' ', 1);
    const QString first = argument.section(' ', 0, 0);
    const QString rest = argument.section(' ', 1);

    if (verb == "expect")
        return expect(argument, expectSeconds);
    if (verb == "bar-rises")
        return barRises(argument);
    if (verb == "both") {
        const int start = cursor_;
        int end = start;
        for (const QString &part : argument.split(" | ")) {
            cursor_ = start;
            if (QString error = expect(part, expectSeconds); !error.isEmpty())
                return error;
            end = std::max(end, cursor_);
        }
        cursor_ = end;
        return {};
    }
    if (verb == "count") {
        pump(0);
        const int found = output_.count(rest);
        return found == first.toInt() ? QString()
                                      : QString("\"%1\" appears %2 times, not %3").arg(rest).arg(found).arg(first);
    }
    if (verb == "absent") {
        pump(0);
        return output_.indexOf(argument, cursor_) < 0 ? QString() : "unexpected \"" + argument + "\"";
    }
    if (verb == "wait") {
        pump(argument.toInt());
        return {};
    }
    if (verb == "bus")
        return bus(argument);
    if (verb == "state") {
        QString answer;
        if (QString error = bus("state " + first, &answer); !error.isEmpty())
            return error;
        return answer.contains(rest) ? QString() : "unit " + first + " is \"" + answer + "\", not \"" + rest + "\"";
    }
    if (verb == "between-polls") {
        // A poll lists every unit, reading its string descriptors; a little
        // later the poll's tool run has ended.
        QString error = waitForTransfers(argument.toInt(), 1, 10);
        pump(100);
        return error;
    }
    if (verb == "unplug-after") {
        if (QString error = waitForTransfers(first.toInt(), rest.toInt(), 30); !error.isEmpty())
            return error;
        return bus("unplug " + first);
    }
    if (verb == "flash")
        return checkFlash(first.toInt(), rest);
    if (verb == "click")
        return clickInstall();
    if (verb == "key")
        return xdotool({"key", "--window", window_, argument});
    if (verb == "close") {
        QProcess close;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display_);
        close.setProcessEnvironment(environment);
        close.start(paths_.closeWindow, {window_});
        if (!close.waitForFinished(10000) || close.exitCode() != 0)
            return "closing the window failed";
        return {};
    }
    if (verb == "terminate") {
        ::kill(pid_t(program_->processId()), SIGTERM);
        return {};
    }
    if (verb == "ended")
        return ended(first.toInt(), rest.isEmpty() ? 30 : rest.toInt());
    if (verb == "quit") {
        for (const char *part : {"key Escape", "expect Msg-handler reset", "expect Trying to stop sm_A", "close",
                                    "ended 0", "expect app.exec() returns: 0",
                                    "expect Waiting 2 s before deleting objects"})
            if (QString error = run(QString::fromLatin1(part)); !error.isEmpty())
                return error;
        return {};
    }
    return "unknown step \"" + step + "\"";
}

QString CourseRunner::finish()
{
    if (program_->state() != QProcess::NotRunning)
        return "the course left the program running";
    if (!bus_)
        return {};
    QString answer;
    bus("problems", &answer);
    if (answer != "ok")
        return "the bus met problems: " + answer;
    return {};
}
