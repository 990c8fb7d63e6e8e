#ifndef PROMPTRECORDER_H
#define PROMPTRECORDER_H

#include "prompt.h"

#include <QList>
#include <QMap>

// Answers the window's prompts in place of a tester and keeps what was asked.
// A text without a planned answer gets the first button offered.
class PromptRecorder
{
public:
    PromptRecorder()
    {
        Prompt::setResponder([this](const PromptRequest &request) { return answer(request); });
    }
    ~PromptRecorder() { Prompt::setResponder(nullptr); }
    PromptRecorder(const PromptRecorder &) = delete;
    PromptRecorder &operator=(const PromptRecorder &) = delete;

    void plan(const QString &text, QMessageBox::StandardButton button) { m_planned.insert(text, button); }
    // The file chosen in the next file dialog of that caption.
    void planFile(const QString &caption, const QString &fileName) { m_files.insert(caption, fileName); }

    QStringList texts() const
    {
        QStringList all;
        for (const PromptRequest &request : m_requests)
            all << request.text;
        return all;
    }
    const QList<PromptRequest> &requests() const { return m_requests; }
    void clear() { m_requests.clear(); }

private:
    PromptAnswer answer(const PromptRequest &request)
    {
        m_requests << request;
        PromptAnswer reply;
        if (request.kind == PromptRequest::OpenFile || request.kind == PromptRequest::SaveFile) {
            reply.fileName = m_files.take(request.title);
            return reply;
        }
        if (m_planned.contains(request.text)) {
            reply.button = m_planned.value(request.text);
        } else {
            for (int bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
                if (request.buttons & bit) {
                    reply.button = QMessageBox::StandardButton(bit);
                    break;
                }
            }
        }
        return reply;
    }

    QList<PromptRequest> m_requests;
    QMap<QString, QMessageBox::StandardButton> m_planned;
    QMap<QString, QString> m_files;
};

#endif // PROMPTRECORDER_H
