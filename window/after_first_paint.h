// Runs a task once a widget has first been painted, for work that what the user
// first sees does not need.
#ifndef TALVOREN_AFTER_FIRST_PAINT_H
#define TALVOREN_AFTER_FIRST_PAINT_H

#include <QObject>

#include <functional>

class QWidget;

class AfterFirstPaint : public QObject
{
    Q_OBJECT

public:
    // Lives as long as `widget` or until the task has run.
    AfterFirstPaint(QWidget *widget, std::function<void()> task);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> task_;
};

#endif
