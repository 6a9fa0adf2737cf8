#include "window/form1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Qt applies the desktop's style and text rendering by itself, and runs the
    // whole program on this thread. The command line changes nothing, Qt's own
    // options (-style, -reverse, ...) included: Qt sees only the program's name.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    // The panes keep their view choices (QSettings) under these names.
    QApplication::setOrganizationName(QStringLiteral("Talvoren"));
    QApplication::setApplicationName(QStringLiteral("talvoren-terminal"));
    Form1 form;
    form.show();
    // A start-up that failed has closed the window before it ever showed; then
    // there is nothing for the event loop to wait for.
    if (form.isVisible())
        QApplication::exec();
    return 0;
}
