/*
 * Prepares a temporary home for simulated phones and answers questions about what they did. The
 * constructor points the simulator and the client to their folders through environment variables,
 * so it has to run before either reads them. The query methods keep no state of their own: they
 * read the files a phone keeps under .sim in its root, so a result is a snapshot, and a file not
 * yet written counts as empty. Tests therefore poll these methods until the expected state
 * appears.
 */
#include "mirrorbed.h"

#include "videoform.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QJsonDocument>
#include <QMimeData>
#include <QOpenGLWidget>
#include <QUrl>

MirrorBed::MirrorBed()
{
    // Any early return leaves m_ready false, which is how a caller learns that the setup failed.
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
    // Closing flushes the bytes to disk before the path is handed on for pushing.
    component.close();
    qputenv("VISTRANE_SERVER_PATH", QFile::encodeName(component.fileName()));
    m_ready = true;
}

SimPhone *MirrorBed::addPhone(const QString &serial)
{
    auto phone = std::make_unique<SimPhone>(path(serial), QStringList{QStringLiteral("--serial"), serial});
    if (!phone->isCreated())
        return nullptr;
    // The bed owns the phone. Holding it by pointer keeps the returned address valid when the
    // vector grows.
    m_phones.push_back(std::move(phone));
    return m_phones.back().get();
}

namespace {

QByteArray simFile(const SimPhone &phone, const QString &relative)
{
    return MirrorBed::readFile(phone.root() + QStringLiteral("/.sim/") + relative);
}

// The start time of a process as /proc has it; empty once it ended (a
// zombie has ended too).
QByteArray startTimeOf(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray text = stat.readAll();
    // The process name stands in parentheses and may itself contain spaces or a parenthesis, so
    // splitting starts after the last one. The first field is then the state, field 3 of the line,
    // which puts the start time, field 22, at index 22 - 3 = 19.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 1).simplified().split(' ');
    return fields.size() > 19 && fields[0] != "Z" ? fields[19] : QByteArray();
}

} // namespace

QByteArray MirrorBed::readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QJsonObject> MirrorBed::controlLog(const SimPhone &phone)
{
    QList<QJsonObject> messages;
    for (const QByteArray &line : simFile(phone, QStringLiteral("mirror/control.log")).split('\n')) {
        // The newline that ends the log yields one empty piece, which is no message.
        if (!line.trimmed().isEmpty())
            messages << QJsonDocument::fromJson(line).object();
    }
    return messages;
}

QList<QStringList> MirrorBed::adbCallsOf(const QString &serial)
{
    QList<QStringList> calls;
    for (QStringList call : SimPhone::adbCalls()) {
        // A call "-s drop-1 push a b" is kept as "push a b"; calls without a serial or for another
        // phone are dropped.
        if (call.size() >= 2 && call[0] == QLatin1String("-s") && call[1] == serial)
            calls << call.mid(2);
    }
    return calls;
}

QJsonObject MirrorBed::sentByComponent(const SimPhone &phone)
{
    return QJsonDocument::fromJson(simFile(phone, QStringLiteral("mirror/sent.json"))).object();
}

int MirrorBed::framesSent(const SimPhone &phone)
{
    return sentByComponent(phone).value(QStringLiteral("frames")).toInt();
}

bool MirrorBed::runsProcess(const SimPhone &phone, const QString &kind)
{
    return !processesOf(phone, kind).isEmpty();
}

// The simulator records each process a phone owns as procs/<kind>-<pid>
// holding its start time, so a recycled pid is not taken for it; the token
// is "<pid> <start time>".
QStringList MirrorBed::processesOf(const SimPhone &phone, const QString &kind)
{
    QStringList running;
    const QDir procs(phone.root() + QStringLiteral("/.sim/procs"));
    for (const QString &name : procs.entryList({kind + QStringLiteral("-*")}, QDir::Files)) {
        // For the kind "relay", the file relay-123 holding 4567 gives the token "123 4567".
        const QString process = name.mid(kind.size() + 1) + QLatin1Char(' ')
            + QString::fromLatin1(simFile(phone, QStringLiteral("procs/") + name).trimmed());
        if (stillRuns(process))
            running << process;
    }
    return running;
}

bool MirrorBed::stillRuns(const QString &process)
{
    const QStringList fields = process.split(QLatin1Char(' '));
    const QByteArray started = startTimeOf(fields.value(0));
    // The pid alone is not enough: a new process under the same number has another start time. A
    // token without a start time never matches, because an empty one is ruled out first.
    return fields.size() == 2 && !started.isEmpty() && started == fields[1].toLatin1();
}

QStringList MirrorBed::tunnels(const SimPhone &phone)
{
    const QJsonObject state = QJsonDocument::fromJson(simFile(phone, QStringLiteral("state.json"))).object();
    // Both lists are keyed by the listening side, so the result does not tell forward from
    // reverse.
    return state.value(QStringLiteral("forwards")).toObject().keys()
        + state.value(QStringLiteral("reverses")).toObject().keys();
}

void MirrorBed::dropFiles(VideoForm *form, const QStringList &paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    QWidget *video = form->findChild<QOpenGLWidget *>();
    const QPoint at = video->rect().center();
    // Qt hands a drop to the widget that accepted the drag before it, so the enter event must come
    // first. Both are sent synchronously, which lets the mime data live on this stack.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(video, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(video, &drop);
}
