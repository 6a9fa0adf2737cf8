#include "session/rule_views.h"
#include "pane/terminal_pane.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QWidget>

#include <algorithm>
#include <vector>

RuleViews::RuleViews(const SessionPort &port, RuleEngine *engine, QObject *parent)
    : QObject(parent)
    , port_(port)
    , engine_(engine)
{
    setObjectName(QStringLiteral("ruleViews"));
    placeSoon_.setSingleShot(true);
    placeSoon_.setInterval(0);
    connect(&placeSoon_, &QTimer::timeout, this, &RuleViews::place);
    connect(engine_, &RuleEngine::matched, this, &RuleViews::matched);
    connect(engine_, &RuleEngine::highlighted, this, &RuleViews::highlighted);
    notify_ = [this](const QString &title, const QString &text) { showOnDesktop(title, text); };
}

void RuleViews::matched(const Rule &rule, DataDirection direction, RuleMatch match, const QByteArray &bytes)
{
    if (rule.notifies)
        notify(rule, bytes);
    if (rule.highlight != colourSource_) {
        colourSource_ = rule.highlight;
        colour_ = QColor(rule.highlight);
    }
    if (!colour_.isValid() && !rule.marks)
        return;
    waiting_.push_back({colour_, rule.marks, direction, match});
    placeSoon();
}

void RuleViews::highlighted(const QList<RuleEngine::Highlighted> &matches)
{
    for (const RuleEngine::Highlighted &h : matches) {
        if (h.colour != colourSource_) {
            colourSource_ = h.colour;
            colour_ = QColor(h.colour);
        }
        if (colour_.isValid())
            waiting_.push_back({colour_, false, h.direction, h.match});
    }
    placeSoon();
}

void RuleViews::placeSoon()
{
    while (qsizetype(waiting_.size()) > kMaxWaiting)
        waiting_.pop_front();
    if (!placeSoon_.isActive())
        placeSoon_.start();
}

void RuleViews::place()
{
    // Only once the window is back in the event loop has it shown every byte that crossed.
    QList<TerminalPane::Highlight> drawn[3];
    placeInCombined(drawn[0]);
    placeInOwn(DataDirection::Sent, drawn[1]);
    placeInOwn(DataDirection::Received, drawn[2]);
    waiting_.clear();
    // Each rule's matches come in order, the rules one after another: in the
    // order of their starts they go to the end of what the pane holds.
    TerminalPane *panes[3] = {port_.txtTerm, port_.txtOut, port_.txtIn};
    for (int i = 0; i < 3; ++i) {
        if (!panes[i] || drawn[i].isEmpty())
            continue;
        std::stable_sort(drawn[i].begin(), drawn[i].end(), [](const auto &a, const auto &b) { return a.start < b.start; });
        panes[i]->highlight(drawn[i]);
    }
}

void RuleViews::placeInOwn(DataDirection direction, QList<TerminalPane::Highlight> &drawn)
{
    TerminalPane *pane = direction == DataDirection::Sent ? port_.txtOut : port_.txtIn;
    if (!pane)
        return;
    // The pane's last bytes, as far back as the earliest match reaches, read once.
    const qint64 streamEnd = engine_->streamOffset(direction);
    qint64 earliest = streamEnd;
    for (const Waiting &w : waiting_) {
        if (w.direction == direction)
            earliest = std::min(earliest, w.match.start);
    }
    const qsizetype count = pane->characterCount();
    const qsizetype from = std::max<qsizetype>(0, count - (streamEnd - earliest));
    if (from >= count)
        return;
    const QByteArray tail = pane->bytes(from, count);
    for (const Waiting &w : waiting_) {
        if (w.direction != direction)
            continue;
        const qsizetype start = count - (streamEnd - w.match.start);
        const qsizetype end = start + (w.match.end - w.match.start);
        if (start < from || end <= start || end > count)
            continue;
        // What the pane holds there must be what matched.
        const QByteArrayView matchedBytes = engine_->recentBytes(direction, w.match.start, w.match.end);
        if (!matchedBytes.isEmpty() && QByteArrayView(tail).sliced(start - from, end - start) != matchedBytes)
            continue;
        if (w.colour.isValid())
            drawn.append({start, end, w.colour});
        if (w.marks)
            pane->markTimes(start);
    }
}

void RuleViews::placeInCombined(QList<TerminalPane::Highlight> &drawn)
{
    TerminalPane *pane = port_.txtTerm;
    if (!pane || !pane->tellsDirections())
        return;
    // How many of each direction's last bytes the earliest match reaches back.
    qint64 streamEnd[2];
    qint64 back[2] = {0, 0};
    for (int d = 0; d < 2; ++d)
        streamEnd[d] = engine_->streamOffset(d == 0 ? DataDirection::Sent : DataDirection::Received);
    for (const Waiting &w : waiting_) {
        const int d = w.direction == DataDirection::Sent ? 0 : 1;
        back[d] = std::max(back[d], streamEnd[d] - w.match.start);
    }
    // One walk back from the pane's end: where each of those bytes stands,
    // offsets[d][back[d] - n] for the one that crossed n bytes ago.
    std::vector<qsizetype> offsets[2];
    for (int d = 0; d < 2; ++d)
        offsets[d].assign(std::size_t(back[d]), -1);
    qint64 seen[2] = {0, 0};
    qsizetype o = pane->characterCount() - 1;
    for (; o >= 0 && (seen[0] < back[0] || seen[1] < back[1]); --o) {
        const PaneDirection direction = pane->directionAt(o);
        if (direction == PaneDirection::Unmarked)
            continue;
        const int d = direction == PaneDirection::Sent ? 0 : 1;
        if (seen[d] < back[d])
            offsets[d][std::size_t(back[d] - ++seen[d])] = o;
    }
    const qsizetype from = o + 1;
    const QByteArray tail = pane->bytes(from, pane->characterCount());
    for (const Waiting &w : waiting_) {
        const int d = w.direction == DataDirection::Sent ? 0 : 1;
        const qint64 length = w.match.end - w.match.start;
        const qint64 first = back[d] - (streamEnd[d] - w.match.start);
        if (length <= 0 || first < 0 || first + length > back[d] || offsets[d][std::size_t(first)] < 0)
            continue;
        // Bytes of the other direction may stand among the match's: its own must be what matched.
        const QByteArrayView matchedBytes = engine_->recentBytes(w.direction, w.match.start, w.match.end);
        bool same = true;
        for (qint64 i = 0; same && i < matchedBytes.size(); ++i)
            same = tail.at(offsets[d][std::size_t(first + i)] - from) == matchedBytes[i];
        if (!same)
            continue;
        const qsizetype start = offsets[d][std::size_t(first)];
        const qsizetype end = offsets[d][std::size_t(first + length - 1)] + 1;
        if (w.colour.isValid())
            drawn.append({start, end, w.colour});
        if (w.marks)
            pane->markTimes(start);
    }
}

void RuleViews::notify(const Rule &rule, const QByteArray &bytes)
{
    if (port_.window && port_.window->isActiveWindow())
        return;
    Told &told = told_[rule.id];
    if (told.last.isValid() && told.last.elapsed() < kNotifyEveryMs) {
        ++told.heldBack;
        return;
    }
    told.last.start();
    // What matched, as the pane shows text: one character a byte, controls as dots.
    QString shown = QString::fromLatin1(bytes.left(200));
    for (QChar &c : shown) {
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0xa0))
            c = QLatin1Char('.');
    }
    QString text = shown.isEmpty() ? tr("It matched.") : tr("Matched: %1").arg(shown);
    if (told.heldBack > 0)
        text += tr("\n(and %n time(s) more before, not told)", nullptr, told.heldBack);
    told.heldBack = 0;
    notify_(tr("Rule %1").arg(rule.title()), text);
}

void RuleViews::showOnDesktop(const QString &title, const QString &text)
{
    // With no tray to show it, it is told beside the status line instead.
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages()) {
        engine_->tell(tr("%1: %2").arg(title, QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
        return;
    }
    if (!tray_) {
        tray_ = new QSystemTrayIcon(this);
        const QIcon icon = port_.window ? port_.window->windowIcon() : QApplication::windowIcon();
        tray_->setIcon(icon.isNull() ? QApplication::windowIcon() : icon);
        tray_->setToolTip(tr("Talvoren Terminal rules"));
    }
    tray_->show();
    tray_->showMessage(title, text, QSystemTrayIcon::Information);
}
