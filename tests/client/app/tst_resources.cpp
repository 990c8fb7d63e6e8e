#include <QtTest>
#include <QGuiApplication>
#include <QImage>

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void imagesLoad_data();
    void imagesLoad();
};

void TestResources::imagesLoad_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("transparent");
    const char *const buttons[] = {"add", "add_hover", "tool", "tool_hover", "info", "info_hover", "user",
                                   "terminal", "label", "screenshot", "folder-open", "down"};
    for (const char *name : buttons)
        QTest::newRow(name) << QStringLiteral(":/res/%1.png").arg(QLatin1String(name)) << true;
    QTest::newRow("window icon") << QStringLiteral(":/res/Brimlet.jpg") << false;
}

// Style sheets name these images; a missing one would only show as a blank
// button, so each must be compiled in and readable.
void TestResources::imagesLoad()
{
    QFETCH(QString, path);
    QFETCH(bool, transparent);
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.hasAlphaChannel(), transparent);
    QVERIFY(image.width() >= 32 && image.height() >= 16);
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
