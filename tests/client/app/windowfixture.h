#ifndef WINDOWFIXTURE_H
#define WINDOWFIXTURE_H

#include "mainwindow.h"
#include "promptrecorder.h"
#include "simphone.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QPushButton;
class StallProbe;

namespace WindowTexts {
const QString kStart = QString::fromUtf8("开始");
const QString kStop = QString::fromUtf8("停止");
const QString kPause = QString::fromUtf8("暂停");
const QString kResume = QString::fromUtf8("恢复");
const QString kSaveQuestion = QString::fromUtf8("是否保存数据");
} // namespace WindowTexts

// The real main window against the fake adb and simulated phones running the
// real service: the client's install folder, the simulator's registry, the
// prompts answered in place of a tester and the device chooser used as a
// tester does. A test class derives from it and calls the three set-up
// steps from its own initTestCase, init and cleanup.
class WindowFixture
{
public:
    // Once: the work folder becomes the client's install folder.
    void prepareFolder();
    // Before each test: a fresh simulator registry, action log and prompts.
    void prepareTest();
    // After each test: the window, then the phones.
    void endTest();

    // A phone made with the create options; null when it could not be made.
    SimPhone *addPhone(const QStringList &options);
    void openWindow(int expectedEntries);
    // Picks the entry as a tester does: opens the chooser and clicks the
    // entry; the probe, when given, starts watching just before the click.
    void pick(const QString &entry, StallProbe *probe = nullptr);
    // Picks the entry and waits for the end of the choice.
    void choose(const QString &entry);

    QComboBox *chooser() const;
    QPushButton *button(const char *name) const;
    void click(const char *name);
    static QString actionLog();
    // The rules the fake adb follows from now on, as its scenario file.
    void useScenario(const QByteArray &json);
    // The sample rows of a workbook saved with a device block (header in
    // row 7), numbered from 1 on; -1 when it cannot be read.
    static int savedRows(const QString &fileName);
    // Whether a service listens on this namespace's loopback.
    static bool serviceAnswers();
    // Ends the services of the simulated phones and waits until none
    // listens. The simulated phones share this machine's network, where
    // only one service can listen: another phone's service starts once the
    // first one's has gone, as it would on a phone of its own.
    static void endServices(const QStringList &serials);

    // Waits for done while the client's adb commands go on (a choice takes
    // a dozen of them); false once they stalled.
    static bool waitWhileAdbRuns(const std::function<bool()> &done);

    QTemporaryDir m_work;
    std::unique_ptr<PromptRecorder> m_prompts;
    std::vector<std::unique_ptr<SimPhone>> m_phones;
    std::unique_ptr<MainWindow> m_window;

private:
    int m_phoneCount = 0;
};

#endif // WINDOWFIXTURE_H
