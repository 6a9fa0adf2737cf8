/*
 * Keeps a terminal screen in libvterm and, beside it, a bounded scroll-back of packed lines. Bytes
 * are either drawn at once by feed or held by feedLater, and the readers (cell, the cursor,
 * takeChanged, takeOutput) call catchUp first, so held bytes are drawn before anything is read.
 * libvterm reports back through ConsoleCallbacks: damaged rows widen changed_, lines scrolled off
 * are packed into scrollback_ and handed back when libvterm asks, and its replies collect in
 * output_. A colour is one quint32 whose kind tells default, indexed or RGB.
 */
#include "pane/console_screen.h"

#include <vterm.h>

#include <algorithm>
#include <cstring>

namespace {

// Each colour becomes kDefaultColor when libvterm flags it default, otherwise an index or packed
// RGB (red 0x12, green 0x34, blue 0x56 gives rgbColor(0x123456)); each set attribute becomes one
// bit.
ConsoleScreen::Cell toCell(const VTermScreenCell &in)
{
    ConsoleScreen::Cell out;
    // The right half of a wide character holds no character of its own.
    out.ch = in.chars[0] == 0xFFFFFFFFu ? 0 : in.chars[0];
    out.wide = in.width > 1;
    const auto color = [](const VTermColor &c, bool isDefault) {
        if (isDefault)
            return ConsoleScreen::kDefaultColor;
        if (VTERM_COLOR_IS_INDEXED(&c))
            return ConsoleScreen::indexedColor(c.indexed.idx);
        return ConsoleScreen::rgbColor((quint32(c.rgb.red) << 16) | (quint32(c.rgb.green) << 8) | c.rgb.blue);
    };
    out.fg = color(in.fg, VTERM_COLOR_IS_DEFAULT_FG(&in.fg));
    out.bg = color(in.bg, VTERM_COLOR_IS_DEFAULT_BG(&in.bg));
    quint16 attrs = 0;
    if (in.attrs.bold)
        attrs |= ConsoleScreen::Bold;
    if (in.attrs.underline)
        attrs |= ConsoleScreen::Underline;
    if (in.attrs.italic)
        attrs |= ConsoleScreen::Italic;
    if (in.attrs.reverse)
        attrs |= ConsoleScreen::Inverse;
    if (in.attrs.blink)
        attrs |= ConsoleScreen::Blink;
    if (in.attrs.strike)
        attrs |= ConsoleScreen::Strike;
    out.attrs = attrs;
    return out;
}

} // namespace

// libvterm calls back with its own types, which the header does not show.
struct ConsoleCallbacks
{
    static int damage(VTermRect rect, void *user)
    {
        // libvterm's end_row is one past the last damaged row, hence the minus one.
        static_cast<ConsoleScreen *>(user)->markChanged(rect.start_row, rect.end_row - 1);
        return 1;
    }

    // Called for every line that scrolls off: packed in one pass, with one allocation.
    static int pushLine(int columns, const VTermScreenCell *cells, void *user)
    {
        auto *self = static_cast<ConsoleScreen *>(user);
        // Trailing cells with no character, a default background and no reverse are dropped: an
        // 80-column line holding only "ok" keeps 2 cells.
        int used = columns;
        while (used > 0 && cells[used - 1].chars[0] == 0 && !VTERM_COLOR_IS_INDEXED(&cells[used - 1].bg)
               && VTERM_COLOR_IS_DEFAULT_BG(&cells[used - 1].bg) && !cells[used - 1].attrs.reverse)
            --used;
        // A run names its column in 16 bits: far more than any screen's width.
        used = std::min(used, 0xFFFF);
        // Looks are compared as libvterm keeps them; converted once a run.
        const auto sameColor = [](const VTermColor &a, const VTermColor &b) {
            if (a.type != b.type)
                return false;
            if (VTERM_COLOR_IS_INDEXED(&a))
                return a.indexed.idx == b.indexed.idx;
            return a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
        };
        const auto sameLook = [&sameColor](const VTermScreenCell &a, const VTermScreenCell &b) {
            return a.attrs.bold == b.attrs.bold && a.attrs.underline == b.attrs.underline
                   && a.attrs.italic == b.attrs.italic && a.attrs.reverse == b.attrs.reverse
                   && a.attrs.blink == b.attrs.blink && a.attrs.strike == b.attrs.strike && sameColor(a.fg, b.fg)
                   && sameColor(a.bg, b.bg);
        };
        // The first pass counts runs of one look and sees whether any cell is wide or any code
        // needs more than a byte; both size the single block.
        int runs = used > 0 ? 1 : 0;
        bool wideCodes = false;
        for (int c = 0; c < used; ++c) {
            if (c > 0 && !sameLook(cells[c], cells[c - 1]))
                ++runs;
            wideCodes = wideCodes || cells[c].width > 1 || (cells[c].chars[0] > 0xFF && cells[c].chars[0] != 0xFFFFFFFFu);
        }
        ConsoleScreen::Kept line;
        line.cells = quint32(used);
        line.runs = quint16(runs);
        line.wideCodes = wideCodes;
        // The block holds the runs, then the codes rounded up to whole Runs: 80 plain cells need
        // 80 code bytes, wide codes 320, with a wide cell's top bit set.
        const std::size_t codeBytes = std::size_t(used) * (wideCodes ? 4 : 1);
        line.data.reset(new ConsoleScreen::Run[std::size_t(runs) + (codeBytes + sizeof(ConsoleScreen::Run) - 1) / sizeof(ConsoleScreen::Run)]);
        ConsoleScreen::Run *run = line.data.get();
        auto *codes = reinterpret_cast<unsigned char *>(run + runs);
        for (int c = 0; c < used; ++c) {
            const VTermScreenCell &in = cells[c];
            // A run starts at column 0 and at each change of look, so Kept::cell finds a run at or
            // before any kept column.
            if (c == 0 || !sameLook(in, cells[c - 1])) {
                const ConsoleScreen::Cell look = toCell(in);
                *run++ = {look.fg, look.bg, look.attrs, quint16(c)};
            }
            const char32_t ch = in.chars[0] == 0xFFFFFFFFu ? 0 : in.chars[0];
            if (wideCodes) {
                const quint32 code = quint32(ch) | (in.width > 1 ? 0x80000000u : 0);
                std::memcpy(codes + 4 * c, &code, 4);
            } else {
                codes[c] = static_cast<unsigned char>(ch);
            }
        }
        self->scrollback_.push_back(std::move(line));
        // Past kScrollbackLines the oldest line goes.
        if (self->scrollback_.size() > std::size_t(ConsoleScreen::kScrollbackLines))
            self->scrollback_.pop_front();
        self->changed_.scrolled = true;
        return 1;
    }

    static int popLine(int columns, VTermScreenCell *cells, void *user)
    {
        auto *self = static_cast<ConsoleScreen *>(user);
        // With nothing kept, 0 tells libvterm there is no line to give back.
        if (self->scrollback_.empty())
            return 0;
        const ConsoleScreen::Kept line = std::move(self->scrollback_.back());
        self->scrollback_.pop_back();
        VTermScreenCell blank{};
        blank.width = 1;
        blank.fg.type = VTermColorType(VTERM_COLOR_RGB | VTERM_COLOR_DEFAULT_FG);
        blank.bg.type = VTermColorType(VTERM_COLOR_RGB | VTERM_COLOR_DEFAULT_BG);
        // Columns beyond the kept cells stay blank with default colours.
        for (int c = 0; c < columns; ++c) {
            VTermScreenCell &out = cells[c];
            out = blank;
            if (quint32(c) >= line.cells)
                continue;
            const ConsoleScreen::Cell in = line.cell(c);
            out.chars[0] = in.ch;
            out.width = in.wide ? 2 : 1;
            const auto color = [](quint32 from, VTermColor &to, VTermColorType isDefault) {
                switch (ConsoleScreen::kindOf(from)) {
                case ConsoleScreen::ColorKind::Indexed:
                    vterm_color_indexed(&to, uint8_t(from & 0xFF));
                    break;
                case ConsoleScreen::ColorKind::Rgb:
                    vterm_color_rgb(&to, uint8_t(from >> 16), uint8_t(from >> 8), uint8_t(from));
                    break;
                case ConsoleScreen::ColorKind::Default:
                    to.type = VTermColorType(VTERM_COLOR_RGB | isDefault);
                    break;
                }
            };
            color(in.fg, out.fg, VTERM_COLOR_DEFAULT_FG);
            color(in.bg, out.bg, VTERM_COLOR_DEFAULT_BG);
            out.attrs.bold = (in.attrs & ConsoleScreen::Bold) != 0;
            out.attrs.underline = (in.attrs & ConsoleScreen::Underline) ? VTERM_UNDERLINE_SINGLE : 0;
            out.attrs.italic = (in.attrs & ConsoleScreen::Italic) != 0;
            out.attrs.reverse = (in.attrs & ConsoleScreen::Inverse) != 0;
            out.attrs.blink = (in.attrs & ConsoleScreen::Blink) != 0;
            out.attrs.strike = (in.attrs & ConsoleScreen::Strike) != 0;
        }
        return 1;
    }

    static int prop(VTermProp prop, VTermValue *value, void *user)
    {
        auto *self = static_cast<ConsoleScreen *>(user);
        // Only cursor visibility and the alternate screen are mirrored; other properties are
        // accepted and ignored.
        if (prop == VTERM_PROP_CURSORVISIBLE)
            self->cursorVisible_ = value->boolean != 0;
        else if (prop == VTERM_PROP_ALTSCREEN)
            self->altScreen_ = value->boolean != 0;
        return 1;
    }

    static void output(const char *bytes, size_t size, void *user)
    {
        // Bytes libvterm writes for the peer, encoded keys among them, collect here until
        // takeOutput.
        static_cast<ConsoleScreen *>(user)->output_.append(bytes, qsizetype(size));
    }

    static constexpr VTermScreenCallbacks screen{
        damage, nullptr, nullptr, prop, nullptr, nullptr, pushLine, popLine,
    };
};

// Rows and columns are at least 1, so markChanged's clamp to rows_ - 1 always has a range.
ConsoleScreen::ConsoleScreen(int rows, int columns)
    : rows_(std::max(1, rows))
    , columns_(std::max(1, columns))
{
    setUp();
}

ConsoleScreen::~ConsoleScreen()
{
    vterm_free(vt_);
}

void ConsoleScreen::setUp()
{
    // Called by the constructor and by clear: a fresh terminal at the current size, with this
    // object as every callback's user pointer.
    vt_ = vterm_new(rows_, columns_);
    // A board's shell speaks UTF-8, as the terminal it expects does.
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &ConsoleCallbacks::output, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &ConsoleCallbacks::screen, this);
    // Damage a cell at a time costs a call a character; the bounds of all drawn
    // since the last flush are all the view wants.
    vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCROLL);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    // The mirrored flags restart as a visible cursor on the main screen, whatever an earlier
    // terminal left in them.
    cursorVisible_ = true;
    altScreen_ = false;
}

void ConsoleScreen::feed(QByteArrayView bytes)
{
    // Held bytes go first, so bytes are drawn in the order they came.
    catchUp();
    draw(bytes);
}

void ConsoleScreen::feedLater(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // Small blocks (a byte a poll) join the last one: a block of its own each
    // would cost far more than its bytes.
    constexpr qsizetype kJoinBelow = 64 * 1024;
    // Two 10-byte blocks become one of 20; a block of 64 KiB or more, or any block after one that
    // large, stands alone.
    if (!held_.empty() && bytes.size() < kJoinBelow && held_.back().size() < kJoinBelow)
        held_.back().append(bytes);
    else
        held_.push_back(bytes);
    heldCount_ += bytes.size();
    // Only the excess is drawn now: 10 bytes over kMaxHeldBytes draws the oldest 10.
    if (heldCount_ > kMaxHeldBytes)
        catchUp(heldCount_ - kMaxHeldBytes);
}

void ConsoleScreen::catchUp(qsizetype atMost) const
{
    if (heldCount_ == 0)
        return;
    // A negative atMost draws everything held; otherwise no more than heldCount_.
    qsizetype left = atMost < 0 ? heldCount_ : std::min(atMost, heldCount_);
    auto *self = const_cast<ConsoleScreen *>(this);
    // Whatever libvterm writes while held bytes are drawn is cut off again at the end, so
    // takeOutput sees only output written outside catchUp.
    const qsizetype owed = output_.size();
    while (left > 0) {
        // Taken off first, so that nothing the drawing reads finds them held still.
        const QByteArray front = held_.front();
        // heldFrom_ is how much of the front block is drawn already, so a partial catchUp resumes
        // mid-block.
        const qsizetype count = std::min(left, front.size() - heldFrom_);
        const QByteArrayView bytes = QByteArrayView(front).sliced(heldFrom_, count);
        heldFrom_ += count;
        heldCount_ -= count;
        left -= count;
        if (heldFrom_ == front.size()) {
            held_.pop_front();
            heldFrom_ = 0;
        }
        self->draw(bytes);
    }
    self->output_.truncate(owed);
}

void ConsoleScreen::draw(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    // libvterm keeps a run of text on its stack, a word a byte: a large block at
    // once would overflow it. Slices of a few kilobytes cost nothing more.
    constexpr qsizetype kSlice = 4096;
    for (qsizetype at = 0; at < bytes.size(); at += kSlice)
        vterm_input_write(vt_, bytes.data() + at, std::size_t(std::min(kSlice, bytes.size() - at)));
    // One flush after all slices hands the merged damage to the damage callback.
    vterm_screen_flush_damage(screen_);
}

void ConsoleScreen::clear()
{
    // Held bytes are dropped, not drawn, and libvterm is rebuilt, so the screen, scroll-back and
    // owed output start empty and every row counts as changed.
    held_.clear();
    heldFrom_ = heldCount_ = 0;
    vterm_free(vt_);
    scrollback_.clear();
    output_.clear();
    setUp();
    markChanged(0, rows_ - 1);
    changed_.scrolled = true;
}

void ConsoleScreen::resize(int rows, int columns)
{
    rows = std::max(1, rows);
    columns = std::max(1, columns);
    if (rows == rows_ && columns == columns_)
        return;
    // What came before the new size was drawn at the old one.
    catchUp();
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_, rows_, columns_);
    vterm_screen_flush_damage(screen_);
    markChanged(0, rows_ - 1);
    changed_.scrolled = true;
}

ConsoleScreen::Cell ConsoleScreen::cell(int row, int column) const
{
    // Out of range gives an empty Cell; a negative row reads the scroll-back, -1 the line that
    // scrolled off last, -2 the one before.
    if (column < 0 || column >= columns_ || row >= rows_)
        return {};
    catchUp();
    if (row < 0) {
        const int back = -row;
        if (back > int(scrollback_.size()))
            return {};
        return scrollback_[scrollback_.size() - std::size_t(back)].cell(column);
    }
    VTermScreenCell in;
    if (!vterm_screen_get_cell(screen_, VTermPos{row, column}, &in))
        return {};
    return toCell(in);
}

ConsoleScreen::Cell ConsoleScreen::Kept::cell(int column) const
{
    if (column < 0 || quint32(column) >= cells)
        return {};
    const Run *first = data.get();
    // With runs at columns 0, 5 and 12, column 7 finds 12 by upper_bound and steps back to 5.
    const Run *run = std::upper_bound(first, first + runs, column, [](int c, const Run &r) { return c < r.column; }) - 1;
    Cell out;
    out.fg = run->fg;
    out.bg = run->bg;
    out.attrs = run->attrs;
    const auto *codes = reinterpret_cast<const unsigned char *>(first + runs);
    if (wideCodes) {
        quint32 code;
        std::memcpy(&code, codes + 4 * column, 4);
        out.ch = char32_t(code & 0x7FFFFFFFu);
        out.wide = (code & 0x80000000u) != 0;
    } else {
        out.ch = codes[column];
    }
    return out;
}

QString ConsoleScreen::rowText(int row) const
{
    return rowText(row, nullptr);
}

std::vector<int> ConsoleScreen::rowColumns(int row) const
{
    std::vector<int> columns;
    rowText(row, &columns);
    return columns;
}

// Trailing blanks are cut; when columns is given it gets each UTF-16 unit's screen column plus one
// last entry, the column just past the last kept character. A wide character at column 3 then 'x'
// gives columns 3 and 5 and an end of 6.
QString ConsoleScreen::rowText(int row, std::vector<int> *columns) const
{
    QString text;
    int kept = 0;     // text's length up to its last non-blank character
    int keptEnd = 0;  // the column after that character's cells
    for (int c = 0; c < columns_; ++c) {
        const Cell at = cell(row, c);
        if (at.ch == 0) {
            // The right half of a wide character adds nothing; an empty cell a space.
            if (c > 0 && cell(row, c - 1).wide)
                continue;
            text += u' ';
            if (columns)
                columns->push_back(c);
            continue;
        }
        const char32_t ch = at.ch;
        const QString units = QString::fromUcs4(&ch, 1);
        text += units;
        if (columns)
            columns->insert(columns->end(), std::size_t(units.size()), c);
        // Only a non-space character extends what is kept, so trailing spaces and empty cells go.
        if (at.ch != U' ') {
            kept = int(text.size());
            keptEnd = c + (at.wide ? 2 : 1);
        }
    }
    text.truncate(kept);
    if (columns) {
        columns->resize(std::size_t(kept));
        columns->push_back(std::min(keptEnd, columns_));
    }
    return text;
}

int ConsoleScreen::cursorRow() const
{
    catchUp();
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row;
}

int ConsoleScreen::cursorColumn() const
{
    catchUp();
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col;
}

void ConsoleScreen::markChanged(int first, int last)
{
    first = std::clamp(first, 0, rows_ - 1);
    last = std::clamp(last, 0, rows_ - 1);
    // first above last is the empty range takeChanged leaves; the first mark replaces it, so row 0
    // is not pulled in.
    if (changed_.first > changed_.last) {
        changed_.first = first;
        changed_.last = last;
        return;
    }
    changed_.first = std::min(changed_.first, first);
    changed_.last = std::max(changed_.last, last);
}

ConsoleScreen::Changed ConsoleScreen::takeChanged()
{
    catchUp();
    // The cursor is drawn: the rows it left and came to change with it, though no
    // character did.
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    if (pos.row != cursorTold_.row || pos.col != cursorTold_.col || cursorVisible_ != cursorVisibleTold_) {
        markChanged(cursorTold_.row, cursorTold_.row);
        markChanged(pos.row, pos.row);
        cursorTold_ = {pos.row, pos.col};
        cursorVisibleTold_ = cursorVisible_;
    }
    const Changed was = changed_;
    changed_ = {0, -1, false};
    return was;
}

QByteArray ConsoleScreen::takeOutput()
{
    catchUp();
    QByteArray out;
    out.swap(output_);
    return out;
}

quint32 ConsoleScreen::rgbOf(quint32 color)
{
    if (kindOf(color) == ColorKind::Rgb)
        return color & 0xFFFFFF;
    const int i = int(color & 0xFF);
    // xterm's palette: 16 named colours, a 6x6x6 cube, 24 greys.
    static constexpr quint32 kNamed[16] = {
        0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
        0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff,
    };
    if (i < 16)
        return kNamed[i];
    // Cube levels are 0, 95, 135, 175, 215, 255: index 196 gives c = 180, red level 5, green and
    // blue 0, so 0xff0000.
    if (i < 232) {
        const auto level = [](int v) { return quint32(v == 0 ? 0 : 55 + 40 * v); };
        const int c = i - 16;
        return (level(c / 36) << 16) | (level(c / 6 % 6) << 8) | level(c % 6);
    }
    // Greys run from 8 at index 232 to 238 at 255, in steps of 10.
    const quint32 grey = quint32(8 + 10 * (i - 232));
    return (grey << 16) | (grey << 8) | grey;
}
