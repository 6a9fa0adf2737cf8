#include "app/no_display_exit.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdio>
#include <cstdlib>

const char NoDisplayExit::kMessage[] =
    "talvoren-terminal: no display could be opened; run it on a desktop, set DISPLAY (X11) or "
    "WAYLAND_DISPLAY (Wayland), or set QT_QPA_PLATFORM=offscreen to run without one\n";

namespace {

struct KeptMessage
{
    QtMsgType type;
    QByteArray category;
    QString text;
};

QList<KeptMessage> &kept()
{
    static QList<KeptMessage> messages;
    return messages;
}

void keepBack(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // The only fatal message while Qt starts is the one for a platform that could
    // not be started: Qt's own advice is wrong here, and so is its abort.
    if (type == QtFatalMsg) {
        std::fputs(NoDisplayExit::kMessage, stderr);
        std::fflush(stderr);
        std::_Exit(NoDisplayExit::kExitCode);
    }
    kept().append({type, QByteArray(context.category), text});
}

} // namespace

NoDisplayExit::NoDisplayExit()
    : previous_(qInstallMessageHandler(keepBack))
{
}

NoDisplayExit::~NoDisplayExit()
{
    qInstallMessageHandler(previous_);
    for (const KeptMessage &m : std::as_const(kept())) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.constData());
        qt_message_output(m.type, context, m.text);
    }
    kept().clear();
}
