// "Rules...": the rules in a table, added, edited and removed through a small
// editor that tells at once why a rule cannot run, as the send bar does. The
// rules are kept only on OK.
#ifndef TALVOREN_RULES_DIALOG_H
#define TALVOREN_RULES_DIALOG_H

#include "session/rule_set.h"
#include "session/session_dialogs.h"

#include <QDialog>
#include <QSet>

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
    QComboBox *highlight_;
    QCheckBox *marks_;
    QCheckBox *notifies_;
    QComboBox *recording_;
    QLineEdit *recordFile_;
    QComboBox *transfer_;
    QLineEdit *transferFile_;
    QCheckBox *exits_;
    QSpinBox *exitCode_;
    QLabel *error_;
    quint64 id_;
    QPushButton *ok_;
};

class RulesDialog : public QDialog
{
    Q_OBJECT

public:
    RulesDialog(const QList<Rule> &rules, QWidget *parent = nullptr);
    const QList<Rule> &rules() const { return rules_; }
    // A once-rule went off while the dialog is open: so it shows, and OK keeps
    // it off, unless the user has switched or edited that rule here.
    void ruleWentOff(quint64 id);
    // The file dialogs; tests answer in their place.
    void setAskForFile(SessionDialogs::AskForFile ask) { askForFile_ = std::move(ask); }

private:
    void fill();
    void edit(int row); // -1: a new rule
    void remove();
    void updateButtons();
    void addRules(const QList<Rule> &rules);
    void importRules();
    void exportRules();

    QList<Rule> rules_;
    // Rules the user switched or edited here: theirs is the last word.
    QSet<quint64> touched_;
    QTableWidget *table_;
    QPushButton *add_;
    QPushButton *edit_;
    QPushButton *remove_;
    QPushButton *examples_;
    QPushButton *import_;
    QPushButton *export_;
    QLabel *told_;
    SessionDialogs::AskForFile askForFile_ = SessionDialogs::askForFile;
};

#endif
