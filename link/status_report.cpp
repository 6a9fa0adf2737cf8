/*
 * Sets the status line's text; with no argument, it shows "Ready".
 */
#include "link/status_texts.h"
#include "window/form1.h"

#include <QLabel>

void Form1::Error()
{
    Error(StatusText::Ready);
}

void Form1::Error(const QString &szSts)
{
    lblStatus->setText(szSts);
}
