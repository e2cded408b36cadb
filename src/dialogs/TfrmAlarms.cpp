/*
 * Edits the alarm rules as a list of text lines, each parsed against the run's channels. m_texts
 * holds the rules, and m_faults holds one parse result per rule. check() rebuilds m_faults in
 * full, then redraws the check label and sets whether Ok, Add, Remove and the edit are enabled.
 * fillRow draws a table row from both lists, so check must run before it. Selecting a row copies
 * its text into eRule, and typing there writes it back and rechecks. The channel combo and the
 * completer both end in putChannel, which swaps the rule's first word for a channel.
 */
#include "dialogs/TfrmAlarms.h"

#include "ui/Controls.h"
#include "ui/Guarded.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace Zentrix {

namespace {

// Table columns; ColCount sizes the header and the item loop of fillRow.
enum Column { ColName, ColRule, ColCheck, ColCount };

// Colors for a faulty and a fine rule, shared by the table rows and the check label.
const char *const kFaultColor = "#a00000";
const char *const kFineColor = "#006000";

// A first word that is one of these is the condition of a rule without a channel, not a channel.
bool isCondition(const QString &word)
{
    // Compared without case, so "Above" counts as a condition and putChannel keeps it.
    for (const char *c : {"above", "below", "outside", "inside", "overload", "silent"})
        if (word.compare(QLatin1String(c), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Where the first word of text starts and ends.
std::pair<int, int> firstWord(const QString &text)
{
    // An empty or all-blank text gives (n, n), an empty word. Example: "  vin above 5" gives (2,
    // 5).
    int start = 0;
    const int n = int(text.size());
    while (start < n && text[start].isSpace())
        ++start;
    int end = start;
    while (end < n && !text[end].isSpace())
        ++end;
    return {start, end};
}

// Rule names count from 1, so row 0 is A1. Rules() and the fault texts use the same names, so
// removing a row renumbers every rule after it.
QString nameOf(int row) { return QStringLiteral("A%1").arg(row + 1); }

QString colored(const QString &text, const char *color)
{
    // The text is escaped because the label shows rich text.
    return QStringLiteral("<span style=\"color: %1;\">%2</span>").arg(QLatin1String(color), text.toHtmlEscaped());
}

// A fault as a link that puts the edit's cursor at it.
QString faultLink(int row, const TAlarmRuleError &e)
{
    // The href is "#" and the zero-based row, which lblCheckLinkActivate reads back. The shown
    // name counts from 1, so the link "#1" reads A2.
    return QStringLiteral("<a href=\"#%1\" style=\"color: %2;\">%3</a>")
        .arg(row)
        .arg(QLatin1String(kFaultColor), AlarmFaultText(nameOf(row), e).toHtmlEscaped());
}

// A row of the form: a boxed caption, then the control taking the rest.
QHBoxLayout *captionRow(QBoxLayout *layout, QWidget *parent, const QString &text)
{
    // The caller adds its control to the returned row, after the caption.
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    auto *c = BoxCaption(text, kCaptionPlain, parent, 10);
    c->setFixedSize(120, 23);
    row->addWidget(c);
    layout->addLayout(row);
    return row;
}

} // namespace

QString AlarmFaultText(const QString &name, const TAlarmRuleError &e)
{
    return QStringLiteral("%1, at character %2: %3").arg(name).arg(e.position).arg(e.text);
}

TfrmAlarms::TfrmAlarms(QWidget *owner, const QStringList &channels, const QList<TAlarmEntry> &rules,
                       bool running)
    : QDialog(owner), m_channels(channels)
{
    setObjectName(QStringLiteral("frmAlarms"));
    setWindowTitle(QStringLiteral("Alarms"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QFont base(QStringLiteral("MS Sans Serif"));
    base.setPointSize(8);
    setFont(base);
    // Rules are trimmed as they are loaded. Text typed later is stored as typed and trimmed only
    // by Rules().
    for (const TAlarmEntry &e : rules)
        m_texts << e.Rule.trimmed();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(3);

    layout->addWidget(BoxCaption(QStringLiteral("ALARM RULES"), kCaptionDarkTeal, this, 10));
    lvRules = new QTableWidget(0, ColCount, this);
    lvRules->setObjectName(QStringLiteral("lvRules"));
    lvRules->setHorizontalHeaderLabels({"Name", "Rule", "Check"});
    lvRules->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvRules->setSelectionMode(QAbstractItemView::SingleSelection);
    lvRules->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvRules->verticalHeader()->hide();
    lvRules->verticalHeader()->setDefaultSectionSize(20);
    lvRules->horizontalHeader()->setHighlightSections(false);
    lvRules->setWordWrap(false);
    lvRules->setMinimumHeight(130);
    lvRules->setColumnWidth(ColName, 44);
    lvRules->setColumnWidth(ColRule, 300);
    lvRules->horizontalHeader()->setSectionResizeMode(ColCheck, QHeaderView::Stretch);
    layout->addWidget(lvRules, 1);

    auto *buttons = new QHBoxLayout;
    btnAdd = FlatButton(QStringLiteral("Add"), QStyle::SP_FileDialogNewFolder, this);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnRemove = FlatButton(QStringLiteral("Remove"), QStyle::SP_TrashIcon, this);
    btnRemove->setObjectName(QStringLiteral("btnRemove"));
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnRemove);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    QHBoxLayout *ruleRow = captionRow(layout, this, QStringLiteral("RULE"));
    eRule = new QLineEdit(this);
    eRule->setObjectName(QStringLiteral("eRule"));
    // The example names the first channel, or main when there are no channels. The placeholder and
    // the help text share it.
    const QString example =
        QStringLiteral("%1 outside 4.75 5.25 hold 3s hyst 0.02").arg(m_channels.value(0, QStringLiteral("main")));
    eRule->setPlaceholderText(QStringLiteral("e.g. ") + example);
    ruleRow->addWidget(eRule, 1);
    cbChannel = new QComboBox(this);
    cbChannel->setObjectName(QStringLiteral("cbChannel"));
    cbChannel->addItems(m_channels);
    cbChannel->setPlaceholderText(QStringLiteral("Channel..."));
    // With no current item the placeholder shows and the combo works as a chooser. cbChannelSelect
    // resets it after each choice.
    cbChannel->setCurrentIndex(-1);
    cbChannel->setMinimumWidth(120);
    cbChannel->setToolTip(QStringLiteral("Puts the channel at the front of the rule, in place of the one there"));
    ruleRow->addWidget(cbChannel);

    // Channels are offered while the first word is typed: the only place a rule names one.
    cmpChannel = new QCompleter(m_channels, this);
    cmpChannel->setObjectName(QStringLiteral("cmpChannel"));
    // The completer is bound to the edit with setWidget only, not set as the edit's completer, so
    // it neither pops up nor inserts text by itself. eRuleEdit opens it, and cmpChannelActivate
    // inserts the choice through putChannel.
    cmpChannel->setWidget(eRule);
    cmpChannel->setCaseSensitivity(Qt::CaseInsensitive);
    cmpChannel->setCompletionMode(QCompleter::PopupCompletion);

    lblCheck = new QLabel(this);
    lblCheck->setObjectName(QStringLiteral("lblCheck"));
    lblCheck->setWordWrap(true);
    lblCheck->setMinimumHeight(36);
    lblCheck->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblCheck->setTextFormat(Qt::RichText);
    lblCheck->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    lblCheck->setToolTip(QStringLiteral("Click a fault to put the cursor where it is"));
    layout->addWidget(lblCheck);

    layout->addWidget(BoxCaption(QStringLiteral("HOW A RULE READS"), kCaptionDarkTeal, this, 10));
    lblHelp = new QLabel(this);
    lblHelp->setObjectName(QStringLiteral("lblHelp"));
    lblHelp->setWordWrap(true);
    lblHelp->setTextFormat(Qt::RichText);
    lblHelp->setText(
        QStringLiteral(
            "<p style=\"margin: 2px 0;\"><tt>[CHANNEL] CONDITION [hold N | hold TIME] [hyst H] [do ACTION,...] "
            "[run PROGRAM ARG...]</tt></p>"
            "<p style=\"margin: 2px 0;\">Conditions: above X, below X, outside LO HI, inside LO HI, overload "
            "(either sign); silent TIME, no reading on the channel for that long (without a channel: no sample "
            "at all).</p>"
            "<p style=\"margin: 2px 0;\">Numbers in base units with \".\", an exponent or one SI prefix "
            "(150m, 2.2k, 1e-3); times 500ms, 3s, 2min. hold: that many samples in a row, or that long; "
            "hyst H: a raised alarm clears only once back by H. do: notify, mark, event, mqtt or none "
            "(without it all four); run: a program and its arguments, to the end of the line.</p>"
            "<p style=\"margin: 2px 0;\">Example: <tt>%1</tt></p>")
            .arg(example.toHtmlEscaped()));
    layout->addWidget(lblHelp);

    lblRunning = BoxCaption(QStringLiteral("A run is in progress: these rules take effect from the next Start."),
                            kCaptionNavy, this, 8, true);
    lblRunning->setObjectName(QStringLiteral("lblRunning"));
    lblRunning->setVisible(running);
    layout->addWidget(lblRunning);

    auto *foot = new QHBoxLayout;
    btnOk = FlatButton(QStringLiteral("Ok"), QStyle::SP_DialogOkButton, this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = FlatButton(QStringLiteral("Cancel"), QStyle::SP_DialogCancelButton, this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    foot->addStretch(1);
    foot->addWidget(btnOk);
    foot->addWidget(btnCancel);
    foot->addStretch(1);
    layout->addLayout(foot);

    // The row count is set before check, and check runs before fillRow, which reads each row's
    // entry of m_faults.
    lvRules->setRowCount(int(m_texts.size()));
    check();
    for (int r = 0; r < m_texts.size(); ++r)
        fillRow(r);
    if (!m_texts.isEmpty())
        lvRules->selectRow(0);
    // Called directly because the selection signal is not connected yet. It loads eRule and runs
    // check again with the first row selected.
    lvRulesSelect();

    connect(lvRules, &QTableWidget::itemSelectionChanged, this, Guarded(this, &TfrmAlarms::lvRulesSelect));
    connect(lvRules, &QTableWidget::cellDoubleClicked, this, Guarded(this, &TfrmAlarms::lvRulesDoubleClick));
    connect(eRule, &QLineEdit::textChanged, this, Guarded(this, &TfrmAlarms::eRuleChange));
    connect(eRule, &QLineEdit::textEdited, this, Guarded(this, &TfrmAlarms::eRuleEdit));
    connect(cbChannel, &QComboBox::activated, this, Guarded(this, &TfrmAlarms::cbChannelSelect));
    // qOverload picks the QString overload of activated.
    connect(cmpChannel, qOverload<const QString &>(&QCompleter::activated), this,
            Guarded(this, &TfrmAlarms::cmpChannelActivate));
    connect(lblCheck, &QLabel::linkActivated, this, Guarded(this, &TfrmAlarms::lblCheckLinkActivate));
    connect(btnAdd, &QPushButton::clicked, this, Guarded(this, &TfrmAlarms::btnAddClick));
    connect(btnRemove, &QPushButton::clicked, this, Guarded(this, &TfrmAlarms::btnRemoveClick));
    connect(btnOk, &QPushButton::clicked, this, Guarded(this, &TfrmAlarms::btnOkClick));
    connect(btnCancel, &QPushButton::clicked, this, Guarded(this, &TfrmAlarms::btnCancelClick));

    resize(660, 540);
    // Centered on the owner when there is one.
    if (owner)
        move(owner->geometry().center() - rect().center());
    eRule->setFocus();
}

QList<TAlarmEntry> TfrmAlarms::Rules() const
{
    QList<TAlarmEntry> out;
    for (int r = 0; r < m_texts.size(); ++r)
        out.append({nameOf(r), m_texts[r].trimmed()});
    return out;
}

std::optional<TAlarmRuleError> TfrmAlarms::Fault(int row) const
{
    // QList::value gives an empty optional for a row out of range, as it does for a rule that
    // parses.
    return m_faults.value(row);
}

int TfrmAlarms::CurrentRow() const
{
    const auto sel = lvRules->selectedRanges();
    // Only the first selected range counts, and single selection keeps it to one row. A selected
    // row beyond m_texts also gives -1.
    const int r = sel.isEmpty() ? -1 : sel.first().topRow();
    return r >= 0 && r < m_texts.size() ? r : -1;
}

void TfrmAlarms::fillRow(int row)
{
    // m_faults must already hold an entry for this row; check fills it.
    const std::optional<TAlarmRuleError> &fault = m_faults[row];
    const QString texts[ColCount] = {
        nameOf(row), m_texts[row],
        fault ? QStringLiteral("at character %1: %2").arg(fault->position).arg(fault->text) : QStringLiteral("fine")};
    const QColor color(QLatin1String(fault ? kFaultColor : kFineColor));
    const QSignalBlocker block(lvRules);
    for (int c = 0; c < ColCount; ++c) {
        QTableWidgetItem *item = lvRules->item(row, c);
        // Each cell's item is made once and reused on later fills.
        if (!item) {
            item = new QTableWidgetItem;
            lvRules->setItem(row, c, item);
        }
        item->setText(texts[c]);
        item->setToolTip(c == ColCheck ? texts[c] : QString());
        // A fine rule keeps the palette's text color for its Rule cell, so only its other cells
        // are green. A faulty rule is red in every column.
        item->setForeground(c == ColRule && !fault ? palette().color(QPalette::Text) : color);
    }
}

void TfrmAlarms::check()
{
    // Rebuilt from scratch in list order, one entry per rule, so its size matches m_texts
    // afterwards.
    m_faults.clear();
    for (const QString &text : std::as_const(m_texts)) {
        TAlarmRuleError e;
        // e is kept only when the parse fails; a rule that parses gets an empty optional.
        m_faults.append(ParseAlarmRule(text, m_channels, &e) ? std::nullopt : std::optional(e));
    }
    const int row = CurrentRow();
    // bad is the first faulty row, or -1 when every rule parses. It alone decides whether Ok is
    // enabled.
    const auto firstBad = std::find_if(m_faults.cbegin(), m_faults.cend(), [](const auto &f) { return f.has_value(); });
    const int bad = firstBad == m_faults.cend() ? -1 : int(firstBad - m_faults.cbegin());

    QString html;
    if (m_texts.isEmpty())
        html = colored(QStringLiteral("No alarm rules: Add makes one."), kFineColor);
    else if (row >= 0 && m_faults[row])
        html = faultLink(row, *m_faults[row]);
    else if (row >= 0)
        html = colored(QStringLiteral("%1 is fine.").arg(nameOf(row)), kFineColor);
    // The first fault elsewhere too, as Ok stays off for it.
    if (bad >= 0 && bad != row)
        html += (html.isEmpty() ? QString() : QStringLiteral("<br>")) + faultLink(bad, *m_faults[bad]);
    lblCheck->setText(html);

    btnOk->setEnabled(bad < 0);
    // Add stops at kMaxAlarms, and btnAddClick checks the limit again.
    btnAdd->setEnabled(m_texts.size() < kMaxAlarms);
    btnRemove->setEnabled(row >= 0);
    // With no row selected, the edit and the channel chooser are off, since there is no rule to
    // write to.
    eRule->setEnabled(row >= 0);
    cbChannel->setEnabled(row >= 0);
}

void TfrmAlarms::lvRulesSelect()
{
    const int row = CurrentRow();
    {
        // Blocks eRule so setText does not fire eRuleChange, which would write the same text back
        // and redraw every row. check runs once below instead.
        const QSignalBlocker block(eRule);
        eRule->setText(row >= 0 ? m_texts[row] : QString());
    }
    check();
}

void TfrmAlarms::lvRulesDoubleClick()
{
    GoToFault(CurrentRow());
}

void TfrmAlarms::GoToFault(int row)
{
    // Rows out of range are ignored, so -1 or a stale link does nothing.
    if (row < 0 || row >= m_texts.size())
        return;
    lvRules->selectRow(row);
    eRule->setFocus();
    const std::optional<TAlarmRuleError> &fault = m_faults[row];
    // The fault's position counts from 1, hence the minus one. A rule with no fault gets the
    // cursor at its end. Example: position 17 puts the cursor at index 16, just before the 17th
    // character.
    eRule->setCursorPosition(fault ? fault->position - 1 : int(eRule->text().size()));
}

void TfrmAlarms::eRuleChange()
{
    const int row = CurrentRow();
    if (row < 0)
        return;
    // Stored as typed, not trimmed, and the parse runs on this text.
    m_texts[row] = eRule->text();
    check();
    for (int r = 0; r < m_texts.size(); ++r)
        fillRow(r);
}

void TfrmAlarms::eRuleEdit()
{
    // Runs only on typing, since textEdited is not emitted for setText. Text set by putChannel or
    // lvRulesSelect therefore never opens the popup.
    const QString text = eRule->text();
    const int cursor = eRule->cursorPosition();
    const auto [start, end] = firstWord(text);
    // The popup is offered only while the cursor is inside the first word or at its end. Example:
    // with "vin above 5" and the cursor at 2, channels starting with "vi" are offered. With the
    // cursor at 0, or after the space, the popup hides.
    if (cursor <= start || cursor > end) {
        cmpChannel->popup()->hide();
        return;
    }
    cmpChannel->setCompletionPrefix(text.mid(start, cursor - start));
    const int count = cmpChannel->completionCount();
    // With no match, or a single match that already equals the whole first word, there is nothing
    // left to offer, so the popup hides.
    if (count == 0 || (count == 1 && cmpChannel->currentCompletion() == text.mid(start, end - start))) {
        cmpChannel->popup()->hide();
        return;
    }
    cmpChannel->complete();
}

void TfrmAlarms::cmpChannelActivate(const QString &channel)
{
    putChannel(channel);
}

void TfrmAlarms::cbChannelSelect(int index)
{
    // An index of -1 means nothing was chosen, and the combo is only reset.
    if (index >= 0)
        putChannel(cbChannel->itemText(index));
    cbChannel->setCurrentIndex(-1);
}

void TfrmAlarms::putChannel(const QString &channel)
{
    // With no selected rule, or an empty channel, the text is left alone.
    if (CurrentRow() < 0 || channel.isEmpty())
        return;
    const QString text = eRule->text();
    const auto [start, end] = firstWord(text);
    // A first word that is no condition is the rule's channel, right or wrong: it is replaced.
    const bool replace = end > start && !isCondition(text.mid(start, end - start));
    // Example with vin.main: "vin.mian above 5" keeps " above 5" and becomes "vin.main above 5".
    // "above 5" is kept whole behind a new space, giving the same result. An empty text becomes
    // "vin.main ". Blanks before the first word stay in front.
    QString rest = text.mid(replace ? end : start);
    if (!rest.startsWith(u' '))
        rest.prepend(u' ');
    // setText fires textChanged, so eRuleChange stores the new text and rechecks.
    eRule->setText(text.left(start) + channel + rest);
    // The cursor goes after the channel and its space, ready for the condition: position 9 for
    // vin.main starting at 0.
    eRule->setCursorPosition(start + int(channel.size()) + 1);
    eRule->setFocus();
}

void TfrmAlarms::lblCheckLinkActivate(const QString &link)
{
    bool ok = false;
    // The link is "#" and the row; a link that is not a number is ignored.
    const int row = link.mid(1).toInt(&ok);
    if (ok)
        GoToFault(row);
}

void TfrmAlarms::btnAddClick()
{
    // The limit is checked here as well as by the button's enabled state.
    if (m_texts.size() >= kMaxAlarms)
        return;
    m_texts.append(QString());
    lvRules->setRowCount(int(m_texts.size()));
    // check runs before fillRow so the new row already has its fault entry.
    check();
    fillRow(int(m_texts.size()) - 1);
    // Selecting the new row fires lvRulesSelect, which loads its empty text into eRule.
    lvRules->selectRow(int(m_texts.size()) - 1);
    eRule->setFocus();
}

void TfrmAlarms::btnRemoveClick()
{
    const int row = CurrentRow();
    if (row < 0)
        return;
    m_texts.removeAt(row);
    {
        // Signals are blocked while the table shrinks, so lvRulesSelect does not run in the middle
        // of the change. It is called once at the end instead.
        const QSignalBlocker block(lvRules);
        lvRules->clearSelection();
        lvRules->setRowCount(int(m_texts.size()));
    }
    check();
    for (int r = 0; r < m_texts.size(); ++r)
        fillRow(r);
    // The rule that took its place, or the one before it when it was the last.
    if (!m_texts.isEmpty())
        lvRules->selectRow(std::min(row, int(m_texts.size()) - 1));
    lvRulesSelect();
}

void TfrmAlarms::btnOkClick()
{
    // Rechecks before reading Ok's state, which is only as current as the last check.
    check();
    if (!btnOk->isEnabled())
        return;
    accept();
}

void TfrmAlarms::btnCancelClick()
{
    reject();
}

} // namespace Zentrix
