// The pane's actions and its context menu. The pane makes its own actions once;
// owners attach theirs with addAction(). The menu lists them all in the order
// PaneActions gives, and the keys of PaneActions reach them: the pane routes
// those keys itself, so that a key can never be taken by two actions at once.
#include "pane/pane_actions.h"
#include "pane/terminal_pane.h"

#include <QActionEvent>
#include <QActionGroup>
#include <QKeyEvent>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>

#include <algorithm>
#include <tuple>

using PaneActions::Reach;

void TerminalPane::makeActions()
{
    const auto add = [this](const QString &text, QLatin1String name, auto slot) {
        auto *action = new QAction(text, this);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
        return action;
    };
    const auto addChoice = [this](const QString &text, QLatin1String name, auto slot) {
        auto *action = new QAction(text, this);
        action->setObjectName(name);
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
        return action;
    };
    add(tr("Cu&t"), PaneActions::Cut, [this] { cut(); });
    add(tr("&Copy"), PaneActions::Copy, [this] { copy(); });
    add(tr("&Paste"), PaneActions::Paste, [this] { paste(); });
    // The Delete key edits by itself; the entry shows it.
    add(tr("Delete"), PaneActions::Delete, [this] { control_->deleteForward(); })->setShortcut(QKeySequence::Delete);
    // Ctrl+A types its control code, so Select All has no key.
    add(tr("Select All"), PaneActions::SelectAll, [this] { selectAll(); });
    add(tr("Find..."), PaneActions::Find, [this] { showFindBox(); });
    add(tr("Find Next"), PaneActions::FindNext, [this] { findNext(); });
    add(tr("Find Previous"), PaneActions::FindPrevious, [this] { findPrevious(); });
    addChoice(tr("Show Line Ends"), PaneActions::ShowLineEnds, [this](bool on) { setShowLineEnds(on); });
    addChoice(tr("Hex View"), PaneActions::HexView, [this](bool on) { setHexView(on); });
    // Shown in the panes whose owner offers it (setConsoleViewOffered).
    addChoice(tr("Console View"), PaneActions::ConsoleView, [this](bool on) { setConsoleView(on); })->setVisible(false);
    auto *sizes = new QMenu(tr("Console Size"), this);
    sizes->menuAction()->setObjectName(PaneActions::ConsoleSizeMenu);
    sizes->menuAction()->setVisible(false);
    addAction(sizes->menuAction());
    auto *sizeGroup = new QActionGroup(this);
    for (const auto &[text, name, size] : {std::tuple{tr("Fit the Pane"), PaneActions::ConsoleSizeFit, ConsoleSize::FitPane},
                                           std::tuple{tr("80x24"), PaneActions::ConsoleSize80x24, ConsoleSize::Cells80x24},
                                           std::tuple{tr("132x43"), PaneActions::ConsoleSize132x43, ConsoleSize::Cells132x43}}) {
        // Attached to the pane as well, where action() finds it.
        QAction *choice = addChoice(text, name, [this, size = size] { setConsoleSize(size); });
        sizeGroup->addAction(choice);
        sizes->addAction(choice);
    }
    add(tr("Tell the Board the Size"), PaneActions::TellBoardTheSize, [this] { tellBoardTheSize(); })->setVisible(false);
    addChoice(tr("Backspace Sends ^H"), PaneActions::BackspaceSendsControlH,
              [this](bool on) { setBackspaceSendsControlH(on); })->setVisible(false);
    addChoice(tr("Fixed-Width Font"), PaneActions::FixedWidthFont, [this](bool on) { setFixedWidthFont(on); });
    addChoice(tr("Show Times"), PaneActions::ShowTimes,
              [this](bool on) { setTimeColumn(on ? TimeColumn::TimeOfDay : TimeColumn::None); });
    addChoice(tr("Show Time Since Row Before"), PaneActions::ShowTimeSinceRowBefore,
              [this](bool on) { setTimeColumn(on ? TimeColumn::SinceRowBefore : TimeColumn::None); });
    add(tr("Larger Text"), PaneActions::LargerText, [this] { setTextSizeStep(textSizeStep_ + 1); });
    add(tr("Smaller Text"), PaneActions::SmallerText, [this] { setTextSizeStep(textSizeStep_ - 1); });
    add(tr("Normal Text Size"), PaneActions::NormalTextSize, [this] { setTextSizeStep(0); });
}

QAction *TerminalPane::action(const QString &name) const
{
    const QList<QAction *> attached = actions();
    const auto found = std::find_if(attached.cbegin(), attached.cend(),
                                    [&name](const QAction *a) { return a->objectName() == name; });
    return found == attached.cend() ? nullptr : *found;
}

void TerminalPane::updateActions(ClipboardCheck clipboard)
{
    const bool selected = hasSelection();
    const bool editable = !isReadOnly() && !hexView_ && !consoleView_;
    const auto set = [this](QLatin1String name, bool enabled) {
        if (QAction *a = action(name))
            a->setEnabled(enabled);
    };
    const auto check = [this](QLatin1String name, bool checked) {
        if (QAction *a = action(name))
            a->setChecked(checked);
    };
    set(PaneActions::Cut, selected && editable);
    set(PaneActions::TellBoardTheSize, consoleView_);
    // The console view copies its screen as shown.
    set(PaneActions::Copy, selected || consoleView_);
    // Asked, not fetched: another program's text may be large. The console view
    // sends a paste, read-only pane or not, as it sends keys.
    bool pastable = editable || consoleView_;
    if (pastable && clipboard == ClipboardCheck::Ask) {
        const QMimeData *held = QGuiApplication::clipboard()->mimeData();
        pastable = held && held->hasText();
    }
    set(PaneActions::Paste, pastable);
    set(PaneActions::Delete, selected && editable);
    set(PaneActions::SelectAll, characterCount() > 0);
    check(PaneActions::ShowLineEnds, showLineEnds_);
    check(PaneActions::HexView, hexView_);
    check(PaneActions::ConsoleView, consoleView_);
    check(PaneActions::ConsoleSizeFit, consoleSize_ == ConsoleSize::FitPane);
    check(PaneActions::ConsoleSize80x24, consoleSize_ == ConsoleSize::Cells80x24);
    check(PaneActions::ConsoleSize132x43, consoleSize_ == ConsoleSize::Cells132x43);
    check(PaneActions::BackspaceSendsControlH, backspaceSendsControlH_);
    check(PaneActions::FixedWidthFont, fixedWidthFont_);
    check(PaneActions::ShowTimes, timeColumn_ == TimeColumn::TimeOfDay);
    check(PaneActions::ShowTimeSinceRowBefore, timeColumn_ == TimeColumn::SinceRowBefore);
    set(PaneActions::LargerText, textSizeStep_ < kMaxTextSizeStep);
    set(PaneActions::SmallerText, textSizeStep_ > -kMaxTextSizeStep);
    set(PaneActions::NormalTextSize, textSizeStep_ != 0);
}

QMenu *TerminalPane::contextMenu()
{
    if (!menu_) {
        menu_ = new QMenu(this);
        menu_->setObjectName(QStringLiteral("paneMenu"));
        connect(menu_, &QMenu::aboutToShow, this, [this] { updateActions(ClipboardCheck::Ask); });
    }
    if (menuStale_) {
        menuStale_ = false;
        menu_->clear();
        for (const QString &name : PaneActions::menuOrder()) {
            if (name.isEmpty())
                menu_->addSeparator();
            else if (QAction *a = action(name))
                menu_->addAction(a);
        }
    }
    return menu_;
}

void TerminalPane::actionEvent(QActionEvent *event)
{
    if (event->type() == QEvent::ActionAdded) {
        // Shown in the menu, taken by the pane's own routing (see event()).
        QAction *added = event->action();
        added->setShortcutContext(Qt::WidgetShortcut);
        if (const QList<QKeySequence> keys = PaneActions::keysOf(added->objectName()); !keys.isEmpty())
            added->setShortcuts(keys);
    }
    if (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved)
        menuStale_ = true;
    QAbstractScrollArea::actionEvent(event);
}

bool TerminalPane::triggerKey(const QKeyEvent &event, PaneActions::Reach from)
{
    const QList<const PaneActions::Key *> rows = PaneActions::keysFor(event, from, keyView());
    if (rows.isEmpty())
        return false;
    updateActions(ClipboardCheck::DontAsk);
    for (const PaneActions::Key *row : rows) {
        QAction *a = action(row->action);
        if (a && a->isEnabled() && a->isVisible()) {
            a->trigger();
            return true;
        }
    }
    // Our key, with its action off now: it does nothing else either.
    return true;
}
