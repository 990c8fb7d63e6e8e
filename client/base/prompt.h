#ifndef PROMPT_H
#define PROMPT_H

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

// One question or file choice put to the tester.
struct PromptRequest
{
    enum Kind { Information, Warning, Question, Confirm, Plain, OpenFile, SaveFile };

    Kind kind = Information;
    QWidget *parent = nullptr;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::NoButton;
    // File choices: the folder or file the dialog starts at, and its filter.
    QString directory;
    QString filter;
};

// The tester's answer: the button pressed, or the file chosen (empty when
// the dialog was cancelled).
struct PromptAnswer
{
    QMessageBox::StandardButton button = QMessageBox::NoButton;
    QString fileName;
};

// Every message box and file dialog of the window goes through here, so that
// a responder can answer them in place of a person.
class Prompt
{
public:
    using Responder = std::function<PromptAnswer(const PromptRequest &)>;

    // With a responder set, no dialog is shown; it answers every request.
    static void setResponder(Responder responder);

    static QMessageBox::StandardButton information(QWidget *parent, const QString &title,
                                                   const QString &text,
                                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    static QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    static QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Yes
                                                                                     | QMessageBox::No);
    // A box without icon.
    static QMessageBox::StandardButton plain(QWidget *parent, const QString &title, const QString &text,
                                             QMessageBox::StandardButtons buttons);
    // An untitled box with the buttons "确定" and "取消"; true for "确定".
    static bool confirm(QWidget *parent, const QString &text);
    static QString getOpenFileName(QWidget *parent, const QString &caption, const QString &directory,
                                   const QString &filter);
    static QString getSaveFileName(QWidget *parent, const QString &caption, const QString &directory,
                                   const QString &filter);

private:
    static PromptAnswer ask(const PromptRequest &request);
    static PromptAnswer show(const PromptRequest &request);
};

#endif // PROMPT_H
