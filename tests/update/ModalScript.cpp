#include "tests/update/ModalScript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>

ModalScript::ModalScript(int patienceMs) : m_patienceMs(patienceMs)
{
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
}

ModalScript::~ModalScript()
{
    m_timer.stop();
}

ModalScript& ModalScript::Step(const QString& description, Condition when, Action act)
{
    m_steps.push_back({description, std::move(when), std::move(act)});
    return *this;
}

ModalScript& ModalScript::Answer(const QString& description, int standardButton)
{
    return Step(
        description, [] { return ActiveMessageBox() != nullptr; },
        [standardButton] { AnswerMessageBox(standardButton); });
}

void ModalScript::Start()
{
    m_sinceLastStep.start();
    m_timer.start();
}

QString ModalScript::Pending() const
{
    if (allTaken())
        return m_gaveUp ? QStringLiteral("a window stayed open after the last step") : QString();
    return m_steps[m_next].description + (m_gaveUp ? QStringLiteral(" (gave up waiting)") : QString());
}

void ModalScript::Tick()
{
    QMessageBox* box = ActiveMessageBox();
    if (box && box->property("seen").isNull()) {
        m_messages << box->text();
        box->setProperty("seen", true);
    }
    if (m_gaveUp) {
        // Close whatever is modal, innermost first, until the code under test has returned.
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
        return;
    }
    if (m_sinceLastStep.elapsed() > m_patienceMs && QApplication::activeModalWidget()) {
        m_gaveUp = true; // stuck before a step, or a window outstays the last one
        return;
    }
    if (allTaken()) {
        // An unexpected message box after the last step: noted, and closed so the test goes on.
        if (box)
            box->reject();
        return;
    }
    const ScriptStep& current = m_steps[m_next];
    if (!current.when())
        return;
    ++m_next;
    m_sinceLastStep.restart();
    // Acts from the event loop, not inside this timer's own slot: an action that opens a modal
    // loop (a click that shows a message box or runs an update) must leave the timer free to
    // take the next step inside that loop.
    QTimer::singleShot(0, &m_context, current.act);
}

QMessageBox* ActiveMessageBox()
{
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

bool AnswerMessageBox(int standardButton)
{
    QMessageBox* box = ActiveMessageBox();
    QAbstractButton* button = box ? box->button(static_cast<QMessageBox::StandardButton>(standardButton)) : nullptr;
    if (!button)
        return false;
    button->click();
    return true;
}
