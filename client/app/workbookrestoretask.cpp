#include "workbookrestoretask.h"

#include "nextpass.h"
#include "workbookrestore.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace {

// A pass of the event loop gives the rows about this long, which leaves
// the rest of a frame to the replots and to the tester's input; it hands
// them out in slices of a quarter of that, each sized after the last.
constexpr qint64 kPassNs = 5 * 1000 * 1000;
constexpr qint64 kSliceNs = kPassNs / 4;
constexpr int kFirstSliceRows = 64;
// One quick slice tells little about the next: a slice grows at most this
// many times over the last.
constexpr int kMaxGrowth = 8;

} // namespace

WorkbookRestoreTask::WorkbookRestoreTask(QObject* parent)
    : QObject(parent)
{
    m_passTimer.setSingleShot(true);
    m_passTimer.setInterval(kNextPassMs);
    connect(&m_passTimer, &QTimer::timeout, this, &WorkbookRestoreTask::feedNext);
}

WorkbookRestoreTask::~WorkbookRestoreTask()
{
    cancel();
    for (QThread* thread : qAsConst(m_threads)) {
        thread->wait();
        delete thread;
    }
}

void WorkbookRestoreTask::start(const QString& fileName)
{
    cancel();
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    auto result = std::make_shared<std::shared_ptr<const WorkbookRestore>>();
    QThread* thread = QThread::create([fileName, cancelled, result] {
        *result = std::make_shared<const WorkbookRestore>(fileName, cancelled.get());
    });
    connect(thread, &QThread::finished, this, [this, thread, result] { onReadingEnded(thread, *result); });
    m_threads.append(thread);
    m_reading = thread;
    m_cancelled = cancelled;
    thread->start();
}

void WorkbookRestoreTask::onReadingEnded(QThread* thread, const std::shared_ptr<const WorkbookRestore>& workbook)
{
    m_threads.removeOne(thread);
    thread->deleteLater();
    // A cancelled reading's workbook is dropped.
    if (thread != m_reading)
        return;
    m_reading = nullptr;
    m_cancelled.reset();
    if (workbook->isLoaded())
        m_workbook = workbook;
    emit read(workbook);
}

void WorkbookRestoreTask::feed(const std::shared_ptr<const WorkbookRestore>& workbook)
{
    if (!workbook || workbook != m_workbook || m_feeding)
        return;
    m_feeding = true;
    m_next = 0;
    m_sliceRows = kFirstSliceRows;
    m_passTimer.start();
}

void WorkbookRestoreTask::feedNext()
{
    // Kept alive through the handlers, which may cancel the restore.
    const std::shared_ptr<const WorkbookRestore> workbook = m_workbook;
    if (!workbook)
        return;
    const int rows = workbook->rowCount();
    QElapsedTimer clock;
    clock.start();
    do {
        const int to = std::min(rows, m_next + m_sliceRows);
        const qint64 sliceStart = clock.nsecsElapsed();
        emit rowsDue(*workbook, m_next, to);
        if (m_workbook != workbook)
            return;
        sizeNextSlice(to - m_next, clock.nsecsElapsed() - sliceStart);
        m_next = to;
    } while (m_next < rows && clock.nsecsElapsed() < kPassNs);
    if (m_next < rows) {
        m_passTimer.start();
        return;
    }
    m_workbook.reset();
    m_feeding = false;
    emit finished(*workbook);
}

void WorkbookRestoreTask::sizeNextSlice(int rows, qint64 elapsedNs)
{
    const qint64 most = qint64(std::max(rows, 1)) * kMaxGrowth;
    const qint64 fitting = elapsedNs > 0 ? rows * kSliceNs / elapsedNs : most;
    m_sliceRows = int(qBound<qint64>(1, fitting, most));
}

void WorkbookRestoreTask::cancel()
{
    if (m_cancelled)
        m_cancelled->store(true);
    m_cancelled.reset();
    m_reading = nullptr;
    m_workbook.reset();
    m_feeding = false;
    m_passTimer.stop();
}

bool WorkbookRestoreTask::isRunning() const
{
    return m_reading || m_workbook;
}
