#pragma once

// The whole program in the test's own process: its windows created by the program's own
// start-up sequence, its event loop run until the main window closes, and its windows freed as
// at the program's end; in a user's world of its own (temporary configuration, state and home
// folders, so that the settings store and the temp folder start empty).

#include "tests/common/TestSupport.h"

#include <QList>
#include <QString>

#include <functional>
#include <gtest/gtest.h>

class RichLogDocument;

// The first-start key of this version, as the update settings store it.
extern const QString ProgramStartKey;

struct LogLine
{
    QString Text;
    qint32 Style = 0;
    bool operator==(const LogLine&) const = default;
};
void PrintTo(const LogLine& Line, std::ostream* Stream);
QList<LogLine> LinesOf(const RichLogDocument& Document);

// A value below the program's settings path as the store holds it; "<missing>" when there is none.
QString StoredSetting(const QString& Section, const QString& Name);
void StoreSetting(const QString& Section, const QString& Name, const QString& Value);
// What a user leaves who answered the update dialog's first-start page with no start-up check:
// later starts show no page and make no check, so nothing reaches the network.
void StoreUpdateCheckOff();

// A test fixture's share of the whole program; the fixture derives from it beside its test base.
class ProgramRun
{
public:
    // One run of the program. User runs once the program's own event loop runs with the main
    // window shown, and ends the run as a user would, by closing the main window. A run still
    // going 30 s after User returned is ended by closing the main window, which fails the test;
    // so is a run whose main window does not reach the screen within a minute.
    // BeforeShow, when given, runs once the program's windows exist and before the main window
    // is shown. Returns the program's exit code.
    int RunProgram(const std::function<void()>& User, const std::function<void()>& BeforeShow = {});

    // The page the update dialog shows, and a click on one of its buttons by object name.
    static qint32 UpdateDialogPage();
    static void ClickInUpdateDialog(const char* Button);

    // The lines of the main window's log while the program runs.
    static QList<LogLine> ShownLog();
    // The lines of the log file that the last close saved in the temp folder.
    QList<LogLine> SavedLog() const;
    QString LogFile() const { return m_folders.TempFolder() + QStringLiteral("/QMTVPRO-MB.rtf"); }

    ScopedUserFolders m_folders;
};
