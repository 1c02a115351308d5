#include "platform/forms/SaveDialog.h"

#include <QDir>
#include <QFileDialog>

namespace {

// The extension of a filter of one plain pattern ("*.rtf" gives "rtf"), else empty.
QString ExtensionOf(const QString& Patterns)
{
    const QStringList patterns = Patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (patterns.size() != 1 || !patterns.first().startsWith(QLatin1String("*.")))
        return QString();
    const QString extension = patterns.first().mid(2);
    return extension.contains(QLatin1Char('*')) || extension.contains(QLatin1Char('?')) ? QString() : extension;
}

} // namespace

TSaveDialog::TSaveDialog(QObject* AOwner) : QObject(AOwner)
{}

QStringList TSaveDialog::NameFilters() const
{
    const QStringList parts = Filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << QStringLiteral("%1 (%2)").arg(parts.at(i), QString(parts.at(i + 1)).replace(QLatin1Char(';'), ' '));
    return filters;
}

bool TSaveDialog::Execute(QWidget* Parent)
{
    const QStringList parts = Filter.split(QLatin1Char('|'));
    const QStringList filters = NameFilters();
    // Without a folder that is there, the dialog would open in the program's current folder.
    const bool folderThere = !InitialDir.isEmpty() && QDir(InitialDir).exists();
    QFileDialog dialog(Parent, Title, folderThere ? InitialDir : QDir::homePath());
    dialog.setObjectName(objectName());
    // Our own dialog everywhere, so that it behaves the same on every desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !OverwritePrompt);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    const auto suffixFor = [&](qint32 Index) {
        const QString extension =
            Index >= 0 && 2 * Index + 1 < parts.size() ? ExtensionOf(parts.at(2 * Index + 1)) : QString();
        return extension.isEmpty() ? DefaultExt : extension;
    };
    const qint32 chosen = FilterIndex >= 1 && FilterIndex <= filters.size() ? FilterIndex - 1 : 0;
    if (!filters.isEmpty())
        dialog.selectNameFilter(filters.at(chosen));
    dialog.setDefaultSuffix(suffixFor(chosen));
    // The typed name gets the extension of the filter in force, not that of the first one.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& Selected) {
        dialog.setDefaultSuffix(suffixFor(qint32(filters.indexOf(Selected))));
    });
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = dialog.selectedFiles().first();
    FilterIndex = qint32(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (FilterIndex < 1)
        FilterIndex = 1;
    return true;
}
