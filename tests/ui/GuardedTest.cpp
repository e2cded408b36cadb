#include "base/AppError.h"
#include "ui/ErrorDisplay.h"
#include "ui/Guarded.h"
#include "Responders.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace Zentrix;

namespace {

// A handler's error is caught where the handler is connected: the error box shows its text, the
// handler ends at that step, and nothing reaches the application's notify.
TEST(Guarded, AnErrorFromAClickShowsTheBoxAndTheProgramGoesOn)
{
    Responders answer;
    QPushButton failing, working;
    int steps = 0, clicks = 0;
    const int escapedBefore = TApplication::EscapedErrors();
    const struct
    {
        const char *name;
        std::function<void()> fail;
        QString text;
    } cases[] = {
        {"AppError", [] { throw AppError(QStringLiteral("Cannot open file a.DMM")); }, "Cannot open file a.DMM"},
        {"std::exception", [] { throw std::runtime_error("disk gone"); }, "disk gone"},
        {"anything", [] { throw 42; }, "Unknown error"},
    };
    for (const auto &c : cases) {
        answer.messages.clear();
        failing.disconnect();
        QObject::connect(&failing, &QPushButton::clicked, &failing, Guarded([&] {
                             ++steps;
                             c.fail();
                             ++steps; // never reached
                         }));
        QObject::connect(&working, &QPushButton::clicked, &working, Guarded([&] { ++clicks; }));
        steps = clicks = 0;
        QTest::mouseClick(&failing, Qt::LeftButton);
        ASSERT_EQ(answer.messages.size(), 1u) << c.name;
        EXPECT_EQ(answer.messages[0].kind, TMessageDlg::Error) << c.name;
        EXPECT_EQ(answer.messages[0].text, c.text) << c.name;
        EXPECT_EQ(steps, 1) << c.name;
        QTest::mouseClick(&working, Qt::LeftButton);
        QTest::mouseClick(&failing, Qt::LeftButton);
        EXPECT_EQ(clicks, 1) << c.name;
        EXPECT_EQ(answer.messages.size(), 2u) << c.name;
        working.disconnect();
    }
    EXPECT_EQ(TApplication::EscapedErrors(), escapedBefore);
}

struct Form : QObject
{
    int index = -2;
    int calls = 0;
    void takeIndex(int i)
    {
        index = i;
        if (i == 1)
            throw AppError(QStringLiteral("no item 1"));
    }
    void noArguments() { ++calls; }
};

// A member handler gets the signal's leading arguments as it would unguarded; timers are guarded
// the same way.
TEST(Guarded, MemberHandlersAndTimers)
{
    Responders answer;
    Form form;
    QComboBox list;
    list.addItems({"a", "b", "c"});
    QObject::connect(&list, &QComboBox::currentIndexChanged, &form, Guarded(&form, &Form::takeIndex));
    QObject::connect(&list, &QComboBox::currentIndexChanged, &form, Guarded(&form, &Form::noArguments));
    list.setCurrentIndex(2);
    EXPECT_EQ(form.index, 2);
    list.setCurrentIndex(1);
    EXPECT_EQ(form.index, 1);
    EXPECT_EQ(form.calls, 2);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0].text, "no item 1");

    bool fired = false;
    QTimer::singleShot(0, &form, Guarded([&] {
                           fired = true;
                           throw AppError(QStringLiteral("timer failed"));
                       }));
    QTRY_VERIFY_WITH_TIMEOUT(fired, 5000);
    ASSERT_EQ(answer.messages.size(), 2u);
    EXPECT_EQ(answer.messages[1].text, "timer failed");
    EXPECT_EQ(TApplication::EscapedErrors(), 0);
}

// The last resort: an error that escapes an unguarded handler still does not end the program,
// and is counted so that a test can tell a handler was left unguarded.
TEST(Guarded, AnEscapedErrorIsCountedByTheApplication)
{
    struct Thrower : QObject
    {
        bool event(QEvent *) override { throw AppError(QStringLiteral("unguarded")); }
    } thrower;
    Responders answer;
    const int before = TApplication::EscapedErrors();
    QEvent e(QEvent::User);
    QCoreApplication::sendEvent(&thrower, &e);
    EXPECT_EQ(TApplication::EscapedErrors(), before + 1);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0].text, "unguarded");
}

} // namespace
