#ifndef MIRRORBED_H
#define MIRRORBED_H

#include "simphone.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class VideoForm;

// The test bed of mirroring tests: the simulator's fake adb and mirroring
// component, a config folder and the component file that gets pushed, all in
// a temporary folder; phones are made on demand and stopped at the end.
class MirrorBed
{
public:
    MirrorBed();

    bool isReady() const { return m_ready; }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // A new phone with that serial; null when it could not be made.
    SimPhone *addPhone(const QString &serial);
    // The file's bytes; empty while it is missing.
    static QByteArray readFile(const QString &path);
    // The control messages the phone's component decoded so far.
    static QList<QJsonObject> controlLog(const SimPhone &phone);
    // The adb calls for that serial, without "-s" and the serial.
    static QList<QStringList> adbCallsOf(const QString &serial);
    // What the phone's component wrote on its video connection so far:
    // {"frames": whole pictures, "bytes": all bytes}; empty before it wrote.
    static QJsonObject sentByComponent(const SimPhone &phone);
    static int framesSent(const SimPhone &phone);
    // Whether a process the phone owns of that kind ("mirror": its
    // component, "relay": a tunnel) still runs.
    static bool runsProcess(const SimPhone &phone, const QString &kind);
    // Those processes, each as a token that stillRuns tells about after the
    // phone has forgotten it.
    static QStringList processesOf(const SimPhone &phone, const QString &kind);
    static bool stillRuns(const QString &process);
    // The listening sides of the phone's forward and reverse tunnels.
    static QStringList tunnels(const SimPhone &phone);
    // Drops the files on the window's video, as a file manager does; the
    // window takes what its video does not.
    static void dropFiles(VideoForm *form, const QStringList &paths);

private:
    QTemporaryDir m_dir;
    bool m_ready = false;
    std::vector<std::unique_ptr<SimPhone>> m_phones;
};

#endif // MIRRORBED_H
