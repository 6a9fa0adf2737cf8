#include "session/send_bar.h"
#include "session/send_history.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSettings>

namespace {

const QString kModeKey = QStringLiteral("sendBar/mode");
const QString kLineEndKey = QStringLiteral("sendBar/lineEnd");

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
    // One more than may be sent, to tell a paste that was cut from one that fits.
    input_->setMaxLength(kMaxInput + 1);
    input_->installEventFilter(this);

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

    connect(input_, &QLineEdit::textChanged, this, &SendBar::reparse);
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
    return input_->text();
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
}

void SendBar::reparse()
{
    if (input_->text().size() > kMaxInput)
        parsed_ = {QByteArray(), tr("more than %1 characters; send a longer run as a file").arg(QLocale().toString(kMaxInput))};
    else
        parsed_ = SendSyntax::parse(input_->text(), mode(), lineEnd());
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
    input_->setToolTip(parsed_.error);
    input_->setPlaceholderText(mode() == SendSyntax::Mode::Hex ? tr("Hex bytes: 0d 0a ff")
                                                               : tr("Text: AT\\r or \\x02data\\x03"));
}

void SendBar::tell(const QString &text)
{
    count_->setText(text);
}

void SendBar::clearInput()
{
    input_->clear();
}

void SendBar::send()
{
    if (!parsed_.ok() || parsed_.bytes.isEmpty())
        return;
    const QString text = input_->text();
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
    const bool moved = older ? history_->older({input_->text(), mode()}, &entry) : history_->newer(&entry);
    if (!moved)
        return;
    mode_->setCurrentIndex(std::max(0, mode_->findData(SendSyntax::modeKey(entry.mode))));
    input_->setText(entry.text);
}

bool SendBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == input_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))
            return false;
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
            walk(key->key() == Qt::Key_Up);
            return true;
        default:
            break;
        }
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
