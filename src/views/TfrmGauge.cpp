/*
 * Shows one channel of the meter in an MDI sub-window as text, a dial and a bar. Run samples that
 * arrive through ShowSample(TSample) are coalesced: the newest readable one waits in m_pending,
 * and one queued ShowPending call draws it, so a burst of samples costs one draw. Most other entry
 * points call ShowPending first, so a waiting sample is drawn before they change what is shown.
 * showLines picks the chosen line, updates Scale and judges the value, and DrawGauge maps that
 * value onto the dial as a percentage of the range.
 */
#include "views/TfrmGauge.h"
#include "settings/Sections.h"

#include "base/ReadingLine.h"
#include "base/Sample.h"

#include "ui/Controls.h"
#include "views/DialGauge.h"
#include "settings/Global.h"
#include "ui/Guarded.h"
#include "base/ValueRules.h"
#include "views/ViewIcons.h"
#include "model/SheetCursor.h"
#include "ui/FramePacer.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QVBoxLayout>

namespace Zentrix {

TfrmGauge::TfrmGauge(QMdiArea *area, SheetCursor *follow)
{
    setObjectName(QStringLiteral("frmGauge"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *panel1 = new QFrame(this);
    panel1->setFixedHeight(43);
    panel1->setFrameShape(QFrame::Panel);
    panel1->setFrameShadow(QFrame::Raised);
    auto *p1 = new QHBoxLayout(panel1);
    p1->setContentsMargins(6, 6, 6, 6);
    auto *panel5 = new QFrame(panel1);
    panel5->setFixedHeight(30);
    panel5->setFrameShape(QFrame::Panel);
    panel5->setFrameShadow(QFrame::Sunken);
    auto *p5 = new QHBoxLayout(panel5);
    p5->setContentsMargins(2, 2, 2, 2);
    p5->setSpacing(2);
    auto *box = new TBoxLabel(QStringLiteral("Channel"), panel5);
    box->setFixedWidth(66);
    cbChannel = new QComboBox(panel5);
    cbChannel->setObjectName(QStringLiteral("cbChannel"));
    cbChannel->addItems({QStringLiteral("MAIN"), QStringLiteral("SUB1"), QStringLiteral("SUB2"), QStringLiteral("SUB3")});
    m_choice = TChannelChoice(cbChannel);
    cbChannel->setFixedWidth(98);
    lblData = new TPanel(panel5);
    lblData->setObjectName(QStringLiteral("lblData"));
    lblData->setText(QStringLiteral("0.0000"));
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(10);
    lblData->setFont(f);
    lblData->SetColors(Qt::yellow, Qt::black);
    lblData->SetShrinkToFit(8); // a narrowed window still shows the whole reading
    p5->addWidget(box);
    p5->addWidget(cbChannel);
    p5->addWidget(lblData, 1);
    p1->addWidget(panel5);
    outer->addWidget(panel1);

    RGauge = new TDialGauge(this);
    outer->addWidget(RGauge, 1);

    TrBar = new TBar(this);
    TrBar->setFixedHeight(26);
    outer->addWidget(TrBar);

    // setWidget places this widget inside the sub-window, which is deleted when closed.
    m_sub = new QMdiSubWindow;
    m_sub->setAttribute(Qt::WA_DeleteOnClose);
    m_sub->setWidget(this);
    m_sub->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_sub->setWindowTitle(QStringLiteral("Gauge Window"));
    m_sub->setWindowIcon(GaugeIcon());
    area->addSubWindow(m_sub);
    connect(cbChannel, &QComboBox::currentIndexChanged, this, Guarded(this, &TfrmGauge::cbChannelChange));
    // Activations of other sub-windows in the area are ignored.
    connect(area, &QMdiArea::subWindowActivated, this, Guarded([this](QMdiSubWindow *w) {
        if (w == m_sub)
            FormActivate();
    }));
    // The filter gives the channel list its own handling of Enter and typed characters.
    cbChannel->installEventFilter(this);
    // A fast run's samples are painted a frame at a time.
    m_pacer = new FramePacer(this);
    if (follow)
        connect(follow, &SheetCursor::Moved, this, Guarded([this](const TSample &s) {
                    // A closed window waits for its deletion hidden and shows nothing more; one on
                    // a bench channel shows that meter's samples, not the sheet's rows.
                    if (!m_sub->isHidden() && !m_choice.Bench())
                        ShowSample(s);
                }));
    FormCreate();
}

void TfrmGauge::FormCreate()
{
    m_sub->resize(320, 260);
    Scale.RangeMin = -4;
    Scale.RangeMax = 4;
    {
        // Blocking signals keeps cbChannelChange from running while the stored channel is
        // restored; a Settings.CHANNEL outside 0..3 leaves no item selected (-1).
        const QSignalBlocker quiet(cbChannel);
        cbChannel->setCurrentIndex(Settings.CHANNEL >= 0 && Settings.CHANNEL <= 3 ? Settings.CHANNEL : -1);
    }
    // On the default -4..4 scale, DrawGauge(-4) puts the needle at 0.
    DrawGauge(Scale.RangeMin);
    m_sub->setWindowTitle(cbChannel->currentText() + QStringLiteral(" Gauge"));
}

void TfrmGauge::ClearGauge()
{
    // A waiting sample is drawn now, before the reset, so it cannot later overwrite the cleared
    // gauge.
    ShowPending();
    Scale.ValueFormat.clear();
    Scale.RangeMin = -4;
    Scale.RangeMax = 4;
    DrawGauge(Scale.RangeMin);
}

void TfrmGauge::ShowSample(const TSample &s)
{
    // A row read back is shown at once.
    if (s.Replayed) {
        // Any waiting run sample is drawn first, so it cannot later replace the replayed row.
        ShowPending();
        showLines(s.Main, s.Sub1, s.Sub2, s.Sub3, s.Values.data(), s.Counted);
        return;
    }
    // A run's samples are shown at the window's next turn. The dial and its scale follow the
    // newest readable sample alone; a blank one after it leaves them and shows ERROR.
    m_pacer->Touch();
    // Only the first sample after a ShowPending queues a call; later ones just replace m_pending.
    if (!m_showPending) {
        m_showPending = true;
        QMetaObject::invokeMethod(this, Guarded([this] { ShowPending(); }), Qt::QueuedConnection);
    }
    const int ch = m_choice.Line();
    const QString &line = s.Line(ch);
    // A blank line or an unusable channel keeps the earlier m_pending, so the dial keeps the last
    // readable value while the label will show ERROR.
    if (ch < 0 || ch > 3 || std::all_of(line.begin(), line.end(), [](QChar c) { return c.isSpace(); })) {
        m_errorAfter = true;
        return;
    }
    m_pending = s;
    m_hasPending = true;
    // A readable sample after a blank one cancels the pending ERROR.
    m_errorAfter = false;
}

void TfrmGauge::ShowPending()
{
    // Returns at once when nothing is queued, so the queued call finds nothing to do after an
    // earlier direct call has drawn the sample.
    if (!m_showPending)
        return;
    m_showPending = false;
    if (m_hasPending) {
        m_hasPending = false;
        showLines(m_pending.Main, m_pending.Sub1, m_pending.Sub2, m_pending.Sub3, m_pending.Values.data(),
                  m_pending.Counted);
    }
    if (m_errorAfter) {
        m_errorAfter = false;
        // ERROR is set after showLines, so it replaces the label's text while the dial keeps the
        // last readable value.
        lblData->setText(QStringLiteral("ERROR"));
    }
}

void TfrmGauge::ShowSample(const QString &main, const QString &sub1, const QString &sub2, const QString &sub3)
{
    ShowPending();
    // Lines given as text carry no judged values, so nullptr makes showLines judge the text
    // itself.
    showLines(main, sub1, sub2, sub3, nullptr, CountedDisplay);
}

void TfrmGauge::showLines(const QString &main, const QString &sub1, const QString &sub2, const QString &sub3,
                          const ValueJudge *judgedLines, bool counted)
{
    const QString *lines[] = {&main, &sub1, &sub2, &sub3};
    const int ch = m_choice.Line();
    // A channel outside 0..3 gives an empty line, which shows ERROR.
    const QString line = (ch >= 0 && ch <= 3) ? *lines[ch] : QString();
    if (line.trimmed().isEmpty()) {
        lblData->setText(QStringLiteral("ERROR"));
        return;
    }
    const QStringView value = FieldOf(line);
    // A bench channel uses its own type for the scale; the meter's channels use Settings.TYPE.
    ComputeScale(ch, main, sub1, sub2, sub3, Scale, m_choice.Bench() ? m_choice.Bench()->Type : Settings.TYPE, counted);
    lblData->setText(value.toString());
    // Judged values are indexed by line number, in the same order as the four lines.
    const ValueJudge judged = judgedLines ? judgedLines[ch] : JudgeValue(value);
    double x = 0;
    // Overloads pin the needle to an end of the scale; any other class leaves x at 0, which on the
    // default -4..4 scale is the middle (50).
    switch (judged.cls) {
    case vcNumber:
        x = judged.num;
        break;
    case vcOverload:
        x = Scale.RangeMax;
        break;
    case vcNegOverload:
        x = Scale.RangeMin;
        break;
    default:
        break;
    }
    DrawGauge(x);
}

TfrmGauge::Kept TfrmGauge::Keep()
{
    ShowPending();
    // The waiting sample is drawn first, so the kept state is the newest one shown.
    return {Scale, lblData->text(), RGauge->Position(), TrBar->value()};
}

void TfrmGauge::PutBack(const Kept &kept)
{
    ShowPending();
    Scale = kept.scale;
    lblData->setText(kept.data);
    RGauge->SetPosition(kept.needle);
    TrBar->setValue(kept.bar);
}

void TfrmGauge::DrawGauge(double x)
{
    // A range with equal ends would divide by zero; the dial and bar then keep their old
    // positions.
    if (Scale.RangeMin == Scale.RangeMax)
        return;
    // On a -4..4 scale, x = 2 gives (2 + 4) / 8 * 100 = 75; SetPosition holds an out-of-range
    // result within the dial's scale.
    RGauge->SetPosition(static_cast<float>((x - Scale.RangeMin) / (Scale.RangeMax - Scale.RangeMin) * 100));
    // The bar reads back the position after SetPosition has clamped it, truncated to an int.
    TrBar->setValue(static_cast<int>(RGauge->Position()));
}

void TfrmGauge::EnableControls(bool enabled)
{
    // At a run's end its last sample is shown at once.
    ShowPending();
    cbChannel->setEnabled(enabled);
}

void TfrmGauge::cbChannelChange()
{
    ShowPending();
    // The waiting sample is drawn before the channel change is remembered.
    m_choice.Remember();
    m_sub->setWindowTitle(cbChannel->currentText() + QStringLiteral(" Gauge"));
}

void TfrmGauge::FormActivate() { update(); }

bool TfrmGauge::eventFilter(QObject *watched, QEvent *event)
{
    // Enter moves on (the list is the only control that takes the focus); typed characters are consumed.
    if (event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Enter and Return move the focus to the next control instead of reaching the list.
            focusNextChild();
            return true;
        }
        // Printable characters are swallowed, so typing does not pick a list item by its text.
        if (!k->text().isEmpty() && k->text().at(0).isPrint())
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Zentrix
