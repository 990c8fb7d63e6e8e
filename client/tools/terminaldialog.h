#ifndef TERMINALDIALOG_H
#define TERMINALDIALOG_H

#include "adbprocess.h"

#include <QDialog>
#include <QPointer>

class InterpreterProcess;
class QLineEdit;
class QPushButton;
class QTextBrowser;
class QWidget;
struct DeviceProfile;

// The adb terminal: the host command interpreter as a child for the
// dialog's whole life, its output shown, every typed line passed to it, and
// one button that enters and leaves a wireless adb shell of the current
// device.
class TerminalDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TerminalDialog(QWidget *parent = nullptr);
    ~TerminalDialog() override;

    // The current device, written by the main window; its address is read.
    DeviceProfile *m_device = nullptr;

private slots:
    void readTerminalStandardOutputInfo();
    void readTerminalStandardErrorInfo();
    void on_le_Input_returnPressed();
    void on_pb_inAdbShell_clicked();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildForm();
    bool inShell() const;
    void enterShell();
    void leaveShell();
    // adb connect on a process of its own, so that only a connection that
    // came up sends the typed lines to the device.
    bool connectDevice(const QString &address);
    QString deviceAddress() const;
    QString adbLine(const QString &arguments) const;
    void appendOutput(const QString &text, bool continueLine = false);
    void writeLine(const QString &line);

    QWidget *qw_button = nullptr;
    QPushButton *pb_inAdbShell = nullptr;
    QWidget *qw_Output = nullptr;
    QTextBrowser *tb_Output = nullptr;
    QLineEdit *le_Input = nullptr;
    QPointer<InterpreterProcess> m_interpreter;
    AdbProcess m_connect;
    QString m_prompt;
    QString m_adbPath;
    // The channel whose last read ended inside the pane's last line.
    enum class OpenLine { None, Output, Error };
    OpenLine m_openLine = OpenLine::None;
    // The adb shell entered last has not ended yet.
    bool m_shellRunning = false;
};

#endif // TERMINALDIALOG_H
