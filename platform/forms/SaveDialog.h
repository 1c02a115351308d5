#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;

// The save dialog of the window layouts: it keeps its settings between showings and shows a
// file dialog on Execute. Filter lists name and pattern pairs separated by "|", such as
// "RTF File|*.rtf|Text File|*.txt"; FilterIndex counts them from 1 (0 also means the first)
// and, after Execute, tells which one the user chose, so that the next showing opens with it.
class TSaveDialog : public QObject
{
    Q_OBJECT

public:
    explicit TSaveDialog(QObject* AOwner = nullptr);

    QString Filter;
    qint32 FilterIndex = 1;
    // Appended to a file name typed without extension when the chosen filter names no single
    // extension of its own.
    QString DefaultExt;
    QString Title;
    // The folder the dialog opens in; the home folder when it is empty or not there.
    QString InitialDir;
    QString FileName;
    bool OverwritePrompt = true;

    // Shows the dialog modally; true with FileName and FilterIndex set when the user saved,
    // false when the user cancelled.
    bool Execute(QWidget* Parent);

    // The filters as the file dialog shows them: "RTF File (*.rtf)".
    QStringList NameFilters() const;
};
