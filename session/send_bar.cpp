#include "session/send_bar.h"
#include "pane/settings_writes.h"
#include "session/send_history.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QStyle>

namespace {

const QString kModeKey = QStringLiteral("sendBar/mode");
const QString kLineEndKey = QStringLiteral("sendBar/lineEnd");
// Characters of a held input shown before its length, enough to tell two apart.
constexpr qsizetype kSummaryHead = 24;

// What QLineEdit itself inserts for a key press: a character, not a Ctrl shortcut.
bool typesText(const QKeyEvent *key)
{
    const QString text = key->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    if (c.category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier || mods == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    return c.isPrint() || c.category() == QChar::Other_PrivateUse
        || (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

// The input's start, control characters in the bar's own escapes, so that a held
// run of ESC still shows (and in any font).
QString shownHead(QStringView text)
{
    QString head;
    for (const QChar c : text.left(kSummaryHead)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            head += QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
        else
            head += c;
    }
    return head;
}

} // namespace

QPalette SendBar::refusedPalette(QPalette pal)
{
    // A tint of red over the theme's own base, so that it reads in dark themes too.
    const QColor base = pal.color(QPalette::Base);
    pal.setColor(QPalette::Base,
                 QColor::fromRgbF(0.5f * (base.redF() + 1.0f), 0.6f * base.greenF(), 0.6f * base.blueF()));
    return pal;
}

SendBar::SendBar(SendHistory *history, QWidget *parent)
    : QWidget(parent)
    , history_(history)
    , input_(new QLineEdit(this))
    , mode_(new QComboBox(this))
    , lineEnd_(new QComboBox(this))
    , count_(new QLabel(this))
    , clearHeld_(new QAction(this))
{
    setObjectName(QStringLiteral("sendBar"));
    setAutoFillBackground(true);
    setAccessibleName(tr("Send bytes"));

    mode_->setObjectName(QStringLiteral("sendMode"));
    mode_->addItem(tr("Text"), SendSyntax::modeKey(SendSyntax::Mode::Text));
    mode_->addItem(tr("Hex"), SendSyntax::modeKey(SendSyntax::Mode::Hex));
    mode_->setAccessibleName(tr("Input as"));
    mode_->setToolTip(tr("Text: each character its byte, with \\r \\n \\t \\\\ \\0 \\xNN\nHex: bytes as hex digits, spaces optional"));

    input_->setObjectName(QStringLiteral("sendInput"));
    input_->setAccessibleName(tr("Bytes to send"));
    input_->setClearButtonEnabled(true);
    // A guard only: every way in that would pass it goes through takeInserted.
    // The line edit's own cutting of a longer paste costs the square of its length.
    input_->setMaxLength(kMaxShown);
    input_->installEventFilter(this);
    // The line edit's clear button goes with its editing; a held input has this one.
    clearHeld_->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton, nullptr, input_));
    clearHeld_->setText(tr("Clear"));
    clearHeld_->setToolTip(tr("Clear"));
    connect(clearHeld_, &QAction::triggered, this, &SendBar::clearInput);

    lineEnd_->setObjectName(QStringLiteral("sendLineEnd"));
    lineEnd_->addItem(tr("No line end"), SendSyntax::lineEndKey(SendSyntax::LineEnd::None));
    lineEnd_->addItem(tr("CR"), SendSyntax::lineEndKey(SendSyntax::LineEnd::CR));
    lineEnd_->addItem(tr("LF"), SendSyntax::lineEndKey(SendSyntax::LineEnd::LF));
    lineEnd_->addItem(tr("CR LF"), SendSyntax::lineEndKey(SendSyntax::LineEnd::CRLF));
    lineEnd_->setAccessibleName(tr("Line end"));

    count_->setObjectName(QStringLiteral("sendCount"));
    count_->setTextFormat(Qt::PlainText);
    // A long reason must not widen the bar beyond the pane.
    count_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    count_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("000,000 bytes")));
    // The pane's tab order stays the window's: only the input takes the focus by Tab.
    for (QWidget *w : std::initializer_list<QWidget *>{mode_, lineEnd_})
        w->setFocusPolicy(Qt::ClickFocus);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(mode_);
    layout->addWidget(input_, 3);
    layout->addWidget(lineEnd_);
    layout->addWidget(count_, 2);

    connect(input_, &QLineEdit::textChanged, this, &SendBar::lineChanged);
    connect(mode_, &QComboBox::currentIndexChanged, this, [this] {
        reparse();
        keepChoices();
    });
    connect(lineEnd_, &QComboBox::currentIndexChanged, this, [this] {
        reparse();
        keepChoices();
    });
    hide();
}

void SendBar::open()
{
    const QSettings settings;
    {
        const QSignalBlocker blockMode(mode_), blockEnd(lineEnd_);
        mode_->setCurrentIndex(std::max(0, mode_->findData(settings.value(kModeKey).toString())));
        lineEnd_->setCurrentIndex(std::max(0, lineEnd_->findData(settings.value(kLineEndKey).toString())));
    }
    reparse();
    show();
    raise();
    input_->selectAll();
    input_->setFocus();
}

QString SendBar::input() const
{
    return holding_ ? held_ : input_->text();
}

bool SendBar::setInput(const QString &text)
{
    if (text.size() > kMaxInput) {
        refuse(text.size());
        return false;
    }
    if (text.size() > kMaxShown) {
        hold(text);
    } else {
        stopHolding();
        input_->setText(text);
    }
    reparse();
    return true;
}

void SendBar::hold(const QString &text)
{
    held_ = text;
    if (!holding_) {
        holding_ = true;
        // Read-only, the line edit takes no edit of its own; the bar's filter does the rest.
        input_->setReadOnly(true);
        input_->setClearButtonEnabled(false);
        input_->addAction(clearHeld_, QLineEdit::TrailingPosition);
    }
    summary_ = tr("%1 characters: %2").arg(QLocale().toString(qint64(held_.size())), shownHead(held_) + QChar(0x2026));
    input_->setText(summary_);
    // The length first, where a narrow line shows it; what is typed, pasted or
    // dropped still goes to the input's end.
    input_->setCursorPosition(0);
}

void SendBar::stopHolding()
{
    if (!holding_)
        return;
    holding_ = false;
    held_.clear();
    summary_.clear();
    input_->removeAction(clearHeld_);
    input_->setReadOnly(false);
    input_->setClearButtonEnabled(true);
}

void SendBar::lineChanged(const QString &text)
{
    // A text set on the line edit itself (by a caller) is the input again.
    if (holding_ && text != summary_)
        stopHolding();
    if (!holding_)
        reparse();
}

SendSyntax::Mode SendBar::mode() const
{
    return SendSyntax::modeFromKey(mode_->currentData().toString());
}

SendSyntax::LineEnd SendBar::lineEnd() const
{
    return SendSyntax::lineEndFromKey(lineEnd_->currentData().toString());
}

void SendBar::keepChoices() const
{
    QSettings settings;
    settings.setValue(kModeKey, SendSyntax::modeKey(mode()));
    settings.setValue(kLineEndKey, SendSyntax::lineEndKey(lineEnd()));
    SettingsWrites::sync(settings);
}

void SendBar::reparse()
{
    parsed_ = SendSyntax::parse(input(), mode(), lineEnd());
    const bool ok = parsed_.ok();
    input_->setPalette(ok ? palette() : refusedPalette(palette()));
    if (ok) {
        const qsizetype n = parsed_.bytes.size();
        count_->setText(n == 1 ? tr("1 byte") : tr("%1 bytes").arg(QLocale().toString(qint64(n))));
    } else {
        // The reason shows where the eye is; the tooltip holds it whole.
        count_->setText(parsed_.error);
    }
    count_->setToolTip(parsed_.error);
    QStringList tip;
    if (!ok)
        tip << parsed_.error;
    if (holding_)
        tip << tr("%1 characters, held whole. Enter sends them; typing and pasting add to the end, Backspace "
                  "takes the last off; once selected (Ctrl+A) they are replaced or cleared whole; Ctrl+C copies them.")
                   .arg(QLocale().toString(qint64(held_.size())));
    input_->setToolTip(tip.join(QLatin1Char('\n')));
    input_->setPlaceholderText(mode() == SendSyntax::Mode::Hex ? tr("Hex bytes: 0d 0a ff")
                                                               : tr("Text: AT\\r or \\x02data\\x03"));
}

void SendBar::tell(const QString &text)
{
    count_->setText(text);
}

void SendBar::refuse(qsizetype length)
{
    // The input stays as it was; the word stays until it changes.
    count_->setText(tr("Not pasted: too long; the bar takes up to %1 characters, send a longer run as a file")
                        .arg(QLocale().toString(kMaxInput)));
    count_->setToolTip(tr("Not pasted: the input would be %1 characters, more than %2. Send a longer run as a file.")
                           .arg(QLocale().toString(qint64(length)), QLocale().toString(kMaxInput)));
}

void SendBar::clearInput()
{
    setInput(QString());
}

SendBar::Taken SendBar::takeInserted(const QString &text)
{
    if (holding_) {
        // Added at the end, or in place of the whole when it is selected.
        const bool whole = input_->hasSelectedText();
        const qsizetype length = (whole ? 0 : held_.size()) + text.size();
        if (length > kMaxInput) {
            refuse(length);
            return Taken::Refused;
        }
        if (!text.isEmpty())
            setInput(whole ? text : held_ + text);
        return Taken::ByBar;
    }
    const qsizetype at = input_->hasSelectedText() ? input_->selectionStart() : input_->cursorPosition();
    const qsizetype replaced = input_->hasSelectedText() ? input_->selectionLength() : 0;
    const qsizetype length = input_->text().size() - replaced + text.size();
    if (length <= kMaxShown)
        return Taken::ByLine;
    if (length > kMaxInput) {
        refuse(length);
        return Taken::Refused;
    }
    setInput(QString(input_->text()).replace(at, replaced, text));
    return Taken::ByBar;
}

void SendBar::pasteFrom(QClipboard::Mode mode)
{
    const QString text = QGuiApplication::clipboard()->text(mode);
    if (takeInserted(text) != Taken::ByLine)
        return;
    // It fits: the line edit's own paste, which its undo knows.
    if (mode == QClipboard::Clipboard)
        input_->paste();
    else
        input_->insert(text);
}

void SendBar::send()
{
    if (!parsed_.ok() || parsed_.bytes.isEmpty())
        return;
    const QString text = input();
    emit sendRequested(parsed_.bytes, tr("\"%1\"").arg(text.size() > 40 ? text.left(39) + QChar(0x2026) : text));
}

void SendBar::closeBar()
{
    hide();
    if (parentWidget())
        parentWidget()->setFocus();
}

void SendBar::walk(bool older)
{
    SendHistory::Entry entry;
    const bool moved = older ? history_->older({input(), mode()}, &entry) : history_->newer(&entry);
    if (!moved)
        return;
    mode_->setCurrentIndex(std::max(0, mode_->findData(SendSyntax::modeKey(entry.mode))));
    setInput(entry.text);
}

bool SendBar::takeKey(QKeyEvent *key)
{
    if (!(key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))
        && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
        walk(key->key() == Qt::Key_Up);
        return true;
    }
    // Ctrl+V, Shift+Insert: the length is known before the line edit sees the text.
    if (key->matches(QKeySequence::Paste)) {
        pasteFrom(QClipboard::Clipboard);
        return true;
    }
    if (!holding_)
        return typesText(key) && takeInserted(key->text()) != Taken::ByLine;
    // A held input is edited at its end only, or whole once selected (Ctrl+A).
    const bool whole = input_->hasSelectedText();
    if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut)) {
        QGuiApplication::clipboard()->setText(held_);
        if (whole && key->matches(QKeySequence::Cut))
            clearInput();
        return true;
    }
    if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete) {
        if (whole)
            clearInput();
        else if (key->key() == Qt::Key_Backspace)
            setInput(held_.left(held_.size() - 1));
        return true;
    }
    if (typesText(key)) {
        takeInserted(key->text());
        return true;
    }
    return false;
}

bool SendBar::takeShortcut(QKeyEvent *key) const
{
    // The read-only line edit claims none of the keys that act on a held input.
    return holding_
        && (key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut) || key->key() == Qt::Key_Backspace
            || key->key() == Qt::Key_Delete || typesText(key));
}

bool SendBar::takeDrop(QDropEvent *drop)
{
    if (!drop->mimeData()->hasText())
        return false;
    const QString text = drop->mimeData()->text();
    if (!holding_) {
        if (input_->text().size() + text.size() <= kMaxShown)
            return false; // the line edit's own drop
        input_->deselect();
        input_->setCursorPosition(input_->cursorPositionAt(drop->position().toPoint()));
    }
    if (takeInserted(text) == Taken::Refused) {
        // The source keeps what it would have moved.
        drop->ignore();
    } else {
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
    }
    return true;
}

void SendBar::showMenu(QContextMenuEvent *event)
{
    QMenu *menu = nullptr;
    if (holding_) {
        menu = new QMenu(input_);
        menu->addAction(tr("&Copy"), this, [this] { QGuiApplication::clipboard()->setText(held_); });
        QAction *paste = menu->addAction(tr("&Paste"), this, [this] { pasteFrom(QClipboard::Clipboard); });
        const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
        paste->setEnabled(clip && clip->hasText());
        menu->addAction(clearHeld_);
    } else {
        // The line edit's own menu, its Paste measured first as Ctrl+V is.
        menu = input_->createStandardContextMenu();
        for (QAction *action : menu->actions()) {
            if (action->text().section(QLatin1Char('\t'), 0, 0) != QLineEdit::tr("&Paste"))
                continue;
            disconnect(action, nullptr, input_, nullptr);
            connect(action, &QAction::triggered, this, [this] { pasteFrom(QClipboard::Clipboard); });
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool SendBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != input_)
        return QWidget::eventFilter(watched, event);
    // Every way text comes in is measured before the line edit takes it.
    switch (event->type()) {
    case QEvent::KeyPress:
        return takeKey(static_cast<QKeyEvent *>(event));
    case QEvent::ShortcutOverride:
        if (takeShortcut(static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        break;
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
            if (input_->rect().contains(mouse->position().toPoint()))
                pasteFrom(QClipboard::Selection);
            return true;
        }
        break;
    }
    case QEvent::ContextMenu:
        showMenu(static_cast<QContextMenuEvent *>(event));
        return true;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        if (holding_) {
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (drag->mimeData()->hasText())
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        break;
    case QEvent::Drop:
        return takeDrop(static_cast<QDropEvent *>(event));
    case QEvent::InputMethod: {
        // An input method's commit may be as long as a paste.
        auto *method = static_cast<QInputMethodEvent *>(event);
        if (!method->commitString().isEmpty() && takeInserted(method->commitString()) != Taken::ByLine) {
            method->accept();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void SendBar::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        send();
        break;
    case Qt::Key_Escape: {
        bool handled = false;
        emit escapePressed(&handled);
        if (!handled)
            closeBar();
        break;
    }
    default:
        break;
    }
    // Nothing typed here goes on to the pane.
    event->accept();
}
