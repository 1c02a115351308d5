#include "tests/update/DialogFixture.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QStackedWidget>

const QString kBasePath = QStringLiteral("SOFTWARE\\QUELLMARK\\TVPRO\\TELLVANE");
const QString kStartKey = QStringLiteral("TELLVANEPRO_MBRTU001");
const QString kNotificationSection = QStringLiteral("AutomaticUpdate\\UpdateNotification");
const QString kProxySection = QStringLiteral("AutomaticUpdate\\ProxySettings");

void DialogFixture::SetUp()
{
    UpdateFixture::SetUp();
    m_registry.SetPath(kBasePath);
    recreate();
}

void DialogFixture::TearDown()
{
    dialog.reset();
}

void DialogFixture::recreate()
{
    dialog = std::make_unique<TUpdateAvailableDialog>();
}

void DialogFixture::initialize()
{
    const UpdateServerOptions account;
    dialog->initializeAU(kBasePath, QStringLiteral("Quellmark Tellvane Pro for Modbus Devices"), account.user,
                         account.password, infoUrl(), kStartKey);
    configure(*dialog->WebUpdate1);
}

void DialogFixture::markStarted()
{
    store(kNotificationSection, QStringLiteral("FirstTimeStartID"), kStartKey);
}

QString DialogFixture::stored(const QString& section, const QString& name) const
{
    return m_registry.ReadString(section, name, QStringLiteral("<missing>"));
}

void DialogFixture::store(const QString& section, const QString& name, const QString& value)
{
    m_registry.WriteString(section, name, value);
}

TUpdatePage DialogFixture::page() const
{
    return static_cast<TUpdatePage>(child<QStackedWidget>("cxUpdatePageControl")->currentIndex());
}

bool DialogFixture::showing(TUpdatePage Page) const
{
    return dialog->isVisible() && QApplication::activeModalWidget() == dialog.get() && page() == Page;
}

QList<bool> DialogFixture::startUpControls() const
{
    return {child<QRadioButton>("R1")->isChecked(), child<QRadioButton>("R2")->isChecked(),
            child<QCheckBox>("AutoUpdateNoteCheckBox")->isChecked(),
            child<QCheckBox>("AutoUpdateNoteCheckBox2")->isChecked()};
}
