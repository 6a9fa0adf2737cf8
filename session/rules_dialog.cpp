/*
 * Two dialogs for editing rules. RuleEditor shows one Rule as a form, rebuilds a Rule from its
 * widgets on every change, and enables OK only while that Rule's problem() is empty. RulesDialog
 * edits a working copy of the rule list (rules_) in a table and opens a RuleEditor to add or
 * change a row. It also adds example or imported rules within RuleSet::kMaxRules and exports the
 * copy. touched_ holds the ids of rules the user changed here, so that ruleWentOff leaves the
 * user's choice of on or off alone for those rules.
 */
#include "session/rules_dialog.h"
#include "session/rule_examples.h"
#include "session/rule_file.h"
#include "session/send_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Builds a combo box whose items carry their key as item data, and selects the item whose data
// equals current. findData gives -1 when current is not among the items, so std::max falls back to
// the first item: a stored quickSlot of 15 selects index 0, "None".
QComboBox *choices(const QString &name, const QList<std::pair<QString, QVariant>> &items, const QVariant &current)
{
    auto *box = new QComboBox;
    box->setObjectName(name);
    for (const auto &[text, data] : items)
        box->addItem(text, data);
    box->setCurrentIndex(std::max(0, box->findData(current)));
    return box;
}

QString directionName(DataDirection direction)
{
    return direction == DataDirection::Sent ? RulesDialog::tr("Sent bytes") : RulesDialog::tr("Received bytes");
}

QString oftenName(RuleMatcher::Repeat often)
{
    return often == RuleMatcher::Repeat::Once ? RulesDialog::tr("Once") : RulesDialog::tr("Every match");
}

} // namespace

RuleEditor::RuleEditor(const Rule &rule, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ruleEditor"));
    setWindowTitle(tr("Rule"));
    setWindowModality(Qt::WindowModal);
    using Kind = RulePattern::Kind;
    using SendSyntax::LineEnd;

    on_ = new QCheckBox(tr("On"));
    on_->setObjectName(QStringLiteral("ruleOn"));
    on_->setChecked(rule.on);
    name_ = new QLineEdit(rule.name);
    name_->setObjectName(QStringLiteral("ruleName"));
    name_->setMaxLength(RuleSet::kMaxName);
    // Each enum is stored as its int in the item data; rule() casts currentData().toInt() back to
    // the enum, so the items' data and the enum values must agree.
    kind_ = choices(QStringLiteral("ruleKind"),
                    {{RuleSet::kindName(Kind::Text), int(Kind::Text)},
                     {RuleSet::kindName(Kind::Hex), int(Kind::Hex)},
                     {RuleSet::kindName(Kind::RegularExpression), int(Kind::RegularExpression)}},
                    int(rule.kind));
    pattern_ = new QLineEdit(rule.source);
    pattern_->setObjectName(QStringLiteral("rulePattern"));
    pattern_->setMaxLength(RuleSet::kMaxSource);
    pattern_->setMinimumWidth(320);
    watch_ = choices(QStringLiteral("ruleWatch"),
                     {{directionName(DataDirection::Received), int(DataDirection::Received)},
                      {directionName(DataDirection::Sent), int(DataDirection::Sent)}},
                     int(rule.watch));
    often_ = choices(QStringLiteral("ruleOften"),
                     {{oftenName(RuleMatcher::Repeat::Every), int(RuleMatcher::Repeat::Every)},
                      {oftenName(RuleMatcher::Repeat::Once), int(RuleMatcher::Repeat::Once)}},
                     int(rule.often));
    sends_ = new QCheckBox(tr("Send"));
    sends_->setObjectName(QStringLiteral("ruleSends"));
    sends_->setChecked(rule.sends);
    send_ = new QLineEdit(rule.sendContent);
    send_->setObjectName(QStringLiteral("ruleSend"));
    send_->setMaxLength(2048);
    send_->setAccessibleName(tr("What the rule sends"));
    // Send mode and line end are keyed by SendSyntax's string keys, not by int; rule() turns them
    // back with modeFromKey and lineEndFromKey.
    sendMode_ = choices(QStringLiteral("ruleSendMode"),
                        {{tr("Text"), SendSyntax::modeKey(SendSyntax::Mode::Text)},
                         {tr("Hex"), SendSyntax::modeKey(SendSyntax::Mode::Hex)}},
                        SendSyntax::modeKey(rule.sendMode));
    lineEnd_ = choices(QStringLiteral("ruleLineEnd"),
                       {{tr("None"), SendSyntax::lineEndKey(LineEnd::None)},
                        {tr("CR"), SendSyntax::lineEndKey(LineEnd::CR)},
                        {tr("LF"), SendSyntax::lineEndKey(LineEnd::LF)},
                        {tr("CR LF"), SendSyntax::lineEndKey(LineEnd::CRLF)}},
                       SendSyntax::lineEndKey(rule.sendLineEnd));
    delay_ = new QSpinBox;
    delay_->setObjectName(QStringLiteral("ruleDelay"));
    delay_->setRange(0, RuleSet::kMaxDelayMs);
    delay_->setSpecialValueText(tr("at once"));
    delay_->setSuffix(tr(" ms"));
    // A stored delay outside 0..kMaxDelayMs is shown clamped to that range, and rule() then
    // returns the clamped value.
    delay_->setValue(std::clamp(rule.delayMs, 0, RuleSet::kMaxDelayMs));
    delay_->setAccessibleName(tr("Send after, in milliseconds; 0 sends at once"));
    QList<std::pair<QString, QVariant>> slotItems{{tr("None"), 0}};
    for (int i = 1; i <= RuleSet::kQuickSlots; ++i)
        slotItems.append({tr("Shift+F%1").arg(i), i});
    // Items 0 to kQuickSlots; a stored slot outside that range falls back to "None" through
    // choices().
    quick_ = choices(QStringLiteral("ruleQuickSlot"), slotItems, rule.quickSlot);
    QList<std::pair<QString, QVariant>> colours{{tr("None"), QString()},
                                               {tr("Red"), QStringLiteral("#d32f2f")},
                                               {tr("Orange"), QStringLiteral("#ef6c00")},
                                               {tr("Yellow"), QStringLiteral("#fdd835")},
                                               {tr("Green"), QStringLiteral("#2e7d32")},
                                               {tr("Blue"), QStringLiteral("#1565c0")},
                                               {tr("Purple"), QStringLiteral("#6a1b9a")}};
    // A stored colour that is not one of the presets, such as "#123456", is added as an item of
    // its own, with the colour text as its label. Without it, choices() would select "None", and
    // OK would drop the colour.
    const bool ownColour = std::none_of(colours.begin(), colours.end(),
                                        [&rule](const auto &c) { return c.second.toString() == rule.highlight; });
    if (ownColour)
        colours.append({rule.highlight, rule.highlight});
    highlight_ = choices(QStringLiteral("ruleHighlight"), colours, rule.highlight);
    highlight_->setAccessibleName(tr("Highlight the match in"));
    marks_ = new QCheckBox(tr("Mark the time: the time column's spans count from the match's row"));
    marks_->setObjectName(QStringLiteral("ruleMarks"));
    marks_->setChecked(rule.marks);
    notifies_ = new QCheckBox(tr("Notify on the desktop while the window is not active"));
    notifies_->setObjectName(QStringLiteral("ruleNotifies"));
    notifies_->setChecked(rule.notifies);
    recording_ = choices(QStringLiteral("ruleRecording"),
                         {{tr("Leave as it is"), int(Rule::Recording::None)},
                          {tr("Stop recording"), int(Rule::Recording::Stop)},
                          {tr("Start recording to"), int(Rule::Recording::Start)}},
                         int(rule.recording));
    recordFile_ = new QLineEdit(rule.recordFile);
    recordFile_->setObjectName(QStringLiteral("ruleRecordFile"));
    recordFile_->setAccessibleName(tr("The file a rule records to; a .txt name takes the timeline"));
    recordFile_->setPlaceholderText(tr("file; a .txt name takes the timeline"));
    transfer_ = choices(QStringLiteral("ruleTransfer"),
                        {{tr("None"), int(Rule::Transfer::None)},
                         {tr("Send with XMODEM"), int(Rule::Transfer::Xmodem)},
                         {tr("Send with YMODEM"), int(Rule::Transfer::Ymodem)},
                         {tr("Send with ZMODEM"), int(Rule::Transfer::Zmodem)}},
                        int(rule.transfer));
    transferFile_ = new QLineEdit(rule.transferFile);
    transferFile_->setObjectName(QStringLiteral("ruleTransferFile"));
    transferFile_->setAccessibleName(tr("The file a rule sends with a transfer"));
    transferFile_->setPlaceholderText(tr("file to send"));
    exits_ = new QCheckBox(tr("Exit (talvoren-board watch only) with code"));
    exits_->setObjectName(QStringLiteral("ruleExits"));
    exits_->setChecked(rule.exits);
    exitCode_ = new QSpinBox;
    exitCode_->setObjectName(QStringLiteral("ruleExitCode"));
    exitCode_->setRange(0, RuleSet::kMaxExitCode);
    exitCode_->setValue(std::clamp(rule.exitCode, 0, RuleSet::kMaxExitCode));
    // Kept only so that rule() returns the same id, which is how the engine's rule and this copy
    // are known to be the same rule.
    id_ = rule.id;

    error_ = new QLabel;
    error_->setObjectName(QStringLiteral("ruleError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);

    auto *sendRow = new QHBoxLayout;
    sendRow->addWidget(sends_);
    sendRow->addWidget(send_, 1);
    sendRow->addWidget(sendMode_);
    sendRow->addWidget(lineEnd_);
    auto *form = new QFormLayout;
    form->addRow(QString(), on_);
    form->addRow(tr("Name:"), name_);
    form->addRow(tr("Pattern:"), pattern_);
    form->addRow(tr("As:"), kind_);
    form->addRow(tr("Watches:"), watch_);
    form->addRow(tr("How often:"), often_);
    form->addRow(tr("Then:"), sendRow);
    form->addRow(tr("Send after:"), delay_);
    form->addRow(tr("Quick send:"), quick_);
    form->addRow(tr("Highlight:"), highlight_);
    form->addRow(QString(), marks_);
    form->addRow(QString(), notifies_);
    auto *recordRow = new QHBoxLayout;
    recordRow->addWidget(recording_);
    recordRow->addWidget(recordFile_, 1);
    form->addRow(tr("Recording:"), recordRow);
    auto *transferRow = new QHBoxLayout;
    transferRow->addWidget(transfer_);
    transferRow->addWidget(transferFile_, 1);
    form->addRow(tr("Transfer:"), transferRow);
    auto *exitRow = new QHBoxLayout;
    exitRow->addWidget(exits_);
    exitRow->addWidget(exitCode_);
    exitRow->addStretch();
    form->addRow(QString(), exitRow);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(new QLabel(tr("Text and what is sent take \\r \\n \\t \\\\ \\0 \\xNN; hex takes bytes such as 0d 0a ff.")));
    layout->addWidget(error_);
    layout->addWidget(buttons);

    // Any change to a field reruns check(), so the enabled parts, the red fields and OK follow the
    // form as it is edited.
    for (QLineEdit *edit : {name_, pattern_, send_, recordFile_, transferFile_})
        connect(edit, &QLineEdit::textChanged, this, &RuleEditor::check);
    for (QComboBox *box : {kind_, watch_, often_, sendMode_, lineEnd_, quick_, highlight_, recording_, transfer_})
        connect(box, &QComboBox::currentIndexChanged, this, &RuleEditor::check);
    for (QCheckBox *box : {sends_, marks_, notifies_, exits_})
        connect(box, &QCheckBox::toggled, this, &RuleEditor::check);
    connect(delay_, &QSpinBox::valueChanged, this, &RuleEditor::check);
    // Run once here so the first view already shows disabled parts and any problem of the rule as
    // loaded.
    check();
}

// Builds a fresh Rule from the widgets. Fields the form does not show, such as loadError, keep
// their defaults. The record file, transfer file and exit code are emptied or zeroed when their
// action is not chosen, so a value typed into a disabled field is not kept.
Rule RuleEditor::rule() const
{
    Rule rule;
    rule.on = on_->isChecked();
    rule.name = name_->text();
    rule.kind = RulePattern::Kind(kind_->currentData().toInt());
    rule.source = pattern_->text();
    rule.watch = DataDirection(watch_->currentData().toInt());
    rule.often = RuleMatcher::Repeat(often_->currentData().toInt());
    rule.sends = sends_->isChecked();
    rule.sendContent = send_->text();
    rule.sendMode = SendSyntax::modeFromKey(sendMode_->currentData().toString());
    rule.sendLineEnd = SendSyntax::lineEndFromKey(lineEnd_->currentData().toString());
    rule.delayMs = delay_->value();
    rule.quickSlot = quick_->currentData().toInt();
    rule.highlight = highlight_->currentData().toString();
    rule.marks = marks_->isChecked();
    rule.notifies = notifies_->isChecked();
    rule.recording = Rule::Recording(recording_->currentData().toInt());
    rule.recordFile = rule.recording == Rule::Recording::Start ? recordFile_->text() : QString();
    rule.transfer = Rule::Transfer(transfer_->currentData().toInt());
    rule.transferFile = rule.transfer != Rule::Transfer::None ? transferFile_->text() : QString();
    rule.exits = exits_->isChecked();
    rule.exitCode = rule.exits ? exitCode_->value() : 0;
    rule.id = id_;
    return rule;
}

// Works on the Rule that rule() would return right now. It enables only the fields its actions
// use, and colours the pattern and the send text with SendBar's refused palette when they do not
// parse. OK is gated on problem(), so whatever problem() rejects cannot be accepted.
void RuleEditor::check()
{
    const Rule now = rule();
    for (QWidget *part : {static_cast<QWidget *>(send_), static_cast<QWidget *>(sendMode_),
                          static_cast<QWidget *>(lineEnd_), static_cast<QWidget *>(delay_)})
        part->setEnabled(now.sends);
    recordFile_->setEnabled(now.recording == Rule::Recording::Start);
    transferFile_->setEnabled(now.transfer != Rule::Transfer::None);
    exitCode_->setEnabled(now.exits);
    const RulePattern::Built built = now.pattern();
    pattern_->setPalette(built.ok() ? palette() : SendBar::refusedPalette(palette()));
    pattern_->setToolTip(built.error);
    // What is sent is only parsed when the rule sends; a disabled send field is never drawn as
    // refused.
    const bool answerOk = !now.sends || now.answer().ok();
    send_->setPalette(answerOk ? palette() : SendBar::refusedPalette(palette()));
    const QString problem = now.problem();
    error_->setText(problem.isEmpty() ? QString() : tr("Cannot run: %1").arg(problem));
    ok_->setEnabled(problem.isEmpty());
}

RulesDialog::RulesDialog(const QList<Rule> &rules, QWidget *parent)
    : QDialog(parent)
    , rules_(rules)
{
    setObjectName(QStringLiteral("rulesDialog"));
    setWindowTitle(tr("Rules"));
    setWindowModality(Qt::WindowModal);
    resize(860, 360);

    // Eight columns: the "On" check box followed by the seven text cells that fill() writes in
    // this order.
    table_ = new QTableWidget(0, 8);
    table_->setObjectName(QStringLiteral("rulesTable"));
    table_->setHorizontalHeaderLabels({tr("On"), tr("Name"), tr("As"), tr("Pattern"), tr("Watches"), tr("How often"),
                                       tr("Does"), tr("Problem")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);

    add_ = new QPushButton(tr("Add..."));
    add_->setObjectName(QStringLiteral("rulesAdd"));
    edit_ = new QPushButton(tr("Edit..."));
    edit_->setObjectName(QStringLiteral("rulesEdit"));
    remove_ = new QPushButton(tr("Remove"));
    remove_->setObjectName(QStringLiteral("rulesRemove"));
    connect(add_, &QPushButton::clicked, this, [this] { edit(-1); });
    connect(edit_, &QPushButton::clicked, this, [this] { edit(table_->currentRow()); });
    connect(remove_, &QPushButton::clicked, this, &RulesDialog::remove);
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row) { edit(row); });
    connect(table_, &QTableWidget::itemSelectionChanged, this, &RulesDialog::updateButtons);
    // Only the check box column changes an item after fill(), which blocks the table's signals
    // while it rebuilds. So this runs only for a user's click: it copies the check state into
    // rules_ and marks the rule as touched.
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (item->column() == 0 && item->row() < rules_.size()) {
            rules_[item->row()].on = item->checkState() == Qt::Checked;
            touched_.insert(rules_[item->row()].id);
        }
    });

    examples_ = new QPushButton(tr("Examples"));
    examples_->setObjectName(QStringLiteral("rulesExamples"));
    auto *examplesMenu = new QMenu(examples_);
    examplesMenu->setObjectName(QStringLiteral("rulesExamplesMenu"));
    for (const RuleExamples::Example &example : RuleExamples::all()) {
        QAction *action = examplesMenu->addAction(example.title);
        // Each action captures its own copy of the example's rules, so picking it again adds them
        // again.
        connect(action, &QAction::triggered, this, [this, rules = example.rules] { addRules(rules); });
    }
    examples_->setMenu(examplesMenu);
    import_ = new QPushButton(tr("Import..."));
    import_->setObjectName(QStringLiteral("rulesImport"));
    export_ = new QPushButton(tr("Export..."));
    export_->setObjectName(QStringLiteral("rulesExport"));
    connect(import_, &QPushButton::clicked, this, &RulesDialog::importRules);
    connect(export_, &QPushButton::clicked, this, &RulesDialog::exportRules);
    told_ = new QLabel;
    told_->setObjectName(QStringLiteral("rulesTold"));
    told_->setTextFormat(Qt::PlainText);
    told_->setWordWrap(true);

    auto *side = new QVBoxLayout;
    side->addWidget(add_);
    side->addWidget(edit_);
    side->addWidget(remove_);
    side->addSpacing(12);
    side->addWidget(examples_);
    side->addWidget(import_);
    side->addWidget(export_);
    side->addStretch();
    auto *middle = new QHBoxLayout;
    middle->addWidget(table_, 1);
    middle->addLayout(side);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(middle);
    layout->addWidget(new QLabel(tr("A rule's own sends are never watched, so no rule answers itself or another rule.")));
    layout->addWidget(told_);
    layout->addWidget(buttons);
    fill();
}

// Rebuilds every row from rules_. The QSignalBlocker keeps the itemChanged handler from treating
// the rebuilt check states as user clicks and marking every rule touched. The current row is kept,
// clamped to the new size: with five rules and row 4 selected, removing it leaves four, and row 3
// is selected.
void RulesDialog::fill()
{
    const QSignalBlocker quiet(table_);
    const int current = table_->currentRow();
    table_->setRowCount(int(rules_.size()));
    for (int r = 0; r < rules_.size(); ++r) {
        const Rule &rule = rules_[r];
        const QString problem = rule.problem();
        auto *on = new QTableWidgetItem;
        // A rule that cannot run cannot be switched on: Edit mends it first.
        on->setFlags(problem.isEmpty() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable
                                       : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // A rule with a problem is shown unchecked even when rule.on is true; only the display
        // changes, and rules_ keeps its value.
        on->setCheckState(rule.on && problem.isEmpty() ? Qt::Checked : Qt::Unchecked);
        table_->setItem(r, 0, on);
        const QStringList cells{rule.name, RuleSet::kindName(rule.kind), rule.source, directionName(rule.watch),
                                oftenName(rule.often), rule.actionSummary(), problem};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            // In a row with a problem, every cell's tooltip gives the problem, so hovering
            // anywhere on the row tells why it cannot run.
            item->setToolTip(problem.isEmpty() ? cells[c] : problem);
            table_->setItem(r, c + 1, item);
        }
    }
    table_->resizeColumnsToContents();
    if (!rules_.isEmpty())
        table_->selectRow(std::clamp(current, 0, int(rules_.size()) - 1));
    updateButtons();
}

// A row of -1 adds a rule, and adding is refused once kMaxRules are held. A new rule starts with
// sends set and id 0.
void RulesDialog::edit(int row)
{
    if (row >= rules_.size() || (row < 0 && rules_.size() >= RuleSet::kMaxRules))
        return;
    Rule start;
    start.sends = true;
    if (row >= 0)
        start = rules_[row];
    // open() returns at once, because the editor is window-modal rather than run with exec(). The
    // result arrives through accepted, and the editor deletes itself when it closes.
    auto *editor = new RuleEditor(start, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor, &QDialog::accepted, this, [this, editor, row] {
        if (row < 0) {
            rules_.append(editor->rule());
            fill();
            table_->selectRow(int(rules_.size()) - 1);
        } else if (row < rules_.size()) {
            rules_[row] = editor->rule();
            // Marked touched so that a later ruleWentOff for this id does not switch off what the
            // user has just set.
            touched_.insert(rules_[row].id);
            fill();
        }
    });
    editor->open();
}

// Works on the current row only, and does nothing when no row is current.
void RulesDialog::remove()
{
    const int row = table_->currentRow();
    if (row < 0 || row >= rules_.size())
        return;
    rules_.removeAt(row);
    fill();
}

// Mirrors into this copy a rule that went off while the dialog is open, matched by id. Id 0 never
// matches, so rules added here are skipped. A rule the user touched keeps the user's setting. The
// loop stops at the first match.
void RulesDialog::ruleWentOff(quint64 id)
{
    for (Rule &rule : rules_) {
        if (rule.id == id && rule.id != 0 && !touched_.contains(id)) {
            rule.on = false;
            fill();
            return;
        }
    }
}

// All or nothing: with 95 rules held, an example of 6 finds room for only 5, so none is added and
// the limit is told instead.
void RulesDialog::addRules(const QList<Rule> &rules)
{
    const qsizetype room = RuleSet::kMaxRules - rules_.size();
    if (rules.size() > room) {
        told_->setText(tr("Not added: at most %1 rules are kept.").arg(RuleSet::kMaxRules));
        return;
    }
    rules_ += rules;
    told_->setText(tr("%n rule(s) added.", nullptr, int(rules.size())));
    fill();
    table_->selectRow(int(rules_.size()) - 1);
}

// askForFile_ calls back with the chosen path. A file that cannot be read is told in the label and
// adds nothing; the rules it holds go through addRules and its limit.
void RulesDialog::importRules()
{
    const SessionDialogs::FileQuestion question{SessionDialogs::FileQuestion::Mode::Open, tr("Import Rules"),
                                                {tr("Rules files (*.json)"), tr("All files (*)")}};
    askForFile_(this, question, [this](const QString &path, int) {
        const RuleFile::Read read = RuleFile::read(path);
        if (!read.ok()) {
            told_->setText(tr("Not imported: %1").arg(read.error));
            return;
        }
        addRules(read.rules);
    });
}

// Writes rules_ as it stands in the dialog, unsaved edits and check-box changes included. Success
// or failure is told in the label.
void RulesDialog::exportRules()
{
    const SessionDialogs::FileQuestion question{SessionDialogs::FileQuestion::Mode::Save, tr("Export Rules"),
                                                {tr("Rules files (*.json)")}};
    askForFile_(this, question, [this](const QString &path, int) {
        QString error;
        if (!RuleFile::write(path, rules_, &error))
            told_->setText(tr("Not exported: %1: %2").arg(path, error));
        else
            told_->setText(tr("%n rule(s) exported to %1.", nullptr, int(rules_.size())).arg(path));
    });
}

// Edit and Remove need both a current row and a selection. Add, Examples and Import are disabled
// once kMaxRules rules are held, matching the limits that edit() and addRules() check.
void RulesDialog::updateButtons()
{
    const bool chosen = table_->currentRow() >= 0 && !table_->selectedItems().isEmpty();
    add_->setEnabled(rules_.size() < RuleSet::kMaxRules);
    examples_->setEnabled(rules_.size() < RuleSet::kMaxRules);
    import_->setEnabled(rules_.size() < RuleSet::kMaxRules);
    edit_->setEnabled(chosen);
    remove_->setEnabled(chosen);
}
