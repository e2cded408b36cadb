// The Graph window's controls; the handlers live in TfrmGraph.cpp.
#include "views/Chart.h"
#include "ui/Controls.h"
#include "views/TfrmGraph.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace Zentrix {

namespace {

TPanel *blackPanel(int pixelSize, QWidget *parent)
{
    auto *l = new TPanel(parent);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(pixelSize);
    f.setBold(true);
    l->setFont(f);
    l->SetColors(Qt::yellow, Qt::black);
    return l;
}

} // namespace

void TfrmGraph::buildLayout()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Top strip: channel, function, value, unit, max and min.
    auto *top = new QWidget(this);
    top->setFixedHeight(48);
    auto *tr = new QHBoxLayout(top);
    tr->setContentsMargins(2, 2, 2, 2);
    tr->setSpacing(2);
    auto *chBox = new QVBoxLayout;
    chBox->setSpacing(1);
    chBox->addWidget(new TBoxLabel(QStringLiteral("Channel"), top));
    cbChannel = new QComboBox(top);
    cbChannel->setObjectName(QStringLiteral("cbChannel"));
    cbChannel->addItems({QStringLiteral("MAIN"), QStringLiteral("SUB1"), QStringLiteral("SUB2"), QStringLiteral("SUB3")});
    m_choice = TChannelChoice(cbChannel);
    chBox->addWidget(cbChannel);
    tr->addLayout(chBox);
    pnlFunc = blackPanel(16, top);
    pnlFunc->setFixedWidth(97);
    pnlData = blackPanel(24, top);
    // A reading of seven characters with its sign always shows whole: the font shrinks when the
    // window is narrow, and the panel never gets narrower than that text in the smallest font.
    pnlData->SetShrinkToFit(12);
    {
        QFont small = pnlData->font();
        small.setPixelSize(12);
        pnlData->setMinimumWidth(QFontMetrics(small).horizontalAdvance(QStringLiteral("-8888.8")) + 8);
    }
    pnlUnit = blackPanel(16, top);
    pnlUnit->setFixedWidth(93);
    tr->addWidget(pnlFunc);
    tr->addWidget(pnlData, 1);
    tr->addWidget(pnlUnit);
    auto *mm = new QGridLayout;
    mm->setSpacing(1);
    lblMax = new TPanel(top);
    lblMin = new TPanel(top);
    int row = 0;
    for (auto [caption, label] : {std::pair{" MAX:", lblMax}, std::pair{" MIN :", lblMin}}) {
        auto *c = new QLabel(QString::fromLatin1(caption), top);
        c->setFrameShape(QFrame::Panel);
        c->setFrameShadow(QFrame::Raised);
        // Room for a value field of seven characters.
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("-8888.8")) + 10);
        label->SetShrinkToFit(8);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->SetColors(Qt::blue, QColor());
        mm->addWidget(c, row, 0);
        mm->addWidget(label, row, 1);
        ++row;
    }
    tr->addLayout(mm);
    outer->addWidget(top);

    // The chart and its position bar.
    Chart1 = new TChart(this);
    Chart1->setToolTip(QStringLiteral("Drag a rectangle to zoom in; double-click to undo the zoom"));
    outer->addWidget(Chart1, 1);
    // The figures of the view, one line under the chart while btnStats is down.
    pnlStats = new TPanel(this);
    pnlStats->setObjectName(QStringLiteral("pnlStats"));
    pnlStats->setFixedHeight(20);
    pnlStats->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pnlStats->SetShrinkToFit(7);
    pnlStats->hide();
    outer->addWidget(pnlStats);
    pnlPosition = new QWidget(this);
    pnlPosition->setFixedHeight(32);
    auto *pr = new QHBoxLayout(pnlPosition);
    pr->setContentsMargins(4, 0, 4, 0);
    TrackBar1 = new QSlider(Qt::Horizontal, pnlPosition);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setRange(0, 0);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    pr->addWidget(TrackBar1);
    btnStats = new QToolButton(pnlPosition);
    btnStats->setObjectName(QStringLiteral("btnStats"));
    btnStats->setText(QString(QChar(0x03A3)));
    btnStats->setToolTip(QStringLiteral("Statistics"));
    btnStats->setAccessibleName(QStringLiteral("Statistics"));
    btnStats->setCheckable(true);
    btnStats->setAutoRaise(true);
    btnStats->setFixedSize(24, 24);
    pr->addWidget(btnStats);
    outer->addWidget(pnlPosition);

    // Bottom strip: colours, grids, range, in two lines so that every text has its room in a
    // window as narrow as the top strip allows.
    auto *bottom = new QWidget(this);
    bottom->setFixedHeight(51);
    auto *rows = new QVBoxLayout(bottom);
    rows->setContentsMargins(4, 1, 4, 1);
    rows->setSpacing(1);
    auto *br = new QHBoxLayout;
    br->setSpacing(4);
    auto *br2 = new QHBoxLayout;
    br2->setSpacing(4);
    rows->addLayout(br);
    rows->addLayout(br2);
    br->addWidget(new QLabel(QStringLiteral("Color"), bottom));
    CbBackColor = new TColorComboBox(bottom);
    CbBackColor->setToolTip(QStringLiteral("Back Ground Color"));
    CbBackColor->SetColor(Qt::black);
    CbLineColor = new TColorComboBox(bottom);
    CbLineColor->setToolTip(QStringLiteral("Line Color"));
    CbLineColor->SetColor(QColor(0, 255, 0));
    for (TColorComboBox *c : {CbBackColor, CbLineColor}) {
        // Wide enough for the longest colour name beside its swatch.
        c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        c->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        br->addWidget(c);
    }
    br->addSpacing(6);
    ChkGridX = new QCheckBox(QStringLiteral("Grid X"), bottom);
    ChkGridX->setToolTip(QStringLiteral("X Grid Enabled or Disable"));
    ChkGridX->setProperty("Tag", 1);
    ChkGridY = new QCheckBox(QStringLiteral("Y"), bottom);
    ChkGridY->setToolTip(QStringLiteral("Y Grid Enable or Disable"));
    ChkGridY->setProperty("Tag", 2);
    chkRange = new QCheckBox(QStringLiteral("Auto Graph"), bottom);
    for (QCheckBox *b : {ChkGridX, ChkGridY, chkRange}) {
        b->setChecked(true);
        br->addWidget(b);
    }
    br->addStretch(1);
    br2->addWidget(new QLabel(QStringLiteral(" V-Max"), bottom));
    eYhigh = new TNumEdit(-19999, 19999, QStringLiteral("0;"), bottom);
    eYhigh->SetMaxChars(6);
    RxSpinButton1 = new TSpinButton(bottom);
    br2->addWidget(eYhigh);
    br2->addWidget(RxSpinButton1);
    br2->addSpacing(6);
    br2->addWidget(new QLabel(QStringLiteral("Min"), bottom));
    eYLow = new TNumEdit(-19999, 19999, QStringLiteral("0;"), bottom);
    eYLow->SetMaxChars(6);
    RxSpinButton2 = new TSpinButton(bottom);
    br2->addWidget(eYLow);
    br2->addWidget(RxSpinButton2);
    br2->addStretch(1);
    for (TNumEdit *e : {eYhigh, eYLow}) {
        // "-19999" whole, inside the field's frame and text margins.
        e->setFixedWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("-19999")) + 16);
        e->setFixedHeight(22);
    }
    outer->addWidget(bottom);

    // The fields change through the spin buttons only.
    eYhigh->setReadOnly(true);
    eYLow->setReadOnly(true);
    // The design values of the manual range.
    eYhigh->SetValue(400);
    eYLow->SetValue(-400);
}

} // namespace Zentrix
