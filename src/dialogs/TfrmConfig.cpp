/*
 * The Configuration dialog: it lays out fixed-size rows, each a boxed caption with its control,
 * for the meter model, port, sample count, interval, channel, trigger and capture limits, then
 * loads them from Settings and writes them back on Ok. Set_Data(true) fills the controls and
 * builds the model list. Set_Data(false) reads them back, and a list with no selection leaves its
 * setting unchanged. The port and driver buttons open dialogs that store their own choices; here
 * only the port list and its device line follow. KeyboardOrder gives one sequence that serves both
 * the tab order and the Enter key, through the event filter installed on each of those controls.
 */
#include "dialogs/TfrmConfig.h"

#include "ui/Controls.h"
#include "settings/Global.h"
#include "ui/Guarded.h"
#include "base/LocaleFormat.h"
#include "ui/ModalDialog.h"
#include "dialogs/TfrmDriver.h"
#include "dialogs/TfrmPorts.h"
#include "base/ValueRules.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace Zentrix {

namespace {

// The dialog's captions are all of its rows' width.
QLabel *caption(const QString &text, const char *style, QWidget *parent, int points = 8, bool bold = false)
{
    QLabel *l = BoxCaption(text, style, parent, points, bold);
    // Fixed to 207 so that every caption spans the full row width that addRow and the group frame
    // use.
    l->setFixedWidth(207);
    return l;
}

QFont tenPoint(QWidget *w)
{
    // A copy of the widget's own font with only the size changed to 10 points.
    QFont f = w->font();
    f.setPointSize(10);
    return f;
}

} // namespace

QString LimitText(double v)
{
    // Plain decimal with at most 15 significant digits and no trailing zeros.
    QString t = QString::number(v, 'g', 15);
    // 'g' switches to an exponent for very small or large values; then a fixed-point form with
    // about 15 significant digits is used instead. For 0.00001: floor(log10) is -5, digits is
    // 14+5=19, and trimming the zeros gives "0.00001". Zero never reaches log10, since 'g' prints
    // it as "0".
    if (t.contains(QChar('e'), Qt::CaseInsensitive)) {
        // For 1e20, log10 is 20 and 14-20 is negative, so digits is 0 and the text is the whole
        // number with no point to trim. The cap of 30 limits the decimals for tiny values.
        const int digits = std::max(0, 14 - static_cast<int>(std::floor(std::log10(std::fabs(v)))));
        t = QString::number(v, 'f', std::min(digits, 30));
        if (t.contains(QChar('.'))) {
            while (t.endsWith(QChar('0')))
                t.chop(1);
            if (t.endsWith(QChar('.')))
                t.chop(1);
        }
    }
    // A negative zero would otherwise be stored as "-0".
    if (t == QLatin1String("-0"))
        t = QStringLiteral("0");
    // The point becomes the locale's decimal separator, matching how Set_Data reads these values
    // back into the fields.
    return Cut255(t.replace(QChar('.'), DecimalSeparator()));
}

TfrmConfig::TfrmConfig(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmConfig"));
    setWindowTitle(QStringLiteral("Configuration"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    // The dialog's base font is fixed at 8 points; tenPoint raises single controls from it.
    QFont base(QStringLiteral("MS Sans Serif"));
    base.setPointSize(8);
    setFont(base);

    auto *grid = new QVBoxLayout(this);
    grid->setContentsMargins(5, 5, 5, 5);
    grid->setSpacing(3);
    // A row is a boxed caption 207 wide with its control over the right half, from 93, 114 wide.
    auto addRow = [&](QLabel *label, QWidget *control) {
        auto *row = new QWidget(this);
        row->setFixedSize(207, 23);
        label->setParent(row);
        label->setGeometry(0, 0, 207, 23);
        control->setParent(row);
        control->setGeometry(93, 1, 114, 21);
        grid->addWidget(row);
    };
    // Each list is parented to the dialog first; addRow then moves it into its row.
    auto list = [&](const QStringList &items) {
        auto *c = new QComboBox(this);
        c->addItems(items);
        return c;
    };

    cbModel = new QComboBox(this);
    auto *modelCaption = caption(QStringLiteral("MODEL"), kCaptionPlain, this);
    addRow(modelCaption, cbModel);
    // Meters of other makes: the Meter Driver dialog, from a button in the caption beside the list.
    btnDriver = new QPushButton(QStringLiteral("..."), modelCaption);
    btnDriver->setObjectName(QStringLiteral("btnDriver"));
    btnDriver->setToolTip(QStringLiteral("Meter Driver: this meter's serial protocol or a libsigrok driver"));
    btnDriver->setAutoDefault(false);
    // Model names are long: the button stands right after the caption's text and the list takes
    // the rest of the row, so that a name such as the demo's shows whole in the window's font.
    const int captionEnd = 4 + modelCaption->fontMetrics().horizontalAdvance(modelCaption->text());
    btnDriver->setGeometry(captionEnd + 3, 2, 24, 19);
    // For a caption text 40 pixels wide, captionEnd is 44, the button spans 47 to 70, and the list
    // starts at 74 with a width of 133. It never starts right of 93, the column the other rows
    // use.
    const int listLeft = std::min(btnDriver->geometry().right() + 4, 93);
    cbModel->setGeometry(listLeft, 1, 207 - listLeft, 21);
    // List index i stands for port COM(i+1), both here and in Set_Data, showPortDevice and
    // btnPortsClick.
    cbPort = list({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6"});
    addRow(caption(QStringLiteral("PORT"), kCaptionPlain, this, 10), cbPort);
    // Which device the chosen COMn stands for on this machine, and the button that lists the
    // serial devices, assigns one and tests it.
    auto *deviceRow = new QWidget(this);
    deviceRow->setFixedSize(207, 21);
    lblPortDevice = new QLabel(deviceRow);
    lblPortDevice->setObjectName(QStringLiteral("lblPortDevice"));
    lblPortDevice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblPortDevice->setStyleSheet(QStringLiteral("color: #404040;"));
    lblPortDevice->setGeometry(0, 0, 179, 21);
    btnPorts = new QPushButton(QStringLiteral("..."), deviceRow);
    btnPorts->setObjectName(QStringLiteral("btnPorts"));
    btnPorts->setToolTip(QStringLiteral("Serial Ports: choose the meter's device for this port and test it"));
    btnPorts->setAutoDefault(false);
    btnPorts->setGeometry(183, 0, 24, 21);
    grid->addWidget(deviceRow);

    auto *group = new QFrame(this);
    group->setFrameShape(QFrame::Box);
    group->setFont(tenPoint(group));
    group->setFixedSize(207, 74);
    auto *heading = caption(QStringLiteral("SAMPLE COUNT"), kCaptionDarkTeal, group, 10);
    heading->setGeometry(1, 1, 205, 22);
    rbAuto = new QRadioButton(QStringLiteral("Repetitive"), group);
    rbCount = new QRadioButton(QStringLiteral("Sample Count"), group);
    // This is only the default before loading; Set_Data sets the choice from COUNTREP.
    rbAuto->setChecked(true);
    rbAuto->setGeometry(6, 26, 120, 21);
    rbCount->setGeometry(6, 49, 120, 21);
    eCount = new TNumEdit(0, 10000, QStringLiteral(",0;"), group);
    eCount->SetMaxChars(5);
    eCount->setGeometry(126, 49, 76, 21);
    grid->addWidget(group);

    eInterval = new TNumEdit(1, 3600, QStringLiteral(",0;"), this);
    eInterval->SetMaxChars(4);
    eInterval->SetValue(2);
    addRow(caption(QStringLiteral("INTERVAL(SEC)"), kCaptionPlain, this), eInterval);
    cbMainChannel = list({"MAIN", "SUB1", "SUB2", "SUB3"});
    addRow(caption(QStringLiteral("CHANNEL"), kCaptionNavy, this, 10, true), cbMainChannel);
    cbTrigger = list({"Trigger Off", "Rising Edge", "Falling Edge"});
    addRow(caption(QStringLiteral("TRIGGER"), kCaptionTeal, this), cbTrigger);
    eDelay = new TNumEdit(0, 999, QStringLiteral(",0;"), this);
    eDelay->SetMaxChars(3);
    addRow(caption(QStringLiteral("DELAY"), kCaptionTeal, this), eDelay);
    eValue = new TNumEdit(-99999, 99999, QStringLiteral("0.0000;-0.0000;"), this);
    addRow(caption(QStringLiteral("VALUE"), kCaptionTeal, this), eValue);
    cbCapture = list({"No Condition", "Data >= High Limit", "Data <= Low Limit", "Low <= Data <= High"});
    addRow(caption(QStringLiteral("CAPTURE"), kCaptionNavy, this), cbCapture);
    eHigh = new TNumEdit(-99999, 99999, QStringLiteral("0.0000;-0.0000;"), this);
    addRow(caption(QStringLiteral("HIGH LIMIT"), kCaptionNavy, this), eHigh);
    eLow = new TNumEdit(-99999, 99999, QStringLiteral("0.0000;-0.0000;"), this);
    addRow(caption(QStringLiteral("LOW LIMIT"), kCaptionNavy, this), eLow);
    // The three signed fields allow six typed characters.
    for (TNumEdit *e : {eValue, eHigh, eLow}) {
        e->SetMaxChars(6);
    }
    for (TNumEdit *e : {eCount, eInterval, eDelay, eValue, eHigh, eLow})
        e->setFont(tenPoint(e));
    // Long model names and conditions in the lists' fixed width.
    for (QComboBox *c : {cbModel, cbPort, cbMainChannel, cbTrigger, cbCapture})
        FitComboText(c, 6.5);

    auto *buttons = new QHBoxLayout;
    btnOk = new QPushButton(QStringLiteral("Ok"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    // No button is auto-default, so Enter closes nothing; the event filter uses it to move the
    // focus instead.
    for (QPushButton *b : {btnOk, btnCancel}) {
        b->setFlat(true);
        b->setAutoDefault(false);
        b->setIcon(style()->standardIcon(b == btnOk ? QStyle::SP_DialogOkButton : QStyle::SP_DialogCancelButton));
        buttons->addWidget(b);
    }
    grid->addLayout(buttons);

    // The tab order is chained through KeyboardOrder, and each of those controls reports its keys
    // to eventFilter.
    const QList<QWidget *> order = KeyboardOrder();
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
    for (QWidget *w : order)
        w->installEventFilter(this);
    connect(btnOk, &QPushButton::clicked, this, Guarded(this, &TfrmConfig::btnOkClick));
    connect(btnCancel, &QPushButton::clicked, this, Guarded(this, &TfrmConfig::btnCancelClick));
    connect(cbPort, &QComboBox::currentIndexChanged, this, Guarded(this, &TfrmConfig::showPortDevice));
    connect(btnPorts, &QPushButton::clicked, this, Guarded(this, &TfrmConfig::btnPortsClick));
    connect(btnDriver, &QPushButton::clicked, this, Guarded(this, &TfrmConfig::btnDriverClick));
    // This runs after the chain above so that the port button follows the port list in the tab
    // order. Enter still skips the button, because it is not in KeyboardOrder.
    setTabOrder(cbPort, btnPorts);

    // FormCreate
    Set_Data(true);
    // Runs after loading so that the device line describes the port that was just selected.
    showPortDevice();
    // The window is never smaller than 217 by 346, whatever the layout asks for.
    setFixedSize(sizeHint().expandedTo(QSize(217, 346)));
    if (owner)
        move(owner->geometry().center() - rect().center());
    cbModel->setFocus();
}

QList<QWidget *> TfrmConfig::KeyboardOrder() const
{
    // The port list comes last, so Enter on it wraps back to the model list.
    return {cbModel, eInterval, cbMainChannel, cbTrigger, eDelay, eValue, cbCapture,
            eHigh,   eLow,      rbAuto,        rbCount,   eCount, cbPort};
}

void TfrmConfig::showPortDevice()
{
    // Each entry's tooltip names the device assigned to that port.
    for (int i = 0; i < kPortCount; ++i)
        cbPort->setItemData(i, PortDevice(i + 1), Qt::ToolTipRole);
    const int i = cbPort->currentIndex();
    // With no port selected, both the line and its tooltip are empty.
    const QString text = i >= 0 ? QStringLiteral("COM%1 = %2").arg(i + 1).arg(PortDevice(i + 1)) : QString();
    lblPortDevice->setToolTip(text);
    // A stable device name is long: its middle gives way.
    lblPortDevice->setText(lblPortDevice->fontMetrics().elidedText(text, Qt::ElideMiddle, lblPortDevice->width()));
}

void TfrmConfig::btnPortsClick()
{
    // The Serial Ports dialog stores its choice under PORTS itself; here the list and the line follow.
    TfrmPorts dialog(this, cbPort->currentIndex() >= 0 ? cbPort->currentIndex() + 1 : Settings.PORT);
    if (ExecModal(dialog) == QDialog::Accepted)
        cbPort->setCurrentIndex(dialog.Port() - 1);
    // The line is refreshed whether the dialog was accepted or not.
    showPortDevice();
}

void TfrmConfig::btnDriverClick()
{
    // The Meter Driver dialog stores its choice under METER itself.
    TfrmDriver dialog(this);
    // The outcome is not used here.
    ExecModal(dialog);
}

void TfrmConfig::AddModelMenu()
{
    cbModel->clear();
    m_modelNumbers.clear();
    // Only models with a Type above 0 are offered. m_modelNumbers runs parallel to the list, so
    // item i is model m_modelNumbers[i].
    for (const TMODEL &m : ModelTable) {
        if (m.Type > 0) {
            cbModel->addItem(m.Name);
            m_modelNumbers << m.Number;
        }
    }
    // A model not offered falls back to the last one listed, at once.
    if (Settings.MODEL > 0 && !m_modelNumbers.contains(Settings.MODEL))
        Settings.MODEL = m_modelNumbers.isEmpty() ? 0 : m_modelNumbers.last();
    // A MODEL of 0, or one left at 0 because nothing is offered, is not found, and the list is
    // left with no selection.
    cbModel->setCurrentIndex(static_cast<int>(m_modelNumbers.indexOf(Settings.MODEL)));
}

void TfrmConfig::Set_Data(bool load)
{
    // An index outside the list clears the selection, so a bad setting shows as blank rather than
    // failing.
    auto position = [](QComboBox *c, int i) { c->setCurrentIndex(i >= 0 && i < c->count() ? i : -1); };
    if (load) {
        // PORT counts from 1, and 0 or less means no port.
        position(cbPort, Settings.PORT > 0 ? Settings.PORT - 1 : -1);
        position(cbMainChannel, Settings.MAINCHANNEL);
        position(cbTrigger, Settings.TRIGGER);
        position(cbCapture, Settings.CAPTURE);
        eCount->SetValue(Settings.COUNT);
        eInterval->SetValue(Settings.INTERVAL);
        eDelay->SetValue(Settings.DELAY);
        // The stored limits are rewritten in Settings to the locale separator before parsing. A
        // text that is not numeric leaves its field at its current value.
        const QChar sep = DecimalSeparator();
        if (sep != QChar('.')) {
            Settings.VALUE = ReplaceAll(Settings.VALUE, QStringLiteral("."), QString(sep));
            Settings.HIGH = ReplaceAll(Settings.HIGH, QStringLiteral("."), QString(sep));
            Settings.LOW = ReplaceAll(Settings.LOW, QStringLiteral("."), QString(sep));
        }
        for (auto [text, field] : {std::pair{&Settings.VALUE, eValue}, std::pair{&Settings.HIGH, eHigh},
                                   std::pair{&Settings.LOW, eLow}})
            if (IsNumeric(*text))
                field->SetValue(NumValue(*text));
        (Settings.COUNTREP ? rbAuto : rbCount)->setChecked(true);
        // The count can be typed only when Sample Count is chosen, judged at load time.
        eCount->setEnabled(!rbAuto->isChecked());
        AddModelMenu();
        return;
    }
    // A list with no selection keeps its setting as it was.
    const int model = cbModel->currentIndex();
    if (model >= 0 && model < m_modelNumbers.size()) {
        Settings.MODEL = m_modelNumbers[model];
        // The model's Type is copied into TYPE only when its table entry is found.
        if (const TMODEL *m = ModelEntry(Settings.MODEL))
            Settings.TYPE = m->Type;
    }
    if (cbPort->currentIndex() >= 0)
        Settings.PORT = cbPort->currentIndex() + 1;
    if (cbMainChannel->currentIndex() >= 0)
        Settings.MAINCHANNEL = cbMainChannel->currentIndex();
    if (cbTrigger->currentIndex() >= 0)
        Settings.TRIGGER = cbTrigger->currentIndex();
    if (cbCapture->currentIndex() >= 0)
        Settings.CAPTURE = cbCapture->currentIndex();
    for (TNumEdit *e : {eCount, eInterval, eDelay, eValue, eHigh, eLow})
        e->clearFocus(); // takes a value still being typed
    // trunc cuts towards zero before the conversion to int.
    Settings.COUNT = static_cast<int>(std::trunc(eCount->Value()));
    Settings.INTERVAL = static_cast<int>(std::trunc(eInterval->Value()));
    Settings.DELAY = static_cast<int>(std::trunc(eDelay->Value()));
    // The limits are stored as text through LimitText, in the locale's separator.
    Settings.VALUE = LimitText(eValue->Value());
    Settings.HIGH = LimitText(eHigh->Value());
    Settings.LOW = LimitText(eLow->Value());
    Settings.COUNTREP = rbAuto->isChecked();
}

void TfrmConfig::btnOkClick()
{
    Set_Data(false);
    // 1 is QDialog::Accepted, which btnPortsClick-style callers test for.
    done(1);
}

void TfrmConfig::btnCancelClick() { reject(); }

bool TfrmConfig::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        const QList<QWidget *> order = KeyboardOrder();
        const qsizetype at = order.indexOf(static_cast<QWidget *>(watched));
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && at >= 0) {
            // Enter moves on in the keyboard order, past what cannot take the focus.
            for (qsizetype step = 1; step <= order.size(); ++step) {
                QWidget *next = order[(at + step) % order.size()];
                if (next->isEnabled()) {
                    next->setFocus(Qt::TabFocusReason);
                    break;
                }
            }
            return true;
        }
        // Backspace is swallowed in the lists.
        if (k->key() == Qt::Key_Backspace && qobject_cast<QComboBox *>(watched))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace Zentrix
