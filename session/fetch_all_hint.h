// A one-line bar along the receive pane's bottom edge, for a board that keeps a
// byte waiting poll after poll while each poll takes one: it says so, and offers
// "Fetch All Waiting Bytes".
#ifndef TALVOREN_FETCH_ALL_HINT_H
#define TALVOREN_FETCH_ALL_HINT_H

#include <QFrame>

class FetchAllHint : public QFrame
{
    Q_OBJECT

public:
    explicit FetchAllHint(QWidget *parent = nullptr);

signals:
    void fetchAllChosen();
    void closed();
};

#endif
