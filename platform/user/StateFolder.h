#pragma once

#include <QString>

// The program's folder in the user's state folder: $XDG_STATE_HOME/quellmark (by default
// ~/.local/state/quellmark), where the communication log keeps its history and overflow cache.
// It is private to the user and kept across reboots. The folder is created on first use with
// mode 0700, and a mode that lets others in is tightened to 0700. The result is empty when the
// folder cannot be had as a private one: a symbolic link, something other than a folder, a
// folder owned by another user, or one that cannot be created. Refusal, when given, then says
// which folder and why, in words for the user ("/home/ann/.local/state/quellmark is a symbolic
// link"); it is emptied when the folder is had.
QString PrivateStateFolder(QString* Refusal = nullptr);
