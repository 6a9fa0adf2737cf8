#include "session/send_tools.h"
#include "session/quick_sends.h"
#include "session/quick_sends_dialog.h"
#include "session/send_bar.h"
#include "pane/terminal_pane.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QStatusBar>

namespace {

constexpr qint64 kMarkRefreshMs = 250;

} // namespace

SendTools::SendTools(const SessionPort &port, SessionTools *tools)
    : QObject(tools)
    , port_(port)
    , tools_(tools)
    , history_(QStringLiteral("sendBar/history"))
    , quick_(new QuickSends([this](const QByteArray &bytes, const QString &what) { return startSend(bytes, what); },
                            QStringLiteral("quickSends"), this))
{
    setObjectName(QStringLiteral("sendTools"));
    quick_->setObjectName(QStringLiteral("quickSends"));

    // Beside the status line, whose texts stay as they are.
    lblRepeating = new QLabel;
    lblRepeating->setObjectName(QStringLiteral("lblRepeating"));
    lblRepeating->setTextFormat(Qt::PlainText);
    lblRepeating->setStyleSheet(QStringLiteral("QLabel { color: white; background: #1565c0; font-weight: bold; padding: 0 4px; }"));
    lblRepeating->hide();
    port_.statusStrip->addPermanentWidget(lblRepeating);
    connect(quick_, &QuickSends::repeatChanged, this, [this] { showRepeatMark(true); });
    connect(quick_, &QuickSends::repeatSkipped, this, [this] { showRepeatMark(false); });

    // A send of a repeat that ends otherwise than done (the board stayed full, the
    // link failed, the connection changed, Cancel) ends the repeat: the box that
    // tells why comes once, not once a repetition.
    connect(tools_->sender(), &ByteSender::finished, this, [this](ByteSender::End end) {
        if (end != ByteSender::End::Done)
            quick_->stopRepeat();
    });

    for (TerminalPane *pane : {port_.txtTerm, port_.txtOut, port_.txtIn}) {
        pane->installEventFilter(this);
        connect(pane, &TerminalPane::contextMenuAboutToShow, this, [this, pane](QMenu *menu) { addActions(pane, menu); });
    }
}

SendBar *SendTools::openSendBar(TerminalPane *pane)
{
    SendBar *&bar = bars_[pane];
    if (!bar) {
        bar = new SendBar(&history_);
        pane->setBottomBar(bar);
        bar->installEventFilter(this);
        connect(bar, &SendBar::sendRequested, this,
                [this, bar = bar](const QByteArray &bytes, const QString &what) { sendFromBar(bar, bytes, what); });
        connect(bar, &SendBar::escapePressed, this, [this](bool *handled) {
            // Escape in a pane is a typed byte; in the bar it ends a repeat first.
            if (quick_->isRepeating()) {
                quick_->stopRepeat();
                *handled = true;
            }
        });
    }
    bar->open();
    return bar;
}

void SendTools::sendFromBar(SendBar *bar, const QByteArray &bytes, const QString &what)
{
    if (!startSend(bytes, what)) {
        bar->tell(tr("Not sent: a send is running"));
        return;
    }
    if (!bar->input().isEmpty())
        history_.add({bar->input(), bar->mode()});
    bar->clearInput();
}

bool SendTools::startSend(const QByteArray &bytes, const QString &what)
{
    if (tools_->isSending())
        return false;
    tools_->startSend(bytes, what, 0, kProgressAfter);
    return true;
}

void SendTools::quickSend(int index)
{
    const QString problem = quick_->trigger(index);
    if (!problem.isEmpty())
        SessionDialogs::tell(port_.window, QMessageBox::Information, tr("Quick Send"), problem);
}

void SendTools::editQuickSends()
{
    auto *dialog = new QuickSendsDialog(quick_->quickSlots(), port_.window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] { quick_->setQuickSlots(dialog->quickSlots()); });
    dialog->open();
}

void SendTools::addActions(TerminalPane *pane, QMenu *menu)
{
    const bool idle = !tools_->isSending();
    menu->addSeparator();
    QAction *bar = menu->addAction(tr("Send Bytes..."), this, [this, pane] { openSendBar(pane); });
    bar->setObjectName(QStringLiteral("actionSendBytes"));
    bar->setShortcut(QKeySequence(Qt::Key_F2));

    QMenu *quick = menu->addMenu(tr("Quick Send"));
    quick->setObjectName(QStringLiteral("menuQuickSend"));
    for (int i = 0; i < QuickSends::kSlots; ++i) {
        const QuickSlot &slot = quick_->quickSlots()[size_t(i)];
        QString text = slot.isEmpty() ? tr("(empty)") : slot.title();
        if (slot.repeatMs > 0)
            text = tr("%1 (every %2 ms)").arg(text).arg(slot.repeatMs);
        QAction *send = quick->addAction(text, this, [this, i] { quickSend(i); });
        send->setObjectName(QStringLiteral("actionQuickSend%1").arg(i + 1));
        send->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key(Qt::Key_F1 + i)));
        send->setEnabled(idle && !slot.isEmpty());
    }
    if (quick_->isRepeating()) {
        const QString name = quick_->quickSlots()[size_t(quick_->repeatingSlot())].title();
        QAction *stop = menu->addAction(tr("Stop Repeating %1").arg(name), quick_, &QuickSends::stopRepeat);
        stop->setObjectName(QStringLiteral("actionStopRepeat"));
    }
    QAction *edit = menu->addAction(tr("Quick Sends..."), this, [this] { editQuickSends(); });
    edit->setObjectName(QStringLiteral("actionQuickSends"));
}

void SendTools::showRepeatMark(bool now)
{
    if (!quick_->isRepeating()) {
        lblRepeating->hide();
        return;
    }
    // A repeat every millisecond would lay the status strip out as often.
    if (!now && markShown_.isValid() && markShown_.elapsed() < kMarkRefreshMs)
        return;
    markShown_.start();
    const QuickSlot &slot = quick_->quickSlots()[size_t(quick_->repeatingSlot())];
    QString text = tr("Repeating %1").arg(slot.title());
    if (quick_->repeatsSkipped() > 0)
        text += tr(", %1 skipped").arg(QLocale().toString(quick_->repeatsSkipped()));
    lblRepeating->setText(text);
    lblRepeating->setToolTip(tr("Every %1 ms. Stop it from the Quick Send menu, or with Escape in the send bar.").arg(slot.repeatMs));
    lblRepeating->setAccessibleName(text);
    lblRepeating->show();
}

bool SendTools::sendKey(TerminalPane *pane, const QKeyEvent &key)
{
    const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
    if (key.key() == Qt::Key_F2 && mods == Qt::NoModifier) {
        openSendBar(pane);
        return true;
    }
    if (mods == Qt::ShiftModifier && key.key() >= Qt::Key_F1 && key.key() < Qt::Key_F1 + QuickSends::kSlots) {
        // An empty slot leaves its key to the pane: Shift+F3 stays Find Previous
        // until quick send 3 is set.
        const int index = key.key() - Qt::Key_F1;
        if (quick_->quickSlots()[size_t(index)].isEmpty())
            return false;
        quickSend(index);
        return true;
    }
    return false;
}

bool SendTools::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *pane = qobject_cast<TerminalPane *>(watched);
        if (!pane) {
            for (const auto &[owner, bar] : bars_) {
                if (bar == watched)
                    pane = owner;
            }
        }
        if (pane && sendKey(pane, *static_cast<QKeyEvent *>(event)))
            return true;
    }
    return QObject::eventFilter(watched, event);
}
