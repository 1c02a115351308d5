// The main window's settings: the first start from an empty store, stored values as they load,
// a round trip through the real store file, and the function codes' Reset buttons.

#include "tests/console/SerialFixture.h"

#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>

namespace {

// Fixture that adds two helpers around the shown window: one writes values into the store before a
// window loads them, the other reads back what the store file holds after a close, so each test
// can check loading and saving separately.
class SerialSettingsTest : public SerialWindowTest
{
protected:
    // Stores values under SETUP before the window reads them, as an earlier run would have.
    static void Store(const QList<QPair<QString, QString>>& Values)
    {
        // Each value goes in as a string under the SETUP section, so the window must parse and
        // normalise raw text such as "1Fh", "0x7B" or "fast" when it loads.
        TReg reg;
        reg.SetPath(QStringLiteral("SOFTWARE\\QUELLMARK\\TVPRO\\TELLVANE"));
        for (const auto& value : Values)
            reg.WriteString(QStringLiteral("SETUP"), value.first, value.second);
    }

    // The values of the SETUP section as the store file holds them.
    QMap<QString, QString> StoredValues() const
    {
        // A failed open is recorded as a test failure, but parsing still goes on, so the caller
        // then sees missing keys rather than a crash.
        QFile file(m_folders.SettingsFile());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << m_folders.SettingsFile().toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        // Scanning starts at the SETUP section's header, so keys that appear before it in the file
        // are never picked up.
        const qsizetype section = text.indexOf(QStringLiteral("\\TELLVANE\\SETUP]"));
        EXPECT_GE(section, 0);
        QMap<QString, QString> values;
        // MultilineOption makes ^ and $ anchor at each line, so only whole lines of the form
        // "Key"="Value" match; for example, "ADDRESS"="255" yields key ADDRESS with value 255.
        // Values may be empty, keys may not. Being static, the pattern is compiled once.
        static const QRegularExpression line(QStringLiteral("^\"([^\"]+)\"=\"([^\"]*)\"$"),
                                             QRegularExpression::MultilineOption);
        auto matches = line.globalMatch(text.mid(section));
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            // QMap::insert replaces an existing key, so a key written twice keeps its last value
            // and the size check further down counts distinct keys.
            values.insert(match.captured(1), match.captured(2));
        }
        return values;
    }
};

// With an empty store every control must show its default, and showing alone must not create the
// settings file.
TEST_F(SerialSettingsTest, FirstStartShowsTheDefaults)
{
    TSerialSetup& window = ShownWindow();
    EXPECT_FALSE(QFile::exists(m_folders.SettingsFile())) << "showing the window writes nothing";

    const struct
    {
        QLineEdit* Edit;
        const char* Text;
    } edits[] = {{window.Address, "1"},
                 {window.MainReg, "1"},
                 {window.ReadMultipleFunction, "3"},
                 {window.WriteSingleFunction, "6"},
                 {window.WriteMultipleFunction, "16"},
                 {window.TotalRead, "1"},
                 {window.TotalWrite, "1"},
                 {window.Transmit_Delay, "5"},
                 {window.Transmit_Delay_Ip, "5"},
                 {window.Response, "100"},
                 {window.Response_Delay_Ip, "100"},
                 {window.FixedPort502, "502"},
                 {window.IpAddr, "192.168.16.99"}};
    // On a mismatch the edit's object name is printed, because the failure message alone does not
    // say which edit failed.
    for (const auto& edit : edits)
        EXPECT_EQ(edit.Edit->text(), QString::fromLatin1(edit.Text)) << edit.Edit->objectName().toStdString();
    for (QLineEdit* cell : window.ListWriteRegisters)
        EXPECT_EQ(cell->text(), QStringLiteral("0"));

    EXPECT_EQ(window.cpcStp1->currentWidget(), window.ctsStp1_Serl);
    EXPECT_EQ(window.ComPort->currentText(), QStringLiteral("Com1"));
    EXPECT_EQ(window.BaudR->currentText(), QStringLiteral("9600"));
    EXPECT_EQ(window.DataFormat->currentText(), QStringLiteral("8 Bits"));
    EXPECT_EQ(window.Parity->currentText(), QStringLiteral("None"));
    EXPECT_EQ(window.StopBits->currentText(), QStringLiteral("1 Stop Bit"));
    EXPECT_EQ(window.cboModbTcp_Medm->currentText(), QStringLiteral("Modbus TCP"));
    EXPECT_TRUE(window.Serial_Command_R1->isChecked());
    EXPECT_EQ(window.RegisterDataPanel->currentWidget(), window.ReadRegisters);

    const struct
    {
        QCheckBox* Box;
        bool Checked;
    } boxes[] = {{window.ErrorCheckBox, true}, {window.ErrorDialogCheckBox, true}, {window.ReadHexView, true},
                 {window.LogHexView, true},    {window.RepeatMessage, false},      {window.EchoB, false},
                 {window.RTSControl, false},   {window.Reverse_CRC, false},        {window.cbClearLogOnStart, true}};
    for (const auto& box : boxes)
        EXPECT_EQ(box.Box->isChecked(), box.Checked) << box.Box->objectName().toStdString();
    // The counts kept in fields agree with the "1" in the TotalRead and TotalWrite edits.
    EXPECT_EQ(window.READ_TOTAL, 1);
    EXPECT_EQ(window.WRITE_TOTAL, 1);
}

// Each stored value tests one load rule. ADDRESS 300 is clamped to 255. PORT 25 ends on the last
// port, Com20. CMD 2 picks the third function and the write panel. "fast" falls back to its
// default. RESPONSE_DELAY 1 is raised to 5. "ffh" is upper-cased. 70000 is clamped to 65535.
TEST_F(SerialSettingsTest, StoredValuesLoadClampedAndNormalised)
{
    Store({{"ADDRESS", "300"},
           {"REGISTER1", "1Fh"},
           {"PORT", "25"},
           {"CMD", "2"},
           {"BAUDRATE", "fast"},
           {"LOGHEX", "0"},
           {"READ_TOTAL", "10"},
           {"WRITE_TOTAL", "0x7B"},
           {"RESPONSE_DELAY", "1"},
           {"REGWRITE_DATA0", "ffh"},
           {"REGWRITE_DATA122", "70000"},
           {"ClearLog", "0"}});
    TSerialSetup& window = ShownWindow();

    EXPECT_EQ(window.Address->text(), QStringLiteral("255"));
    EXPECT_EQ(window.MainReg->text(), QStringLiteral("1Fh"));
    EXPECT_EQ(window.ComPort->currentText(), QStringLiteral("Com20"));
    EXPECT_TRUE(window.Serial_Command_R3->isChecked());
    EXPECT_FALSE(window.Serial_Command_R1->isChecked());
    EXPECT_EQ(window.RegisterDataPanel->currentWidget(), window.WriteRegisters);
    EXPECT_EQ(window.BaudR->currentText(), QStringLiteral("9600")) << "a value that is no number loads as its default";
    EXPECT_FALSE(window.LogHexView->isChecked());
    EXPECT_FALSE(window.cbClearLogOnStart->isChecked());
    EXPECT_EQ(window.Response->text(), QStringLiteral("5"));
    EXPECT_EQ(window.ListWriteRegisters[0]->text(), QStringLiteral("FFh"));
    // REGWRITE_DATA1 was never stored, so it shows that an absent key loads as 0 rather than as an
    // empty cell.
    EXPECT_EQ(window.ListWriteRegisters[1]->text(), QStringLiteral("0")) << "missing values load as 0";
    EXPECT_EQ(window.ListWriteRegisters[122]->text(), QStringLiteral("65535"));

    // The counts are taken over and mark the cells that take part.
    EXPECT_EQ(window.READ_TOTAL, 10);
    // "0x7B" is 123, which covers every write cell from 0 to 122. The edit shows it in the "7Bh"
    // form, because the stored text was hexadecimal.
    EXPECT_EQ(window.WRITE_TOTAL, 123);
    EXPECT_EQ(window.TotalWrite->text(), QStringLiteral("7Bh"));
    // Cells that take part are yellow. READ_TOTAL 10 marks read cells 0 to 9, so index 9 is yellow
    // and index 10 is not. Read cells are checked in the Disabled palette group and write cells in
    // the Active group.
    const QColor yellow(Qt::yellow);
    EXPECT_EQ(window.ListReadRegisters[9]->palette().color(QPalette::Disabled, QPalette::Base), yellow);
    EXPECT_NE(window.ListReadRegisters[10]->palette().color(QPalette::Disabled, QPalette::Base), yellow);
    EXPECT_EQ(window.ListWriteRegisters[122]->palette().color(QPalette::Active, QPalette::Base), yellow);
}

// Settings changed in one window are written when it closes and must load unchanged in a fresh
// window. The block ends the first window's reference at CloseWindow, so it is not used
// afterwards.
TEST_F(SerialSettingsTest, RoundTripThroughTheStoreFile)
{
    {
        TSerialSetup& window = ShownWindow();
        window.Address->setText("300"); // normalised on the way into the store
        // "0x1f" is stored as "1Fh", so both hexadecimal spellings end up in the h-suffix form.
        window.MainReg->setText("0x1f");
        window.ReadMultipleFunction->setText("4");
        window.WriteSingleFunction->setText("5");
        window.WriteMultipleFunction->setText("15");
        window.Reverse_CRC->setChecked(true);
        window.IpAddr->setText("10.0.0.2");
        window.LogHexView->setChecked(false);
        window.RepeatMessage->setChecked(true);
        window.cpcStp1->setCurrentWidget(window.ctsStp1_Ethr);
        window.TotalRead->setText("10");
        window.TotalWrite->setText("Ah");
        window.ReadHexView->setChecked(false);
        // Combo boxes are saved by index, not by text. Index 7 is stored as "7" and shows as
        // 115200 when loaded again.
        window.BaudR->setCurrentIndex(7);
        window.DataFormat->setCurrentIndex(0);
        window.EchoB->setChecked(true);
        window.Parity->setCurrentIndex(2);
        window.ComPort->setCurrentIndex(4);
        window.Transmit_Delay->setText("20");
        // 9999 is above the upper bound and is stored as 5000.
        window.Response->setText("9999");
        window.RTSControl->setChecked(true);
        window.StopBits->setCurrentIndex(1);
        window.cboModbTcp_Medm->setCurrentIndex(1);
        window.FixedPort502->setText("1502");
        window.Transmit_Delay_Ip->setText("30");
        window.Response_Delay_Ip->setText("400");
        window.cbClearLogOnStart->setChecked(false);
        // CMD holds the zero-based choice, so the second function is stored as "1". The load
        // test's "2" selected the third.
        window.Serial_Command_R2->setChecked(true);
        window.ErrorCheckBox->setChecked(false);
        window.ErrorDialogCheckBox->setChecked(false);
        window.ListWriteRegisters[0]->setText("FFFFh");
        window.ListWriteRegisters[122]->setText("123");
        CloseWindow();
    }

    const QMap<QString, QString> stored = StoredValues();
    const QMap<QString, QString> expected = {
        {"ADDRESS", "255"},
        {"REGISTER1", "1Fh"},
        {"RECEIVE_CHAR", "4"},
        {"SEND_CHAR", "5"},
        {"SEND_CHAR2", "15"},
        {"CRC", "1"},
        {"ModbusTcp_Host", "10.0.0.2"},
        {"LOGHEX", "0"},
        {"REPEAT", "1"},
        {"MEDIUM", "1"},
        {"READ_TOTAL", "10"},
        {"WRITE_TOTAL", "Ah"},
        {"READHEX", "0"},
        {"BAUDRATE", "7"},
        {"DATABITS", "0"},
        {"ECHOBACK", "1"},
        {"PARITY", "2"},
        {"PORT", "4"},
        {"TRANSMISSION_DELAY", "20"},
        {"RESPONSE_DELAY", "5000"},
        {"RTS", "1"},
        {"STOPBITS", "1"},
        {"ModbusTcp_Medium", "1"},
        {"ModbusTcp_Port", "1502"},
        {"TRANSMISSION_DELAY2", "30"},
        {"RESPONSE_DELAY2", "400"},
        {"ClearLog", "0"},
        {"CMD", "1"},
        {"ERRORCHECK", "0"},
        {"ERRORDIALOG", "0"},
        {"REGWRITE_DATA0", "FFFFh"},
        {"REGWRITE_DATA1", "0"},
        {"REGWRITE_DATA122", "123"},
    };
    // An absent key compares as "<missing>", and the key name is printed, so the failure names it.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(stored.value(it.key(), QStringLiteral("<missing>")), it.value()) << it.key().toStdString();
    // There are 30 named settings plus 123 write cells. Every write cell is saved even though
    // WRITE_TOTAL is only 10, and cells left at 0 are written as "0".
    EXPECT_EQ(stored.size(), 30 + 123) << "every setting once, the write cells REGWRITE_DATA0 to REGWRITE_DATA122";

    TSerialSetup& window = ShownWindow();
    EXPECT_EQ(window.Address->text(), QStringLiteral("255"));
    EXPECT_EQ(window.MainReg->text(), QStringLiteral("1Fh"));
    EXPECT_EQ(window.IpAddr->text(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(window.cpcStp1->currentWidget(), window.ctsStp1_Ethr);
    EXPECT_EQ(window.BaudR->currentText(), QStringLiteral("115200"));
    EXPECT_EQ(window.ComPort->currentText(), QStringLiteral("Com5"));
    EXPECT_EQ(window.Parity->currentText(), QStringLiteral("Even"));
    EXPECT_EQ(window.cboModbTcp_Medm->currentText(), QStringLiteral("Modbus over TCP"));
    EXPECT_EQ(window.Response->text(), QStringLiteral("5000"));
    EXPECT_TRUE(window.Serial_Command_R2->isChecked());
    EXPECT_EQ(window.RegisterDataPanel->currentWidget(), window.WriteRegisters);
    EXPECT_TRUE(window.RTSControl->isChecked());
    EXPECT_FALSE(window.ErrorCheckBox->isChecked());
    EXPECT_FALSE(window.cbClearLogOnStart->isChecked());
    EXPECT_EQ(window.ListWriteRegisters[0]->text(), QStringLiteral("FFFFh"));
    EXPECT_EQ(window.ListWriteRegisters[122]->text(), QStringLiteral("123"));
    // The stored "Ah" loads back as the count 10.
    EXPECT_EQ(window.WRITE_TOTAL, 10);
}

// Stored texts can exceed what the edits accept from typing. FFFFh (65535) for RESPONSE_DELAY is
// still clamped to 1388h, which is 5000, and keeps the hexadecimal form. The long host name loads
// and saves in full.
TEST_F(SerialSettingsTest, TextsLongerThanTheEditsTakeFromTheKeyboardLoadAndSaveWhole)
{
    const QString host = QStringLiteral("modbus-gateway.plant-floor.example.internal");
    Store({{"RESPONSE_DELAY", "FFFFh"},
           {"TRANSMISSION_DELAY2", "1388h"},
           {"ModbusTcp_Host", host},
           {"REGWRITE_DATA3", "65535"}});
    {
        TSerialSetup& window = ShownWindow();
        EXPECT_EQ(window.Response->text(), QStringLiteral("1388h"));
        // 1388h is within range for TRANSMISSION_DELAY2, so it loads as stored.
        EXPECT_EQ(window.Transmit_Delay_Ip->text(), QStringLiteral("1388h"));
        EXPECT_EQ(window.IpAddr->text(), host);
        EXPECT_EQ(window.ListWriteRegisters[3]->text(), QStringLiteral("65535"));
        CloseWindow();
    }
    const QMap<QString, QString> stored = StoredValues();
    EXPECT_EQ(stored.value("RESPONSE_DELAY"), QStringLiteral("1388h"));
    EXPECT_EQ(stored.value("TRANSMISSION_DELAY2"), QStringLiteral("1388h"));
    EXPECT_EQ(stored.value("ModbusTcp_Host"), host);
}

// A window closed before it was shown must leave the store file byte for byte as it was, and must
// create no .rtf file in the temp folder.
TEST_F(SerialSettingsTest, WindowClosedBeforeItWasShownSavesNothing)
{
    Store({{"ADDRESS", "17"}});
    QFile file(m_folders.SettingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // If these controls were saved, the stored ADDRESS 17 would be overwritten by the layout's
    // default, so an unchanged file shows nothing was written.
    Window().close(); // its controls still hold the layout's defaults
    CloseWindow();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_FALSE(QFile::exists(m_folders.TempFolder() + "/QMTVPRO-MB.rtf"));
}

// The Reset buttons return the code that was loaded at start, not a fixed default. "4" stays "4",
// "0x10" comes back normalised as "10h", and WriteMultipleFunction had nothing stored, so it
// returns 16.
TEST_F(SerialSettingsTest, ResetButtonsRestoreTheCodeOfTheLastClose)
{
    Store({{"RECEIVE_CHAR", "4"}, {"SEND_CHAR", "0x10"}});
    TSerialSetup& window = ShownWindow();
    const struct
    {
        QLineEdit* Edit;
        QAbstractButton* Reset;
        const char* Expected;
    } cases[] = {{window.ReadMultipleFunction, window.ResetReadHoldingRegFunc, "4"},
                 {window.WriteSingleFunction, window.ResetWriteSingleHoldingRegFunc, "10h"},
                 {window.WriteMultipleFunction, window.ResetWriteMultipleHoldingRegFunc, "16"}};
    for (const auto& c : cases) {
        c.Edit->setText("99");
        // The click goes through QTest's mouse events, the same path a user's press takes.
        QTest::mouseClick(c.Reset, Qt::LeftButton);
        EXPECT_EQ(c.Edit->text(), QString::fromLatin1(c.Expected)) << c.Edit->objectName().toStdString();
    }
}

} // namespace
