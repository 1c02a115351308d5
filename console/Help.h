#pragma once

// The About box: the program's artwork, its version and a link to the maker's web site. It is
// created hidden when the program starts and shown without being modal; once it has been the
// active window it closes itself as soon as another window of the program becomes active, so
// it never lingers behind the main window. Creating it installs the program's exception hook,
// which stays until the program ends.

#include "ui_Help.h"

#include <QDialog>

#include <exception>

class TAboutBox : public QDialog, public Ui::TAboutBox
{
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* AOwner = nullptr);

    void FormCreate(QObject* Sender);
    void FormDeactivate(QObject* Sender);
    void CloseButtonClick(QObject* Sender);

    // The program's exception hook: reports the exception and ends the program at once.
    void AppException(QObject* Sender, const std::exception& E);

protected:
    void showEvent(QShowEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void ApplyDesign();
    void ConnectHandlers();

    // Whether the box has been the active window since it was last shown.
    bool m_becameActive = false;
};

extern TAboutBox* AboutBox;
