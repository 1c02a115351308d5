#pragma once

// Drives modal windows the way a user would: a timer, which fires while the code under test
// waits in its own event loops, takes the steps of a script one after the other. Each step waits
// until its condition holds, then acts (a click, a key, closing a window). A script that gets
// stuck for longer than its patience closes every modal window, so that a failing test ends
// instead of hanging (also when a window is left open after the last step); Pending() then
// names the step that never came.

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class QMessageBox;
class QWidget;

class ModalScript
{
public:
    using Condition = std::function<bool()>;
    using Action = std::function<void()>;

    explicit ModalScript(int patienceMs = 20000);
    ~ModalScript();
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    ModalScript& Step(const QString& description, Condition when, Action act);
    // A step that waits for a message box and clicks its StandardButton.
    ModalScript& Answer(const QString& description, int standardButton);
    // Starts taking steps. After the last one the timer goes on noting (and closing) any message
    // box that comes up, until the script ends.
    void Start();
    // Every step was taken, and no window had to be closed for the test to go on.
    bool Finished() const { return allTaken() && !m_gaveUp; }
    // The step that was not reached (empty when all were), and what it was waiting for.
    QString Pending() const;
    // The message boxes that came up, their texts in order.
    const QStringList& Messages() const { return m_messages; }

private:
    struct ScriptStep
    {
        QString description;
        Condition when;
        Action act;
    };

    void Tick();
    bool allTaken() const { return m_next == m_steps.size(); }

    std::vector<ScriptStep> m_steps;
    size_t m_next = 0;
    QTimer m_timer;
    QObject m_context; // pending actions end with the script
    QElapsedTimer m_sinceLastStep;
    int m_patienceMs;
    QStringList m_messages;
    bool m_gaveUp = false;
};

// The message box that is the active modal window, or null.
QMessageBox* ActiveMessageBox();
// Clicks the named button of the active message box; true when there was one.
bool AnswerMessageBox(int standardButton);
