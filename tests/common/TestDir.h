/*
 * Gives each test fresh program state: globals are reset, the decimal separator is fixed to '.',
 * and the program path points at a temporary folder that is removed along with the object. The
 * destructor clears the path and resets globals and the separator.
 */
#pragma once

#include "settings/Global.h"
#include "base/LocaleFormat.h"
#include "QtPrint.h"

#include <QFile>
#include <QTemporaryDir>

// The program's directory for one test: settings file and data files go there.
struct TestProgramDir
{
    TestProgramDir()
    {
        Zentrix::ResetGlobals();
        Zentrix::SetDecimalSeparator('.');
        Zentrix::SetAppPathForTests(dir.path() + '/');
        Zentrix::AppPath = dir.path() + '/';
    }
    ~TestProgramDir()
    {
        Zentrix::SetAppPathForTests(QString());
        Zentrix::ResetGlobals();
        Zentrix::ResetDecimalSeparator();
    }
    QString path(const QString &name) const { return dir.path() + '/' + name; }
    // Replaces the whole settings file in the test's folder with text.
    void writeIni(const QByteArray &text) const
    {
        QFile f(path("ZENTRIX.INI"));
        f.open(QIODevice::WriteOnly);
        f.write(text);
    }
    QByteArray readIni() const
    {
        QFile f(path("ZENTRIX.INI"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    QTemporaryDir dir;
};
