#pragma once

#include <QString>

// Opens an address or a file with the user's default program for it, as the desktop does
// for a double click: web addresses in the browser, mail addresses in the mail program.
// An address without a scheme, such as www.example.com, is taken as a web address.
// Returns false when the desktop could not open it; callers may ignore that.
bool ShellOpen(const QString& Target);
