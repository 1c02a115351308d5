// The register counts of Step 2 and the colours that mark the register cells taking part in a
// request: yellow for the first READ_TOTAL read cells and the first WRITE_TOTAL write cells.

#include "console/Serial.h"

#include <QLineEdit>

namespace {

// The background of a cell in one colour group, taken from a template cell.
void CopyCellColor(QLineEdit* Cell, const QLineEdit* Template, QPalette::ColorGroup Group)
{
    QPalette colours = Cell->palette();
    colours.setColor(Group, QPalette::Base, Template->palette().color(Group, QPalette::Base));
    Cell->setPalette(colours);
}

} // namespace

void TSerialSetup::TotalReadExit(QObject* /*Sender*/)
{
    FormatEditSetting(TotalRead, sisREAD_TOTAL);
    READ_TOTAL = static_cast<quint8>(GetEditValue(TotalRead, sisREAD_TOTAL));
    ColorReadCells();
}

void TSerialSetup::TotalWriteExit(QObject* /*Sender*/)
{
    FormatEditSetting(TotalWrite, sisWRITE_TOTAL);
    WRITE_TOTAL = static_cast<quint8>(GetEditValue(TotalWrite, sisWRITE_TOTAL));
    ColorWriteCells();
}

void TSerialSetup::ColorReadCells()
{
    // Read cells are disabled: their disabled colour is the one that shows.
    m_shownReadValues.reset();
    for (qint32 i = 0; i < ReadRegisterCount; ++i)
        CopyCellColor(ListReadRegisters[size_t(i)], i < READ_TOTAL ? CopyRegisterActive1 : CopyRegister1,
                      QPalette::Disabled);
}

void TSerialSetup::ColorWriteCells()
{
    for (qint32 i = 0; i < WriteRegisterCount; ++i) {
        const QLineEdit* colour = i < WRITE_TOTAL ? CopyRegisterActive2 : CopyRegister2;
        CopyCellColor(ListWriteRegisters[size_t(i)], colour, QPalette::Active);
        CopyCellColor(ListWriteRegisters[size_t(i)], colour, QPalette::Inactive);
    }
}
