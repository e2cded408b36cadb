#pragma once

#include "datafile/DataFileRead.h"

#include "model/DataSheetRules.h"
#include "settings/Global.h"
#include "datafile/GridTextFile.h"
#include "datafile/TextGrid.h"

#include <QHash>
#include <QWidget>
#include <functional>
#include <memory>

class QMdiArea;
class QMdiSubWindow;
class QSplitter;

namespace Zentrix {

class GridView;
class FramePacer;
class TextGrid;
class SheetSummary;
struct TSample;

// Data columns of SG1.
enum DataColumn { dcNo = 0, dcMain = 1, dcSub1 = 2, dcSub2 = 3, dcSub3 = 4, dcTime = 5 };

// The Data Sheet: every sample since the last clear as one row, under a min/max summary.
class TfrmData : public QWidget
{
    Q_OBJECT

public:
    // Creates the window as a child of the frame's MDI area.
    explicit TfrmData(QMdiArea *area);
    ~TfrmData() override;

    TextGrid *SG1;   // the data sheet
    TextGrid *SG2;   // the companion's configuration grid, never shown
    TextGrid *SG3;   // the summary
    GridView *SG1View;
    GridView *SG3View;
    QSplitter *Splitter1;
    bool FirstRowFree = true;

    QMdiSubWindow *subWindow() const { return m_sub; }

    void AddRow(const QString &No, const QString &Main, const QString &Sub1, const QString &Sub2,
                const QString &Sub3, const QString &Time);
    // A sample of the run, its values judged already.
    void AddRow(const TSample &s);
    void UpdateSummary(const QString &Main, const QString &Sub1, const QString &Sub2, const QString &Sub3,
                       const QString &Time);
    // The same for a row whose values are judged already.
    void UpdateSummary(const JudgedRow &row);
    // The same for a plain row of bytes (see RowBytes).
    void UpdateSummary(const RowBytes &row);
    // Between these, the summary's extremes are kept aside and written to its grid once at the end;
    // from empty ones, or from those shown now. Cancelled, the summary stays as it is.
    void BeginBulkSummary(bool fromEmpty = false);
    void EndBulkSummary();
    void CancelBulkSummary();
    // The summary's model, which a replay folds its rows into.
    SheetSummary &Summary() { return *m_summary; }
    void UpdateChannelSummary(const QString &line, int col, const QString &Time);
    void ClearRows();
    // The row of a sample (the one whose NO cell is sampleNumber) in light red for an alarm raised,
    // light green for one cleared; the later call for a sample wins. The mark waits for a row not
    // there yet. ClearRows and a file shown forget the marks; the sheet's text, its print and its
    // file are untouched.
    void MarkAlarmRow(int sampleNumber, bool raised);
    // The background a row of SG1 has from its mark; invalid for a row without one.
    QColor AlarmRowColor(int row) const;
    void ClearSummary();
    void FillConfigGrid();
    void ApplyConfigGrid();
    // Load true: opens the pair named after fileName (the sheet, its companion grid and the
    // settings it carries); a pair that cannot be read leaves all of them as they were.
    // Load false: saves the sheet and the settings as they are now.
    void ReadWriteFile(const QString &fileName, bool load);
    // The open, with progress asked along the way (ReadCancelled ends it, all left as it was).
    void LoadFile(const QString &fileName, const std::function<bool(double)> &progress);
    // The open in two steps: the pair read aside, nothing shown changed (ReadCancelled or an error
    // ends it), then shown as the sheet, its companion grid and an empty summary. The settings it
    // carries are the caller's to apply.
    using ReadPair = DataFilePair;
    std::unique_ptr<ReadPair> ReadFile(const QString &fileName, const std::function<bool(double)> &progress);
    // The scratch pair ReadFile reads into: shaped like the cleared sheet and the companion grid
    // of now, with the settings of now (the data file layer reads the files into it).
    std::unique_ptr<ReadPair> NewReadPair() const;
    void ShowFile(ReadPair &pair);
    // The save, with progress(rowsWritten) asked along the way: false from it cancels, and the pair
    // stays as it was. True once saved.
    bool SaveFile(const QString &fileName, const std::function<bool(int)> &progress = {});

    // The window's rectangle under FORM / DataSheet of the settings file.
    void RestorePlacement();
    void SavePlacement();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMdiSubWindow *m_sub = nullptr;
    // The summary's channel columns in the width its view has now (see the definition).
    void fitSummaryColumns();
    // A row at the end of the sheet (the first one while it is free), made the current row.
    void appendRow(const QStringList &cells);
    std::unique_ptr<SheetSummary> m_summary;
    FramePacer *m_pacer = nullptr;
    // Marked samples by number: true for a raise. Looked up for the rows painted only.
    QHash<int, bool> m_alarmRows;
};

} // namespace Zentrix
