#pragma once

// A borderless box that stays on top of the other windows and shows one line of text while
// the program is busy. It is created hidden when the program starts and is not modal: the rest
// of the program goes on working while it shows.

#include "ui_QMMessage.h"

#include <QWidget>

class TQMMsg : public QWidget, public Ui::TQMMsg
{
    Q_OBJECT

public:
    explicit TQMMsg(QWidget* AOwner = nullptr);

    // Shows the box with strMsg, then lets the screen catch up.
    void DisplayMessage(const QString& strMsg);
    // Hides the box, then lets the screen catch up.
    void HideMessage();

private:
    void ApplyDesign();
};

extern TQMMsg* QMMsg;
