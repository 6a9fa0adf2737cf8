// What tests and benchmarks read off widgets without touching their code.
#ifndef TALVOREN_WIDGET_PROBES_H
#define TALVOREN_WIDGET_PROBES_H

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QStringList>
#include <QtCore/qtestsupport_core.h>

// Counts the events of one type that an object receives: proof that a widget was
// shown or painted, not just told to be.
class EventCounter : public QObject
{
public:
    explicit EventCounter(QEvent::Type type)
        : type_(type)
    {
    }

    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == type_)
            ++count;
        return QObject::eventFilter(watched, event);
    }

private:
    QEvent::Type type_;
};

// Records a label's text each time the label is painted: what reached the screen.
class PaintedTexts : public QObject
{
public:
    explicit PaintedTexts(QLabel *label)
        : label_(label)
    {
        label_->installEventFilter(this);
    }

    QStringList texts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == label_ && event->type() == QEvent::Paint)
            texts << label_->text();
        return QObject::eventFilter(watched, event);
    }

private:
    QLabel *label_;
};

// Waits until a drawn frame makes `condition` true. A due frame comes within a few
// milliseconds here; a second leaves room for a busy machine, while a window that
// stopped drawing fails within it. (QTRY_* would wait three times as long.)
template <typename Condition>
bool frameCame(Condition condition)
{
    return QTest::qWaitFor(condition, 1000);
}

inline QStringList comboItems(const QComboBox &box)
{
    QStringList texts;
    for (int i = 0; i < box.count(); ++i)
        texts << box.itemText(i);
    return texts;
}

#endif
