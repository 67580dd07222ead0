#pragma once

#include "workfiles.h"

#include <QList>
#include <QString>

// Copies the embedded ":resources/<name>" files into the working directory,
// in list order. Returns false when the directory is missing, or, with
// allMustSucceed, when any copy failed (the rest are still copied); `problem`,
// when given, then says why in a few plain words (the first failure: the
// temporary folder is missing, full or cannot be written); the log has the
// system's own words.
bool extractResources(const QList<WorkFile> &keys, bool allMustSucceed, QString *problem = nullptr);

// Adds execute permission for user, group and others.
bool makeExecutable(const QString &path);

// Runs the tool's version command and compares its answer with the banner;
// `problem`, when given, says why a failed test failed (selfTestProblem).
bool runToolSelfTest(QString *problem = nullptr);

// The judgement of the self-test, apart from running the tool: writes the
// result line and answers whether the tool passed.
bool judgeToolSelfTest(int exitCode, QString output, bool stripCarriageReturns);

// Why a self-test that ended with this code failed, in a few plain words
// (-1: the tool did not run; 127: the system could not load a library it
// needs). What the tool wrote stays in the log.
QString selfTestProblem(int exitCode);

// Why simulator mode has no tool: no simulator was found beside the program.
extern const char *const simulatorMissing;

// Prepares the DFU tool as the start-up does: extracts the working files,
// marks the tool executable and runs its self-test. Empty when the device
// worker can poll; otherwise why not, in a few plain words. A failed self-test counts
// only when the extracted tool is the one the program runs (device mode).
QString prepareTool(bool deviceMode);
