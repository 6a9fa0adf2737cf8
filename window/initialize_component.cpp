#include "link/status_texts.h"
#include "window/after_first_paint.h"
#include "window/anchor_layout.h"
#include "window/enter_clicks.h"
#include "window/form1.h"
#include "window/full_entries.h"
#include "window/interval_box.h"
#include "window/pane_texts.h"
#include "window/status_line_fit.h"
#include "pane/terminal_pane.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>

namespace {

constexpr Qt::Edges TopLeft = Qt::TopEdge | Qt::LeftEdge;
constexpr Qt::Edges AllEdges = Qt::TopEdge | Qt::LeftEdge | Qt::BottomEdge | Qt::RightEdge;
constexpr Qt::Edges BottomLeftRight = Qt::BottomEdge | Qt::LeftEdge | Qt::RightEdge;

// Designed client areas on the 6 x 13 base cell.
constexpr QSize kClientSize{408, 384};
constexpr QSize kGroupSize{396, 109};
constexpr QSize kPanelSize{396, 232};
// The smallest window, frame included, is 420 x 210; less a usual desktop frame
// of 16 x 39 that leaves this much client area.
constexpr QSize kMinimumClientSize{404, 171};
// The splitter's upper panel is 116 high, its bar 6, the lower panel the rest.
constexpr int kSplitUpper = 116;
constexpr int kSplitLower = 110;
constexpr int kSplitBar = 6;

template<typename T>
T *named(T *object, const char *name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

} // namespace

void Form1::InitializeComponent()
{
    components = named(new QObject(this), "components");
    panel1 = named(new QWidget, "panel1");
    pnlSplit = named(new QSplitter(Qt::Vertical), "pnlSplit");
    txtOut = named(new TerminalPane, "txtOut");
    txtIn = named(new TerminalPane, "txtIn");
    txtTerm = named(new TerminalPane, "txtTerm");
    groupBox1 = named(new QGroupBox, "groupBox1");
    label1 = named(new QLabel, "label1");
    cboConnection = named(new QComboBox, "cboConnection");
    btnRefresh = named(new QPushButton, "btnRefresh");
    label2 = named(new QLabel, "label2");
    numPoll = named(new IntervalBox, "numPoll");
    btnPoll = named(new QPushButton, "btnPoll");
    label4 = named(new QLabel, "label4");
    label3 = named(new QLabel, "label3");
    cboDisplay = named(new QComboBox, "cboDisplay");
    btnClear = named(new QPushButton, "btnClear");
    statusStrip1 = named(new QStatusBar, "statusStrip1");
    lblStatus = named(new QLabel, "lblStatus");
    tmrPoll = named(new QTimer(components), "tmrPoll");
    // Any change to the list's entries may change the selected name.
    const QAbstractItemModel *connections = cboConnection->model();
    const auto forgetName = [this] { forgetSelectedName(); };
    connect(connections, &QAbstractItemModel::dataChanged, this, forgetName);
    connect(connections, &QAbstractItemModel::rowsInserted, this, forgetName);
    connect(connections, &QAbstractItemModel::rowsRemoved, this, forgetName);
    connect(connections, &QAbstractItemModel::rowsMoved, this, forgetName);
    connect(connections, &QAbstractItemModel::modelReset, this, forgetName);
    connect(connections, &QAbstractItemModel::layoutChanged, this, forgetName);

    // Every control's place on the 6 x 13 base cell, in its parent's coordinates,
    // each container's children in their designed order.
    auto *windowLayout = new AnchorLayout(this, kClientSize);
    auto *panelLayout = new AnchorLayout(panel1, kPanelSize);
    auto *groupLayout = new AnchorLayout(groupBox1, kGroupSize);
    const struct
    {
        AnchorLayout *parent;
        QWidget *control;
        QRect baseRect;
        Qt::Edges anchors;
    } placements[] = {
        //  parent       control            x    y   width height  kept at
        {windowLayout, panel1,         {  6,  12, 396, 232}, AllEdges},
        {windowLayout, statusStrip1,   {  0, 362, 408,  22}, BottomLeftRight},
        {windowLayout, groupBox1,      {  6, 250, 396, 109}, BottomLeftRight},
        {panelLayout,  pnlSplit,       {  0,   0, 396, 232}, AllEdges},
        {panelLayout,  txtTerm,        {  0,   0, 396, 232}, AllEdges},
        {groupLayout,  label4,         {331,  52,  58,  13}, TopLeft},
        {groupLayout,  label3,         {  6,  82,  44,  13}, TopLeft},
        {groupLayout,  cboDisplay,     {124,  78, 120,  21}, TopLeft},
        {groupLayout,  btnClear,       {250,  77,  75,  23}, TopLeft},
        {groupLayout,  btnPoll,        {250,  48,  75,  23}, TopLeft},
        {groupLayout,  numPoll,        {124,  50, 120,  20}, TopLeft},
        {groupLayout,  label2,         {  6,  53, 117,  13}, TopLeft},
        {groupLayout,  btnRefresh,     {250,  19,  75,  23}, TopLeft},
        {groupLayout,  label1,         {  6,  23,  64,  13}, TopLeft},
        {groupLayout,  cboConnection,  {124,  20, 120,  21}, TopLeft},
    };
    for (const auto &p : placements)
        p.parent->place(p.control, p.baseRect, p.anchors);
    pnlSplit->addWidget(txtOut);
    pnlSplit->addWidget(txtIn);
    pnlSplit->setHandleWidth(windowLayout->scaled(QSize(0, kSplitBar)).height());
    pnlSplit->setChildrenCollapsible(false);
    pnlSplit->setSizes({windowLayout->scaled(QSize(0, kSplitUpper)).height(),
                        windowLayout->scaled(QSize(0, kSplitLower)).height()});
    statusStrip1->addWidget(lblStatus);

    // Texts, items and values, each before its handler is attached.
    txtTerm->resetText(PaneText::Term);
    txtOut->resetText(PaneText::Out);
    txtIn->resetText(PaneText::In);
    txtIn->setReadOnly(true);
    // A read-only box turns input methods off; composed text typed here is still sent.
    txtIn->setAttribute(Qt::WA_InputMethodEnabled, true);
    txtTerm->setAccessibleName(tr("Terminal"));
    txtOut->setAccessibleName(tr("Transmit"));
    txtIn->setAccessibleName(tr("Receive"));
    // The combined pane tells sent from received; each pane keeps its view choices
    // under its own name.
    txtTerm->setTellsDirections(true);
    for (TerminalPane *pane : {txtTerm, txtIn})
        pane->setConsoleViewOffered(true);
    for (TerminalPane *pane : {txtTerm, txtOut, txtIn})
        pane->setSettingsKey(QStringLiteral("panes/") + pane->objectName());

    groupBox1->setTitle(tr("Configuration"));
    groupBox1->setFocusPolicy(Qt::NoFocus);

    label1->setText(tr("Connection:"));
    label1->setBuddy(cboConnection);
    cboConnection->addItem(ConnectionEntry::NotConnected);
    cboConnection->setCurrentIndex(-1);
    cboConnection->setAccessibleName(tr("Connection"));
    showFullEntries(cboConnection);
    btnRefresh->setText(tr("Refresh"));

    label2->setText(tr("RX check interval (ms):"));
    label2->setBuddy(numPoll);
    numPoll->setRange(0, 10000);
    numPoll->setSingleStep(10);
    numPoll->setValue(10);
    numPoll->setAccessibleName(tr("RX check interval (ms)"));
    numPoll->setAccessibleDescription(tr("0 = disable"));
    btnPoll->setText(tr("Check"));
    label4->setText(tr("0 = disable"));
    label4->setBuddy(numPoll);

    label3->setText(tr("Display:"));
    label3->setBuddy(cboDisplay);
    cboDisplay->addItems({tr("TX"), tr("RX"), tr("TX & RX in two"), tr("TX & RX in one")});
    cboDisplay->setCurrentIndex(-1);
    cboDisplay->setAccessibleName(tr("Display"));
    btnClear->setText(tr("Clear"));
    clickOnEnter({btnRefresh, btnPoll, btnClear});

    // Reports are plain text; the label keeps its size whatever they say, and
    // fills its own background, so that a new one repaints nothing behind it.
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setAutoFillBackground(true);
    // Its texts are Latin letters, digits and signs: drawn without text shaping,
    // which would cost more than the rest of a frame.
    QFont statusFont;
    statusFont.setStyleStrategy(QFont::PreferNoShaping);
    lblStatus->setFont(statusFont);
    lblStatus->setText(StatusText::Ready);
    new StatusLineFit(statusStrip1, lblStatus);

    tmrPoll->setInterval(10);
    tmrPoll->start();

    // Focus order: the configuration group, then the visible panes.
    setTabOrder(cboConnection, btnRefresh);
    setTabOrder(btnRefresh, numPoll);
    setTabOrder(numPoll, btnPoll);
    setTabOrder(btnPoll, btnClear);
    setTabOrder(btnClear, cboDisplay);
    setTabOrder(cboDisplay, txtTerm);
    setTabOrder(txtTerm, txtOut);
    setTabOrder(txtOut, txtIn);

    // Handlers, now that every value is in place.
    connect(txtTerm, &TerminalPane::KeyPress, this, &Form1::txtTerm_KeyPress);
    connect(txtOut, &TerminalPane::KeyPress, this, &Form1::txtOut_KeyPress);
    connect(txtIn, &TerminalPane::KeyPress, this, &Form1::txtIn_KeyPress);
    connect(cboConnection, &QComboBox::currentIndexChanged, this, &Form1::cboConnection_SelectedIndexChanged);
    connect(btnRefresh, &QPushButton::clicked, this, &Form1::btnRefresh_Click);
    connect(numPoll, &QSpinBox::valueChanged, this, &Form1::numPoll_ValueChanged);
    connect(btnPoll, &QPushButton::clicked, this, &Form1::btnPoll_Click);
    connect(cboDisplay, &QComboBox::currentIndexChanged, this, &Form1::cboDisplay_SelectedIndexChanged);
    connect(btnClear, &QPushButton::clicked, this, &Form1::btnClear_Click);
    connect(tmrPoll, &QTimer::timeout, this, &Form1::tmrPoll_Tick);

    // The window itself.
    setWindowTitle(tr("Talvoren Terminal"));
    // Decoding the icon (and finding an icon engine for it) would delay the first paint.
    new AfterFirstPaint(this, [this] { setWindowIcon(QIcon(QStringLiteral(":/icons/talvoren-terminal.png"))); });
    resize(windowLayout->sizeHint());
    setMinimumSize(windowLayout->scaled(kMinimumClientSize));
}
