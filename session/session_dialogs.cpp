/*
 * Builds the window-modal file dialog and message box of the session tools. Each is opened with
 * open(), returns at once and deletes itself when closed. askForFile sets accept and file modes
 * from the question and hands the chosen path and filter index to the answer callback.
 */
#include "session/session_dialogs.h"

#include <QFileDialog>

namespace SessionDialogs {

void askForFile(QWidget *parent, const FileQuestion &question, const FileAnswer &answer)
{
    auto *dialog = new QFileDialog(parent, question.caption);
    dialog->setObjectName(QStringLiteral("fileDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const bool save = question.mode == FileQuestion::Mode::Save;
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (question.mode == FileQuestion::Mode::Folder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        // Saving may name a new file; opening needs one that exists.
        dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog->setNameFilters(question.filters);
    }
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [dialog, answer](const QString &path) {
        // An empty path calls nothing; a filter not in the list gives -1, as QStringList::indexOf
        // does.
        if (!path.isEmpty())
            answer(path, int(dialog->nameFilters().indexOf(dialog->selectedNameFilter())));
    });
    dialog->open();
}

QMessageBox *tell(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    auto *box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("sessionMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    // Returned so the caller can keep a handle on the box while it is open.
    return box;
}

} // namespace SessionDialogs
