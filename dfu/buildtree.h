#pragma once

#include <QByteArray>
#include <QString>

// A program run from its build finds the source tree's simulator through the
// build's marker file beside it ("veltrin-build-tree"): its first line names
// the simulator directory of the source tree, its second the build that holds
// the simulator's tools. An installed or unpacked program has no marker and
// so never reaches into the machine that built it.
struct BuildTree
{
    QString simulatorDirectory;
    QString buildDirectory;

    bool isValid() const { return !simulatorDirectory.isEmpty() && !buildDirectory.isEmpty(); }
};

// The marker's name, beside the program.
extern const char *const buildTreeMarkerName;

// The marker's text read: two lines, each an absolute path (a final line
// break and carriage returns allowed). Anything else gives an invalid tree.
BuildTree parseBuildTree(const QByteArray &text);

// The marker beside a program in `programDirectory`, read and parsed; an
// invalid tree when there is none.
BuildTree buildTreeOf(const QString &programDirectory);
