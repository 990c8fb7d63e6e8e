/*
 * Tests what the client sets up before its main window appears, and the layer through which it
 * asks the user. The Startup tests set the global scale factors, environment variables and
 * application font, then read them back. The Prompt tests cover two routes: an installed responder
 * that answers without showing a box, and a real message box that a timer clicks. Scale, font and
 * responder are process-wide, so what one test leaves behind is there for the next.
 */
#include "prompt.h"
#include "screenscale.h"
#include "startup.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void screenScale_data();
    void screenScale();
    void pathVariablesReplaceOutsideValues();
    void fontAndTitle();
    void responderAnswersEveryKind();
    void confirmBoxWithoutResponder();
};

void TestStartup::screenScale_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    // The factors are the available size divided by 1920 x 1080. A height of 1040 therefore gives
    // 0.963, and the position of the offset screen plays no part.
    QTest::newRow("1920x1040") << QRect(0, 0, 1920, 1040) << 1.0 << 1040 / 1080.0;
    QTest::newRow("2560x1400") << QRect(0, 0, 2560, 1400) << 2560 / 1920.0 << 1400 / 1080.0;
    QTest::newRow("offset second screen") << QRect(1920, 40, 1280, 1000) << 1280 / 1920.0 << 1000 / 1080.0;
}

void TestStartup::screenScale()
{
    QFETCH(QRect, available);
    QFETCH(double, x);
    QFETCH(double, y);
    Startup::setScreenScale(available);
    QCOMPARE(screenScaleX, x);
    QCOMPARE(screenScaleY, y);
    // No screen: the factors stay as they were.
    Startup::setScreenScale(QRect());
    QCOMPARE(screenScaleX, x);
}

void TestStartup::pathVariablesReplaceOutsideValues()
{
    // Two of the variables get outside values first, to show that setPathVariables overwrites them
    // instead of keeping them.
    qputenv("VISTRANE_ADB_PATH", "/usr/bin/adb");
    qputenv("QUOR_SERVER_PATH_V8A", "/tmp/other");
    Startup::setPathVariables();
    const QList<QPair<const char *, const char *>> expected = {
        {"VISTRANE_ADB_PATH", "./adb/win/adb.exe"},
        {"VISTRANE_SERVER_PATH", "./service/scrcpy-server"},
        {"VISTRANE_CONFIG_PATH", "./config"},
        {"VISTRANE_KEYMAP_PATH", "./keymap"},
        {"QUOR_SERVER_PATH_V8A", "./service/arm64-v8a/QuorService"},
        {"QUOR_SERVER_PATH_V7A", "./service/armeabi-v7a/QuorService"},
    };
    for (const auto &variable : expected)
        QCOMPARE(qgetenv(variable.first), QByteArray(variable.second));
}

void TestStartup::fontAndTitle()
{
    // Both factors are 2 here, yet the font is still expected at 10 points. family() returns the
    // requested name, so the check holds on a system without that font.
    Startup::setScreenScale(QRect(0, 0, 3840, 2160));
    Startup::setApplicationFont();
    QCOMPARE(QApplication::font().pointSize(), 10);
    QCOMPARE(QApplication::font().family(), QString::fromUtf8("宋体"));
    QCOMPARE(Startup::makeWindowTitle(), QStringLiteral("Quor-v1.5.5"));
}

void TestStartup::responderAnswersEveryKind()
{
    QList<PromptRequest> asked;
    Prompt::setResponder([&asked](const PromptRequest &request) {
        asked << request;
        PromptAnswer answer;
        // The button is handed through as it is: information offers just Ok and still returns Yes,
        // while Cancel makes confirm return false.
        answer.button = request.kind == PromptRequest::Confirm ? QMessageBox::Cancel : QMessageBox::Yes;
        answer.fileName = QStringLiteral("/tmp/chosen.xlsx");
        return answer;
    });
    QCOMPARE(Prompt::information(nullptr, "Quor", "info"), QMessageBox::Yes);
    QCOMPARE(Prompt::question(nullptr, "title", "question"), QMessageBox::Yes);
    QVERIFY(!Prompt::confirm(nullptr, "confirm"));
    QCOMPARE(Prompt::getOpenFileName(nullptr, "open", "./data/", "*.xlsx"), QStringLiteral("/tmp/chosen.xlsx"));
    QCOMPARE(Prompt::getSaveFileName(nullptr, "save", "./data/", "*.xlsx"), QStringLiteral("/tmp/chosen.xlsx"));
    // The responder refers to the local list above and would keep confirmBoxWithoutResponder from
    // getting a real box, so it is taken out here.
    Prompt::setResponder(nullptr);

    QCOMPARE(asked.size(), 5);
    QCOMPARE(asked.at(0).kind, PromptRequest::Information);
    QCOMPARE(asked.at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(asked.at(1).kind, PromptRequest::Question);
    QCOMPARE(asked.at(1).buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(asked.at(2).kind, PromptRequest::Confirm);
    QCOMPARE(asked.at(2).text, QStringLiteral("confirm"));
    QCOMPARE(asked.at(3).kind, PromptRequest::OpenFile);
    QCOMPARE(asked.at(3).directory, QStringLiteral("./data/"));
    QCOMPARE(asked.at(4).kind, PromptRequest::SaveFile);
    QCOMPARE(asked.at(4).filter, QStringLiteral("*.xlsx"));
}

// Without a responder the tester sees a real box, whose buttons read 确定 and 取消.
void TestStartup::confirmBoxWithoutResponder()
{
    for (const bool accept : {true, false}) {
        QStringList labels;
        // confirm blocks in an event loop of its own, so the click must be queued beforehand; the
        // timer fires once that loop runs and the box is up.
        QTimer::singleShot(0, [&labels, accept] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            for (QAbstractButton *button : box->buttons())
                labels << button->text();
            box->button(accept ? QMessageBox::Ok : QMessageBox::Cancel)->click();
        });
        QCOMPARE(Prompt::confirm(nullptr, QString::fromUtf8("是否保存数据")), accept);
        // Button order differs between platforms, so the labels are sorted before the comparison.
        labels.sort();
        QCOMPARE(labels, QStringList({QString::fromUtf8("取消"), QString::fromUtf8("确定")}));
    }
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
