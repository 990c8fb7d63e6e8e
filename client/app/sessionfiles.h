#ifndef SESSIONFILES_H
#define SESSIONFILES_H

#include "customplot.h"
#include "deviceprofile.h"

#include <QObject>
#include <QString>

#include <memory>

class DisplayView;
class QMimeData;
class QWidget;
class SamplingSession;
class WorkbookRestore;
class WorkbookRestoreTask;

namespace QXlsx {
class Document;
}

// The files of a sampling session: its samples saved as a workbook, a saved
// workbook brought back into the charts (chosen in a dialog or dropped on
// the window), and a picture of the charts. Its boxes and dialogs open over
// the window; what else the window must show, it is told by signal.
class SessionFiles : public QObject
{
    Q_OBJECT

public:
    // window is the parent of the boxes and dialogs, and of this object.
    SessionFiles(SamplingSession &session, DisplayView &view, QWidget *window);

    // Writes the samples of a session that is not running (a paused one is
    // saved as it stands; while a start waits for its answer, what was
    // kept), with the record of the phone it was started with, under a name
    // the tester chooses or, when automatic (during an auto test), under a
    // name of its own.
    void save(bool automatic);
    // A session stopped with samples: saved at once when automatic, else
    // when the tester agrees.
    void offerSave(bool automatic);
    // Offers the samples not yet saved the way a stop does, a running
    // session's as they stand: it goes on meanwhile. False when the tester
    // chose to save them and they are still unsaved (the dialog was
    // cancelled or the file could not be written): the window then stays.
    bool saveBeforeQuit();
    // The frame-time columns of the workbook being saved, which the chart
    // column asks for after its own.
    void writeFrameTimes(QXlsx::Document &xlsx, int row, int col) const;

    // Restores a workbook chosen in a dialog.
    void openWorkbook();
    // Whether a drag brings a workbook: the name of its first file ends in
    // "xlsx".
    static bool isWorkbookDrag(const QMimeData &mime);
    // Restores the first file dropped, unless a session is being recorded.
    void restoreDropped(const QMimeData &mime);
    // From the start of a restore until its rows have all reached the
    // charts, it was cancelled or its file was refused.
    bool isRestoring() const;
    void cancelRestore();

    // The shown charts as one picture, saved under "./data/screen/" and put
    // on the clipboard.
    void takeScreenshot() const;

signals:
    // A workbook is being read for the charts (true), or was refused (false).
    void restoring(bool running);
    // The restored rows have all reached the charts.
    void restoreFinished();
    // The workbook has the columns of an item that was off: the session's
    // items have it on now, and the charts are to show it.
    void itemSwitchedOn(CustomPlot::ITEM_TYPE type);

private:
    // Writes the session's samples as they stand; false when none were
    // written.
    bool write(bool automatic);
    // Restores the file, or asks for one when fileName is empty; charts that
    // hold a session are cleared only when the tester agrees.
    void restore(QString fileName);
    // The name chosen in the open dialog, or empty.
    QString askWorkbookName() const;
    // Takes a workbook read for a restore: its device block and charts,
    // then its rows, slice by slice.
    void restoreWorkbook(const std::shared_ptr<const WorkbookRestore> &workbook);
    void restoreRows(const WorkbookRestore &workbook, int from, int to);

    SamplingSession &m_session;
    DisplayView &m_view;
    QWidget *m_window = nullptr;
    WorkbookRestoreTask *m_restoreTask = nullptr;
    // The CPU clusters of the last restored workbook, for the chart column.
    DeviceProfile m_restoredDevice;
};

#endif // SESSIONFILES_H
