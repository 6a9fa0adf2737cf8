// Sets the application font for as long as it lives: the window at another size.
#ifndef TALVOREN_APP_FONT_H
#define TALVOREN_APP_FONT_H

#include <QApplication>
#include <QFont>

class AppFont
{
public:
    explicit AppFont(qreal factor)
        : saved_(QApplication::font())
    {
        QFont font = saved_;
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * factor);
        else
            font.setPixelSize(qRound(font.pixelSize() * factor));
        QApplication::setFont(font);
    }
    ~AppFont() { QApplication::setFont(saved_); }
    AppFont(const AppFont &) = delete;
    AppFont &operator=(const AppFont &) = delete;

private:
    QFont saved_;
};

#endif
