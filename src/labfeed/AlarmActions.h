#pragma once

// What an alarm does outside the program: a desktop notification, and a command of the operator's.
// Neither holds up the run: the notification is an asynchronous D-Bus call, the command a process
// of its own; a desktop without notifications or a command that fails is told once, and the run
// goes on.

#include "model/Alarms.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QProcess;

namespace Zentrix {

// One raise or clear as the actions tell it.
struct TAlarmFact
{
    QString rule;    // its name, A1
    QString text;    // the rule's line
    QString channel; // empty for a run-wide watchdog
    QString value;   // AlarmValueText's: a number, OL, -OL, or empty for none
    QString unit;
    bool raised = true;
};

// The fact of one of the engine's transitions; unit is the channel's, as the caller knows it.
TAlarmFact AlarmFactOf(const TAlarms &alarms, const TAlarmTransition &t, const QString &unit = QString());

// Desktop notifications through org.freedesktop.Notifications: a raise as a critical one, its
// clear put in its place.
class TAlarmNotifier : public QObject
{
    Q_OBJECT

public:
    // On the session bus. Qt connects to it here, once, so make it at a run's start rather than
    // at its first alarm.
    explicit TAlarmNotifier(QObject *parent = nullptr);
    // On a bus of the caller's (a test's own).
    explicit TAlarmNotifier(const QDBusConnection &bus, QObject *parent = nullptr);

    // Sends it and returns at once.
    void Notify(const TAlarmFact &f);
    // The number the desktop gave the rule's notification now shown; 0 before it answered.
    uint ShownId(const QString &rule) const { return m_shown.value(rule); }

    // "Alarm A1 raised", "Alarm A1 cleared".
    static QString Summary(const TAlarmFact &f);
    // "vin.main: 5.31 V" (or "no reading") over the rule's line, escaped for a server that reads
    // markup in a body.
    static QString Body(const TAlarmFact &f);

signals:
    // Why nothing reaches the desktop (no session bus, no notification service), once.
    void Problem(const QString &sentence);

private:
    void tell(const QString &why);

    QDBusConnection m_bus;
    QHash<QString, uint> m_shown; // per rule, its notification now on the desktop
    bool m_told = false;
};

// Runs a rule's command, never through a shell: the program and its arguments as the rule gave
// them, the alarm's facts only in the environment (ZENTRIX_ALARM, ZENTRIX_CHANNEL, ZENTRIX_VALUE,
// ZENTRIX_UNIT, ZENTRIX_STATE raised|cleared). Its output goes nowhere. One still running after
// the timeout is killed with what it started; a failure is told once per rule.
class TAlarmCommands : public QObject
{
    Q_OBJECT

public:
    explicit TAlarmCommands(int timeoutMs = 30000, QObject *parent = nullptr);
    // Kills what still runs.
    ~TAlarmCommands() override;

    void Run(const QStringList &command, const TAlarmFact &f);
    int Running() const { return static_cast<int>(m_running.size()); }

signals:
    // A rule's command could not start, ended with an error, crashed or was stopped; once a rule.
    void Problem(const QString &rule, const QString &sentence);
    // Each command's end; ok when it ran and returned 0.
    void Finished(const QString &rule, bool ok);

private:
    void ended(QProcess *p, const QString &rule, const QString &failure);

    int m_timeoutMs;
    QSet<QProcess *> m_running;
    QSet<QString> m_told;
};

} // namespace Zentrix
