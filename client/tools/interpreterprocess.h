#ifndef INTERPRETERPROCESS_H
#define INTERPRETERPROCESS_H

#include <QProcess>

// The host command interpreter of the adb terminal, fed line by line on its
// standard input. It runs in a process group of its own, so that ending it
// also ends whatever it started (an adb shell, a logcat) instead of leaving
// them behind.
class InterpreterProcess : public QProcess
{
    Q_OBJECT

public:
    explicit InterpreterProcess(QObject *parent = nullptr);
    ~InterpreterProcess() override;

    // Starts the interpreter for reading and writing; a group left by an
    // earlier start is ended first.
    void startInterpreter();
    // Ends the interpreter and every process of its group.
    void endGroup();
    // The line followed by a line feed, in the local 8-bit code page.
    void writeLine(const QString &line);
    // A word as the interpreter reads it literally (a path with blanks).
    static QString quoted(const QString &word);
    // One line that runs second once first has ended, however it ended.
    static QString then(const QString &first, const QString &second);

protected:
    void setupChildProcess() override;

private:
    qint64 m_group = 0;
};

#endif // INTERPRETERPROCESS_H
