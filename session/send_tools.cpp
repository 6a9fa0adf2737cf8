/*
 * Wires the send bar, the quick sends and the rules to the session's sender and to every pane. The
 * constructor makes the send history, a QuickSends whose sends go through startSend, a repeat mark
 * in the status strip, and for each pane the Send Bytes, Quick Send, Stop Repeating, Quick Sends,
 * Rules and Use Rules actions. Every send, whether from a bar, a quick key or a rule, passes
 * startSend, which refuses while another send runs. Signals from QuickSends, the rule engine and
 * the sender keep menu texts, Use Rules checks and the repeat mark in step, and end any repeat
 * whose send did not end as Done.
 */
#include "session/send_tools.h"
#include "session/quick_sends.h"
#include "session/quick_sends_dialog.h"
#include "session/rule_engine.h"
#include "session/rules_dialog.h"
#include "session/send_bar.h"
#include "pane/pane_actions.h"
#include "pane/terminal_pane.h"

#include <QAction>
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
    // The label is made without a parent; the status bar takes it as a permanent widget.
    port_.statusStrip->addPermanentWidget(lblRepeating);
    // A change of repeat shows at once; skipped repetitions come often and go through the throttle
    // in showRepeatMark.
    connect(quick_, &QuickSends::repeatChanged, this, [this] { showRepeatMark(true); });
    connect(quick_, &QuickSends::repeatSkipped, this, [this] { showRepeatMark(false); });
    // Rules fire quick sends by slot index, on the same path as the keys.
    tools_->rules()->setQuickSend([this](int index) { return quick_->trigger(index); });
    // Keeps the Use Rules check of every pane in step, whichever pane turned rules on or off.
    connect(tools_->rules(), &RuleEngine::onChanged, this, [this](bool on) {
        for (QAction *action : useRulesActions_)
            action->setChecked(on);
    });

    // A send of a repeat that ends otherwise than done (the board stayed full, the
    // link failed, the connection changed, Cancel) ends the repeat: the box that
    // tells why comes once, not once a repetition.
    connect(tools_->sender(), &ByteSender::finished, this, [this](ByteSender::End end) {
        if (end != ByteSender::End::Done)
            quick_->stopRepeat();
    });

    for (TerminalPane *pane : {port_.txtTerm, port_.txtOut, port_.txtIn})
        addActions(pane);
    // Texts follow the slots and the repeat, and are set once here for the actions just made.
    connect(quick_, &QuickSends::slotsChanged, this, &SendTools::updateQuickActions);
    connect(quick_, &QuickSends::repeatChanged, this, &SendTools::updateQuickActions);
    updateQuickActions();
}

SendBar *SendTools::openSendBar(TerminalPane *pane)
{
    // The reference inserts a null entry on first use, so each pane gets one bar, made once and
    // kept.
    SendBar *&bar = bars_[pane];
    if (!bar) {
        bar = new SendBar(&history_);
        pane->addBottomBar(bar);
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
    // A refused send keeps the input and adds nothing to the history, so the user can send it
    // again.
    if (!startSend(bytes, what)) {
        bar->tell(tr("Not sent: a send is running"));
        return;
    }
    // Only the typed text and its mode are kept, not the line end; an empty input sends only the
    // line end and leaves the history as it is.
    if (!bar->input().isEmpty())
        history_.add({bar->input(), bar->mode()});
    bar->clearInput();
}

bool SendTools::startSend(const QByteArray &bytes, const QString &what)
{
    // One send at a time: quick sends and rules see false and report or skip.
    if (tools_->isSending())
        return false;
    tools_->startSend(bytes, what, 0, kProgressAfter);
    return true;
}

void SendTools::quickSend(int index)
{
    // An empty text means the slot went; any other text is why not, shown in a box that does not
    // block.
    const QString problem = quick_->trigger(index);
    if (!problem.isEmpty())
        SessionDialogs::tell(port_.window, QMessageBox::Information, tr("Quick Send"), problem);
}

void SendTools::editQuickSends()
{
    // The dialog edits a copy; the slots change only on OK, and the dialog deletes itself when
    // closed.
    auto *dialog = new QuickSendsDialog(quick_->quickSlots(), port_.window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] { quick_->setQuickSlots(dialog->quickSlots()); });
    dialog->open();
}

void SendTools::editRules()
{
    auto *dialog = new RulesDialog(tools_->rules()->rules(), port_.window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // While the dialog is open it hears each rule that fires; Qt drops the connection once the
    // dialog is deleted.
    connect(tools_->rules(), &RuleEngine::ruleWentOff, dialog, &RulesDialog::ruleWentOff);
    connect(dialog, &QDialog::accepted, this, [this, dialog] { tools_->rules()->setRules(dialog->rules()); });
    dialog->open();
}

void SendTools::addActions(TerminalPane *pane)
{
    const auto add = [this, pane](QWidget *to, const QString &text, const QString &name, auto slot) {
        auto *action = new QAction(text, pane);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, slot);
        // Attached to the pane even where the menu shows it in a submenu: its key is the pane's.
        pane->addAction(action);
        // Quick-send actions go into the submenu as well as onto the pane.
        if (to != pane)
            to->addAction(action);
        return action;
    };
    add(pane, tr("Send Bytes..."), PaneActions::SendBytes, [this, pane] { openSendBar(pane); });

    auto *quick = new QMenu(tr("Quick Send"), pane);
    quick->setObjectName(PaneActions::QuickSendMenu);
    quick->menuAction()->setObjectName(PaneActions::QuickSendMenu);
    pane->addAction(quick->menuAction());
    // Appends kSlots actions a pane in slot order; if kSlots is 12, action 15 is slot index 3 of
    // the second pane, as updateQuickActions reads it with a % kSlots.
    for (int i = 0; i < QuickSends::kSlots; ++i)
        quickActions_.push_back(add(quick, QString(), PaneActions::quickSend(i), [this, i] { quickSend(i); }));
    // Made with no text; updateQuickActions names it and shows it only while a repeat runs.
    stopActions_.push_back(add(pane, QString(), PaneActions::StopRepeat, [this] { quick_->stopRepeat(); }));
    add(pane, tr("Quick Sends..."), PaneActions::QuickSends, [this] { editQuickSends(); });
    add(pane, tr("Rules..."), PaneActions::Rules, [this] { editRules(); });
    // The lambda takes the checked state that QAction::triggered passes.
    QAction *useRules = add(pane, tr("Use Rules"), PaneActions::UseRules, [this](bool on) { tools_->rules()->setOn(on); });
    useRules->setCheckable(true);
    useRules->setChecked(tools_->rules()->isOn());
    useRulesActions_.push_back(useRules);
}

void SendTools::updateQuickActions()
{
    for (size_t a = 0; a < quickActions_.size(); ++a) {
        const int i = int(a % QuickSends::kSlots);
        const QuickSlot &slot = quick_->quickSlots()[size_t(i)];
        QString text = slot.isEmpty() ? tr("(empty)") : slot.title();
        if (slot.repeatMs > 0)
            text = tr("%1 (every %2 ms)").arg(text, QString::number(slot.repeatMs));
        quickActions_[a]->setText(text);
        // An empty slot leaves its key to the pane: Shift+F3 stays Find Previous
        // until quick send 3 is set. A set one tells why it cannot go, if it cannot.
        quickActions_[a]->setEnabled(!slot.isEmpty());
    }
    const bool repeating = quick_->isRepeating();
    // repeatingSlot is read only while repeating, when it names a real slot.
    const QString stop = repeating
        ? tr("Stop Repeating %1").arg(quick_->quickSlots()[size_t(quick_->repeatingSlot())].title())
        : QString();
    for (QAction *action : stopActions_) {
        action->setText(stop);
        action->setVisible(repeating);
    }
}

void SendTools::showRepeatMark(bool now)
{
    // Hides the mark whenever a call finds no repeat running, including a call made as the repeat
    // ended.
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
    // The count is shown only once something was skipped, in the user's locale.
    if (quick_->repeatsSkipped() > 0)
        text += tr(", %1 skipped").arg(QLocale().toString(quick_->repeatsSkipped()));
    lblRepeating->setText(text);
    lblRepeating->setToolTip(tr("Every %1 ms. Stop it from the Quick Send menu, or with Escape in the send bar.").arg(slot.repeatMs));
    lblRepeating->setAccessibleName(text);
    lblRepeating->show();
}
