#include "mirrorbed.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

MirrorBed::MirrorBed()
{
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("config"))
        || !QDir(m_dir.path()).mkpath(QStringLiteral("sim-home")))
        return;
    SimPhone::useSimulator(path(QStringLiteral("sim-home")));
    qputenv("QUOR_SIM_MIRROR_PEER", QUOR_MIRROR_PEER);
    qputenv("VISTRANE_CONFIG_PATH", QFile::encodeName(path(QStringLiteral("config"))));
    // The component the client pushes; the simulated phone runs its own.
    QFile component(path(QStringLiteral("scrcpy-server")));
    if (!component.open(QIODevice::WriteOnly) || component.write("component") < 0)
        return;
    component.close();
    qputenv("VISTRANE_SERVER_PATH", QFile::encodeName(component.fileName()));
    m_ready = true;
}

SimPhone *MirrorBed::addPhone(const QString &serial)
{
    auto phone = std::make_unique<SimPhone>(path(serial), QStringList{QStringLiteral("--serial"), serial});
    if (!phone->isCreated())
        return nullptr;
    m_phones.push_back(std::move(phone));
    return m_phones.back().get();
}

QList<QJsonObject> MirrorBed::controlLog(const SimPhone &phone)
{
    QList<QJsonObject> messages;
    QFile log(phone.root() + QStringLiteral("/.sim/mirror/control.log"));
    if (!log.open(QIODevice::ReadOnly))
        return messages;
    for (const QByteArray &line : log.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            messages << QJsonDocument::fromJson(line).object();
    }
    return messages;
}

QList<QStringList> MirrorBed::adbCallsOf(const QString &serial)
{
    QList<QStringList> calls;
    for (QStringList call : SimPhone::adbCalls()) {
        if (call.size() >= 2 && call[0] == QLatin1String("-s") && call[1] == serial)
            calls << call.mid(2);
    }
    return calls;
}
