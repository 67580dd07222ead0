#pragma once

// One course of the real program in device mode: the emulated bus holding
// the course's units, the unmodified program started on it (with the window
// probe preloaded) in a private X server, and the steps a user and the test
// take, one line each:
//
//   expect TEXT        TEXT appears in the output after the last match (60 s)
//   both A | B         A and B both appear after the last match, in either
//                      order: lines of the worker's thread and of the window's
//                      probe that no cause orders (60 s)
//   count N TEXT       the whole output so far holds TEXT exactly N times
//   absent TEXT        the output after the last match does not hold TEXT
//   wait MS            let MS milliseconds pass
//   bar-rises TEXT     expect TEXT; the bar's values the probe saw on the way
//                      never fell, stayed below 100 and reached 90
//   bus COMMAND        a bus console command; its answer must be "ok..."
//   state PORT WORDS   the answer to "state PORT" holds WORDS
//   between-polls PORT wait until the program's poll has just read PORT
//   unplug-after PORT N  pull PORT's cable once it has seen N more control
//                      transfers (a download of the image takes about 1100)
//   flash PORT image   the unit's flash holds the embedded image, then erased bytes
//   flash PORT loaded  the unit's flash holds what it was given at the start
//   click              click the install button
//   key NAME           press a key in the window (xdotool's names)
//   close              close the window, as a window manager's close button does
//   terminate          send SIGTERM to the program
//   ended STATUS [S]   the program ends within S seconds (30) with STATUS
//                      and has removed its working directory
//   quit               Escape, then close: the whole orderly shutdown, status 0
//
// Units are "KIND [OPTION]...": KIND is old (an M50 with revision C2), same
// (the embedded image), differs (the image with one byte changed), other (a
// unit of another product), unknown (an unknown product type), blank (an
// erased OTP and flash), erased (an M50 with an erased flash) or st-device
// (another ST device, an ST-LINK-like probe, not a boot-loader); OPTIONs are
// later (unplugged until a step plugs it back), realistic (a real unit's
// erase and write times), protected (read protection set), denied (the
// system refuses to open it) and junk-names (the alternate settings' names
// carry junk after their layout, as some F42x/F43x boot-loaders send them).

#include "busserver.h"
#include "toolprocess.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

class CourseRunner
{
public:
    struct Paths
    {
        QString program, busServer, closeWindow, probe, image;
    };

    CourseRunner(const Paths &paths, const QString &display, const QString &temporary);
    ~CourseRunner();
    CourseRunner(const CourseRunner &) = delete;
    CourseRunner &operator=(const CourseRunner &) = delete;

    // Each returns what went wrong, empty when nothing did.
    // The bus with its units; without it the program runs off the bus.
    QString setUpUnits(const QStringList &units, bool hotplugEvents = true);
    // Without a probe path the program runs without the probe.
    QString startProgram(const QStringList &arguments = {});
    QString run(const QString &step);
    QString bus(const QString &line, QString *answer = nullptr);
    QString busDirectory() const { return bus_ ? bus_->directory() : QString(); }
    qint64 programId() const { return program_ ? program_->processId() : 0; }
    // After the last step: the program has ended and the bus met no problems.
    QString finish();

    // Everything the program wrote, standard output and error merged.
    QString output() const { return output_; }

private:
    QString expect(const QString &text, int seconds);
    QString barRises(const QString &until);
    void pump(int milliseconds);
    QString xdotool(const QStringList &arguments, QString *answer = nullptr);
    QString clickInstall();
    QString ended(int status, int seconds);
    QString checkFlash(int port, const QString &what);
    QString transfers(int port, int &count);
    QString waitForTransfers(int port, int more, int seconds);
    QString writeFile(const QString &name, const QByteArray &bytes);

    Paths paths_;
    QString display_;
    QString temporary_;
    std::unique_ptr<BusServer> bus_;
    std::unique_ptr<ToolProcess> program_;
    QString window_;
    QString output_;
    int cursor_ = 0;
    QMap<int, QByteArray> loadedFlash_;
};
