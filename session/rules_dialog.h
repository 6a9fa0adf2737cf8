// "Rules...": the rules in a table, added, edited and removed through a small
// editor that tells at once why a rule cannot run, as the send bar does. The
// rules are kept only on OK.
#ifndef TALVOREN_RULES_DIALOG_H
#define TALVOREN_RULES_DIALOG_H

#include "session/rule_set.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

class RuleEditor : public QDialog
{
    Q_OBJECT

public:
    RuleEditor(const Rule &rule, QWidget *parent = nullptr);
    Rule rule() const;

private:
    void check();

    QCheckBox *on_;
    QLineEdit *name_;
    QComboBox *kind_;
    QLineEdit *pattern_;
    QComboBox *watch_;
    QComboBox *often_;
    QCheckBox *sends_;
    QLineEdit *send_;
    QComboBox *sendMode_;
    QComboBox *lineEnd_;
    QSpinBox *delay_;
    QComboBox *quick_;
    QLabel *error_;
    QPushButton *ok_;
};

class RulesDialog : public QDialog
{
    Q_OBJECT

public:
    RulesDialog(const QList<Rule> &rules, QWidget *parent = nullptr);
    const QList<Rule> &rules() const { return rules_; }

private:
    void fill();
    void edit(int row); // -1: a new rule
    void remove();
    void updateButtons();

    QList<Rule> rules_;
    QTableWidget *table_;
    QPushButton *add_;
    QPushButton *edit_;
    QPushButton *remove_;
};

#endif
