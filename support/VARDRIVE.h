#pragma once

// Display formats of bytes and registers, and the folders the console works in.

#include <QString>

// "01h" / "1d"
QString ByteToHexDecStr(quint8 Value, bool Hex);
// "0064" / "100d"
QString WordToHexDecStr(quint16 Value, bool Hex);
// The user's documents folder, or empty when there is none.
QString GetMyDocumentsFolder();
// The temp folder with one trailing "/": the user's private $XDG_STATE_HOME/quellmark/
// (PrivateStateFolder), created on first use. Empty when it cannot be had as a private folder;
// Refusal, when given, then says which folder and why.
QString GetTempFolder(QString* Refusal = nullptr);
