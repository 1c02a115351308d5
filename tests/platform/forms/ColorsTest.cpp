// Colour numbers of the window layouts (0x00BBGGRR) and Qt colours.

#include "platform/forms/Colors.h"

#include <gtest/gtest.h>

namespace {

TEST(Colors, NumbersKeepRedInTheLowByte)
{
    const struct
    {
        TColor number;
        QColor colour;
    } cases[] = {
        {clBlack, QColor(0, 0, 0)},           {clRed, QColor(255, 0, 0)}, {clBlue, QColor(0, 0, 255)},
        {16768176, QColor(0xB0, 0xDC, 0xFF)}, // the light blue behind the Step 1 captions
        {8454143, QColor(0xFF, 0xFF, 0x80)},  // the yellow step markers
    };
    for (const auto& row : cases) {
        EXPECT_EQ(TColorToQColor(row.number), row.colour) << row.number;
        EXPECT_EQ(QColorToTColor(row.colour), row.number) << row.number;
    }
}

} // namespace
