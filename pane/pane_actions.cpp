/*
 * Builds the key table and the context menu's order for the actions the header names, and matches
 * a key press against that table. keys() builds its table once, on its first call; keysOf reads it
 * to list one action's shortcuts, and keysFor filters it by the pressed combination, where it was
 * pressed and the pane's view. Found rows keep the table's order, so a caller can try them first
 * to last.
 */
#include "pane/pane_actions.h"
#include "pane/pane_keys.h"

#include <QKeyEvent>

namespace PaneActions {

// Counts from one: index 0 gives "actionQuickSend1", index 11 (kQuickSlots - 1) gives
// "actionQuickSend12".
QString quickSend(int index)
{
    return QStringLiteral("actionQuickSend%1").arg(index + 1);
}

const QList<Key> &keys()
{
    // The lambda runs once, at the first call, and the static table is never changed after, so the
    // pointers that keysFor hands out stay valid for the program's life.
    static const QList<Key> table = [] {
        QList<Key> rows{
            // Copy and paste that send nothing: Ctrl+C and Ctrl+V send their control codes.
            {Qt::SHIFT | Qt::Key_Delete, Cut, Reach::Pane},
            {Qt::CTRL | Qt::Key_Insert, Copy, Reach::Pane},
            {Qt::SHIFT | Qt::Key_Insert, Paste, Reach::Pane},
            {Qt::Key_F2 | Qt::KeyboardModifiers(), SendBytes, Reach::PaneAndBar},
        };
        // A quick send's key goes before Find Previous: Shift+F3 finds only
        // while quick send 3 is empty.
        for (int i = 0; i < kQuickSlots; ++i)
            rows.append({Qt::SHIFT | Qt::Key(Qt::Key_F1 + i), quickSend(i), Reach::PaneAndBar});
        // Ctrl+Plus and Ctrl+Equal both lead to LargerText, so keysOf returns two sequences for
        // it, Ctrl+Plus first.
        rows += QList<Key>{
            {Qt::Key_F3 | Qt::KeyboardModifiers(), FindNext, Reach::Pane},
            {Qt::SHIFT | Qt::Key_F3, FindPrevious, Reach::Pane},
            {Qt::CTRL | Qt::Key_Plus, LargerText, Reach::Pane},
            {Qt::CTRL | Qt::Key_Equal, LargerText, Reach::Pane},
            {Qt::CTRL | Qt::Key_Minus, SmallerText, Reach::Pane},
            {Qt::CTRL | Qt::Key_0, NormalTextSize, Reach::Pane},
        };
        return rows;
    }();
    return table;
}

QList<QKeySequence> keysOf(const QString &action)
{
    QList<QKeySequence> found;
    for (const Key &key : keys()) {
        if (key.action == action)
            found << QKeySequence(key.combination);
    }
    return found;
}

// Example: Shift+F3 in the text view yields only the quick send 3 row when pressed in the bar,
// since Find Previous reaches the pane only; pressed in the pane it yields both rows, quick send
// first.
QList<const Key *> keysFor(const QKeyEvent &event, Reach from, View view)
{
    QList<const Key *> found;
    if (!typedText(event).isEmpty())
        return found;
    // The keypad's plus and minus are the same keys.
    const QKeyCombination pressed(event.modifiers() & ~Qt::KeypadModifier, Qt::Key(event.key()));
    // Every function key from F1 to F35, with any modifiers, yields no row in the console view.
    if (view == View::Console && pressed.key() >= Qt::Key_F1 && pressed.key() <= Qt::Key_F35)
        return found;
    for (const Key &key : keys()) {
        if (key.combination == pressed && (from == Reach::Pane || key.reach == Reach::PaneAndBar))
            found << &key;
    }
    return found;
}

// The list is built once; each {} entry is an empty name, a separator.
const QList<QString> &menuOrder()
{
    static const QList<QString> order{
        Cut, Copy, Paste, Delete, {},
        SelectAll, {},
        Find, FindNext, FindPrevious, {},
        ShowLineEnds, HexView, ConsoleView, ConsoleSizeMenu, TellBoardTheSize, BackspaceSendsControlH, FixedWidthFont, ShowTimes, ShowTimeSinceRowBefore,
        LargerText, SmallerText, NormalTextSize, {},
        SaveAs, Record, StopRecording, {},
        SendFile, SendClipboard, TransferMenu, {},
        SendBytes, QuickSendMenu, StopRepeat, QuickSends, Rules, UseRules, {},
        FetchAll,
    };
    return order;
}

} // namespace PaneActions
