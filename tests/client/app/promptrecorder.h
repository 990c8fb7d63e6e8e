#ifndef PROMPTRECORDER_H
#define PROMPTRECORDER_H

#include "prompt.h"

#include <QEventLoop>
#include <QList>
#include <QMap>
#include <QTimer>

#include <functional>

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
    // The next box of that text, or file dialog of that caption, stays open
    // as a modal one does, in an event loop of its own, until done() holds
    // (looked at every 10 ms, for at most a minute); then it is answered.
    void holdOpen(const QString &textOrCaption, const std::function<bool()> &done)
    {
        m_holds.insert(textOrCaption, done);
    }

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
        const bool fileDialog = request.kind == PromptRequest::OpenFile || request.kind == PromptRequest::SaveFile;
        if (const std::function<bool()> done = m_holds.take(fileDialog ? request.title : request.text))
            stayOpenUntil(done);
        PromptAnswer reply;
        if (fileDialog) {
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

    static void stayOpenUntil(const std::function<bool()> &done)
    {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        poll.start(10);
        loop.exec();
    }

    QList<PromptRequest> m_requests;
    QMap<QString, QMessageBox::StandardButton> m_planned;
    QMap<QString, QString> m_files;
    QMap<QString, std::function<bool()>> m_holds;
};

#endif // PROMPTRECORDER_H
