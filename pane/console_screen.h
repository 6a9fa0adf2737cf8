// The console view's model: a terminal screen that the received bytes draw on,
// as a board's shell expects a terminal to draw them (libvterm parses them), with
// a bounded scroll-back above it. It knows nothing of widgets, so a test can feed
// it bytes and read its cells without a window.
#ifndef TALVOREN_CONSOLE_SCREEN_H
#define TALVOREN_CONSOLE_SCREEN_H

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <deque>
#include <memory>
#include <vector>

struct VTerm;
struct VTermScreen;
class QKeyEvent;

class ConsoleScreen
{
public:
    // A colour as the peer chose it: the terminal's default, one of the 256 of the
    // palette, or a direct colour. Kind in the top byte, index or 0xRRGGBB below.
    enum class ColorKind : quint8 { Default = 0, Indexed = 1, Rgb = 2 };
    static constexpr quint32 kDefaultColor = 0;
    static quint32 indexedColor(int index) { return (quint32(ColorKind::Indexed) << 24) | quint32(index & 0xFF); }
    static quint32 rgbColor(quint32 rgb) { return (quint32(ColorKind::Rgb) << 24) | (rgb & 0xFFFFFF); }
    static ColorKind kindOf(quint32 color) { return ColorKind(color >> 24); }
    // 0xRRGGBB of a palette index (the xterm palette) or a direct colour.
    static quint32 rgbOf(quint32 color);

    enum Attr : quint16
    {
        Bold = 1,
        Underline = 2,
        Italic = 4,
        Inverse = 8,
        Blink = 16,
        Strike = 32,
    };

    // One character cell. `ch` is 0 in an empty cell and in the right half of a
    // wide character (whose cell has `wide` set).
    struct Cell
    {
        char32_t ch = 0;
        quint32 fg = kDefaultColor;
        quint32 bg = kDefaultColor;
        quint16 attrs = 0;
        bool wide = false;
        bool operator==(const Cell &o) const
        {
            return ch == o.ch && fg == o.fg && bg == o.bg && attrs == o.attrs && wide == o.wide;
        }
    };

    // Lines kept above the screen once they scroll off it; older ones are dropped
    // (the pane's text keeps every byte).
    static constexpr int kScrollbackLines = 10000;

    explicit ConsoleScreen(int rows = 24, int columns = 80);
    ~ConsoleScreen();
    ConsoleScreen(const ConsoleScreen &) = delete;
    ConsoleScreen &operator=(const ConsoleScreen &) = delete;

    // Draws received bytes on the screen.
    void feed(QByteArrayView bytes);
    // Bytes for a screen out of view: held, in order behind all before, and
    // drawn once anything reads the screen, or by catchUp(). They owe the peer
    // nothing: a screen out of view answers no one. At most kMaxHeldBytes wait
    // (drawing them takes about a tenth of a second); past that the oldest are
    // drawn as more come.
    static constexpr qsizetype kMaxHeldBytes = 4 * 1024 * 1024;
    void feedLater(const QByteArray &bytes);
    qsizetype heldBytes() const { return heldCount_; }
    // Draws up to `atMost` of the held bytes, all when negative.
    void catchUp(qsizetype atMost = -1) const;
    // As a terminal just started: empty screen and scroll-back, modes reset.
    void clear();
    // Lines the screen loses at the bottom go to the scroll-back, as a terminal does.
    void resize(int rows, int columns);
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    int scrollbackRows() const
    {
        catchUp();
        return int(scrollback_.size());
    }

    // Row 0 is the screen's top; -1 the newest line of the scroll-back.
    Cell cell(int row, int column) const;
    // The row's characters, trailing blanks left out.
    QString rowText(int row) const;
    // The cell column of each character of rowText(row) (a wide one's left cell;
    // both halves of a surrogate pair), then the column after the last.
    std::vector<int> rowColumns(int row) const;

    int cursorRow() const;
    int cursorColumn() const;
    bool cursorVisible() const
    {
        catchUp();
        return cursorVisible_;
    }
    bool altScreen() const
    {
        catchUp();
        return altScreen_;
    }
    // Rows drawn on since the last takeChanged(): [first, last], first > last for none.
    struct Changed
    {
        int first;
        int last;
        bool scrolled; // lines went to the scroll-back
    };
    Changed takeChanged();

    // What a terminal owes its peer (cursor position report, device attributes):
    // the bytes to send, taken once.
    QByteArray takeOutput();

    // What an xterm sends for a key press (application cursor keys when the peer
    // asked for them; Backspace as DEL, or as BS once chosen): bytes as characters
    // 0 to 255, and a typed character as it is (one without a byte is the owner's
    // to refuse). Empty for a key that sends nothing.
    QString keyCharacters(const QKeyEvent &event);
    // Some boards' line editors erase with BS (8), not DEL: the user's choice,
    // which a clear() keeps.
    void setBackspaceSendsControlH(bool on) { backspaceSendsControlH_ = on; }
    bool backspaceSendsControlH() const { return backspaceSendsControlH_; }

    // What a terminal sends for pasted text: line ends as CR, within ESC [ 200 ~
    // and ESC [ 201 ~ once the peer asked for bracketed paste (mode 2004). A
    // character above 0xFF stays, as a typed one does: the owner refuses it.
    QString pasteCharacters(QStringView text);

private:
    friend struct ConsoleCallbacks;
    void setUp();
    void draw(QByteArrayView bytes);
    void markChanged(int first, int last);
    QString rowText(int row, std::vector<int> *columns) const;

    // A scroll-back line as it scrolled off, trailing empty cells left out, in a
    // few bytes a cell: its runs of one look, then a character a cell, a byte each
    // while all fit in one, else four with the top bit marking a wide one.
    struct Run
    {
        quint32 fg;
        quint32 bg;
        quint16 attrs;
        quint16 column; // where the run starts
    };
    struct Kept
    {
        std::unique_ptr<Run[]> data; // `runs` runs, then the characters
        quint32 cells = 0;
        quint16 runs = 0;
        bool wideCodes = false;
        Cell cell(int column) const;
    };
    std::deque<Kept> scrollback_;
    VTerm *vt_ = nullptr;
    VTermScreen *screen_ = nullptr;
    int rows_;
    int columns_;
    bool cursorVisible_ = true;
    bool altScreen_ = false;
    bool backspaceSendsControlH_ = false;
    Changed changed_{0, -1, false};
    // The cursor at the last takeChanged().
    struct
    {
        int row = 0;
        int col = 0;
    } cursorTold_;
    bool cursorVisibleTold_ = true;
    QByteArray output_;
    // What feedLater() holds, as it came (shared, not copied), the front one
    // drawn up to heldFrom_. Reading the screen draws it first, so even a
    // const look changes what the screen holds inside, never what it shows.
    mutable std::deque<QByteArray> held_;
    mutable qsizetype heldFrom_ = 0;
    mutable qsizetype heldCount_ = 0;
};

#endif
