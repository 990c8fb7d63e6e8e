#include "terminaldialog.h"

#include "deviceprofile.h"
#include "interpreterprocess.h"
#include "processeventsfor.h"

#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

const QString kEnterText = QString::fromUtf8("进入无线adb shell");
const QString kLeaveText = QString::fromUtf8("退出无线adb shell");
const QString kHostPrompt = QStringLiteral("cmd:~$ ");
const QString kShellPrompt = QStringLiteral("adb shell:~$ ");
constexpr int kAdbTcpPort = 2407;
// Printed by the interpreter once the adb shell has ended, so that the lines
// typed after leaving never reach a device shell that has not read its
// "exit" yet.
const QString kShellEndedMarker = QStringLiteral("quor-adb-shell-ended");
constexpr int kStepWaitMs = 500;
constexpr int kShellEndWaitMs = 5000;
constexpr int kConnectWaitMs = 30000;
constexpr int kPollMs = 50;
// A logcat left running must not grow the pane without end, nor output
// without line feeds one line that is laid out again on every read.
constexpr int kMaxOutputLines = 10000;
constexpr int kMaxLineChars = 10000;

// Everything up to the first NUL, from the local 8-bit code page.
QString decoded(const QByteArray &bytes)
{
    return QString::fromLocal8Bit(bytes.constData());
}

// The adb the client runs: by name when it is on the search path.
QString terminalAdbPath()
{
    const QString path = AdbProcess::getAdbPath();
    return path == QLatin1String("adb") ? path : QFileInfo(path).absoluteFilePath();
}

// The end of a line past the bound, as the pane keeps only its last lines.
QString lineEnd(const QString &line)
{
    QString end = line.right(kMaxLineChars);
    if (end.size() < line.size() && end.at(0).isLowSurrogate())
        end.remove(0, 1);
    return end;
}

// The text with every line past the bound cut to its end.
QString boundedLines(const QString &text)
{
    if (text.size() <= kMaxLineChars)
        return text;
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.size() > kMaxLineChars)
            line = lineEnd(line);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

TerminalDialog::TerminalDialog(QWidget *parent)
    : QDialog(parent)
{
    buildForm();
    QMetaObject::connectSlotsByName(this);
    m_adbPath = terminalAdbPath();
    m_interpreter = new InterpreterProcess;
    m_prompt = kHostPrompt;
    m_interpreter->startInterpreter();
    connect(m_interpreter, &QProcess::readyReadStandardOutput, this,
            &TerminalDialog::readTerminalStandardOutputInfo);
    connect(m_interpreter, &QProcess::readyReadStandardError, this, &TerminalDialog::readTerminalStandardErrorInfo);
}

TerminalDialog::~TerminalDialog()
{
    if (inShell())
        on_pb_inAdbShell_clicked();
    m_interpreter->disconnect(this);
    delete m_interpreter;
    m_connect.stopAndWait();
}

void TerminalDialog::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TerminalDialog"));
    setWindowModality(Qt::NonModal);
    resize(1200, 600);
    setMinimumSize(1200, 600);
    setFocusPolicy(Qt::NoFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
    setSizeGripEnabled(false);
    setModal(false);
    setWindowTitle(tr("Terminal"));

    auto *verticalLayout_3 = new QVBoxLayout(this);
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    verticalLayout_3->setSpacing(0);
    verticalLayout_3->setContentsMargins(2, 2, 2, 2);

    qw_button = new QWidget(this);
    qw_button->setObjectName(QStringLiteral("qw_button"));
    qw_button->setMinimumSize(50, 0);
    qw_button->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    qw_button->setLayoutDirection(Qt::LeftToRight);
    auto *verticalLayout_2 = new QVBoxLayout(qw_button);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->setContentsMargins(2, 0, 2, 0);
    pb_inAdbShell = new QPushButton(qw_button);
    pb_inAdbShell->setObjectName(QStringLiteral("pb_inAdbShell"));
    pb_inAdbShell->setMinimumSize(168, 40);
    pb_inAdbShell->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    pb_inAdbShell->setFocusPolicy(Qt::NoFocus);
    pb_inAdbShell->setText(tr("进入无线adb shell"));
    verticalLayout_2->addWidget(pb_inAdbShell);
    verticalLayout_3->addWidget(qw_button);

    qw_Output = new QWidget(this);
    qw_Output->setObjectName(QStringLiteral("qw_Output"));
    auto *verticalLayout = new QVBoxLayout(qw_Output);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(4);
    verticalLayout->setContentsMargins(2, 2, 2, 2);
    tb_Output = new QTextBrowser(qw_Output);
    tb_Output->setObjectName(QStringLiteral("tb_Output"));
    tb_Output->setContextMenuPolicy(Qt::NoContextMenu);
    tb_Output->setFrameShape(QFrame::StyledPanel);
    tb_Output->document()->setMaximumBlockCount(kMaxOutputLines);
    verticalLayout->addWidget(tb_Output);
    le_Input = new QLineEdit(qw_Output);
    le_Input->setObjectName(QStringLiteral("le_Input"));
    verticalLayout->addWidget(le_Input);
    verticalLayout_3->addWidget(qw_Output);
}

// ---- output and input ------------------------------------------------------

// Output is shown as plain text: what a device prints is never markup.
void TerminalDialog::appendOutput(const QString &text, bool continueLine)
{
    QTextCursor cursor(tb_Output->document());
    cursor.movePosition(QTextCursor::End);
    QString lines = text;
    if (continueLine) {
        // The open line is written again with its continuation, so that the
        // two are bounded as one line.
        cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        lines.prepend(cursor.selectedText());
    } else if (!tb_Output->document()->isEmpty()) {
        cursor.insertBlock();
    }
    cursor.insertText(boundedLines(lines));
    m_openLine = OpenLine::None;
    tb_Output->verticalScrollBar()->setValue(tb_Output->verticalScrollBar()->maximum());
}

void TerminalDialog::writeLine(const QString &line)
{
    if (m_interpreter)
        m_interpreter->writeLine(line);
}

void TerminalDialog::readTerminalStandardOutputInfo()
{
    const QByteArray bytes = m_interpreter->readAllStandardOutput();
    if (bytes.isEmpty())
        return;
    QString text = decoded(bytes);
    if (text.contains(kShellEndedMarker)) {
        m_shellRunning = false;
        text.remove(kShellEndedMarker + QLatin1Char('\n'));
        text.remove(kShellEndedMarker);
        if (text.isEmpty())
            return;
    }
    const bool lineEnded = text.endsWith(QLatin1Char('\n'));
    if (lineEnded)
        text.chop(1);
    // A read may end inside a line; its rest comes with the next read.
    appendOutput(text, m_openLine == OpenLine::Output);
    m_openLine = lineEnded ? OpenLine::None : OpenLine::Output;
}

// Error output is shown as it comes, its line feeds kept.
void TerminalDialog::readTerminalStandardErrorInfo()
{
    const QByteArray bytes = m_interpreter->readAllStandardError();
    if (bytes.isEmpty())
        return;
    const QString text = decoded(bytes);
    appendOutput(text, m_openLine == OpenLine::Error);
    m_openLine = text.endsWith(QLatin1Char('\n')) ? OpenLine::None : OpenLine::Error;
}

void TerminalDialog::on_le_Input_returnPressed()
{
    appendOutput(m_prompt + le_Input->text());
    writeLine(le_Input->text());
    le_Input->clear();
}

// ---- the wireless adb shell ------------------------------------------------

bool TerminalDialog::inShell() const
{
    return pb_inAdbShell->text() == kLeaveText;
}

void TerminalDialog::on_pb_inAdbShell_clicked()
{
    if (inShell())
        leaveShell();
    else
        enterShell();
}

// The device's address as typed into the interpreter: only a plain address,
// never text that the interpreter would read as more commands.
QString TerminalDialog::deviceAddress() const
{
    const QString ip = m_device ? m_device->ip : QString();
    const QHostAddress address(ip);
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return QString();
    return QStringLiteral("%1:%2").arg(address.toString()).arg(kAdbTcpPort);
}

QString TerminalDialog::adbLine(const QString &arguments) const
{
    return InterpreterProcess::quoted(m_adbPath) + QLatin1Char(' ') + arguments;
}

void TerminalDialog::enterShell()
{
    pb_inAdbShell->setText(kLeaveText);
    if (m_interpreter->state() == QProcess::NotRunning)
        m_interpreter->startInterpreter();
    const QString address = deviceAddress();
    if (address.isEmpty() || !connectDevice(address)) {
        pb_inAdbShell->setText(kEnterText);
        appendOutput(QString::fromUtf8("%1连接设备失败，未进入adb shell\n").arg(m_prompt));
        return;
    }
    writeLine(InterpreterProcess::then(adbLine(QStringLiteral("-s %1 shell").arg(address)),
                                       QStringLiteral("echo ") + kShellEndedMarker));
    m_shellRunning = true;
    m_prompt = kShellPrompt;
    processEventsFor(kStepWaitMs);
    appendOutput(QString::fromUtf8("%1已连接devices设备，进入adb shell，使用退出按钮断开\n").arg(m_prompt));
}

bool TerminalDialog::connectDevice(const QString &address)
{
    appendOutput(m_prompt + adbLine(QStringLiteral("connect %1").arg(address)));
    // A second press while adb connects must not type "exit" into the host
    // interpreter.
    pb_inAdbShell->setEnabled(false);
    m_connect.execute(QString(), {QStringLiteral("connect"), address});
    const QDeadlineTimer deadline(kConnectWaitMs);
    while (m_connect.isRunning() && !deadline.hasExpired())
        processEventsFor(kPollMs);
    pb_inAdbShell->setEnabled(true);
    if (m_connect.isRunning()) {
        m_connect.stopAndWait();
        return false;
    }
    const QString output = (m_connect.standardOutputText() + m_connect.standardErrorText()).trimmed();
    if (!output.isEmpty())
        appendOutput(output);
    return m_connect.exitStatus() == QProcess::NormalExit && m_connect.exitCode() == 0 && m_connect.getIsSetPort();
}

void TerminalDialog::leaveShell()
{
    pb_inAdbShell->setText(kEnterText);
    m_prompt = kHostPrompt;
    // A shell that has ended by itself is not there to take "exit", which
    // would end the host interpreter instead.
    if (m_shellRunning) {
        writeLine(QStringLiteral("exit"));
        const QDeadlineTimer deadline(kShellEndWaitMs);
        while (m_shellRunning && !deadline.hasExpired())
            processEventsFor(kPollMs);
    }
    const QString address = deviceAddress();
    if (!address.isEmpty())
        writeLine(adbLine(QStringLiteral("disconnect %1").arg(address)));
    processEventsFor(kStepWaitMs);
    appendOutput(QString::fromUtf8("%1已退出adb shell\n").arg(m_prompt));
}

void TerminalDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Opened to be typed into, also when the output had the focus last time.
    le_Input->setFocus();
}

void TerminalDialog::closeEvent(QCloseEvent *event)
{
    hide();
    event->ignore();
    if (inShell())
        leaveShell();
    tb_Output->clear();
}
