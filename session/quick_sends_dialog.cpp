/*
 * Builds a window-modal grid for editing the quick-send slots, with a header row and one row per
 * slot, and hands the edited values back through quickSlots(). The constructor fills each row's
 * widgets from the matching slot and keeps pointers to them in rows_, which quickSlots() later
 * reads back by the same index. check() parses a row's content in the row's chosen mode when the
 * content or the mode changes, and once when the dialog is built. It tints the field and shows the
 * parse error as a tooltip, but never changes or rejects the text.
 */
#include "session/quick_sends_dialog.h"
#include "session/send_bar.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

QuickSendsDialog::QuickSendsDialog(const QuickSends::Slots &quickSlots, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("quickSendsDialog"));
    setWindowTitle(tr("Quick Sends"));
    setWindowModality(Qt::WindowModal);

    auto *grid = new QGridLayout;
    // Six heads for columns 0 to 5, the same columns the row widgets take below; the heads fill
    // row 0, so slot i goes in row i + 1.
    const QStringList heads{tr("Key"), tr("Name"), tr("Content"), tr("As"), tr("Line end"), tr("Repeat every")};
    for (int c = 0; c < heads.size(); ++c)
        grid->addWidget(new QLabel(heads[c]), 0, c);
    for (int i = 0; i < QuickSends::kSlots; ++i) {
        const QuickSlot &slot = quickSlots[size_t(i)];
        Row &row = rows_[size_t(i)];
        // Slot 0 is labelled Shift+F1, so the label's number is i + 1; the same text names the
        // row's fields for accessibility.
        const QString key = tr("Shift+F%1").arg(i + 1);
        row.name = new QLineEdit(slot.name);
        row.name->setObjectName(QStringLiteral("quickName%1").arg(i + 1));
        row.name->setAccessibleName(tr("Name of %1").arg(key));
        // The length caps stop typing past the slot limits, so quickSlots() never returns a longer
        // name or content.
        row.name->setMaxLength(QuickSends::kMaxName);
        row.content = new QLineEdit(slot.content);
        row.content->setObjectName(QStringLiteral("quickContent%1").arg(i + 1));
        row.content->setAccessibleName(tr("Content of %1").arg(key));
        row.content->setMinimumWidth(220);
        row.content->setMaxLength(QuickSends::kMaxContent);
        row.mode = new QComboBox;
        row.mode->setObjectName(QStringLiteral("quickMode%1").arg(i + 1));
        row.mode->addItem(tr("Text"), SendSyntax::modeKey(SendSyntax::Mode::Text));
        row.mode->addItem(tr("Hex"), SendSyntax::modeKey(SendSyntax::Mode::Hex));
        // Each item's data holds the mode's key, not its label, so the selection is found by key
        // here and turned back with modeFromKey() in check() and quickSlots().
        row.mode->setCurrentIndex(row.mode->findData(SendSyntax::modeKey(slot.mode)));
        row.lineEnd = new QComboBox;
        row.lineEnd->setObjectName(QStringLiteral("quickLineEnd%1").arg(i + 1));
        row.lineEnd->addItem(tr("None"), SendSyntax::lineEndKey(SendSyntax::LineEnd::None));
        row.lineEnd->addItem(tr("CR"), SendSyntax::lineEndKey(SendSyntax::LineEnd::CR));
        row.lineEnd->addItem(tr("LF"), SendSyntax::lineEndKey(SendSyntax::LineEnd::LF));
        row.lineEnd->addItem(tr("CR LF"), SendSyntax::lineEndKey(SendSyntax::LineEnd::CRLF));
        row.lineEnd->setCurrentIndex(row.lineEnd->findData(SendSyntax::lineEndKey(slot.lineEnd)));
        row.repeat = new QSpinBox;
        row.repeat->setObjectName(QStringLiteral("quickRepeat%1").arg(i + 1));
        row.repeat->setRange(0, QuickSends::kMaxRepeatMs);
        // 0 is the range's minimum, so the spin box shows "once" in place of "0 ms".
        row.repeat->setSpecialValueText(tr("once"));
        row.repeat->setSuffix(tr(" ms"));
        row.repeat->setValue(slot.repeatMs);
        row.repeat->setAccessibleName(tr("Repeat %1 every, in milliseconds; 0 sends once").arg(key));

        grid->addWidget(new QLabel(key), i + 1, 0);
        grid->addWidget(row.name, i + 1, 1);
        grid->addWidget(row.content, i + 1, 2);
        grid->addWidget(row.mode, i + 1, 3);
        grid->addWidget(row.lineEnd, i + 1, 4);
        grid->addWidget(row.repeat, i + 1, 5);
        // The lambdas capture the index, not the row: rows_ is a member array, so rows_[i] stays
        // the same element for the dialog's life. Name, line end and repeat are not connected
        // because check() looks only at content and mode.
        connect(row.content, &QLineEdit::textChanged, this, [this, i] { check(rows_[size_t(i)]); });
        connect(row.mode, &QComboBox::currentIndexChanged, this, [this, i] { check(rows_[size_t(i)]); });
        // Stored content that does not parse is tinted as soon as the dialog opens.
        check(row);
    }
    // Column 2 holds content, so it takes any extra width.
    grid->setColumnStretch(2, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(new QLabel(tr("Text takes \\r \\n \\t \\\\ \\0 \\xNN; hex takes bytes such as 0d 0a ff.")));
    layout->addWidget(buttons);
}

void QuickSendsDialog::check(const Row &row)
{
    // The line end is left out, so only the content itself, read in the chosen mode, decides
    // whether it is accepted.
    const SendSyntax::Parsed parsed = SendSyntax::parse(row.content->text(),
                                                        SendSyntax::modeFromKey(row.mode->currentData().toString()),
                                                        SendSyntax::LineEnd::None);
    row.content->setPalette(parsed.ok() ? palette() : SendBar::refusedPalette(palette()));
    // The error is empty when parsing succeeds, so this also clears an earlier tooltip.
    row.content->setToolTip(parsed.error);
}

QuickSends::Slots QuickSendsDialog::quickSlots() const
{
    // Values are read straight from the widgets without a parse check, so unreadable content is
    // returned as typed.
    QuickSends::Slots result;
    for (int i = 0; i < QuickSends::kSlots; ++i) {
        const Row &row = rows_[size_t(i)];
        QuickSlot &slot = result[size_t(i)];
        slot.name = row.name->text();
        slot.content = row.content->text();
        slot.mode = SendSyntax::modeFromKey(row.mode->currentData().toString());
        slot.lineEnd = SendSyntax::lineEndFromKey(row.lineEnd->currentData().toString());
        slot.repeatMs = row.repeat->value();
    }
    return result;
}
