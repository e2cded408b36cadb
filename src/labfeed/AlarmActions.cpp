/*
 * Turns an alarm engine transition into a fact and passes it to two outlets that never block the
 * caller. The notifier sends desktop notifications as asynchronous Notify calls and keeps, per
 * rule, the id the desktop returned, so that a clear can replace its raise. The command runner
 * starts each command as a separate process in its own group and keeps it in m_running until ended
 * removes it. A per-process deadline kills the whole group, and failures are reported once per
 * rule.
 */
#include "labfeed/AlarmActions.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace Zentrix {

// t.rule indexes alarms.Rules() directly, so the transition must come from this same TAlarms.
TAlarmFact AlarmFactOf(const TAlarms &alarms, const TAlarmTransition &t, const QString &unit)
{
    TAlarmFact f;
    const TAlarmRule &rule = alarms.Rules()[t.rule];
    f.rule = rule.name;
    f.text = rule.ToText();
    f.channel = alarms.ChannelName(t.channel);
    f.value = AlarmValueText(t.value);
    // An overload has no unit to tell: "OL", not "OL V".
    f.unit = t.value.kind == TAlarmInput::Number ? unit : QString();
    f.raised = t.raised;
    return f;
}

// ---- Notifications

namespace {
// The same string serves as both the bus name and the interface name of the Notify call.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

TAlarmNotifier::TAlarmNotifier(QObject *parent) : TAlarmNotifier(QDBusConnection::sessionBus(), parent) {}

TAlarmNotifier::TAlarmNotifier(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus) {}

QString TAlarmNotifier::Summary(const TAlarmFact &f)
{
    return QStringLiteral("Alarm %1 %2")
        .arg(f.rule, f.raised ? QStringLiteral("raised") : QStringLiteral("cleared"));
}

// Example: channel vin.main, value 5.31 and unit V give the head "vin.main: 5.31 V". With no value
// the unit is dropped and the head is "no reading". With no channel the head is the reading alone.
QString TAlarmNotifier::Body(const TAlarmFact &f)
{
    QString reading = f.value.isEmpty() ? QStringLiteral("no reading") : f.value;
    if (!f.value.isEmpty() && !f.unit.isEmpty())
        reading += u' ' + f.unit;
    const QString head = f.channel.isEmpty() ? reading : f.channel + QStringLiteral(": ") + reading;
    return (head + u'\n' + f.text).toHtmlEscaped();
}

// m_told is never reset, so only the first failure of the notifier's life is reported, whatever
// its cause.
void TAlarmNotifier::tell(const QString &why)
{
    if (m_told)
        return;
    m_told = true;
    emit Problem(QStringLiteral("Desktop notifications cannot be shown: %1").arg(why));
}

void TAlarmNotifier::Notify(const TAlarmFact &f)
{
    if (!m_bus.isConnected()) {
        const QString detail = m_bus.lastError().message();
        tell(detail.isEmpty() ? QStringLiteral("there is no session bus")
                              : QStringLiteral("there is no session bus (%1)").arg(detail));
        return;
    }
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // A raise stays until the operator sees it; its clear takes its place instead of piling up.
    const uint replaces = f.raised ? 0u : m_shown.value(f.rule);
    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(uchar(f.raised ? 2 : 1))},
                            {QStringLiteral("category"), QStringLiteral("device")}};
    // The arguments follow Notify's order: application name, replaces id, empty icon, summary,
    // body, no actions, hints, and -1 for the server's default expiry.
    m << QStringLiteral("Zentrix") << replaces << QString() << Summary(f) << Body(f) << QStringList() << hints
      << qint32(-1);
    auto *watch = new QDBusPendingCallWatcher(m_bus.asyncCall(m), this);
    const QString rule = f.rule;
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this, rule](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            const QDBusError e = reply.error();
            tell(e.type() == QDBusError::ServiceUnknown
                     ? QStringLiteral("no notification service on the session bus")
                     : e.message());
            return;
        }
        // Stored after clears too, so m_shown holds the id the desktop last returned for the rule.
        m_shown.insert(rule, reply.value());
    });
}

// ---- Commands

TAlarmCommands::TAlarmCommands(int timeoutMs, QObject *parent) : QObject(parent), m_timeoutMs(timeoutMs) {}

// Disconnecting first keeps signals emitted during the wait from reaching ended while this object
// is being destroyed. The negative pid addresses the group that Run gave the child.
TAlarmCommands::~TAlarmCommands()
{
    for (QProcess *p : std::as_const(m_running)) {
        p->disconnect(this);
        if (p->state() != QProcess::NotRunning && p->processId() > 0)
            ::kill(-static_cast<pid_t>(p->processId()), SIGKILL);
        p->waitForFinished(1000);
    }
}

void TAlarmCommands::Run(const QStringList &command, const TAlarmFact &f)
{
    if (command.isEmpty())
        return;
    auto *p = new QProcess(this);
    p->setProgram(command.first());
    p->setArguments(command.mid(1));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZENTRIX_ALARM"), f.rule);
    env.insert(QStringLiteral("ZENTRIX_CHANNEL"), f.channel);
    env.insert(QStringLiteral("ZENTRIX_VALUE"), f.value);
    env.insert(QStringLiteral("ZENTRIX_UNIT"), f.unit);
    env.insert(QStringLiteral("ZENTRIX_STATE"),
               f.raised ? QStringLiteral("raised") : QStringLiteral("cleared"));
    p->setProcessEnvironment(env);
    // Nothing of the command mixes into the recorder's output or waits on our input.
    p->setStandardInputFile(QProcess::nullDevice());
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    // A group of its own, so that a timeout stops what a script started too.
    p->setChildProcessModifier([] { ::setpgid(0, 0); });

    const QString rule = f.rule;
    const QString program = command.first();
    auto *deadline = new QTimer(p);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, p, [p] {
        // Never a pid of 0 or less: kill() would take our own group or every process with it.
        if (p->state() == QProcess::NotRunning || p->processId() <= 0)
            return;
        // SIGKILL makes the process end as a crash, and this mark lets the finished handler report
        // a timeout instead.
        p->setProperty("stopped", true);
        ::kill(-static_cast<pid_t>(p->processId()), SIGKILL);
    });
    connect(p, &QProcess::errorOccurred, this, [this, p, rule, program](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            ended(p, rule,
                  QStringLiteral("the command \"%1\" could not be started (%2)")
                      .arg(program, p->errorString()));
    });
    connect(p, &QProcess::finished, this, [this, p, rule, program](int code, QProcess::ExitStatus status) {
        const QString seconds = AlarmNumberText(m_timeoutMs / 1000.0);
        // The stopped mark is checked first because a killed process also arrives with CrashExit.
        if (p->property("stopped").toBool())
            ended(p, rule,
                  QStringLiteral("the command \"%1\" did not end within %2 s and was stopped")
                      .arg(program, seconds));
        else if (status == QProcess::CrashExit)
            ended(p, rule, QStringLiteral("the command \"%1\" crashed").arg(program));
        else if (code != 0)
            ended(p, rule,
                  QStringLiteral("the command \"%1\" ended with exit code %2")
                      .arg(program, QString::number(code)));
        else
            ended(p, rule, QString());
    });
    // The process is inserted before start, so that ended finds it whenever the start failure is
    // signalled.
    m_running.insert(p);
    p->start();
    if (p->state() != QProcess::NotRunning)
        deadline->start(m_timeoutMs);
}

void TAlarmCommands::ended(QProcess *p, const QString &rule, const QString &failure)
{
    // The remove guards against a second call for the same process: only the first call frees it
    // and emits.
    if (!m_running.remove(p))
        return;
    p->deleteLater();
    // A rule stays in m_told after its first failure, so later failures emit only Finished with ok
    // false, and success never clears it.
    if (!failure.isEmpty() && !m_told.contains(rule)) {
        m_told.insert(rule);
        emit Problem(rule, QStringLiteral("Alarm %1: %2").arg(rule, failure));
    }
    emit Finished(rule, failure.isEmpty());
}

} // namespace Zentrix
