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
    notify_ = [this](const QString &title, const QString &text) { showOnDesktop(title, text); };
}

void RuleViews::matched(const Rule &rule, DataDirection direction, RuleMatch match, const QByteArray &bytes)
{
    if (rule.notifies)
        notify(rule, bytes);
    const QColor colour(rule.highlight);
    if (!colour.isValid() && !rule.marks)
        return;
    waiting_.push_back({colour, rule.marks, direction, match, bytes});
    if (qsizetype(waiting_.size()) > kMaxWaiting)
        waiting_.pop_front();
    placeSoon_.start();
}

void RuleViews::place()
{
    // Only once the window is back in the event loop has it shown every byte that crossed.
    std::vector<Placed> term(waiting_.size());
    locateInCombined(term);
    QHash<TerminalPane *, QList<TerminalPane::Highlight>> drawn;
    for (std::size_t i = 0; i < waiting_.size(); ++i) {
        const Waiting &w = waiting_[i];
        placeIn(port_.txtTerm, w, term[i], true, drawn[port_.txtTerm]);
        TerminalPane *own = w.direction == DataDirection::Sent ? port_.txtOut : port_.txtIn;
        if (own) {
            const qint64 back = engine_->streamOffset(w.direction) - w.match.start;
            const qsizetype start = own->characterCount() - back;
            placeIn(own, w, {start, start + (w.match.end - w.match.start)}, false, drawn[own]);
        }
    }
    waiting_.clear();
    // Each rule's matches come in order, the rules one after another: in the
    // order of their starts they go to the end of what the pane holds.
    for (auto it = drawn.begin(); it != drawn.end(); ++it) {
        std::stable_sort(it->begin(), it->end(), [](const auto &a, const auto &b) { return a.start < b.start; });
        if (it.key())
            it.key()->highlight(*it);
    }
}

void RuleViews::locateInCombined(std::vector<Placed> &placed) const
{
    TerminalPane *pane = port_.txtTerm;
    if (!pane || !pane->tellsDirections())
        return;
    // One walk back from the pane's end for all the matches: counting each
    // direction's bytes, the n-th met is the one that crossed n bytes ago.
    struct Wanted
    {
        qint64 count;
        std::size_t index;
        bool start;
    };
    std::vector<Wanted> wanted[2];
    for (std::size_t i = 0; i < waiting_.size(); ++i) {
        const Waiting &w = waiting_[i];
        const int d = w.direction == DataDirection::Sent ? 0 : 1;
        const qint64 back = engine_->streamOffset(w.direction) - w.match.start;
        const qint64 length = w.match.end - w.match.start;
        if (back <= 0 || length <= 0 || length > back)
            continue;
        wanted[d].push_back({back - length + 1, i, false});
        wanted[d].push_back({back, i, true});
    }
    for (auto &list : wanted)
        std::sort(list.begin(), list.end(), [](const Wanted &a, const Wanted &b) { return a.count < b.count; });
    std::size_t next[2] = {0, 0};
    qint64 seen[2] = {0, 0};
    for (qsizetype o = pane->characterCount() - 1; o >= 0; --o) {
        if (next[0] == wanted[0].size() && next[1] == wanted[1].size())
            break;
        const PaneDirection direction = pane->directionAt(o);
        if (direction == PaneDirection::Unmarked)
            continue;
        const int d = direction == PaneDirection::Sent ? 0 : 1;
        ++seen[d];
        for (; next[d] < wanted[d].size() && wanted[d][next[d]].count == seen[d]; ++next[d]) {
            Placed &p = placed[wanted[d][next[d]].index];
            if (wanted[d][next[d]].start)
                p.start = o;
            else
                p.end = o + 1;
        }
    }
}

void RuleViews::placeIn(TerminalPane *pane, const Waiting &w, Placed at, bool counted,
                        QList<TerminalPane::Highlight> &drawn)
{
    if (!pane || at.start < 0 || at.end <= at.start || at.end > pane->characterCount())
        return;
    // What the pane holds there must be what matched.
    if (!w.bytes.isEmpty()) {
        QByteArray there = pane->bytes(at.start, at.end);
        if (counted) {
            // Bytes of the other direction may stand among the match's.
            QByteArray own;
            const PaneDirection wanted = w.direction == DataDirection::Sent ? PaneDirection::Sent : PaneDirection::Received;
            for (qsizetype i = 0; i < there.size(); ++i) {
                if (pane->directionAt(at.start + i) == wanted)
                    own += there[i];
            }
            there = own;
        }
        if (there != w.bytes)
            return;
    }
    if (w.colour.isValid())
        drawn.append({at.start, at.end, w.colour});
    if (w.marks)
        pane->markTimes(at.start);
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
