#pragma once

// The update dialog with its settings in a private registry, pointed at the loopback update
// server, and the helpers that look at it and drive it as a user would.

#include "support/uReg.h"
#include "tests/common/TestSupport.h"
#include "tests/update/ModalScript.h"
#include "tests/update/UpdateFixture.h"
#include "update/QmsAutoUpdate.h"

#include <QAbstractButton>
#include <QApplication>

#include <memory>

extern const QString kBasePath;
extern const QString kStartKey;
extern const QString kNotificationSection;
extern const QString kProxySection;

class DialogFixture : public UpdateFixture
{
public:
    void SetUp() override;
    void TearDown() override;

    // initializeAU with the program's values and the test server's address, then the trust
    // settings that the build would have given the component.
    void Initialize();
    // A fresh dialog, as at the next start of the program.
    void Recreate();
    // Stores the first-start marker, so that the notification page does not come.
    void MarkStarted();
    QString Stored(const QString& section, const QString& name) const; // "<missing>" when absent
    void Store(const QString& section, const QString& name, const QString& value);

    template <class T>
    T* Child(const char* name) const
    {
        T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void Click(const char* name) const { Child<QAbstractButton>(name)->click(); }
    TUpdatePage Page() const;
    // The dialog shows the page Shown and is the window the user works in (no message box above it).
    bool Showing(TUpdatePage Shown) const;
    bool Closed() const { return !dialog->isVisible(); }
    // The four controls of the start-up check, in the order R1, R2, check page box, proxy page box.
    QList<bool> StartUpControls() const;

    ScopedConfigHome m_home;
    std::unique_ptr<TUpdateAvailableDialog> dialog;
    mutable TReg m_registry;
};
