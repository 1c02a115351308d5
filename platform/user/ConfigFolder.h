#pragma once

#include <QString>

// The program's folder in the user's configuration folder: $XDG_CONFIG_HOME/quellmark
// (by default ~/.config/quellmark). Settings files and serial-port links live below it.
QString ProgramConfigFolder();
