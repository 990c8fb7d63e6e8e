/*
 * Puts each request to one of two answerers: the responder, if one is set, or a real Qt dialog.
 * The public calls pack their arguments into a PromptRequest, pass it through ask() and take from
 * the PromptAnswer only the part they return, the button or the file name. The responder is
 * process-wide state with no lock, so it has to be set before the calls it should answer.
 */
#include "prompt.h"

#include <QFileDialog>
#include <QPushButton>

namespace {

// A static inside the function is built on first use, so the responder is ready even for a call
// made during static initialisation. The reference lets setResponder() replace it in place.
Prompt::Responder &responder()
{
    static Prompt::Responder current;
    return current;
}

PromptAnswer showConfirm(const PromptRequest &request)
{
    // The box is put together by hand because the two standard buttons get their own labels;
    // request.buttons is not read here.
    QMessageBox box(QMessageBox::NoIcon, request.title, request.text, QMessageBox::NoButton, request.parent);
    box.addButton(QMessageBox::Ok)->setText(QString::fromUtf8("确定"));
    box.addButton(QMessageBox::Cancel)->setText(QString::fromUtf8("取消"));
    box.exec();
    PromptAnswer answer;
    // The clicked button is mapped back to its standard value, so callers compare with Ok and
    // never see the label. Closing the box or pressing Escape counts as Cancel, Qt's escape button
    // here.
    answer.button = box.standardButton(box.clickedButton());
    return answer;
}

PromptRequest boxRequest(PromptRequest::Kind kind, QWidget *parent, const QString &title, const QString &text,
                         QMessageBox::StandardButtons buttons)
{
    PromptRequest request;
    request.kind = kind;
    request.parent = parent;
    request.title = title;
    request.text = text;
    request.buttons = buttons;
    return request;
}

// The caption travels in title, and text and buttons stay empty, so a responder finds a file
// dialog's caption where a message box has its title.
PromptRequest fileRequest(PromptRequest::Kind kind, QWidget *parent, const QString &caption,
                          const QString &directory, const QString &filter)
{
    PromptRequest request = boxRequest(kind, parent, caption, QString(), QMessageBox::NoButton);
    request.directory = directory;
    request.filter = filter;
    return request;
}

} // namespace

// An empty function brings the dialogs back, since ask() tests the stored one before calling it.
void Prompt::setResponder(Responder responder)
{
    ::responder() = std::move(responder);
}

QMessageBox::StandardButton Prompt::information(QWidget *parent, const QString &title, const QString &text,
                                                QMessageBox::StandardButtons buttons)
{
    return ask(boxRequest(PromptRequest::Information, parent, title, text, buttons)).button;
}

QMessageBox::StandardButton Prompt::warning(QWidget *parent, const QString &title, const QString &text,
                                            QMessageBox::StandardButtons buttons)
{
    return ask(boxRequest(PromptRequest::Warning, parent, title, text, buttons)).button;
}

QMessageBox::StandardButton Prompt::question(QWidget *parent, const QString &title, const QString &text,
                                             QMessageBox::StandardButtons buttons)
{
    return ask(boxRequest(PromptRequest::Question, parent, title, text, buttons)).button;
}

QMessageBox::StandardButton Prompt::plain(QWidget *parent, const QString &title, const QString &text,
                                          QMessageBox::StandardButtons buttons)
{
    return ask(boxRequest(PromptRequest::Plain, parent, title, text, buttons)).button;
}

// Any answer but Ok means no, including the NoButton of a responder that leaves its answer at the
// default.
bool Prompt::confirm(QWidget *parent, const QString &text)
{
    const PromptRequest request =
        boxRequest(PromptRequest::Confirm, parent, QString(), text, QMessageBox::Ok | QMessageBox::Cancel);
    return ask(request).button == QMessageBox::Ok;
}

QString Prompt::getOpenFileName(QWidget *parent, const QString &caption, const QString &directory,
                                const QString &filter)
{
    return ask(fileRequest(PromptRequest::OpenFile, parent, caption, directory, filter)).fileName;
}

QString Prompt::getSaveFileName(QWidget *parent, const QString &caption, const QString &directory,
                                const QString &filter)
{
    return ask(fileRequest(PromptRequest::SaveFile, parent, caption, directory, filter)).fileName;
}

PromptAnswer Prompt::ask(const PromptRequest &request)
{
    if (::responder())
        return ::responder()(request);
    return show(request);
}

// Blocks until the dialog closes. Message kinds fill in button and file kinds fileName; the other
// field keeps its default.
PromptAnswer Prompt::show(const PromptRequest &request)
{
    PromptAnswer answer;
    switch (request.kind) {
    case PromptRequest::Information:
        answer.button = QMessageBox::information(request.parent, request.title, request.text, request.buttons);
        break;
    case PromptRequest::Warning:
        answer.button = QMessageBox::warning(request.parent, request.title, request.text, request.buttons);
        break;
    case PromptRequest::Question:
        answer.button = QMessageBox::question(request.parent, request.title, request.text, request.buttons);
        break;
    case PromptRequest::Confirm:
        answer = showConfirm(request);
        break;
    case PromptRequest::Plain: {
        // Qt's static message box calls each bring their own icon, so a box without one is run
        // directly. With standard buttons, exec() returns the pressed button's value, hence the
        // cast.
        QMessageBox box(QMessageBox::NoIcon, request.title, request.text, request.buttons, request.parent);
        answer.button = QMessageBox::StandardButton(box.exec());
        break;
    }
    case PromptRequest::OpenFile:
        answer.fileName = QFileDialog::getOpenFileName(request.parent, request.title, request.directory,
                                                       request.filter);
        break;
    case PromptRequest::SaveFile:
        answer.fileName = QFileDialog::getSaveFileName(request.parent, request.title, request.directory,
                                                       request.filter);
        break;
    }
    return answer;
}
