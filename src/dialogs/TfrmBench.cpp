/*
 * Edits the bench: meter 1, which is the program's own, the further meters with their sources, and
 * computed channels over their readings. The bench is read from the settings and written back on
 * Ok. TfrmBench keeps the working spec in m_spec. Add and Edit open a TfrmBenchMeter or
 * TfrmBenchCalc on a copy from Spec() and take its result only when that editor is accepted. Both
 * editors share TBenchEditor's check label and Ok, Cancel pair, and they judge an edit by the
 * faults it adds to the spec. Test probes one meter through m_worker, and Ok checks the whole
 * bench again before storing it.
 */
#include "dialogs/TfrmBench.h"

#include "acquisition/PortList.h"
#include "acquisition/PortProbe.h"
#include "dialogs/TfrmDriver.h"
#include "dialogs/TfrmPorts.h"
#include "meters/Computed.h"
#include "settings/Global.h"
#include "settings/Sections.h"
#include "ui/Controls.h"
#include "ui/Guarded.h"
#include "ui/ModalDialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTableWidget>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>

namespace Zentrix {

namespace {

// lvMeters leaves meter 1 out: table row r shows m_spec.Meters[r + 1], and its No. column reads r
// + 2.
enum MeterColumn { ColNo, ColMeterName, ColSource, MeterColCount };
enum CalcColumn { ColCalcName, ColExpression, ColUnit, CalcColCount };

// The dialogs' base font, as the other dialogs of the Configuration have it.
void setBaseLook(QDialog *d, const QString &name, const QString &title)
{
    d->setObjectName(name);
    d->setWindowTitle(title);
    d->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QFont base(QStringLiteral("MS Sans Serif"));
    base.setPointSize(8);
    d->setFont(base);
}

// A row as in the Meter Driver dialog: a boxed caption, then the control.
void addRow(QBoxLayout *layout, QWidget *parent, const QString &text, QWidget *control, int width,
            QWidget *beside = nullptr)
{
    // Each row is a strip 23 pixels high: the caption is 120 wide, the control starts at x 124,
    // and any beside widget sits 8 pixels after the control.
    auto *w = new QWidget(parent);
    w->setFixedHeight(23);
    auto *c = BoxCaption(text, kCaptionPlain, w, 10);
    c->setGeometry(0, 0, 120, 23);
    // The control is reparented onto the strip, which then owns it.
    control->setParent(w);
    control->setGeometry(124, 1, width, 21);
    if (beside) {
        beside->setParent(w);
        beside->setGeometry(124 + width + 8, 1, 300, 21);
    }
    layout->addWidget(w);
}

QTableWidget *newTable(const QStringList &headers, const QString &name, QWidget *parent)
{
    auto *t = new QTableWidget(0, int(headers.size()), parent);
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(headers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->verticalHeader()->hide();
    t->verticalHeader()->setDefaultSectionSize(20);
    t->horizontalHeader()->setHighlightSections(false);
    t->setWordWrap(false);
    return t;
}

// The parsers speak of the command line's option; the dialog has fields instead.
QString withoutOption(const QString &error, const QString &option)
{
    // Only an error that begins with the option text and ": " loses that prefix; any other error
    // is kept whole. In both cases the first letter is raised to upper case.
    QString s = error.startsWith(option + QStringLiteral(": ")) ? error.mid(option.size() + 2) : error;
    if (!s.isEmpty())
        s[0] = s[0].toUpper();
    return s;
}

// The first fault that trial has and base has not.
QString newFault(const TBenchSpec &base, const TBenchSpec &trial, const QString &meter1Port)
{
    // Faults are compared by their text. A fault base already has is not counted against trial, so
    // an edit is blamed only for what it brings. Returns an empty string when trial adds no fault.
    const QStringList before = CheckBench(base, meter1Port);
    for (const QString &f : CheckBench(trial, meter1Port))
        if (!before.contains(f))
            return f;
    return QString();
}

// Whether the channel at row of spec gives a number for some inputs. Every meter's channels (and
// the channels before it) are fed one number, rising by one a tick from a start of 1, then of 0.37,
// for a few ticks or as many as its functions need to see: an expression blank at all of them
// divides by zero whatever the inputs, where 1 / (x - 1) is blank at one of them only.
bool givesANumber(const TBenchSpec &spec, int row)
{
    const TCalcDef &def = spec.Calcs[row];
    int ticks = 4; // integral() needs two
    // A mean or slope window of N needs N + 1 ticks. Example: mean(v.main, 10) raises ticks to 11,
    // and several windows take the largest.
    static const QRegularExpression window(
        QStringLiteral("\\b(?:mean|slope)\\s*\\(\\s*[A-Za-z_][A-Za-z0-9_.]*\\s*,\\s*([0-9]+)\\s*\\)"));
    for (auto it = window.globalMatch(def.Expression); it.hasNext();)
        ticks = std::max(ticks, it.next().captured(1).toInt() + 1);
    if (ticks > 256)
        return true; // too long a window to try at each key; a run shows it blank if it is
    // The probe keeps every meter but turns each earlier computed channel into a plain follower of
    // meter 1's main reading. The tested expression can still name those channels, and their own
    // expressions play no part.
    TBenchSpec probe;
    probe.Meters = spec.Meters;
    const QString follower = spec.Meters.first().Name + QStringLiteral(".main");
    for (int k = 0; k < row; ++k)
        probe.Calcs.append({spec.Calcs[k].Name, follower, QString()});
    probe.Calcs.append(def);
    TComputedSet set(probe);
    for (const auto &e : set.Errors())
        if (e)
            return true; // not ours to judge here: the compile check speaks for it
    // At a start of 1 the inputs run 1, 2, 3, and at 0.37 they run 1.37, 2.37, 3.37. Example: 1 /
    // (x - 2) is blank only at the second tick of the first start and gives a number at the third,
    // so it passes.
    for (const double start : {1.0, 0.37}) {
        set.Reset();
        for (int t = 0; t < ticks; ++t) {
            const QString line = TComputedSet::LineOf(start + t, QStringLiteral("V"));
            // Every meter gets the same line in all four slots, so every input carries the same
            // number at a tick.
            const QList<std::array<QString, 4>> lines(probe.Meters.size(), {line, line, line, line});
            // The last value of a tick belongs to the channel under test, and the first number it
            // gives ends the search. Ticks are a thousand apart in time.
            if (set.Tick(qint64(t) * 1000, lines).last())
                return true;
        }
    }
    return false;
}

} // namespace

QString CalcFault(const TBenchSpec &spec, int row, const TCalcDef &def)
{
    // Checks run in order: the text's form, then clashes with the rest of the bench, then the
    // expression's compile check, then a numeric trial. The first fault found is returned, and an
    // empty string means the channel is fine.
    const QString text = def.Text();
    QString error;
    if (!ParseCalcOption(text, &error))
        return withoutOption(error, QStringLiteral("--calc \"%1\"").arg(text));
    // A row outside the list means adding. base is then the spec as it stands, and the new channel
    // is tried at the end, with row set to its index there.
    const bool replacing = row >= 0 && row < spec.Calcs.size();
    TBenchSpec base = spec, trial = spec;
    if (replacing) {
        // When replacing, base drops the edited channel. A fault the old definition had is
        // therefore still counted if the new one keeps it.
        base.Calcs.removeAt(row);
        trial.Calcs[row] = def;
    } else {
        row = int(trial.Calcs.size());
        trial.Calcs.append(def);
    }
    // No port for meter 1 is passed to this check.
    const QString clash = newFault(base, trial, QString());
    if (!clash.isEmpty())
        return clash;
    if (const std::optional<TCalcError> e = TComputedSet::Check(trial, def))
        return DescribeCalcError(*e);
    if (!givesANumber(trial, row))
        return QStringLiteral("The expression divides by zero: it gives no number for any input.");
    return QString();
}

// ---------------------------------------------------------------------------------------------

TBenchEditor::TBenchEditor(QWidget *owner, const QString &name, const QString &title)
    : QDialog(owner), m_layout(new QVBoxLayout(this))
{
    setBaseLook(this, name, title);
    m_layout->setContentsMargins(5, 5, 5, 5);
    m_layout->setSpacing(3);
}

// Each editor's constructor calls finish after adding its own fields. finish adds the check label
// and the Ok, Cancel row below them and runs Check once so the label and Ok start out right. It
// then sizes the dialog to width and its needed height and centers it on the parent.
void TBenchEditor::finish(int width, QWidget *focus)
{
    lblCheck = new QLabel(this);
    lblCheck->setObjectName(QStringLiteral("lblCheck"));
    lblCheck->setWordWrap(true);
    lblCheck->setMinimumHeight(36);
    lblCheck->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_layout->addWidget(lblCheck);

    auto *buttons = new QHBoxLayout;
    btnOk = FlatButton(QStringLiteral("Ok"), QStyle::SP_DialogOkButton, this);
    btnCancel = FlatButton(QStringLiteral("Cancel"), QStyle::SP_DialogCancelButton, this);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addStretch(1);
    m_layout->addLayout(buttons);
    connect(btnOk, &QPushButton::clicked, this, Guarded(this, &TBenchEditor::btnOkClick));
    connect(btnCancel, &QPushButton::clicked, this, Guarded(this, &TBenchEditor::btnCancelClick));

    Check();
    resize(width, sizeHint().height());
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    focus->setFocus();
}

void TBenchEditor::showCheck(const QString &fault, const QString &fine)
{
    // An empty fault means fine: the fine text shows in green and Ok is enabled. Otherwise the
    // fault shows in red and Ok is off.
    lblCheck->setText(fault.isEmpty() ? fine : fault);
    lblCheck->setStyleSheet(fault.isEmpty() ? QStringLiteral("color: #006000;")
                                            : QStringLiteral("color: #a00000;"));
    btnOk->setEnabled(fault.isEmpty());
}

void TBenchEditor::btnOkClick()
{
    // Rechecks first, so Ok acts on the fields as they are now.
    Check();
    if (btnOk->isEnabled())
        accept();
}

void TBenchEditor::btnCancelClick()
{
    reject();
}

// ---------------------------------------------------------------------------------------------

TfrmBenchMeter::TfrmBenchMeter(QWidget *owner, const TBenchSpec &spec, int row, const QString &meter1Port)
    : TBenchEditor(owner, QStringLiteral("frmBenchMeter"), QStringLiteral("Bench Meter")), m_spec(spec),
      m_row(row >= 1 && row < spec.Meters.size() ? row : -1), m_meter1Port(meter1Port)
{
    // m_row is -1 when adding. Row 0 and rows out of range also give -1, so meter 1 is never
    // edited here.
    eMeterName = new QLineEdit(this);
    eMeterName->setObjectName(QStringLiteral("eMeterName"));
    eMeterName->setPlaceholderText(QStringLiteral("e.g. iin"));
    eMeterName->setToolTip(
        QStringLiteral("A letter or \"_\" first, then letters, digits or \"_\", 16 at most; "
                       "its channels are NAME.main, NAME.sub1, NAME.sub2 and NAME.sub3"));
    addRow(m_layout, this, QStringLiteral("NAME"), eMeterName, 160);
    cbMeterSource = new QComboBox(this);
    cbMeterSource->setObjectName(QStringLiteral("cbMeterSource"));
    // Editable, so any device path or sigrok source can be typed; NoInsert keeps typed text out of
    // the list.
    cbMeterSource->setEditable(true);
    cbMeterSource->setInsertPolicy(QComboBox::NoInsert);
    cbMeterSource->setToolTip(QStringLiteral("COM1..COM6 as the Serial Ports dialog maps them, a device path "
                                             "(/dev/ttyUSB1, with \",type=2\" for another meter family), or "
                                             "sigrok:DRIVER[:CONN] for a libsigrok meter"));
    // Offers COM1 up to kPortCount, then the paths ListPorts finds, then sigrok:demo.
    for (int n = 1; n <= kPortCount; ++n)
        cbMeterSource->addItem(QStringLiteral("COM%1").arg(n));
    for (const PortEntry &e : ListPorts())
        cbMeterSource->addItem(e.AssignPath());
    cbMeterSource->addItem(QStringLiteral("sigrok:demo"));
    addRow(m_layout, this, QStringLiteral("SOURCE"), cbMeterSource, 300);

    if (m_row >= 0) {
        eMeterName->setText(spec.Meters[m_row].Name);
        cbMeterSource->setCurrentText(spec.Meters[m_row].SourceText());
    } else {
        // Adding starts with an empty source rather than the first item.
        cbMeterSource->setCurrentText(QString());
    }
    connect(eMeterName, &QLineEdit::textChanged, this, Guarded(this, &TfrmBenchMeter::Check));
    connect(cbMeterSource, &QComboBox::editTextChanged, this, Guarded(this, &TfrmBenchMeter::Check));
    finish(470, eMeterName);
}

void TfrmBenchMeter::Check()
{
    // The two fields become one NAME=SOURCE text, parsed as the command line's meter option would
    // be. Example: iin and COM2 give "iin=COM2".
    const QString text = eMeterName->text().trimmed() + QChar('=') + cbMeterSource->currentText().trimmed();
    QString error, fault;
    if (const std::optional<TBenchMeter> m = ParseMeterOption(text, &error)) {
        m_meter = *m;
        TBenchSpec base = m_spec, trial = m_spec;
        if (m_row >= 0) {
            // An edited meter keeps its index, and a new one takes one past the last meter's
            // index. Spec() renumbers all meters in list order anyway.
            m_meter.Index = m_spec.Meters[m_row].Index;
            base.Meters.removeAt(m_row);
            trial.Meters[m_row] = m_meter;
        } else {
            m_meter.Index = m_spec.Meters.last().Index + 1;
            trial.Meters.append(m_meter);
        }
        fault = newFault(base, trial, m_meter1Port);
    } else {
        fault = withoutOption(error, QStringLiteral("--meter \"%1\"").arg(text));
    }
    // The fine text reads, for example, "Meter 3: iin on COM2.". While the text does not parse,
    // m_meter keeps its last parsed value, but the fault is shown instead.
    showCheck(
        fault,
        QStringLiteral("Meter %1: %2 on %3.").arg(m_meter.Index).arg(m_meter.Name, m_meter.SourceText()));
}

// ---------------------------------------------------------------------------------------------

TfrmBenchCalc::TfrmBenchCalc(QWidget *owner, const TBenchSpec &spec, int row)
    : TBenchEditor(owner, QStringLiteral("frmBenchCalc"), QStringLiteral("Computed Channel")), m_spec(spec),
      m_row(row >= 0 && row < spec.Calcs.size() ? row : -1)
{
    // m_row is -1 when adding or when row is outside the channel list.
    eCalcName = new QLineEdit(this);
    eCalcName->setObjectName(QStringLiteral("eCalcName"));
    eCalcName->setPlaceholderText(QStringLiteral("e.g. power"));
    addRow(m_layout, this, QStringLiteral("NAME"), eCalcName, 160);
    eExpression = new QLineEdit(this);
    eExpression->setObjectName(QStringLiteral("eExpression"));
    eExpression->setPlaceholderText(QStringLiteral("e.g. v.main * i.main"));
    eExpression->setToolTip(QStringLiteral(
        "Over NAME.main, NAME.sub1..sub3 of the meters (in base units: V, A, Ohm) and the channels "
        "above this one; integral(x), mean(x, N), slope(x, N), and muparser's operators and functions"));
    addRow(m_layout, this, QStringLiteral("EXPRESSION"), eExpression, 330);
    eUnit = new QLineEdit(this);
    eUnit->setObjectName(QStringLiteral("eUnit"));
    eUnit->setPlaceholderText(QStringLiteral("e.g. W"));
    addRow(m_layout, this, QStringLiteral("UNIT"), eUnit, 80);

    if (m_row >= 0) {
        eCalcName->setText(spec.Calcs[m_row].Name);
        eExpression->setText(spec.Calcs[m_row].Expression);
        eUnit->setText(spec.Calcs[m_row].Unit);
    }
    for (QLineEdit *e : {eCalcName, eExpression, eUnit})
        connect(e, &QLineEdit::textChanged, this, Guarded(this, &TfrmBenchCalc::Check));
    finish(500, eCalcName);
}

void TfrmBenchCalc::Check()
{
    // m_calc holds the trimmed fields exactly as they are checked.
    m_calc = {eCalcName->text().trimmed(), eExpression->text().trimmed(), eUnit->text().trimmed()};
    showCheck(CalcFault(m_spec, m_row, m_calc), QStringLiteral("The expression is fine."));
}

// ---------------------------------------------------------------------------------------------

TfrmBench::TfrmBench(QWidget *owner) : QDialog(owner)
{
    setBaseLook(this, QStringLiteral("frmBench"), QStringLiteral("Bench"));
    QStringList warnings;
    m_spec = ReadBenchSection(&warnings);
    // Meter 1 is the program's own: on the PORT row's port unless the Meter Driver names libsigrok.
    const TMeterSection meter = ReadMeterSection();
    // m_meter1Port stays empty when meter 1 reads through libsigrok; otherwise it is the PORT
    // setting as COMn. It goes into every bench check and into each meter editor.
    if (meter.Driver.isEmpty())
        m_meter1Port = QStringLiteral("COM%1").arg(Settings.PORT);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(3);

    eBenchName = new QLineEdit(this);
    eBenchName->setObjectName(QStringLiteral("eBenchName"));
    eBenchName->setToolTip(
        QStringLiteral("The bench's name: letters, digits, \"_\", \".\" and \"-\", 32 at most"));
    addRow(layout, this, QStringLiteral("BENCH NAME"), eBenchName, 160);
    eMeter1Name = new QLineEdit(this);
    eMeter1Name->setObjectName(QStringLiteral("eMeter1Name"));
    eMeter1Name->setToolTip(QStringLiteral("The name of this program's own meter, meter 1"));
    auto *meter1Source = new QLabel(meter.Driver.isEmpty()
                                        ? QStringLiteral("this program's meter, on %1").arg(m_meter1Port)
                                        : QStringLiteral("this program's meter, sigrok:%1").arg(meter.Driver),
                                    this);
    meter1Source->setObjectName(QStringLiteral("lblMeter1Source"));
    addRow(layout, this, QStringLiteral("METER 1"), eMeter1Name, 160, meter1Source);

    layout->addWidget(BoxCaption(QStringLiteral("FURTHER METERS"), kCaptionDarkTeal, this, 10));
    lvMeters = newTable({"No.", "Name", "Source"}, QStringLiteral("lvMeters"), this);
    lvMeters->setMinimumHeight(110);
    layout->addWidget(lvMeters, 1);
    auto *meterButtons = new QHBoxLayout;
    btnAddMeter = FlatButton(QStringLiteral("Add"), QStyle::SP_FileDialogNewFolder, this);
    btnEditMeter = FlatButton(QStringLiteral("Edit"), QStyle::SP_FileDialogDetailedView, this);
    btnRemoveMeter = FlatButton(QStringLiteral("Remove"), QStyle::SP_TrashIcon, this);
    btnTestMeter = FlatButton(QStringLiteral("Test"), QStyle::SP_MediaPlay, this);
    btnTestMeter->setToolTip(QStringLiteral("Polls the chosen meter once, or acquires from a libsigrok one, "
                                            "and shows the four lines a run would record"));
    for (QPushButton *b : {btnAddMeter, btnEditMeter, btnRemoveMeter, btnTestMeter})
        meterButtons->addWidget(b);
    meterButtons->addStretch(1);
    layout->addLayout(meterButtons);

    layout->addWidget(BoxCaption(QStringLiteral("COMPUTED CHANNELS"), kCaptionDarkTeal, this, 10));
    lvCalcs = newTable({"Name", "Expression", "Unit"}, QStringLiteral("lvCalcs"), this);
    lvCalcs->setMinimumHeight(110);
    layout->addWidget(lvCalcs, 1);
    auto *calcButtons = new QHBoxLayout;
    btnAddCalc = FlatButton(QStringLiteral("Add"), QStyle::SP_FileDialogNewFolder, this);
    btnEditCalc = FlatButton(QStringLiteral("Edit"), QStyle::SP_FileDialogDetailedView, this);
    btnRemoveCalc = FlatButton(QStringLiteral("Remove"), QStyle::SP_TrashIcon, this);
    for (QPushButton *b : {btnAddCalc, btnEditCalc, btnRemoveCalc})
        calcButtons->addWidget(b);
    calcButtons->addStretch(1);
    layout->addLayout(calcButtons);

    const TestFoot foot = AddTestFoot(
        layout, this, 10, 80,
        QStringLiteral("<p>Meter 1 is this program's own meter. Add up to seven more by name and source, "
                       "test them, and compute channels over their readings. Ok stores the bench.</p>"));
    lblResult = foot.caption;
    mmResult = foot.text;
    btnOk = foot.ok;
    btnCancel = foot.cancel;
    for (const auto &[name, b] : {std::pair{"btnAddMeter", btnAddMeter},
                                  {"btnEditMeter", btnEditMeter},
                                  {"btnRemoveMeter", btnRemoveMeter},
                                  {"btnTestMeter", btnTestMeter},
                                  {"btnAddCalc", btnAddCalc},
                                  {"btnEditCalc", btnEditCalc},
                                  {"btnRemoveCalc", btnRemoveCalc}})
        b->setObjectName(QLatin1String(name));

    // Faults met while reading the stored bench are listed in the result area. The spec that was
    // read leaves those parts out.
    if (!warnings.isEmpty()) {
        QString html = QStringLiteral("<p>The stored bench has faults; what is shown leaves them out:</p><ul "
                                      "style=\"margin-left: -24px;\">");
        for (const QString &w : warnings)
            html += QStringLiteral("<li>%1</li>").arg(w.toHtmlEscaped());
        showOutcome(false, QStringLiteral("SETTINGS"), html + QStringLiteral("</ul>"));
    }

    eBenchName->setText(m_spec.Name);
    // Meters.first() is meter 1. selectedMeter never returns 0, so no edit or remove in this
    // dialog takes meter 1 away.
    eMeter1Name->setText(m_spec.Meters.first().Name);
    // Both lists start with their first row selected, when they have one.
    fillMeters(0);
    fillCalcs(0);

    connect(btnAddMeter, &QPushButton::clicked, this, Guarded(this, &TfrmBench::btnAddMeterClick));
    connect(btnEditMeter, &QPushButton::clicked, this, Guarded(this, &TfrmBench::btnEditMeterClick));
    connect(btnRemoveMeter, &QPushButton::clicked, this, Guarded(this, &TfrmBench::btnRemoveMeterClick));
    connect(btnTestMeter, &QPushButton::clicked, this, Guarded(this, &TfrmBench::btnTestMeterClick));
    connect(lvMeters, &QTableWidget::cellDoubleClicked, this, Guarded(this, &TfrmBench::btnEditMeterClick));
    connect(btnAddCalc, &QPushButton::clicked, this, Guarded(this, &TfrmBench::btnAddCalcClick));
    connect(btnEditCalc, &QPushButton::clicked, this, Guarded(this, &TfrmBench::btnEditCalcClick));
    connect(btnRemoveCalc, &QPushButton::clicked, this, Guarded(this, &TfrmBench::btnRemoveCalcClick));
    connect(lvCalcs, &QTableWidget::cellDoubleClicked, this, Guarded(this, &TfrmBench::btnEditCalcClick));
    connect(btnOk, &QPushButton::clicked, this, Guarded(this, &TfrmBench::btnOkClick));
    connect(btnCancel, &QPushButton::clicked, this, Guarded(this, &TfrmBench::btnCancelClick));

    resize(600, 600);
    if (owner)
        move(owner->geometry().center() - rect().center());
    eBenchName->setFocus();
}

TfrmBench::~TfrmBench()
{
    // A test still going finishes first: it holds a port or libsigrok.
    if (m_worker)
        m_worker->wait();
}

TBenchSpec TfrmBench::Spec() const
{
    // The bench name and meter 1's name come from the fields as they are now. Editors opened with
    // this spec check against those names.
    TBenchSpec spec = m_spec;
    spec.Name = eBenchName->text().trimmed();
    spec.Meters.first().Name = eMeter1Name->text().trimmed();
    // Numbered anew in the order listed, so that a removed meter leaves no gap.
    for (int i = 0; i < spec.Meters.size(); ++i)
        spec.Meters[i].Index = i + 1;
    return spec;
}

void TfrmBench::fillMeters(int select)
{
    // Signals are blocked while the rows are rebuilt, and items are made anew each time.
    const QSignalBlocker block(lvMeters);
    // There is one row fewer than there are meters, since meter 1 is not listed. select is a table
    // row, one less than the meter's index in Meters.
    lvMeters->setRowCount(int(m_spec.Meters.size()) - 1);
    for (int r = 0; r + 1 < m_spec.Meters.size(); ++r) {
        const TBenchMeter &m = m_spec.Meters[r + 1];
        const QString texts[MeterColCount] = {QString::number(r + 2), m.Name, m.SourceText()};
        for (int c = 0; c < MeterColCount; ++c)
            lvMeters->setItem(r, c, new QTableWidgetItem(texts[c]));
    }
    lvMeters->resizeColumnsToContents();
    // The Name column is at least 120 wide, and the Source column takes the rest.
    lvMeters->setColumnWidth(ColMeterName, std::max(lvMeters->columnWidth(ColMeterName), 120));
    lvMeters->horizontalHeader()->setSectionResizeMode(ColSource, QHeaderView::Stretch);
    // A select out of range, such as -1 after the last further meter is removed, leaves nothing
    // selected.
    if (select >= 0 && select < lvMeters->rowCount())
        lvMeters->selectRow(select);
}

void TfrmBench::fillCalcs(int select)
{
    const QSignalBlocker block(lvCalcs);
    lvCalcs->setRowCount(int(m_spec.Calcs.size()));
    for (int r = 0; r < m_spec.Calcs.size(); ++r) {
        const TCalcDef &d = m_spec.Calcs[r];
        const QString texts[CalcColCount] = {d.Name, d.Expression, d.Unit};
        for (int c = 0; c < CalcColCount; ++c)
            lvCalcs->setItem(r, c, new QTableWidgetItem(texts[c]));
    }
    lvCalcs->resizeColumnsToContents();
    lvCalcs->setColumnWidth(ColCalcName, std::max(lvCalcs->columnWidth(ColCalcName), 120));
    lvCalcs->setColumnWidth(ColUnit, std::max(lvCalcs->columnWidth(ColUnit), 60));
    lvCalcs->horizontalHeader()->setSectionResizeMode(ColExpression, QHeaderView::Stretch);
    if (select >= 0 && select < lvCalcs->rowCount())
        lvCalcs->selectRow(select);
}

int TfrmBench::selectedMeter() const
{
    const auto sel = lvMeters->selectedRanges();
    // Table row r maps back to Meters[r + 1]. Example: the top row gives 1, meter 2. No selection
    // gives -1.
    const int r = sel.isEmpty() ? -1 : sel.first().topRow() + 1;
    return r >= 1 && r < m_spec.Meters.size() ? r : -1;
}

int TfrmBench::selectedCalc() const
{
    const auto sel = lvCalcs->selectedRanges();
    const int r = sel.isEmpty() ? -1 : sel.first().topRow();
    return r >= 0 && r < m_spec.Calcs.size() ? r : -1;
}

void TfrmBench::showOutcome(bool ok, const QString &headline, const QString &html)
{
    lblResult->setText(headline);
    // Teal marks a success or a test under way; navy marks a failure or a refusal.
    SetCaptionStyle(lblResult, ok ? kCaptionTeal : kCaptionNavy);
    mmResult->setHtml(html);
}

void TfrmBench::setBusy(bool busy)
{
    // While a test runs, the meter controls and Ok are off, so the tested meter can be neither
    // edited nor removed and the bench cannot be stored. Cancel and the computed channel controls
    // stay on, and the destructor waits for the test.
    for (QWidget *w : std::initializer_list<QWidget *>{btnTestMeter, btnAddMeter, btnEditMeter,
                                                       btnRemoveMeter, lvMeters, btnOk})
        w->setEnabled(!busy);
    btnTestMeter->setText(busy ? QStringLiteral("Testing...") : QStringLiteral("Test"));
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TfrmBench::btnAddMeterClick()
{
    // kMaxBenchMeters counts meter 1 too, hence kMaxBenchMeters - 1 further meters in the message.
    if (m_spec.Meters.size() >= kMaxBenchMeters) {
        showOutcome(false, QStringLiteral("ADD METER: REFUSED"),
                    QStringLiteral("<p>A bench has %1 meters at most: meter 1 and %2 more. Remove one "
                                   "before adding another.</p>")
                        .arg(kMaxBenchMeters)
                        .arg(kMaxBenchMeters - 1));
        return;
    }
    // The editor gets Spec(), not m_spec, so its checks see the names typed in this dialog.
    TfrmBenchMeter editor(this, Spec(), -1, m_meter1Port);
    if (ExecModal(editor) != QDialog::Accepted)
        return;
    m_spec.Meters.append(editor.Meter());
    // The new meter is the last in Meters, which is table row size - 2.
    fillMeters(int(m_spec.Meters.size()) - 2);
}

void TfrmBench::btnEditMeterClick()
{
    const int row = selectedMeter();
    if (row < 0)
        return;
    TfrmBenchMeter editor(this, Spec(), row, m_meter1Port);
    if (ExecModal(editor) != QDialog::Accepted)
        return;
    m_spec.Meters[row] = editor.Meter();
    // Meters index row shows as table row row - 1.
    fillMeters(row - 1);
}

void TfrmBench::btnRemoveMeterClick()
{
    const int row = selectedMeter();
    if (row < 0)
        return;
    m_spec.Meters.removeAt(row);
    // Selects the meter that took the removed one's place, or the one before when the last was
    // removed. Example: with meters 1 to 3 and the third removed, row is 2 and the size is now 2,
    // so min(1, 0) selects table row 0, meter 2. With no further meter left, it gives -1.
    fillMeters(std::min(row - 1, int(m_spec.Meters.size()) - 2));
}

void TfrmBench::btnTestMeterClick()
{
    // Only one test runs at a time.
    if (m_worker)
        return;
    const int row = selectedMeter();
    if (row < 0) {
        showOutcome(false, QStringLiteral("TEST"),
                    QStringLiteral("<p>Choose a meter in the list to test.</p>"));
        return;
    }
    const TBenchMeter m = m_spec.Meters[row];
    QString running;
    std::function<TTestOutcome()> work;
    if (m.Kind == MeterKind::Serial) {
        // COM1 to COM9 are mapped to a device through PortDevice; any other text is used as the
        // device itself.
        static const QRegularExpression com(QStringLiteral("^COM([1-9])$"));
        const QRegularExpressionMatch c = com.match(m.Port);
        const QString device = c.hasMatch() ? PortDevice(c.captured(1).toInt()) : m.Port;
        running = QStringLiteral("TEST: %1").arg(m.Port);
        // The work captures only copied values, not the dialog.
        work = [device] {
            const ProbeResult r = ProbePort(device);
            return TTestOutcome{r.ok(), DiagnosisHtml(r.diagnosis.details),
                                QStringLiteral("TEST: %1").arg(r.diagnosis.headline.toUpper())};
        };
        showOutcome(true, running,
                    QStringLiteral("<p>Sending one poll \"D\" to %1 and waiting up to two seconds...</p>")
                        .arg(device.toHtmlEscaped()));
    } else {
        // TestMs is read once here and copied into the work.
        const int ms = TestMs;
        running = QStringLiteral("TEST: %1").arg(m.Driver);
        work = [m, ms] { return SigrokTest(m.Driver, m.Conn, QString(), ms); };
        showOutcome(true, running,
                    QStringLiteral("<p>Acquiring from %1 for %2 seconds...</p>")
                        .arg(m.SourceText().toHtmlEscaped())
                        .arg(ms / 1000.0));
    }
    setBusy(true);
    // row + 1 is the meter's number: Meters index 1 is meter 2.
    const QString whose = QStringLiteral("<p>Meter %1, \"%2\", on %3:</p>")
                              .arg(row + 1)
                              .arg(m.Name.toHtmlEscaped(), m.SourceText().toHtmlEscaped());
    // On finishing, m_worker is cleared first, so another test can start and the destructor has
    // nothing to wait for. The controls then come back. The headline is the outcome's own when it
    // has one; otherwise it is the running headline, with ": FAILED" added on failure.
    m_worker = RunAside(this, std::move(work), [this, running, whose](const TTestOutcome &o) {
        m_worker = nullptr;
        setBusy(false);
        showOutcome(o.ok,
                    !o.headline.isEmpty() ? o.headline
                    : o.ok                ? running
                                          : running + QStringLiteral(": FAILED"),
                    whose + o.html);
        emit Finished();
    });
}

void TfrmBench::btnAddCalcClick()
{
    if (m_spec.Calcs.size() >= kMaxBenchCalcs) {
        showOutcome(false, QStringLiteral("ADD CHANNEL: REFUSED"),
                    QStringLiteral("<p>A bench has %1 computed channels at most.</p>").arg(kMaxBenchCalcs));
        return;
    }
    // Adding passes row -1, so CalcFault tries the channel at the end of the list.
    TfrmBenchCalc editor(this, Spec(), -1);
    if (ExecModal(editor) != QDialog::Accepted)
        return;
    m_spec.Calcs.append(editor.Calc());
    fillCalcs(int(m_spec.Calcs.size()) - 1);
}

void TfrmBench::btnEditCalcClick()
{
    const int row = selectedCalc();
    if (row < 0)
        return;
    TfrmBenchCalc editor(this, Spec(), row);
    if (ExecModal(editor) != QDialog::Accepted)
        return;
    m_spec.Calcs[row] = editor.Calc();
    // The edited channel stays in place and stays selected.
    fillCalcs(row);
}

void TfrmBench::btnRemoveCalcClick()
{
    const int row = selectedCalc();
    if (row < 0)
        return;
    m_spec.Calcs.removeAt(row);
    // Example: with two channels and the second (row 1) removed, min(1, 0) selects the first.
    // Removing the only channel gives -1 and no selection.
    fillCalcs(std::min(row, int(m_spec.Calcs.size()) - 1));
}

void TfrmBench::btnOkClick()
{
    const TBenchSpec spec = Spec();
    // Ok judges the whole bench, not just what one edit added, so faults present from the start
    // also stop it.
    QStringList faults = CheckBench(spec, m_meter1Port);
    // A renamed or removed meter can leave a channel reading what is no longer there.
    const TComputedSet computed(spec);
    for (int i = 0; i < spec.Calcs.size(); ++i)
        if (const auto &e = computed.Errors().value(i))
            faults << QStringLiteral("Computed channel \"%1\": %2")
                          .arg(spec.Calcs[i].Name, DescribeCalcError(*e));
    if (!faults.isEmpty()) {
        QString html = QStringLiteral("<p>The bench is not stored:</p><ul style=\"margin-left: -24px;\">");
        for (const QString &f : faults)
            html += QStringLiteral("<li>%1</li>").arg(f.toHtmlEscaped());
        showOutcome(false, QStringLiteral("BENCH: NOT STORED"), html + QStringLiteral("</ul>"));
        return;
    }
    // The bench is stored only when nothing is faulty, with the names and numbering that Spec()
    // gives.
    WriteBenchSection(spec);
    accept();
}

void TfrmBench::btnCancelClick()
{
    reject();
}

} // namespace Zentrix
