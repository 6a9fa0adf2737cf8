// The file dialogs and message boxes of saving, recording and sending. None of
// them waits in a loop of its own: each is shown window-modal and answers
// through a callback, so that polling and a running send go on behind it.
#ifndef TALVOREN_SESSION_DIALOGS_H
#define TALVOREN_SESSION_DIALOGS_H

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace SessionDialogs {

struct FileQuestion
{
    enum class Mode { Open, Save, Folder };
    Mode mode = Mode::Open;
    QString caption;
    QStringList filters; // the first is chosen at first
};

// Called once the user has picked a file (a folder for Mode::Folder), with the index of the filter chosen;
// never if the dialog was cancelled.
using FileAnswer = std::function<void(const QString &path, int filter)>;
using AskForFile = std::function<void(QWidget *parent, const FileQuestion &question, const FileAnswer &answer)>;

void askForFile(QWidget *parent, const FileQuestion &question, const FileAnswer &answer);

// A box that shows and returns at once; it deletes itself when dismissed.
QMessageBox *tell(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text);

} // namespace SessionDialogs

#endif
