#pragma once

#include <QString>

// The program's folder in the user's configuration folder: $XDG_CONFIG_HOME/quellmark
// (by default ~/.config/quellmark). Settings files and serial-port links live below it.
QString ProgramConfigFolder();

// The program's private folder for files it keeps between runs, the user's temp folder of the
// console: $XDG_STATE_HOME/quellmark (by default ~/.local/state/quellmark). It is created with
// mode 0700 when it is missing; the path is returned even when that fails.
QString ProgramStateFolder();
