#include "datasheet/TfrmData.h"
#include "base/ReadingLine.h"

#include "base/AppError.h"
#include "base/Sample.h"
#include "model/SheetSummary.h"
#include "model/DataSheetRules.h"
#include "datafile/DataFilePair.h"
#include "datafile/GridTextFile.h"
#include "settings/Global.h"
#include "ui/GridView.h"
#include "ui/FramePacer.h"
#include "settings/Sections.h"
#include "base/LocaleFormat.h"
#include "datafile/TextGrid.h"

#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSaveFile>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTime>
#include <QCloseEvent>
#include <QVBoxLayout>
#include <cmath>

namespace Zentrix {

namespace {

// The sub-window keeps the operator's resizing inside 600 wide and 200 high.
class DataSubWindow : public QMdiSubWindow
{
public:
    using QMdiSubWindow::QMdiSubWindow;

protected:
    // The data sheet lives as long as the program.
    void closeEvent(QCloseEvent *e) override { e->ignore(); }
};

QString now() { return CurrentTimeOfDayText(); }

} // namespace

TfrmData::TfrmData(QMdiArea *area)
{
    setObjectName(QStringLiteral("frmData"));
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSize(8);
    setFont(f);

    SG1 = new TextGrid(6, 2, 1, 1, this);
    SG2 = new TextGrid(6, 4, 0, 0, this);
    SG3 = new TextGrid(5, 5, 1, 1, this);
    m_summary = std::make_unique<SheetSummary>(*SG3);
    SG3->SetTextColor(Qt::blue);
    SG3->SetCentered(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setHandleWidth(3);
    Splitter1->setChildrenCollapsible(false);
    SG3View = new GridView(SG3, Splitter1);
    SG3View->SetSelectedTextColor(Qt::blue);
    SG3View->setFocusPolicy(Qt::ClickFocus);
    SG3View->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SG3View->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SG1View = new GridView(SG1, Splitter1);
    SG1View->SetRowBackground([this](int row) { return AlarmRowColor(row + SG1->FixedRows()); });
    Splitter1->addWidget(SG3View);
    Splitter1->addWidget(SG1View);
    // The summary keeps its 101 pixels; the sheet takes the rest.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    SG3View->setMinimumHeight(40);
    SG3View->resize(SG3View->width(), 101);
    Splitter1->setSizes({101, 1000});
    layout->addWidget(Splitter1);
    // The summary's channel columns share a narrow window (fitSummaryColumns). Narrower still, the
    // summary, which has no scroll bar of its own, follows the sheet's sideways, so that its last
    // columns come into view with the sheet's.
    auto follow = [this] {
        const QScrollBar *sheet = SG1View->horizontalScrollBar();
        QScrollBar *summary = SG3View->horizontalScrollBar();
        const double part = sheet->maximum() > 0 ? double(sheet->value()) / sheet->maximum() : 1.0;
        summary->setValue(static_cast<int>(std::lround(part * summary->maximum())));
    };
    connect(SG1View->horizontalScrollBar(), &QScrollBar::valueChanged, this, follow);
    connect(SG1View->horizontalScrollBar(), &QScrollBar::rangeChanged, this, follow);
    connect(SG3View->horizontalScrollBar(), &QScrollBar::rangeChanged, this, follow);

    const int widths1[] = {40, 91, 91, 90, 89, 56};
    for (int c = 0; c < 6; ++c)
        SG1->SetColWidth(c, widths1[c]);
    const int widths3[] = {70, 97, 103, 104, 97};
    for (int c = 0; c < 5; ++c)
        SG3->SetColWidth(c, widths3[c]);
    SG3View->viewport()->installEventFilter(this);
    // A fast run's rows are painted a frame at a time.
    m_pacer = new FramePacer(this);

    m_sub = new DataSubWindow;
    m_sub->setWidget(this);
    // No system menu and no buttons: the sheet cannot be closed.
    m_sub->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    m_sub->setWindowTitle(QStringLiteral("Data Sheet"));
    m_sub->setMaximumWidth(600);
    m_sub->setMinimumHeight(200);
    area->addSubWindow(m_sub);

    // Creation, in order.
    m_sub->resize(480, 200);
    FirstRowFree = true;
    SG1->SetRow(0, {"NO", "MAIN", "SUB1", "SUB2", "SUB3", "TIME"});
    SG3->SetRow(0, {"VALUE", "MAIN", "SUB1", "SUB2", "SUB3"});
    const char *labels[] = {"Min Time", "Min Value", "Max Time", "Max Value"};
    for (int r = 1; r <= 4; ++r)
        SG3->SetCell(0, r, QString::fromLatin1(labels[r - 1]));
    ClearSummary();
    FillConfigGrid();
    RestorePlacement();
}

TfrmData::~TfrmData() = default;

bool TfrmData::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == SG3View->viewport() && event->type() == QEvent::Resize)
        fitSummaryColumns();
    return QWidget::eventFilter(watched, event);
}

void TfrmData::fitSummaryColumns()
{
    // A window narrower than the summary's columns would show a sliver of one of them, its
    // heading cut through at the edge: the channel columns then share the room in proportion to
    // their widths, each keeping what a heading, a time of day or a value field needs. In a window
    // wide enough they have their own widths again.
    QHeaderView *h = SG3View->horizontalHeader();
    const int first = SG3->FixedCols();
    const int cols = std::min(SG3->ColCount(), h->count());
    int fixed = 0, own = 0;
    for (int c = 0; c < cols; ++c)
        (c < first ? fixed : own) += SG3->ColWidth(c);
    const int room = SG3View->viewport()->width() - fixed;
    const QFontMetrics cell(SG3View->font()), heading(h->font());
    const int margin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    int least = 0;
    for (const QString &t : {QStringLiteral("00:00:00"), QStringLiteral("-8888.8"), QStringLiteral("-0.0000")})
        least = std::max(least, cell.horizontalAdvance(t) + 2 * margin);
    int before = 0; // of the own widths, up to the column being placed
    int placed = 0; // of the room
    for (int c = first; c < cols; ++c) {
        int width = SG3->ColWidth(c);
        if (own > room && room > 0) {
            before += SG3->ColWidth(c);
            const int end = static_cast<int>(qint64(before) * room / own);
            const int need = std::max(least, heading.horizontalAdvance(SG3->Cell(c, 0)) + margin);
            width = std::max(end - placed, need);
        }
        placed += width;
        if (h->sectionSize(c) != width)
            h->resizeSection(c, width);
    }
}

void TfrmData::appendRow(const QStringList &cells)
{
    int r = 1;
    if (FirstRowFree) {
        FirstRowFree = false;
        SG1->SetRow(r, cells);
    } else {
        r = SG1->RowCount();
        SG1->AppendRow(cells);
    }
    SG1->SetCurrentRow(r);
}

void TfrmData::AddRow(const QString &No, const QString &Main, const QString &Sub1, const QString &Sub2,
                      const QString &Sub3, const QString &Time)
{
    appendRow({No, Main, Sub1, Sub2, Sub3, Time.isEmpty() ? now() : Time});
    UpdateSummary(Main, Sub1, Sub2, Sub3, Time);
}

void TfrmData::AddRow(const TSample &s)
{
    m_pacer->Touch();
    appendRow({QString::number(s.Number), s.Main, s.Sub1, s.Sub2, s.Sub3, s.Time.isEmpty() ? now() : s.Time});
    for (int c = 0; c < 4; ++c)
        m_summary->Fold(c + 1, s.Line(c), s.Values[static_cast<size_t>(c)], s.Time);
}

void TfrmData::UpdateSummary(const QString &Main, const QString &Sub1, const QString &Sub2,
                             const QString &Sub3, const QString &Time)
{
    UpdateChannelSummary(Main, 1, Time);
    UpdateChannelSummary(Sub1, 2, Time);
    UpdateChannelSummary(Sub2, 3, Time);
    UpdateChannelSummary(Sub3, 4, Time);
}

void TfrmData::UpdateChannelSummary(const QString &line, int col, const QString &Time)
{
    m_summary->Fold(col, line, JudgeValue(FieldOf(line)), Time);
}

void TfrmData::UpdateSummary(const JudgedRow &row) { m_summary->Row(row); }

void TfrmData::UpdateSummary(const RowBytes &row) { m_summary->Row(row); }

void TfrmData::BeginBulkSummary(bool fromEmpty) { m_summary->Begin(fromEmpty); }

void TfrmData::EndBulkSummary() { m_summary->End(); }

void TfrmData::CancelBulkSummary() { m_summary->Cancel(); }

void TfrmData::ClearRows()
{
    // Dropping the rows empties them; the heading row stays.
    SG1->SetRowCount(1);
    SG1->SetRowCount(2);
    FirstRowFree = true;
    m_alarmRows.clear();
    ClearSummary();
}

void TfrmData::MarkAlarmRow(int sampleNumber, bool raised)
{
    m_alarmRows.insert(sampleNumber, raised);
    SG1View->viewport()->update();
}

QColor TfrmData::AlarmRowColor(int row) const
{
    if (m_alarmRows.isEmpty() || row < SG1->FixedRows() || row >= SG1->RowCount())
        return {};
    bool number = false;
    const int sample = SG1->Cell(dcNo, row).trimmed().toInt(&number);
    const auto mark = number ? m_alarmRows.constFind(sample) : m_alarmRows.constEnd();
    if (mark == m_alarmRows.constEnd())
        return {};
    return *mark ? QColor(255, 204, 204) : QColor(204, 255, 204);
}

void TfrmData::ClearSummary() { m_summary->Clear(); }

void TfrmData::FillConfigGrid() { Zentrix::FillConfigGrid(*SG2, Settings); }

void TfrmData::ApplyConfigGrid() { Zentrix::ApplyConfigGrid(*SG2, Settings); }

void TfrmData::ReadWriteFile(const QString &fileName, bool load)
{
    if (!load) {
        SaveFile(fileName);
        return;
    }
    LoadFile(fileName, {});
}

void TfrmData::LoadFile(const QString &fileName, const std::function<bool(double)> &progress)
{
    const std::unique_ptr<ReadPair> pair = ReadFile(fileName, progress);
    ShowFile(*pair);
    Settings = pair->settings;
}


std::unique_ptr<TfrmData::ReadPair> TfrmData::ReadFile(const QString &fileName,
                                                       const std::function<bool(double)> &progress)
{
    std::unique_ptr<ReadPair> pair = NewReadPair();
    ReadDataFile(fileName, *pair, progress);
    ReadCompanionFile(fileName, *pair);
    return pair;
}

std::unique_ptr<TfrmData::ReadPair> TfrmData::NewReadPair() const
{
    // Scratch grids shaped like the cleared sheet and the present companion grid.
    auto pair = std::make_unique<ReadPair>(SG1->ColCount(), SG2->ColCount(), SG2->RowCount());
    pair->sheet.SetRow(0, SG1->Row(0));
    for (int r = 0; r < SG2->RowCount(); ++r)
        pair->config.SetRow(r, SG2->Row(r));
    pair->settings = Settings;
    return pair;
}

void TfrmData::ShowFile(ReadPair &pair)
{
    // As a clear followed by the rows read: the cleared sheet's current row is kept, if it has one.
    const bool hadCurrent = SG1->CurrentRow() >= 0;
    SG1->SwapContent(pair.sheet);
    if (hadCurrent)
        SG1->SetCurrentRow(0);
    SG2->SwapContent(pair.config);
    FirstRowFree = true;
    // The marks were the other run's.
    m_alarmRows.clear();
    ClearSummary();
}

bool TfrmData::SaveFile(const QString &fileName, const std::function<bool(int)> &progress)
{
    // The companion carries the settings of now, not those of start-up or the last load.
    FillConfigGrid();
    // Both files are written aside first, so a failure or a cancel leaves the old pair whole.
    const auto sheet = [&](QSaveFile &file) {
        bool stopped = false;
        const bool written = WriteGridText(*SG1, file, [&](int rows) {
            stopped = progress && !progress(rows);
            return !stopped;
        });
        return stopped ? PairFill::Stopped : written ? PairFill::Whole : PairFill::Short;
    };
    return WriteDataFilePair(DeriveDataFileNames(fileName), sheet, PairBytes(GridText(*SG2)));
}

void TfrmData::RestorePlacement()
{
    if (const std::optional<QRect> p = ReadDataSheetPlace())
        m_sub->setGeometry(p->left(), p->top(), std::min(p->width(), 600), std::max(p->height(), 200));
}

void TfrmData::SavePlacement()
{
    WriteDataSheetPlace(m_sub->geometry());
}

} // namespace Zentrix
