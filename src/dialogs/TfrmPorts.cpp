/*
 * Builds the Serial Ports dialog, which lets the user map each COMn port to a serial device of the
 * computer. m_assigned holds the device for each COMn, starting from the stored settings. Choosing
 * a list row changes the entry for the port shown in cbPort, and Ok writes only the entries that
 * changed. fillList rebuilds the list and the Port column from m_assigned. Test asks the probe to
 * poll the current port's device, and its Finished signal brings back the diagnosis, which
 * DiagnosisHtml turns into HTML. The two link check boxes are written to the link section only
 * when one of them changed.
 */
#include "dialogs/TfrmPorts.h"

#include "ui/Controls.h"
#include "settings/Global.h"
#include "ui/Guarded.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace Zentrix {

namespace {

// Column indices of lvPorts. ColPort shows which COMn ports lead to each device.
enum Column { ColDevice, ColDescription, ColManufacturer, ColUsbId, ColSerial, ColAccess, ColPort, ColCount };

// Whether a stored or chosen path names this device (by its name, its stable name or where it leads).
bool leadsTo(const QString &path, const PortEntry &e)
{
    // An empty path matches no device, so an unassigned port never selects a row.
    if (path.isEmpty())
        return false;
    // canonicalFilePath resolves links and is empty for a path that does not exist, so a missing
    // device can only match by its name.
    const QString target = QFileInfo(path).canonicalFilePath();
    return path == e.device || path == e.stablePath || (!target.isEmpty() && target == e.systemPath);
}

} // namespace

// Turns a plain-text diagnosis into HTML. Lines indented four spaces form one pre block, "- "
// lines form one list, other non-empty lines become paragraphs and empty lines are dropped. For
// "Opened\n- a\n- b\n    x" the result is a paragraph, a two-item list, then a pre holding "x".
QString DiagnosisHtml(const QString &details)
{
    QString html;
    bool inList = false, inPre = false;
    for (const QString &line : details.split(QChar('\n'))) {
        const bool pre = line.startsWith(QLatin1String("    "));
        const bool item = line.startsWith(QLatin1String("- "));
        // An open block is closed as soon as a line of another kind arrives, before the new line
        // opens its own.
        if (inPre && !pre) {
            html += QStringLiteral("</pre>");
            inPre = false;
        }
        if (inList && !item) {
            html += QStringLiteral("</ul>");
            inList = false;
        }
        if (pre) {
            // Lines after the first in a pre block are joined by a newline, so the indentation
            // after the first four spaces is kept.
            html += inPre ? QStringLiteral("\n") : QStringLiteral("<pre style=\"margin-left: 12px;\">");
            html += line.mid(4).toHtmlEscaped();
            inPre = true;
        } else if (item) {
            if (!inList)
                html += QStringLiteral("<ul style=\"margin-left: -24px;\">");
            html += QStringLiteral("<li>") + line.mid(2).toHtmlEscaped() + QStringLiteral("</li>");
            inList = true;
        } else if (!line.isEmpty()) {
            html += QStringLiteral("<p>") + line.toHtmlEscaped() + QStringLiteral("</p>");
        }
    }
    // The last block stays open after the loop and is closed here.
    if (inPre)
        html += QStringLiteral("</pre>");
    if (inList)
        html += QStringLiteral("</ul>");
    return html;
}

TfrmPorts::TfrmPorts(QWidget *owner, int port, const QStringList &extraPaths)
    : QDialog(owner), Probe(new TPortProbe(this)), m_extraPaths(extraPaths)
{
    setObjectName(QStringLiteral("frmPorts"));
    setWindowTitle(QStringLiteral("Serial Ports"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QFont base(QStringLiteral("MS Sans Serif"));
    base.setPointSize(8);
    setFont(base);

    // What each COMn stands for now; a choice in the list replaces it until Ok or Cancel.
    for (int n = 1; n <= kPortCount; ++n)
        m_assigned[static_cast<size_t>(n - 1)] = PortDevice(n);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(3);

    // The PORT row as in the Configuration dialog, with the device it stands for beside it.
    auto *portRow = new QWidget(this);
    portRow->setFixedHeight(23);
    auto *portCaption = BoxCaption(QStringLiteral("PORT"), kCaptionPlain, portRow, 10);
    // The caption spans x 0 to 207, under the combo box at x 93 to 207. The device label starts at
    // x 215.
    portCaption->setGeometry(0, 0, 207, 23);
    cbPort = new QComboBox(portRow);
    cbPort->addItems({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6"});
    cbPort->setGeometry(93, 1, 114, 21);
    lblPortDevice = new QLabel(portRow);
    lblPortDevice->setObjectName(QStringLiteral("lblPortDevice"));
    lblPortDevice->setGeometry(215, 1, 440, 21);
    lblPortDevice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(portRow);

    layout->addWidget(BoxCaption(QStringLiteral("SERIAL DEVICES OF THIS COMPUTER"), kCaptionDarkTeal, this, 10));
    lvPorts = new QTableWidget(0, ColCount, this);
    lvPorts->setObjectName(QStringLiteral("lvPorts"));
    lvPorts->setHorizontalHeaderLabels(
        {"Device", "Description", "Manufacturer", "USB ID", "Serial No.", "May open", "Port"});
    lvPorts->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvPorts->setSelectionMode(QAbstractItemView::SingleSelection);
    lvPorts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvPorts->verticalHeader()->hide();
    lvPorts->verticalHeader()->setDefaultSectionSize(20);
    lvPorts->horizontalHeader()->setStretchLastSection(false);
    lvPorts->horizontalHeader()->setHighlightSections(false);
    lvPorts->setWordWrap(false);
    // Long device paths are shortened in the middle, so both their start and their end stay
    // visible.
    lvPorts->setTextElideMode(Qt::ElideMiddle);
    lvPorts->setMinimumHeight(130);
    layout->addWidget(lvPorts, 1);

    auto *listButtons = new QHBoxLayout;
    btnRefresh = FlatButton(QStringLiteral("Refresh"), QStyle::SP_BrowserReload, this);
    btnTest = FlatButton(QStringLiteral("Test"), QStyle::SP_MediaPlay, this);
    btnTest->setToolTip(
        QStringLiteral("Opens the chosen device at 9600 baud, 7N2, DTR on, RTS off, sends one "
                       "poll \"D\" and waits up to two seconds for the meter's four lines."));
    listButtons->addWidget(btnRefresh);
    listButtons->addWidget(btnTest);
    listButtons->addStretch(1);
    layout->addLayout(listButtons);

    // What a run does when its meter goes away or stops answering; without these it ends.
    m_link = ReadLinkSection();
    auto *linkRow = new QHBoxLayout;
    chkReconnect = new QCheckBox(QStringLiteral("Wait for the meter when it goes away"), this);
    chkReconnect->setObjectName(QStringLiteral("chkReconnect"));
    chkReconnect->setToolTip(QStringLiteral("When the device is unplugged the run waits for the same device "
                                            "to come back and goes on, instead of ending."));
    chkReconnect->setChecked(m_link.Reconnect);
    chkWaitSilent = new QCheckBox(QStringLiteral("Wait for a silent meter"), this);
    chkWaitSilent->setObjectName(QStringLiteral("chkWaitSilent"));
    chkWaitSilent->setToolTip(QStringLiteral("When the meter stops answering the run keeps asking until it "
                                             "answers again, instead of ending after three polls."));
    chkWaitSilent->setChecked(m_link.WaitSilent);
    linkRow->addWidget(chkReconnect);
    linkRow->addSpacing(12);
    linkRow->addWidget(chkWaitSilent);
    linkRow->addStretch(1);
    layout->addLayout(linkRow);

    const TestFoot foot = AddTestFoot(layout, this, 10, 150,
                                      QStringLiteral("<p>Choose the meter's device in the list for the port above, "
                                                     "then press Test to poll it once. Ok stores the choice.</p>"));
    lblResult = foot.caption;
    mmResult = foot.text;
    btnOk = foot.ok;
    btnCancel = foot.cancel;

    // The port is set before its signal is connected, so construction triggers no cbPortChange. A
    // port outside 1 to kPortCount starts at COM1.
    cbPort->setCurrentIndex(port >= 1 && port <= kPortCount ? port - 1 : 0);
    connect(cbPort, &QComboBox::currentIndexChanged, this, Guarded(this, &TfrmPorts::cbPortChange));
    connect(lvPorts, &QTableWidget::itemSelectionChanged, this, Guarded(this, &TfrmPorts::lvPortsSelect));
    connect(btnRefresh, &QPushButton::clicked, this, Guarded(this, &TfrmPorts::btnRefreshClick));
    connect(btnTest, &QPushButton::clicked, this, Guarded(this, &TfrmPorts::btnTestClick));
    connect(btnOk, &QPushButton::clicked, this, Guarded(this, &TfrmPorts::btnOkClick));
    connect(btnCancel, &QPushButton::clicked, this, Guarded(this, &TfrmPorts::btnCancelClick));
    // When the probe finishes, the controls are re-enabled before the result is shown.
    connect(Probe, &TPortProbe::Finished, this, Guarded([this](const ProbeResult &r) {
                setTesting(false);
                ShowResult(r);
            }));

    // fillList also selects the row of the starting port, and showPortDevice fills the label.
    fillList();
    showPortDevice();
    resize(720, 470);
    if (owner)
        move(owner->geometry().center() - rect().center());
    lvPorts->setFocus();
}

int TfrmPorts::Port() const
{
    // cbPort holds COM1 to COM6, so the result is 1 to 6.
    return cbPort->currentIndex() + 1;
}

QString TfrmPorts::Assigned(int port) const
{
    // An out-of-range port gives an empty path, which leadsTo never matches.
    return port >= 1 && port <= kPortCount ? m_assigned[static_cast<size_t>(port - 1)] : QString();
}

// Lists every port leading to the device, joined by spaces, for example "COM1 COM3".
QString TfrmPorts::portsOf(const PortEntry &e) const
{
    QStringList ports;
    for (int n = 1; n <= kPortCount; ++n)
        if (leadsTo(Assigned(n), e))
            ports << QStringLiteral("COM%1").arg(n);
    return ports.join(QChar(' '));
}

void TfrmPorts::fillList()
{
    // The list is built once with the given extra paths. It is built again only if a chosen device
    // is not listed but exists, so assigned devices always show up.
    m_entries = ListPorts(m_extraPaths);
    // The devices chosen but not stored yet are listed too.
    QStringList given = m_extraPaths;
    for (const QString &d : m_assigned) {
        bool listed = false;
        for (const PortEntry &e : m_entries)
            listed = listed || e.device == d || e.stablePath == d;
        // An empty or vanished assignment fails QFileInfo::exists and is not added.
        if (!listed && !given.contains(d) && QFileInfo::exists(d))
            given << d;
    }
    if (given.size() > m_extraPaths.size())
        m_entries = ListPorts(given);

    // Signals are blocked while rows are rebuilt and reselected. Otherwise lvPortsSelect would run
    // and overwrite the current port's assignment.
    const QSignalBlocker block(lvPorts);
    // Clearing to zero rows first drops the old items before the new count is set.
    lvPorts->setRowCount(0);
    lvPorts->setRowCount(static_cast<int>(m_entries.size()));
    for (int r = 0; r < m_entries.size(); ++r) {
        const PortEntry &e = m_entries[r];
        const QString texts[ColCount] = {e.device,       e.description, e.manufacturer, e.UsbId(),
                                         e.serialNumber, e.access,      portsOf(e)};
        for (int c = 0; c < ColCount; ++c) {
            auto *item = new QTableWidgetItem(texts[c]);
            // The access text is dark red for a device the user may not open.
            if (c == ColAccess && !e.mayOpen)
                item->setForeground(QColor(0x80, 0, 0));
            QString tip = e.device;
            if (!e.stablePath.isEmpty())
                tip += QStringLiteral("\nstable name: %1").arg(e.stablePath);
            if (!e.systemPath.isEmpty() && e.systemPath != e.device)
                tip += QStringLiteral("\nleads to: %1").arg(e.systemPath);
            item->setToolTip(tip);
            lvPorts->setItem(r, c, item);
        }
    }
    lvPorts->resizeColumnsToContents();
    // The device column is at most 230 pixels wide and the Port column at least 60, so "COM1 COM2"
    // does not get cut off.
    lvPorts->setColumnWidth(ColDevice, std::min(lvPorts->columnWidth(ColDevice), 230));
    lvPorts->setColumnWidth(ColPort, std::max(lvPorts->columnWidth(ColPort), 60));
    // The description takes what the other columns leave.
    lvPorts->horizontalHeader()->setSectionResizeMode(ColDescription, QHeaderView::Stretch);
    // After a rebuild, the row of the current port's device is selected again, if it is still
    // listed.
    selectAssignedRow();
}

void TfrmPorts::selectAssignedRow()
{
    // This selection only shows the current assignment, so it must not reach lvPortsSelect.
    const QSignalBlocker block(lvPorts);
    lvPorts->clearSelection();
    for (int r = 0; r < m_entries.size(); ++r) {
        // The first matching row is selected. If none matches, the list stays without a selection.
        if (leadsTo(Assigned(Port()), m_entries[r])) {
            lvPorts->selectRow(r);
            break;
        }
    }
}

void TfrmPorts::showPortDevice()
{
    // For example "COM2 = /dev/ttyUSB0". The label shows this text elided to its width, and the
    // tooltip shows it in full.
    const QString text = QStringLiteral("COM%1 = %2").arg(Port()).arg(Assigned(Port()));
    lblPortDevice->setToolTip(text);
    lblPortDevice->setText(
        lblPortDevice->fontMetrics().elidedText(text, Qt::ElideMiddle, lblPortDevice->width()));
}

// Switching ports only shows that port's device. No assignment changes.
void TfrmPorts::cbPortChange()
{
    showPortDevice();
    selectAssignedRow();
}

void TfrmPorts::lvPortsSelect()
{
    const QList<QTableWidgetSelectionRange> sel = lvPorts->selectedRanges();
    if (sel.isEmpty())
        return;
    const int r = sel.first().topRow();
    // Guards against a selection that does not map to a listed device.
    if (r < 0 || r >= m_entries.size())
        return;
    // The chosen device replaces the current port's entry until Ok or Cancel.
    m_assigned[static_cast<size_t>(Port() - 1)] = m_entries[r].AssignPath();
    showPortDevice();
    // The Port column follows the choice.
    for (int row = 0; row < m_entries.size(); ++row) {
        lvPorts->item(row, ColPort)->setText(portsOf(m_entries[row]));
    }
}

void TfrmPorts::btnRefreshClick()
{
    fillList();
}

void TfrmPorts::setTesting(bool testing)
{
    // Cancel is left enabled, and the check boxes too.
    for (QWidget *w : std::initializer_list<QWidget *>{btnTest, btnRefresh, btnOk, lvPorts, cbPort})
        w->setEnabled(!testing);
    btnTest->setText(testing ? QStringLiteral("Testing...") : QStringLiteral("Test"));
    if (testing)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TfrmPorts::btnTestClick()
{
    // A second Test while the probe runs is ignored.
    if (Probe->IsRunning())
        return;
    // Tests the device as currently chosen, even if it has not been stored yet.
    const QString device = Assigned(Port());
    lblResult->setText(QStringLiteral("TEST: COM%1").arg(Port()));
    SetCaptionStyle(lblResult, kCaptionTeal);
    mmResult->setHtml(QStringLiteral("<p>Sending one poll \"D\" to %1 and waiting up to two seconds...</p>")
                          .arg(device.toHtmlEscaped()));
    setTesting(true);
    Probe->Start(device);
}

void TfrmPorts::ShowResult(const ProbeResult &r)
{
    // The probe's headline becomes the upper-case caption, for example "TEST: NO ANSWER". Its
    // details go through DiagnosisHtml.
    lblResult->setText(QStringLiteral("TEST: %1").arg(r.diagnosis.headline.toUpper()));
    SetCaptionStyle(lblResult, r.ok() ? kCaptionTeal : kCaptionNavy);
    mmResult->setHtml(DiagnosisHtml(r.diagnosis.details));
}

void TfrmPorts::btnOkClick()
{
    // Only what was changed goes to the file, each COMn under section PORTS.
    for (int n = 1; n <= kPortCount; ++n) {
        const QString &a = m_assigned[static_cast<size_t>(n - 1)];
        // Empty entries and entries equal to the stored device are skipped, so the file changes
        // only where the user chose a new device.
        if (!a.isEmpty() && a != PortDevice(n))
            WritePortDevice(n, a);
    }
    TLinkSection link = m_link;
    link.Reconnect = chkReconnect->isChecked();
    link.WaitSilent = chkWaitSilent->isChecked();
    // The link section is written only when at least one check box differs from the stored value.
    if (link.Reconnect != m_link.Reconnect || link.WaitSilent != m_link.WaitSilent)
        WriteLinkSection(link);
    accept();
}

void TfrmPorts::btnCancelClick()
{
    reject();
}

} // namespace Zentrix
