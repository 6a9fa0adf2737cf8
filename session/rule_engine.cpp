#include "session/rule_engine.h"
#include "session/session_tools.h"

#include <QLabel>
#include <QStatusBar>

#include <algorithm>
#include <utility>

namespace {

// As a send bar's: a short answer needs no progress.
constexpr std::chrono::milliseconds kProgressAfter{500};
// Gathered bytes are looked at no later than this many.
constexpr qsizetype kMaxGathered = 4096;
constexpr int kMarkShownMs = 10'000;

} // namespace

RuleEngine::RuleEngine(SessionTools *tools, QStatusBar *strip, const QString &group, QObject *parent)
    : QObject(parent)
    , tools_(tools)
    , group_(group)
{
    setObjectName(QStringLiteral("ruleEngine"));
    RuleSet::Loaded loaded = RuleSet::load(group_);
    rules_ = loaded.rules;
    leftOut_ = loaded.leftOut;
    on_ = RuleSet::useRules(group_);
    number();

    flush_.setSingleShot(true);
    flush_.setInterval(0);
    connect(&flush_, &QTimer::timeout, this, &RuleEngine::lookNow);
    connect(tools_->sender(), &ByteSender::finished, this, &RuleEngine::sender_Finished);

    // Beside the status line, whose texts stay as they are.
    lblRules = new QLabel;
    lblRules->setObjectName(QStringLiteral("lblRules"));
    lblRules->setTextFormat(Qt::PlainText);
    lblRules->setStyleSheet(QStringLiteral("QLabel { color: white; background: #6a1b9a; font-weight: bold; padding: 0 4px; }"));
    lblRules->hide();
    strip->addPermanentWidget(lblRules);
    hideMark_.setSingleShot(true);
    connect(&hideMark_, &QTimer::timeout, lblRules, &QWidget::hide);
    if (leftOut_ > 0)
        tell(tr("Rules: %n stored rule(s) beyond the first %1 not read", nullptr, leftOut_).arg(RuleSet::kMaxRules));
    rebuild();
}

void RuleEngine::setRules(const QList<Rule> &rules)
{
    // What came before the change is looked at by the rules it came under.
    flush();
    rules_ = rules.mid(0, RuleSet::kMaxRules);
    number();
    RuleSet::save(group_, rules_);
    rebuild();
    emit rulesChanged();
}

void RuleEngine::setOn(bool on)
{
    if (on == on_)
        return;
    if (!on) {
        flush_.stop();
        gathered_.clear();
        pending_.clear();
        delayed_ = 0;
        ++generation_;
    }
    on_ = on;
    RuleSet::setUseRules(group_, on);
    rebuild();
    emit onChanged(on);
}

void RuleEngine::number()
{
    static quint64 next = 0;
    for (Rule &rule : rules_) {
        if (rule.id == 0)
            rule.id = ++next;
    }
}

void RuleEngine::rebuild()
{
    watches_.clear();
    keepsRecent_ = false;
    if (!on_)
        return;
    for (int i = 0; i < rules_.size(); ++i) {
        const Rule &rule = rules_[i];
        if (!rule.on || !rule.problem().isEmpty())
            continue;
        watches_.push_back(std::make_unique<Watch>(Watch{i, RuleMatcher(rule.pattern().pattern, rule.often)}));
        keepsRecent_ = keepsRecent_ || !rule.highlight.isEmpty() || rule.marks || rule.notifies;
    }
}

void RuleEngine::bytesCrossed(DataDirection direction, const QByteArray &bytes)
{
    qint64 &offset = direction == DataDirection::Sent ? sentOffset_ : receivedOffset_;
    // A rule's own answer feeds no rule: the gap makes the sent watches start afresh.
    if (!on_ || watches_.empty() || (direction == DataDirection::Sent && ownSend_)) {
        offset += bytes.size();
        return;
    }
    if (!gathered_.isEmpty() && gatheredDirection_ != direction)
        flush();
    if (gathered_.isEmpty()) {
        gatheredDirection_ = direction;
        gatheredOffset_ = offset;
    }
    gathered_ += bytes;
    offset += bytes.size();
    if (gathered_.size() >= kMaxGathered)
        flush();
    else if (!flush_.isActive())
        flush_.start();
}

void RuleEngine::lookNow()
{
    flush();
    // Bytes gathered within a poll were looked at with its channel open, where
    // nothing may be sent: their answer waits in the sender for this moment.
    if (ownSend_)
        tools_->sendStartedNow();
}

void RuleEngine::flush()
{
    flush_.stop();
    if (gathered_.isEmpty())
        return;
    const QByteArray block = std::exchange(gathered_, QByteArray());
    feed(gatheredDirection_, block, gatheredOffset_);
}

void RuleEngine::feed(DataDirection direction, const QByteArray &block, qint64 offset)
{
    if (keepsRecent_)
        keepRecent(direction, block, offset);
    // The block as Latin-1 text once for all the expressions, from the earliest
    // byte any of them keeps.
    RuleText text;
    const RuleMatcher *longest = nullptr;
    bool expressions = false;
    for (const auto &watch : watches_) {
        const RuleMatcher &matcher = watch->matcher;
        if (rules_[watch->rule].watch != direction || !rules_[watch->rule].on
            || matcher.pattern().kind() != RulePattern::Kind::RegularExpression)
            continue;
        expressions = true;
        if (matcher.follows(offset) && (!longest || matcher.keptStart() < longest->keptStart()))
            longest = &matcher;
    }
    if (expressions) {
        const qsizetype kept = longest ? longest->kept().size() : 0;
        text.start = offset - kept;
        text.text.reserve(kept + block.size());
        if (longest)
            text.text.append(QLatin1StringView(longest->kept()));
        text.text.append(QLatin1StringView(block));
    }
    bool switchedOff = false;
    for (const auto &watch : watches_) {
        // By index: switching a rule off may detach the list from a copy held elsewhere.
        if (rules_[watch->rule].watch != direction || !rules_[watch->rule].on)
            continue;
        const bool once = rules_[watch->rule].often == RuleMatcher::Repeat::Once;
        for (const RuleMatch &match : watch->matcher.feed(block, offset, expressions ? &text : nullptr)) {
            fire(watch->rule, direction, match);
            if (once) {
                rules_[watch->rule].on = false;
                switchedOff = true;
                emit ruleWentOff(rules_[watch->rule].id);
                break;
            }
        }
    }
    if (!highlighted_.isEmpty()) {
        emit highlighted(highlighted_);
        highlighted_.clear();
    }
    if (switchedOff) {
        RuleSet::save(group_, rules_);
        // Only the rules switched off stop watching: the others keep what they
        // hold of a match that the next block may complete.
        watches_.erase(std::remove_if(watches_.begin(), watches_.end(),
                                      [this](const auto &watch) { return !rules_[watch->rule].on; }),
                       watches_.end());
        emit rulesChanged();
    }
}

void RuleEngine::keepRecent(DataDirection direction, const QByteArray &block, qint64 offset)
{
    const int d = direction == DataDirection::Sent ? 0 : 1;
    QByteArray &recent = recent_[d];
    if (recentStart_[d] + recent.size() != offset) {
        recent.clear();
        recentStart_[d] = offset;
    }
    recent += block;
    if (recent.size() > kRecentKept) {
        const qsizetype drop = recent.size() - kRecentKept;
        recent.remove(0, drop);
        recentStart_[d] += drop;
    }
}

QByteArrayView RuleEngine::recentBytes(DataDirection direction, qint64 start, qint64 end) const
{
    const int d = direction == DataDirection::Sent ? 0 : 1;
    if (!keepsRecent_ || start < recentStart_[d] || end > recentStart_[d] + recent_[d].size() || end <= start)
        return {};
    return QByteArrayView(recent_[d]).sliced(start - recentStart_[d], end - start);
}

void RuleEngine::fire(int index, DataDirection direction, const RuleMatch &match)
{
    const Rule &shown = rules_[index];
    const bool beyondDrawing = shown.marks || shown.notifies || shown.recording != Rule::Recording::None
        || shown.transfer != Rule::Transfer::None;
    if (!shown.highlight.isEmpty() && !beyondDrawing) {
        // The most common by far: told with the block's others, not one by one.
        highlighted_.append({shown.highlight, direction, match});
    } else if (!shown.highlight.isEmpty() || beyondDrawing) {
        // Only a notification shows them: a highlight is checked against recentBytes().
        const QByteArray bytes = shown.notifies ? recentBytes(direction, match.start, match.end).toByteArray() : QByteArray();
        emit matched(shown, direction, match, bytes);
    }
    // Most matches only draw: what a send needs is made only for one that sends.
    if (!rules_[index].sends && rules_[index].quickSlot == 0)
        return;
    // A copy: what a send sets off may change the rules.
    const Rule rule = rules_[index];
    const QString what = tr("rule %1").arg(rule.title());
    if (rule.sends) {
        const Pending answerNow{rule.answer().bytes, what};
        if (rule.delayMs <= 0) {
            answer(answerNow);
        } else if (pendingCount() >= kMaxPending) {
            tell(tr("Rules: %1 not sent, %2 answers wait already").arg(what).arg(kMaxPending));
        } else {
            ++delayed_;
            QTimer::singleShot(rule.delayMs, this, [this, answerNow, generation = generation_] {
                if (generation != generation_)
                    return;
                --delayed_;
                answer(answerNow);
                if (ownSend_)
                    tools_->sendStartedNow();
            });
        }
    }
    if (rule.quickSlot > 0 && quickSend_) {
        const bool wasSending = tools_->isSending();
        const QString problem = quickSend_(rule.quickSlot - 1);
        if (!wasSending && tools_->isSending())
            ownSend_ = true;
        if (!problem.isEmpty())
            tell(tr("Rules: %1: %2").arg(what, problem));
    }
}

void RuleEngine::answer(const Pending &pending)
{
    if (pending_.empty() && tools_->startSend(pending.bytes, pending.what, 0, kProgressAfter)) {
        ownSend_ = true;
        return;
    }
    if (pendingCount() >= kMaxPending) {
        tell(tr("Rules: %1 not sent, %2 answers wait already").arg(pending.what).arg(kMaxPending));
        return;
    }
    pending_.push_back(pending);
}

void RuleEngine::sendNext()
{
    if (pending_.empty() || tools_->isSending())
        return;
    if (tools_->startSend(pending_.front().bytes, pending_.front().what, 0, kProgressAfter)) {
        ownSend_ = true;
        pending_.pop_front();
    }
}

void RuleEngine::sender_Finished(ByteSender::End end)
{
    ownSend_ = false;
    // Behind a send that stopped short (the board stayed full, the link failed,
    // Cancel) the answers would most likely meet the same; they are dropped.
    if (end != ByteSender::End::Done && !pending_.empty()) {
        tell(tr("Rules: %n waiting answer(s) dropped: the send before them stopped", nullptr, int(pending_.size())));
        pending_.clear();
        return;
    }
    // Once the sender has told everyone it is done.
    if (!pending_.empty())
        QMetaObject::invokeMethod(this, &RuleEngine::sendNext, Qt::QueuedConnection);
}

void RuleEngine::tell(const QString &text)
{
    lblRules->setText(text);
    lblRules->setToolTip(text);
    lblRules->setAccessibleName(text);
    lblRules->show();
    hideMark_.start(kMarkShownMs);
}
