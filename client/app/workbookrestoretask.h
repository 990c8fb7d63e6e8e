#ifndef WORKBOOKRESTORETASK_H
#define WORKBOOKRESTORETASK_H

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <memory>

class QThread;
class WorkbookRestore;

// Restores a session workbook without holding the GUI thread: the file is
// read on a thread of its own, then its rows are handed out in slices, a
// few milliseconds' worth in each pass of the event loop.
// GUI thread only.
class WorkbookRestoreTask : public QObject
{
    Q_OBJECT

public:
    explicit WorkbookRestoreTask(QObject* parent = nullptr);
    // Cancels the restore and waits for the reading threads to end.
    ~WorkbookRestoreTask() override;

    // Starts reading the file; a restore under way is cancelled first.
    void start(const QString& fileName);
    // Hands out the rows of the workbook that read() gave, unless another
    // restore replaced it meanwhile.
    void feed(const std::shared_ptr<const WorkbookRestore>& workbook);
    // Ends the restore under way: a reading thread is told to stop and what
    // it read is dropped; no further slice is handed out.
    void cancel();
    // From start() until finished(), a cancel or a refused file.
    bool isRunning() const;

signals:
    // The file was read, or refused (isLoaded() false, which ends the run).
    void read(const std::shared_ptr<const WorkbookRestore>& workbook);
    // Rows from up to, not including, to are due.
    void rowsDue(const WorkbookRestore& workbook, int from, int to);
    void finished(const WorkbookRestore& workbook);

private:
    void onReadingEnded(QThread* thread, const std::shared_ptr<const WorkbookRestore>& workbook);
    void feedNext();
    // Sizes the next slice after how long the last one took.
    void sizeNextSlice(int rows, qint64 elapsedNs);

    // Every reading thread that has not ended, cancelled ones included.
    QVector<QThread*> m_threads;
    QThread* m_reading = nullptr;
    std::shared_ptr<std::atomic_bool> m_cancelled;
    std::shared_ptr<const WorkbookRestore> m_workbook;
    bool m_feeding = false;
    int m_next = 0;
    int m_sliceRows = 0;
    QTimer m_passTimer;
};

#endif // WORKBOOKRESTORETASK_H
