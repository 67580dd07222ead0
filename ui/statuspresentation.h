#pragma once

class MainWindow;
class SM_B;
struct AppConfig;

// Binds the upgrade flow to the window: which status text shows, when the
// install button is enabled, what the progress bar does, and how a click on
// the install button reaches the flow. Keeps no state of its own beyond the
// progress of the download or read-back under way, which the worker reports.
void connectStatusPresentation(SM_B *flow, MainWindow *window, const AppConfig &config);

class QString;

// For a program whose DFU tool could not be prepared: the status line says
// so in plain words, why (`reason`, a few plain words such as "the
// temporary folder is full", its first line shown as text, in the window's
// language when it is one of the phrases marked in context "ToolProblem") and what to do;
// the tool's own words stay in the log. Nothing else is bound, so no later
// text replaces it.
void showToolUnavailable(MainWindow *window, const AppConfig &config, const QString &reason);
