#pragma once

// A main window in a user's world of its own: settings store, temp folder and Documents folder
// in temporary folders. The window is created on first use, so that a test can prepare the
// store before the window reads it.

#include "console/Serial.h"
#include "tests/common/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>
#include <memory>

class SerialWindowTest : public ::testing::Test
{
protected:
    TSerialSetup& Window()
    {
        if (!m_window)
            m_window = std::make_unique<TSerialSetup>();
        return *m_window;
    }

    // Shows the window as the program does, which restores the settings and the log.
    TSerialSetup& ShownWindow()
    {
        TSerialSetup& window = Window();
        if (!window.isVisible()) {
            window.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        }
        return window;
    }

    // Closes the window (which saves the log and the settings) and frees it.
    void CloseWindow()
    {
        if (!m_window)
            return;
        m_window->close();
        m_window.reset();
    }

    // The items of the log view: their texts and text styles.
    QStringList LogTexts()
    {
        QStringList texts;
        const RichLogDocument& document = Window().CommunicationLog->RVData();
        for (qint32 i = 0; i < document.ItemCount(); ++i)
            texts << document.GetItemText(i);
        return texts;
    }
    QList<qint32> LogStyles()
    {
        QList<qint32> styles;
        const RichLogDocument& document = Window().CommunicationLog->RVData();
        for (qint32 i = 0; i < document.ItemCount(); ++i)
            styles << document.GetItemStyle(i);
        return styles;
    }

    ScopedUserFolders m_folders;
    std::unique_ptr<TSerialSetup> m_window;
};
