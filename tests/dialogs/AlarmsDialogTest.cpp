// The Alarms dialog: the rules checked against the run's channels as they are typed, Ok only while
// every rule parses, and the rules handed back numbered afresh.
#include "dialogs/TfrmAlarms.h"
#include "model/AlarmRule.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QTextDocumentFragment>
#include "QtPrint.h"
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

// Pictures of the dialog for a person to look at, when ZENTRIX_SHOTS_DIR names a folder.
void shot(QWidget &w, const QString &name)
{
    const QString dir = qEnvironmentVariable("ZENTRIX_SHOTS_DIR");
    if (dir.isEmpty())
        return;
    w.show();
    QTest::qWait(50);
    w.grab().save(dir + "/" + name + ".png");
}

const QStringList kChannels = AlarmChannelsOfBench({"vin", "iin"}, {"P"});

QString plain(const QLabel *label)
{
    return QTextDocumentFragment::fromHtml(label->text()).toPlainText();
}

QStringList entries(const QList<TAlarmEntry> &rules)
{
    QStringList out;
    for (const TAlarmEntry &e : rules)
        out << e.Name + "=" + e.Rule;
    return out;
}

// The list as shown: name, rule and check of each row.
QStringList rows(const TfrmAlarms &dlg)
{
    QStringList out;
    for (int r = 0; r < dlg.lvRules->rowCount(); ++r)
        out << dlg.lvRules->item(r, 0)->text() + " | " + dlg.lvRules->item(r, 1)->text() + " | " +
                   dlg.lvRules->item(r, 2)->text();
    return out;
}

// Types a new rule at the end of the list, key by key.
void typeNewRule(TfrmAlarms &dlg, const QString &text)
{
    dlg.btnAdd->click();
    QTest::keyClicks(dlg.eRule, text);
}

} // namespace

TEST(AlarmsDialog, GoodRulesEnableOkAndComeBackAsTypedNumberedAfresh)
{
    // Names as a settings file with gaps gives them.
    TfrmAlarms dlg(nullptr, kChannels,
                   {{"A3", "vin.main outside 4.75 5.25 hold 3s hyst 0.02"}, {"A7", "  silent 10s "}});
    EXPECT_EQ(dlg.windowTitle(), "Alarms");
    EXPECT_TRUE(dlg.btnOk->isEnabled());
    EXPECT_EQ(rows(dlg), QStringList({"A1 | vin.main outside 4.75 5.25 hold 3s hyst 0.02 | fine",
                                      "A2 | silent 10s | fine"}));
    EXPECT_EQ(dlg.eRule->text(), "vin.main outside 4.75 5.25 hold 3s hyst 0.02");

    typeNewRule(dlg, "iin.main above 150m hold 5 do notify,mark");
    EXPECT_TRUE(dlg.btnOk->isEnabled()) << plain(dlg.lblCheck).toStdString();
    EXPECT_EQ(plain(dlg.lblCheck), "A3 is fine.");
    typeNewRule(dlg, "P overload do none run /usr/local/bin/cut-power --bench \"2 a\"");
    EXPECT_TRUE(dlg.btnOk->isEnabled()) << plain(dlg.lblCheck).toStdString();

    dlg.btnOk->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(entries(dlg.Rules()),
              QStringList({"A1=vin.main outside 4.75 5.25 hold 3s hyst 0.02", "A2=silent 10s",
                           "A3=iin.main above 150m hold 5 do notify,mark",
                           "A4=P overload do none run /usr/local/bin/cut-power --bench \"2 a\""}));
}

// A bad rule typed after a good one: Ok goes off, the rule's row and the check under the edit say
// what is wrong and at which character, and the fault's link puts the cursor there. Mending it
// brings Ok back.
TEST(AlarmsDialog, ABadRuleTurnsOkOffAndSaysWhatAndWhere)
{
    const struct
    {
        const char *rule;
        int position;
        const char *words;
    } cases[] = {
        {"vin.mian above 5", 1, "there is no channel \"vin.mian\""},
        {"main above 5", 1, "there is no channel \"main\""}, // a one-meter run's channel
        {"vin.main outside 5.25 4.75 hold 3s", 18, "the band is upside down: 5.25 is above 4.75"},
        {"vin.main abve 5", 10, "\"abve\" is no condition: above, below, outside, inside, overload or silent"},
        {"vin.main above", 15, "above needs a number"},
        {"vin.main above 5 hold 3 hold 4", 25, "hold is given twice"},
        {"vin.main outside 1 2 hyst 0.6", 27, "hyst 0.6 leaves no room to clear between 1 and 2"},
        {"", 1, "the rule is empty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rule);
        TfrmAlarms dlg(nullptr, kChannels, {{"A1", "iin.main below 0"}});
        typeNewRule(dlg, c.rule);
        const QString says = QStringLiteral("A2, at character %1: %2").arg(c.position).arg(c.words);
        EXPECT_FALSE(dlg.btnOk->isEnabled());
        EXPECT_EQ(plain(dlg.lblCheck), says);
        EXPECT_EQ(dlg.lvRules->item(1, 2)->text(), QStringLiteral("at character %1: %2").arg(c.position).arg(c.words));
        EXPECT_EQ(dlg.lvRules->item(0, 2)->text(), "fine");
        ASSERT_TRUE(dlg.Fault(1));
        EXPECT_EQ(dlg.Fault(1)->position, c.position);

        // From the first rule the fault is still told, and its link leads to it.
        dlg.lvRules->selectRow(0);
        EXPECT_EQ(plain(dlg.lblCheck), "A1 is fine.\n" + says);
        EXPECT_EQ(dlg.eRule->text(), "iin.main below 0");
        const QRegularExpressionMatch link = QRegularExpression("href=\"([^\"]+)\"").match(dlg.lblCheck->text());
        ASSERT_TRUE(link.hasMatch());
        emit dlg.lblCheck->linkActivated(link.captured(1));
        EXPECT_EQ(dlg.CurrentRow(), 1);
        EXPECT_EQ(dlg.eRule->text(), c.rule);
        EXPECT_EQ(dlg.eRule->cursorPosition(), c.position - 1);

        dlg.eRule->setText("vin.main above 5");
        EXPECT_TRUE(dlg.btnOk->isEnabled());
        EXPECT_EQ(plain(dlg.lblCheck), "A2 is fine.");
        EXPECT_EQ(dlg.lvRules->item(1, 1)->text(), "vin.main above 5");
    }
}

// Rules stored for another run (a meter left the bench) open marked, with Ok off; they can be
// removed, and the rest come back numbered without the gap. Ok, when off, stores nothing.
TEST(AlarmsDialog, RemoveTakesARuleAwayAndTheRestAreNumberedAfresh)
{
    TfrmAlarms dlg(nullptr, kChannels,
                   {{"A1", "vin.main above 5"}, {"A2", "old.main below 1"}, {"A5", "silent 3s"}, {"A9", "iin.main overload"}});
    EXPECT_FALSE(dlg.btnOk->isEnabled());
    EXPECT_EQ(plain(dlg.lblCheck), "A1 is fine.\nA2, at character 1: there is no channel \"old.main\"");
    dlg.btnOkClick();
    EXPECT_EQ(dlg.result(), 0);

    dlg.lvRules->selectRow(1);
    dlg.btnRemove->click();
    EXPECT_TRUE(dlg.btnOk->isEnabled());
    EXPECT_EQ(rows(dlg), QStringList({"A1 | vin.main above 5 | fine", "A2 | silent 3s | fine",
                                      "A3 | iin.main overload | fine"}));
    // The rule that took its place is the one edited now.
    EXPECT_EQ(dlg.CurrentRow(), 1);
    EXPECT_EQ(dlg.eRule->text(), "silent 3s");

    // The last one removed: the one before it is chosen.
    dlg.lvRules->selectRow(2);
    dlg.btnRemove->click();
    EXPECT_EQ(dlg.CurrentRow(), 1);
    EXPECT_EQ(entries(dlg.Rules()), QStringList({"A1=vin.main above 5", "A2=silent 3s"}));

    // All gone: nothing to edit or remove, and Ok stores no rule.
    dlg.btnRemove->click();
    dlg.btnRemove->click();
    EXPECT_EQ(dlg.lvRules->rowCount(), 0);
    EXPECT_FALSE(dlg.btnRemove->isEnabled());
    EXPECT_FALSE(dlg.eRule->isEnabled());
    EXPECT_TRUE(dlg.btnOk->isEnabled());
    EXPECT_TRUE(dlg.Rules().isEmpty());
}

TEST(AlarmsDialog, AddStopsAtTheSectionsNinetyNineRules)
{
    QList<TAlarmEntry> rules;
    for (int i = 1; i < kMaxAlarms; ++i)
        rules.append({QString(), QStringLiteral("vin.main above %1").arg(i)});
    TfrmAlarms dlg(nullptr, kChannels, rules);
    EXPECT_TRUE(dlg.btnAdd->isEnabled());
    typeNewRule(dlg, "silent 1min");
    EXPECT_FALSE(dlg.btnAdd->isEnabled());
    dlg.btnAdd->click();
    EXPECT_EQ(dlg.Rules().size(), kMaxAlarms);
    EXPECT_EQ(dlg.Rules().last().Name, "A99");
    EXPECT_TRUE(dlg.btnOk->isEnabled());
}

// The channel list puts a channel at the front of the rule: in place of the word there unless that
// is the condition, and the cursor after it, ready for the condition.
TEST(AlarmsDialog, AChannelChosenTakesTheRulesFrontPlace)
{
    const struct
    {
        const char *before, *channel, *after;
        int cursor;
    } cases[] = {
        {"", "vin.sub1", "vin.sub1 ", 9},
        {"vin.mian above 5", "iin.main", "iin.main above 5", 9},
        {"above 5", "P", "P above 5", 2},
        {"  SILENT 10s", "vin.main", "  vin.main SILENT 10s", 11},
        {"vin.mian", "vin.main", "vin.main ", 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before);
        TfrmAlarms dlg(nullptr, kChannels, {{"A1", "vin.main above 1"}});
        dlg.eRule->setText(c.before);
        const int index = dlg.cbChannel->findText(c.channel);
        ASSERT_GE(index, 0);
        emit dlg.cbChannel->activated(index);
        EXPECT_EQ(dlg.eRule->text(), QString(c.after));
        EXPECT_EQ(dlg.eRule->cursorPosition(), c.cursor);
        EXPECT_EQ(dlg.Rules().first().Rule, QString(c.after).trimmed());
        EXPECT_EQ(dlg.cbChannel->currentIndex(), -1);
    }
    TfrmAlarms dlg(nullptr, kChannels, {});
    QStringList offered;
    for (int i = 0; i < dlg.cbChannel->count(); ++i)
        offered << dlg.cbChannel->itemText(i);
    EXPECT_EQ(offered, kChannels);
}

// Typing the first word offers the channels it begins (in any case), and taking one puts it there.
TEST(AlarmsDialog, TheFirstWordTypedIsCompletedFromTheChannels)
{
    TfrmAlarms dlg(nullptr, kChannels, {});
    dlg.show();
    QAbstractItemView *popup = dlg.cmpChannel->popup();
    typeNewRule(dlg, "IIN.M");
    EXPECT_EQ(dlg.cmpChannel->completionCount(), 1);
    EXPECT_EQ(dlg.cmpChannel->currentCompletion(), "iin.main");
    EXPECT_TRUE(popup->isVisible());
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(dlg.eRule->text(), "iin.main ");
    EXPECT_EQ(dlg.eRule->cursorPosition(), 9);

    // Past the first word nothing is offered; in it again, every channel it begins.
    QTest::keyClicks(dlg.eRule, "above 1");
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(dlg.btnOk->isEnabled());
    dlg.eRule->clear();
    QTest::keyClicks(dlg.eRule, "vin.");
    EXPECT_EQ(dlg.cmpChannel->completionCount(), 4);
    EXPECT_TRUE(popup->isVisible());
    QTest::keyClicks(dlg.eRule, "main");
    EXPECT_FALSE(popup->isVisible()); // nothing left to offer
    EXPECT_EQ(dlg.eRule->text(), "vin.main");
}

TEST(AlarmsDialog, TheHelpsExampleParsesAndARunningRunIsTold)
{
    for (const QStringList &channels : {kChannels, AlarmChannelsOfMeter()}) {
        TfrmAlarms dlg(nullptr, channels, {}, false);
        const QRegularExpressionMatch example =
            QRegularExpression("Example: (.+)$").match(plain(dlg.lblHelp));
        ASSERT_TRUE(example.hasMatch());
        EXPECT_TRUE(example.captured(1).startsWith(channels.first() + " ")) << example.captured(1).toStdString();
        EXPECT_TRUE(ParseAlarmRule(example.captured(1), channels)) << example.captured(1).toStdString();
        EXPECT_FALSE(dlg.lblRunning->isVisibleTo(&dlg));
    }
    TfrmAlarms dlg(nullptr, kChannels,
                   {{"A1", "vin.main outside 4.75 5.25 hold 3s hyst 0.02"},
                    {"A2", "vin.mian below 1"},
                    {"A3", "iin.main above 150m hold 5 do notify,mark"},
                    {"A4", "silent 10s"}},
                   true);
    EXPECT_TRUE(dlg.lblRunning->isVisibleTo(&dlg));
    EXPECT_EQ(dlg.lblRunning->text(), "A run is in progress: these rules take effect from the next Start.");
    // A run going on changes nothing else: the rules are edited and checked as ever.
    dlg.show();
    dlg.GoToFault(1);
    EXPECT_TRUE(dlg.eRule->isEnabled());
    EXPECT_EQ(dlg.eRule->cursorPosition(), 0);
    EXPECT_FALSE(dlg.btnOk->isEnabled());
    shot(dlg, "alarms-bad-rule");
    dlg.lvRules->selectRow(2);
    shot(dlg, "alarms-bad-rule-listed");
}
