/*
 * Creates a fresh update dialog for each test, with its settings under a fixed registry path, then
 * initializes it with the program's values and the loopback server's address. The widget helpers
 * find controls by object name and read the shown page from the stacked widget.
 */
#include "tests/update/DialogFixture.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QStackedWidget>

// The registry path, start key and section names the dialog reads and writes, shared with the
// tests through the header.
const QString kBasePath = QStringLiteral("SOFTWARE\\QUELLMARK\\TVPRO\\TELLVANE");
const QString kStartKey = QStringLiteral("TELLVANEPRO_MBRTU001");
const QString kNotificationSection = QStringLiteral("AutomaticUpdate\\UpdateNotification");
const QString kProxySection = QStringLiteral("AutomaticUpdate\\ProxySettings");

void DialogFixture::SetUp()
{
    UpdateFixture::SetUp();
    m_registry.SetPath(kBasePath);
    Recreate();
}

void DialogFixture::TearDown()
{
    dialog.reset();
}

void DialogFixture::Recreate()
{
    dialog = std::make_unique<TUpdateAvailableDialog>();
}

void DialogFixture::Initialize()
{
    // A default UpdateServerOptions supplies the account; a server started with a different
    // password therefore refuses this dialog.
    const UpdateServerOptions account;
    dialog->initializeAU(kBasePath, QStringLiteral("Quellmark Tellvane Pro for Modbus Devices"), account.user,
                         account.password, InfoUrl(), kStartKey);
    Configure(*dialog->WebUpdate1);
}

void DialogFixture::MarkStarted()
{
    Store(kNotificationSection, QStringLiteral("FirstTimeStartID"), kStartKey);
}

QString DialogFixture::Stored(const QString& section, const QString& name) const
{
    return m_registry.ReadString(section, name, QStringLiteral("<missing>"));
}

void DialogFixture::Store(const QString& section, const QString& name, const QString& value)
{
    m_registry.WriteString(section, name, value);
}

TUpdatePage DialogFixture::Page() const
{
    // The stacked widget's index is cast to TUpdatePage, so the enum's values must follow the
    // order of the pages.
    return static_cast<TUpdatePage>(Child<QStackedWidget>("cxUpdatePageControl")->currentIndex());
}

bool DialogFixture::Showing(TUpdatePage Shown) const
{
    // Being the active modal widget is also required, so Showing is false while a message box sits
    // above the dialog.
    return dialog->isVisible() && QApplication::activeModalWidget() == dialog.get() && Page() == Shown;
}

QList<bool> DialogFixture::StartUpControls() const
{
    return {Child<QRadioButton>("R1")->isChecked(), Child<QRadioButton>("R2")->isChecked(),
            Child<QCheckBox>("AutoUpdateNoteCheckBox")->isChecked(),
            Child<QCheckBox>("AutoUpdateNoteCheckBox2")->isChecked()};
}
