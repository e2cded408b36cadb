/*
 * Builds the Meter Driver dialog and the background work behind its Scan and Test buttons. The
 * list has the serial protocol in row 0 and SCPI in row 1, followed by libsigrok's drivers. The
 * selected row decides which connection fields and SCPI rows are enabled or shown, and Chosen()
 * collects them into the section that Ok writes. Scan and Test copy what they need from the
 * widgets, then hand a worker function to runAside. runAside runs it through RunAside on a thread
 * of its own and shows the TTestOutcome when it comes back. Only one such job runs at a time,
 * tracked by m_worker, and the destructor waits for it.
 */
#include "dialogs/TfrmDriver.h"

#include "dialogs/TfrmBench.h"
#include "ui/ModalDialog.h"

#include "ui/Controls.h"
#include "ui/Guarded.h"

#include "settings/Global.h"
#include "settings/Sections.h"
#include "acquisition/PortList.h"
#include "acquisition/ScpiScan.h"
#include "acquisition/ScpiSource.h"
#include "acquisition/SourceChoice.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>

namespace Zentrix {

namespace {

// The captions here are of the larger size.
QLabel *caption(const QString &text, const char *style, QWidget *parent)
{
    // Every caption in this dialog goes through here, so all of them share the size 10.
    return BoxCaption(text, style, parent, 10);
}


// Column indices of lvDrivers; ColCount also sizes the header labels and each row's texts array.
enum Column { ColName, ColLongName, ColKind, ColCount };

// Channel names in recording order. They label the four test lines and the four query and function
// edits.
const char *kChannels[] = {"MAIN", "SUB1", "SUB2", "SUB3"};

} // namespace

QThread *RunAside(QObject *owner, std::function<TTestOutcome()> work, std::function<void(const TTestOutcome &)> done)
{
    // The lambda owns moved copies of work and done, so the caller's std::function objects may be
    // gone before the thread runs.
    QThread *worker = QThread::create([owner, work = std::move(work), done = std::move(done)] {
        TTestOutcome outcome;
        try {
            outcome = work();
        } catch (const AppError &e) {
            // An AppError becomes a failed outcome whose text is escaped and wrapped in one
            // paragraph. No connections come with it.
            outcome = {false, QStringLiteral("<p>%1</p>").arg(e.text().toHtmlEscaped()), {}};
        }
        // The thread cannot delete itself. It posts a call to owner's thread, which first waits
        // for the thread to return from this lambda and only then deletes it and calls done.
        QThread *self = QThread::currentThread();
        QMetaObject::invokeMethod(owner, [self, outcome, done] {
            self->wait();
            delete self;
            done(outcome);
        }, Qt::QueuedConnection);
    });
    // As owner's child, the QThread object lives no longer than owner. The returned pointer lets
    // owner wait for it before going away.
    worker->setParent(owner);
    worker->start();
    return worker;
}

TTestOutcome SigrokTest(const QString &driver, const QString &conn, const QString &serialComm, int ms)
{
    // The probe holds the device name, the optional four lines and the channel descriptions.
    const TSigrokProbe probe = ProbeSigrokDevice(driver, conn, serialComm, ms);
    // No lines means the device opened but never read within ms. With ms 3000 the message says "3
    // seconds". An empty conn is shown as "its connection".
    if (!probe.Lines)
        return {false,
                QStringLiteral("<p>%1 on %2 was opened but sent no reading in %3 seconds.</p>")
                    .arg(probe.DeviceName.toHtmlEscaped(),
                         conn.isEmpty() ? QStringLiteral("its connection") : conn.toHtmlEscaped())
                    .arg(ms / 1000.0),
                {}};
    QString pre;
    // One row per channel: name, the line it would record and the channel's description.
    // Channels.value(i) gives an empty string when libsigrok reports fewer than four channels.
    for (int i = 0; i < 4; ++i)
        pre += QStringLiteral("%1  %2  %3\n").arg(QLatin1String(kChannels[i]), (*probe.Lines)[size_t(i)],
                                                  probe.Channels.value(i));
    return {true,
            QStringLiteral("<p>%1: the lines a run would record now:</p><pre>%2</pre>")
                .arg(probe.DeviceName.toHtmlEscaped(), pre.toHtmlEscaped()),
            {}};
}

TTestOutcome ScpiTest(const TMeterSection &meter)
{
    // The meter section becomes SCPI settings. If the probe throws an AppError, RunAside turns it
    // into a failed outcome, so reaching the return here means success.
    const TScpiProbe probe = ProbeScpiMeter(ScpiSettingsOf(meter));
    QString pre;
    // Each row pairs a channel with its recorded line and the query that produced it.
    for (int i = 0; i < 4; ++i)
        pre += QStringLiteral("%1  %2  %3\n")
                   .arg(QLatin1String(kChannels[i]), probe.Lines[size_t(i)], meter.Queries[size_t(i)]);
    return {true,
            QStringLiteral("<p>*IDN? %1</p><p>The lines a run would record now:</p><pre>%2</pre>")
                .arg(probe.Identity.toHtmlEscaped(), pre.toHtmlEscaped()),
            {}};
}

TTestOutcome ScpiScan(int browseMs)
{
    QString note;
    // note receives any remark the scan adds. It is shown after the list.
    const std::vector<TScpiFound> found = ScanScpiInstruments(browseMs, &note);
    // A scan counts as succeeding even when it finds nothing; the HTML then says so.
    TTestOutcome outcome{true, {}, {}};
    QString html = found.empty() ? QStringLiteral("<p>No USB (usbtmc) or LXI instrument found.</p>")
                                 : QStringLiteral("<p>Found:</p><ul style=\"margin-left: -24px;\">");
    for (const TScpiFound &f : found) {
        html += QStringLiteral("<li>%1 &nbsp; %2%3</li>")
                    .arg(f.Conn.toHtmlEscaped(), f.Label.toHtmlEscaped(),
                         f.Note.isEmpty() ? QString() : QStringLiteral("<br>") + f.Note.toHtmlEscaped());
        // Each connection found is collected so runAside can offer it in cbConn and select the
        // first.
        outcome.found << f.Conn;
    }
    // The list is closed only if it was opened, which happens only when something was found.
    if (!found.empty())
        html += QStringLiteral("</ul>");
    if (!note.isEmpty())
        html += QStringLiteral("<p>%1</p>").arg(note.toHtmlEscaped());
    outcome.html = html;
    return outcome;
}

TfrmDriver::TfrmDriver(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmDriver"));
    setWindowTitle(QStringLiteral("Meter Driver"));
    // Only a title bar is kept, so the frame offers no close button and the dialog ends through Ok
    // or Cancel.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QFont base(QStringLiteral("MS Sans Serif"));
    base.setPointSize(8);
    setFont(base);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(3);

    layout->addWidget(caption(QStringLiteral("METER DRIVERS: SCPI AND LIBSIGROK %1").arg(SigrokVersion()), kCaptionDarkTeal, this));
    eSearch = new QLineEdit(this);
    eSearch->setObjectName(QStringLiteral("eSearch"));
    eSearch->setPlaceholderText(QStringLiteral("Search by name or make, e.g. ut61 or Fluke"));
    eSearch->setClearButtonEnabled(true);
    layout->addWidget(eSearch);

    // The table is read-only and selects one whole row. The selected row index maps directly into
    // m_drivers.
    lvDrivers = new QTableWidget(0, ColCount, this);
    lvDrivers->setObjectName(QStringLiteral("lvDrivers"));
    lvDrivers->setHorizontalHeaderLabels({"Driver", "Meter", "Kind"});
    lvDrivers->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvDrivers->setSelectionMode(QAbstractItemView::SingleSelection);
    lvDrivers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvDrivers->verticalHeader()->hide();
    lvDrivers->verticalHeader()->setDefaultSectionSize(20);
    lvDrivers->horizontalHeader()->setHighlightSections(false);
    lvDrivers->setWordWrap(false);
    lvDrivers->setMinimumHeight(160);
    // Stretch factor 2 makes the driver list take most of any extra height.
    layout->addWidget(lvDrivers, 2);

    // The connection and line settings, as rows of the Configuration dialog but wider.
    auto row = [&](const QString &text, QWidget *control) {
        auto *w = new QWidget(this);
        w->setFixedHeight(23);
        auto *c = caption(text, kCaptionPlain, w);
        c->setGeometry(0, 0, 120, 23);
        control->setParent(w);
        control->setGeometry(124, 1, 400, 21);
        layout->addWidget(w);
    };
    cbConn = new QComboBox(this);
    cbConn->setObjectName(QStringLiteral("cbConn"));
    cbConn->setEditable(true);
    cbConn->setInsertPolicy(QComboBox::NoInsert);
    cbConn->setToolTip(QStringLiteral("A serial device (/dev/ttyUSB0), COM1..COM6 as the PORT row maps them, "
                                      "or what the driver takes (a USB vendor.product, tcp/host/port)"));
    // The six COMn entries come first, carrying the device each maps to as item data. The system's
    // ports follow, with their descriptions as data.
    for (int n = 1; n <= kPortCount; ++n)
        cbConn->addItem(QStringLiteral("COM%1").arg(n), PortDevice(n));
    for (const PortEntry &e : ListPorts())
        cbConn->addItem(e.AssignPath(), e.description);
    row(QStringLiteral("CONNECTION"), cbConn);
    eSerialComm = new QLineEdit(this);
    eSerialComm->setObjectName(QStringLiteral("eSerialComm"));
    eSerialComm->setPlaceholderText(QStringLiteral("the driver's own, or e.g. 2400/8n1"));
    row(QStringLiteral("SERIAL LINE"), eSerialComm);

    // A SCPI meter's setup, and the query and function of each channel in a row of four.
    pnlScpi = new QWidget(this);
    pnlScpi->setObjectName(QStringLiteral("pnlScpi"));
    auto *scpi = new QVBoxLayout(pnlScpi);
    scpi->setContentsMargins(0, 0, 0, 0);
    scpi->setSpacing(3);
    // After this swap, row() and four() add into the SCPI panel's layout and not the dialog's,
    // because the lambdas capture layout by reference. The second swap restores it before pnlScpi
    // is added.
    std::swap(layout, scpi);
    eSetup = new QLineEdit(this);
    eSetup->setObjectName(QStringLiteral("eSetup"));
    eSetup->setPlaceholderText(QStringLiteral("sent once after connecting, e.g. CONF:VOLT:DC 10;:TRIG:SOUR IMM"));
    row(QStringLiteral("SETUP"), eSetup);
    // Builds four edits side by side in one row, named name1 to name4. The first shows hint as
    // placeholder and the others show their channel name.
    auto four = [&](const QString &text, std::array<QLineEdit *, 4> &edits, const char *name, const QString &hint) {
        auto *w = new QWidget(this);
        auto *h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        for (size_t k = 0; k < 4; ++k) {
            edits[k] = new QLineEdit(w);
            edits[k]->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(name)).arg(k + 1));
            edits[k]->setPlaceholderText(k == 0 ? hint : QLatin1String(kChannels[k]));
            edits[k]->setToolTip(QStringLiteral("%1 of %2").arg(text.toLower(), QLatin1String(kChannels[k])));
            h->addWidget(edits[k]);
        }
        row(text, w);
    };
    four(QStringLiteral("QUERIES"), eQuery, "eQuery", QStringLiteral("READ?"));
    four(QStringLiteral("FUNCTIONS"), eFunction, "eFunction", QStringLiteral("from the meter"));
    std::swap(layout, scpi);
    layout->addWidget(pnlScpi);

    auto *actions = new QHBoxLayout;
    btnScan = FlatButton(QStringLiteral("Scan"), QStyle::SP_BrowserReload, this);
    btnScan->setToolTip(QStringLiteral("Looks for the chosen driver's device on the connection; for SCPI, USB "
                                       "(usbtmc) devices and LXI instruments on the network"));
    btnTest = FlatButton(QStringLiteral("Test"), QStyle::SP_MediaPlay, this);
    btnTest->setToolTip(QStringLiteral("Acquires for three seconds and shows the four lines a run would record"));
    btnBench = FlatButton(QStringLiteral("Bench..."), QStyle::SP_CustomBase, this);
    btnBench->setObjectName(QStringLiteral("btnBench"));
    btnBench->setToolTip(QStringLiteral("Bench: further meters beside this one, and computed channels"));
    actions->addWidget(btnScan);
    actions->addWidget(btnTest);
    actions->addStretch(1);
    actions->addWidget(btnBench);
    layout->addLayout(actions);

    // The foot supplies the result caption, the result text and Ok and Cancel. Its starting text
    // explains the dialog.
    const TestFoot foot = AddTestFoot(layout, this, 10, 110,
                                      QStringLiteral("<p>Choose the meter's driver and its connection, then press "
                                                     "Test to acquire for three seconds. Ok stores the choice.</p>"));
    lblResult = foot.caption;
    mmResult = foot.text;
    btnOk = foot.ok;
    btnCancel = foot.cancel;

    // The meter's own protocol first, then what libsigrok knows.
    m_drivers.push_back({QString(), QStringLiteral("Serial meter on the PORT row (poll \"D\", four reading lines)"), true});
    m_drivers.push_back({QStringLiteral("scpi"),
                         QStringLiteral("SCPI bench meter: LAN tcp/HOST/PORT, USB usbtmc//dev/usbtmcN, RS-232 device"),
                         true});
    for (const TSigrokDriver &d : SigrokDrivers())
        m_drivers.push_back(d);
    lvDrivers->setRowCount(int(m_drivers.size()));
    for (int r = 0; r < int(m_drivers.size()); ++r) {
        const TSigrokDriver &d = m_drivers[size_t(r)];
        // The Kind column comes from the row position for the first two rows and from the
        // Multimeter flag for the rest.
        const QString kind = r == 0 ? QStringLiteral("Zentrix")
                             : r == 1 ? QStringLiteral("SCPI")
                             : d.Multimeter ? QStringLiteral("Multimeter")
                                            : QStringLiteral("Other");
        const QString texts[ColCount] = {r == 0 ? QStringLiteral("(serial)") : d.Name, d.LongName, kind};
        for (int c = 0; c < ColCount; ++c)
            lvDrivers->setItem(r, c, new QTableWidgetItem(texts[c]));
    }
    lvDrivers->resizeColumnsToContents();
    // Column widths fit their contents, then the meter description column takes any remaining
    // width.
    lvDrivers->horizontalHeader()->setSectionResizeMode(ColLongName, QHeaderView::Stretch);

    connect(eSearch, &QLineEdit::textChanged, this, Guarded(this, &TfrmDriver::eSearchChange));
    connect(lvDrivers, &QTableWidget::itemSelectionChanged, this, Guarded(this, &TfrmDriver::lvDriversSelect));
    connect(btnScan, &QPushButton::clicked, this, Guarded(this, &TfrmDriver::btnScanClick));
    connect(btnTest, &QPushButton::clicked, this, Guarded(this, &TfrmDriver::btnTestClick));
    connect(btnBench, &QPushButton::clicked, this, Guarded(this, &TfrmDriver::btnBenchClick));
    connect(btnOk, &QPushButton::clicked, this, Guarded(this, &TfrmDriver::btnOkClick));
    connect(btnCancel, &QPushButton::clicked, this, Guarded(this, &TfrmDriver::btnCancelClick));

    // Loading the stored section: selectDriver runs first, and the stored connection text is set
    // even if it is not among cbConn's items.
    const TMeterSection stored = ReadMeterSection();
    selectDriver(stored.Driver);
    cbConn->setCurrentText(stored.Conn);
    eSerialComm->setText(stored.SerialComm);
    eSetup->setText(stored.Setup);
    for (size_t k = 0; k < 4; ++k) {
        eQuery[k]->setText(stored.Queries[k]);
        eFunction[k]->setText(stored.Functions[k]);
    }
    // Called once the fields are filled, so enablement and the SCPI panel match the stored driver
    // whether or not the selection signal fired.
    lvDriversSelect();

    resize(640, 590);
    if (owner)
        move(owner->geometry().center() - rect().center());
    eSearch->setFocus();
}

TfrmDriver::~TfrmDriver()
{
    // A scan or test still going finishes first: it uses libsigrok, which outlives no one's wait.
    if (m_worker)
        m_worker->wait();
}

QString TfrmDriver::Driver() const
{
    // With no selection, row 0 is used, so the result is the empty name of the serial protocol.
    const auto sel = lvDrivers->selectedRanges();
    const int r = sel.isEmpty() ? 0 : sel.first().topRow();
    return r >= 0 && r < int(m_drivers.size()) ? m_drivers[size_t(r)].Name : QString();
}

// Matches case-insensitively. An empty name equals row 0's empty name, so an unset driver selects
// the serial protocol without a message.
void TfrmDriver::selectDriver(const QString &name)
{
    for (int r = 0; r < int(m_drivers.size()); ++r) {
        if (m_drivers[size_t(r)].Name.compare(name, Qt::CaseInsensitive) == 0) {
            lvDrivers->selectRow(r);
            lvDrivers->scrollToItem(lvDrivers->item(r, 0));
            return;
        }
    }
    // A stored driver this libsigrok lacks: the serial protocol is shown, and the name stays told.
    lvDrivers->selectRow(0);
    if (!name.isEmpty())
        showOutcome(false, QStringLiteral("UNKNOWN DRIVER"),
                    QStringLiteral("<p>The settings name the meter driver \"%1\", which this libsigrok does not "
                                   "have. Choose another one.</p>").arg(name.toHtmlEscaped()));
}

// Only hides rows and leaves the selection alone. An empty search shows every row; "ut61" keeps
// rows whose name or description contains it in any case.
void TfrmDriver::eSearchChange()
{
    const QString text = eSearch->text().trimmed();
    for (int r = 0; r < int(m_drivers.size()); ++r) {
        const TSigrokDriver &d = m_drivers[size_t(r)];
        const bool match = text.isEmpty() || d.Name.contains(text, Qt::CaseInsensitive)
                           || d.LongName.contains(text, Qt::CaseInsensitive);
        lvDrivers->setRowHidden(r, !match);
    }
}

// Runs on every selection change and after each job, keeping the connection fields and buttons
// consistent with the chosen driver.
void TfrmDriver::lvDriversSelect()
{
    // The serial protocol takes its port from the PORT row: nothing to connect or scan here.
    const bool sigrok = !Driver().isEmpty();
    // These controls are enabled only for a non-serial driver and only while no job runs.
    for (QWidget *w : std::initializer_list<QWidget *>{cbConn, eSerialComm, btnScan, btnTest})
        w->setEnabled(sigrok && !Busy());
    // The SCPI panel is shown only while the chosen section is SCPI.
    pnlScpi->setVisible(Chosen().IsScpi());
}

// Later fields are filled only when they apply. The serial protocol carries just the empty Driver,
// and a libsigrok driver adds Conn and SerialComm. Everything is trimmed.
TMeterSection TfrmDriver::Chosen() const
{
    TMeterSection m;
    m.Driver = Driver();
    if (m.Driver.isEmpty())
        return m;
    m.Conn = cbConn->currentText().trimmed();
    m.SerialComm = eSerialComm->text().trimmed();
    if (!m.IsScpi())
        return m;
    m.Setup = eSetup->text().trimmed();
    for (size_t k = 0; k < 4; ++k) {
        m.Queries[k] = eQuery[k]->text().trimmed();
        m.Functions[k] = eFunction[k]->text().trimmed();
    }
    return m;
}

void TfrmDriver::setBusy(bool busy)
{
    // Search, Bench and Cancel are not in this list, so they stay usable during a job.
    for (QWidget *w : std::initializer_list<QWidget *>{btnScan, btnTest, btnOk, lvDrivers, cbConn, eSerialComm, pnlScpi})
        w->setEnabled(!busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TfrmDriver::showOutcome(bool ok, const QString &headline, const QString &html)
{
    lblResult->setText(headline);
    // Teal marks success and navy a failure or warning.
    SetCaptionStyle(lblResult, ok ? kCaptionTeal : kCaptionNavy);
    mmResult->setHtml(html);
}

void TfrmDriver::runAside(const QString &headline, std::function<TTestOutcome()> work)
{
    // A second request while a job runs is ignored, not queued.
    if (m_worker)
        return;
    showOutcome(true, headline, QStringLiteral("<p>%1 ...</p>").arg(headline.toHtmlEscaped()));
    setBusy(true);
    // This runs on the dialog's thread once the job is over. m_worker is cleared first, so the
    // Busy() check in lvDriversSelect sees no job and re-enables the controls.
    m_worker = RunAside(this, std::move(work), [this](const TTestOutcome &outcome) {
        m_worker = nullptr;
        setBusy(false);
        lvDriversSelect();
        // The caption keeps the headline shown while the job ran. A failure appends ": FAILED",
        // for example "TEST: SCPI: FAILED".
        showOutcome(outcome.ok, outcome.ok ? lblResult->text() : lblResult->text() + QStringLiteral(": FAILED"),
                    outcome.html);
        // Scanned connections are added to cbConn only if the text is not there yet, and the first
        // found becomes the current text.
        for (const QString &conn : outcome.found)
            if (cbConn->findText(conn) < 0)
                cbConn->addItem(conn);
        if (!outcome.found.isEmpty())
            cbConn->setCurrentText(outcome.found.first());
        emit Finished();
    });
}

void TfrmDriver::btnScanClick()
{
    // The widget texts are read here on the window's thread, because the job runs elsewhere and
    // must not touch widgets.
    const QString driver = Driver(), conn = cbConn->currentText().trimmed(), serial = eSerialComm->text().trimmed();
    if (driver.isEmpty())
        return;
    // SCPI scans for usbtmc and LXI instruments, browsing the network for 1500 ms, and ignores the
    // connection field.
    if (Chosen().IsScpi()) {
        runAside(QStringLiteral("SCAN: SCPI"), [] { return ScpiScan(1500); });
        return;
    }
    runAside(QStringLiteral("SCAN: %1").arg(driver), [driver, conn, serial] {
        // A libsigrok scan lists each device string it returns. With none, the list under "Found:"
        // is empty.
        QString html = QStringLiteral("<p>Found:</p><ul style=\"margin-left: -24px;\">");
        for (const QString &d : ScanSigrokDevices(driver, conn, serial))
            html += QStringLiteral("<li>%1</li>").arg(d.toHtmlEscaped());
        return TTestOutcome{true, html + QStringLiteral("</ul>"), {}};
    });
}

void TfrmDriver::btnTestClick()
{
    const QString driver = Driver(), conn = cbConn->currentText().trimmed(), serial = eSerialComm->text().trimmed();
    if (driver.isEmpty())
        return;
    // TestMs is copied now, so a later change does not affect a test already running.
    const int ms = TestMs;
    // The whole SCPI section, with setup and queries, is captured by value for the worker thread.
    if (const TMeterSection meter = Chosen(); meter.IsScpi()) {
        runAside(QStringLiteral("TEST: SCPI"), [meter] { return ScpiTest(meter); });
        return;
    }
    runAside(QStringLiteral("TEST: %1").arg(driver), [driver, conn, serial, ms] {
        return SigrokTest(driver, conn, serial, ms);
    });
}

void TfrmDriver::btnBenchClick()
{
    // The Bench dialog stores its choice under BENCH itself.
    TfrmBench dialog(this);
    // Nothing from the Bench dialog is read back here.
    ExecModal(dialog);
}

void TfrmDriver::btnOkClick()
{
    // Writes the section built from the current fields; Cancel writes nothing.
    WriteMeterSection(Chosen());
    accept();
}

void TfrmDriver::btnCancelClick() { reject(); }

} // namespace Zentrix
