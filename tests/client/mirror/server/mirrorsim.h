#ifndef MIRRORSIM_H
#define MIRRORSIM_H

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// A simulated phone for the mirroring set-up, with the simulator's home, a
// placeholder component file and an empty config folder in folder. The
// fake adb comes first on PATH and the component's location from the
// test's environment (QUOR_SIM_DIR, QUOR_SIM_MIRROR_PEER).
class MirrorSim
{
public:
    explicit MirrorSim(const QString &folder);
    ~MirrorSim();
    MirrorSim(const MirrorSim &) = delete;
    MirrorSim &operator=(const MirrorSim &) = delete;

    bool isCreated() const { return m_created; }
    QString serial() const { return QStringLiteral("MIRROR1"); }
    QString root() const { return m_folder + QStringLiteral("/phone"); }
    // The model, the component's device name.
    static QString model() { return QStringLiteral("Sim Phone"); }

    // The fake adb's rules from now on; an empty list clears them.
    void setRules(const QJsonArray &rules);
    // The rule that makes the component misbehave as scenario.
    QJsonObject mirrorRule(const QString &scenario) const;

    // The adb calls made since the last mark.
    void markCalls();
    QList<QStringList> newCalls() const;
    // The tunnels the phone holds, as their listening sides.
    QStringList tunnels() const;
    // The fake adb commands of this simulator that still run, each as its
    // arguments; the tunnels' relays, which adb itself keeps, are left out.
    QList<QStringList> runningAdbCalls() const;
    // The control messages the component decoded, one object each.
    QList<QJsonObject> controlLog() const;
    // Ends the phone's processes (components and relays among them).
    void stopPhone();
    // Removes through adb whatever tunnels are left.
    void removeTunnels();

    static QString runTool(const QString &tool, const QStringList &args);

private:
    QString m_folder;
    bool m_created = false;
    int m_markedCalls = 0;
    int m_rulesFiles = 0;
};

// The client's diagnostics while it lives, kept for the test and passed on.
class MessageLog
{
public:
    MessageLog();
    ~MessageLog();
    int count(QtMsgType type, const QString &text) const;
    // The texts of that type that start with prefix, in order.
    QStringList texts(QtMsgType type, const QString &prefix) const;
    bool contains(QtMsgType type, const QString &text) const { return count(type, text) > 0; }
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);
    QtMessageHandler m_previous;
};

#endif // MIRRORSIM_H
