#pragma once

// Display formats of bytes and registers, and the folders the console works in.

#include <QString>

// "01h" / "1d"
QString ByteToHexDecStr(quint8 Value, bool Hex);
// "0064" / "100d"
QString WordToHexDecStr(quint16 Value, bool Hex);
// The user's documents folder, or empty when there is none.
QString GetMyDocumentsFolder();
// The temp folder, the user's private folder for files kept between runs, with one trailing "/".
QString GetTempFolder();
