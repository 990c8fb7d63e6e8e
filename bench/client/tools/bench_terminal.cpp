// Figures of the adb terminal under a flood of output, on a screen:
//   tests/client/charts/run_xvfb.sh 1920x1080 build/host/bench/client/tools/bench_terminal [megabytes]
// For MEGABYTES (100 by default) of one character without a line feed, and
// for as many bytes of short lines: the GUI thread's longest stall, seen by
// a 10 ms probe timer, the time until the terminal shows the line typed
// after the flood, and the peak memory of the process so far.
#include "childmeasure.h"
#include "stallprobe.h"
#include "terminaldialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>

#include <cstdio>

namespace {

// Waits in the event loop as the client's own loop does.
bool waitForLastLine(QTextBrowser *pane, const QString &text, int msec)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    const auto done = [&] { return pane->document()->lastBlock().text() == text; };
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() >= msec)
            loop.quit();
    });
    check.start(10);
    loop.exec();
    return done();
}

void flood(const char *name, const QString &command)
{
    TerminalDialog dialog;
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return;
    auto *input = dialog.findChild<QLineEdit *>(QStringLiteral("le_Input"));
    auto *pane = dialog.findChild<QTextBrowser *>();
    StallProbe probe;
    QElapsedTimer clock;
    probe.start();
    clock.start();
    input->setText(command + QStringLiteral("; echo; echo flood-done"));
    QTest::keyClick(input, Qt::Key_Return);
    const bool answered = waitForLastLine(pane, QStringLiteral("flood-done"), 600000);
    std::printf("%-22s %s after %7.1f s, longest GUI stall %6lld ms, peak memory so far %6.0f MB\n", name,
                answered ? "answered" : "NO ANSWER", clock.elapsed() / 1000.0, probe.stop(), peakKiB() / 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    const QString bytes = QString::number(megabytes * 1000 * 1000);
    std::printf("%lld MB of output into the terminal\n", megabytes);
    flood("one line", QStringLiteral("head -c %1 /dev/zero | tr '\\0' a").arg(bytes));
    flood("lines of 80 characters", QStringLiteral("yes %1 | head -c %2").arg(QString(79, QLatin1Char('a')), bytes));
    return 0;
}
