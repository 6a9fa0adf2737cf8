// The panes' actions by name, the pane's own and the tools' that attach to it:
// the order the context menu lists them in, and the keys beyond the typed
// characters that trigger them. Each is here once, so that a key can be given
// to one action only and a newcomer finds every key in one place.
#ifndef TALVOREN_PANE_ACTIONS_H
#define TALVOREN_PANE_ACTIONS_H

#include <QKeySequence>
#include <QLatin1String>
#include <QList>

class QKeyEvent;

namespace PaneActions {

// The pane's own.
inline constexpr QLatin1String Cut{"actionCut"};
inline constexpr QLatin1String Copy{"actionCopy"};
inline constexpr QLatin1String Paste{"actionPaste"};
inline constexpr QLatin1String Delete{"actionDelete"};
inline constexpr QLatin1String SelectAll{"actionSelectAll"};
inline constexpr QLatin1String Find{"actionFind"};
inline constexpr QLatin1String FindNext{"actionFindNext"};
inline constexpr QLatin1String FindPrevious{"actionFindPrevious"};
inline constexpr QLatin1String ShowLineEnds{"actionShowLineEnds"};
inline constexpr QLatin1String HexView{"actionHexView"};
inline constexpr QLatin1String ConsoleView{"actionConsoleView"};
// The console's size: a submenu of three exclusive choices.
inline constexpr QLatin1String ConsoleSizeMenu{"menuConsoleSize"};
inline constexpr QLatin1String ConsoleSizeFit{"actionConsoleSizeFit"};
inline constexpr QLatin1String ConsoleSize80x24{"actionConsoleSize80x24"};
inline constexpr QLatin1String ConsoleSize132x43{"actionConsoleSize132x43"};
inline constexpr QLatin1String TellBoardTheSize{"actionTellBoardTheSize"};
inline constexpr QLatin1String BackspaceSendsControlH{"actionBackspaceSendsControlH"};
inline constexpr QLatin1String FixedWidthFont{"actionFixedWidthFont"};
inline constexpr QLatin1String ShowTimes{"actionShowTimes"};
inline constexpr QLatin1String ShowTimeSinceRowBefore{"actionShowTimeSinceRowBefore"};
inline constexpr QLatin1String LargerText{"actionLargerText"};
inline constexpr QLatin1String SmallerText{"actionSmallerText"};
inline constexpr QLatin1String NormalTextSize{"actionNormalTextSize"};

// The session tools'.
inline constexpr QLatin1String SaveAs{"actionSaveAs"};
inline constexpr QLatin1String Record{"actionRecord"};
inline constexpr QLatin1String StopRecording{"actionStopRecording"};
inline constexpr QLatin1String SendFile{"actionSendFile"};
inline constexpr QLatin1String SendClipboard{"actionSendClipboard"};
// File transfers and programs on the board: a submenu of the transmit and combined panes.
inline constexpr QLatin1String TransferMenu{"menuTransfer"};
inline constexpr QLatin1String SendXmodem{"actionSendXmodem"};
inline constexpr QLatin1String SendYmodem{"actionSendYmodem"};
inline constexpr QLatin1String SendZmodem{"actionSendZmodem"};
inline constexpr QLatin1String ReceiveXmodem{"actionReceiveXmodem"};
inline constexpr QLatin1String ReceiveYmodem{"actionReceiveYmodem"};
inline constexpr QLatin1String ReceiveZmodem{"actionReceiveZmodem"};
inline constexpr QLatin1String RunProgram{"actionRunProgram"};
inline constexpr QLatin1String SendBytes{"actionSendBytes"};
inline constexpr QLatin1String QuickSendMenu{"menuQuickSend"};
inline constexpr QLatin1String StopRepeat{"actionStopRepeat"};
inline constexpr QLatin1String QuickSends{"actionQuickSends"};
inline constexpr QLatin1String Rules{"actionRules"};
inline constexpr QLatin1String UseRules{"actionUseRules"};
inline constexpr QLatin1String FetchAll{"fetchAllWaitingBytes"};
inline constexpr int kQuickSlots = 12;
// "actionQuickSend1" to "actionQuickSend12".
QString quickSend(int index);

// Where a key reaches its action: in the pane only, or in the owner's bar
// along its bottom edge as well.
enum class Reach { Pane, PaneAndBar };

struct Key
{
    QKeyCombination combination;
    QString action;
    Reach reach;
};

// In the order they are tried: where two rows share a key, the first whose
// action is on takes it.
const QList<Key> &keys();
// The keys of `action`, the first one shown in menus.
QList<QKeySequence> keysOf(const QString &action);
// Where the key was pressed: a pane in its console view hands the function keys
// to the board, so the table's function keys yield there.
enum class View { Text, Console };

// The rows for the key of `event`, in order; none for a key that types, nor
// for a function key in the console view.
QList<const Key *> keysFor(const QKeyEvent &event, Reach from, View view = View::Text);

// The context menu from top to bottom; an empty name is a separator.
const QList<QString> &menuOrder();

} // namespace PaneActions

#endif
