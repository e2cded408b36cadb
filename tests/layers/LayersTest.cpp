#include "LayerRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString sourceDir() { return qEnvironmentVariable("ZENTRIX_SOURCE_DIR") + QStringLiteral("/src"); }

TEST(Layers, NoFileReachesAboveItsLayer)
{
    ASSERT_TRUE(QDir(sourceDir()).exists()) << qPrintable(sourceDir());
    EXPECT_EQ(Layers::Violations(sourceDir()).join('\n').toStdString(), "");
    EXPECT_EQ(Layers::UnknownFolders(sourceDir()).join(' ').toStdString(), "");
}

// The check itself, on a small tree of its own: each kind of include it must refuse, beside the
// ones it must let pass.
TEST(Layers, RefusesEachWrongInclude)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const QString &rel, const QByteArray &text) {
        QDir(dir.path()).mkpath(QFileInfo(rel).path());
        QFile f(dir.filePath(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("base/Value.h", "#pragma once\n");
    write("settings/Store.h", "#include \"base/Value.h\"\n#include <QString>\n#include \"settings/Store.h\"\n");
    write("model/Sheet.cpp", "#include \"model/Sheet.h\"\n#include \"ui/Widget.h\"\n");
    write("model/Sheet.h", "#pragma once\n");
    write("ui/Widget.h", "#pragma once\n  #  include \"Value.h\"\n");
    write("views/Graph.cpp", "#include \"dialogs/Box.h\"\n#include \"qcustomplot.h\"\n#include \"model/Sheet.h\"\n");
    write("dialogs/Box.h", "#pragma once\n#include \"../base/Value.h\"\n");
    write("record/Main.cpp", "#include \"ui/Widget.h\"\n#include \"acquisition/Core.h\"\n");
    write("scratch/Note.h", "#pragma once\n");

    const QStringList v = Layers::Violations(dir.path());
    const QStringList expected = {
        "dialogs/Box.h: ../base/Value.h: a relative path, not one from src/",
        "model/Sheet.cpp: ui/Widget.h: a layer above",
        "record/Main.cpp: ui/Widget.h: a layer its program does not use",
        "ui/Widget.h: Value.h: names no folder",
        "views/Graph.cpp: dialogs/Box.h: a folder beside it",
    };
    EXPECT_EQ(v.join('\n').toStdString(), expected.join('\n').toStdString());
    EXPECT_EQ(Layers::UnknownFolders(dir.path()), QStringList{"scratch"});
}

TEST(Layers, OrderOfTheLayers)
{
    const char *order[] = {"base", "settings", "datafile", "acquisition", "model", "labfeed", "ui", "views", "app"};
    for (size_t i = 1; i < std::size(order); ++i)
        EXPECT_LT(Layers::Height(order[i - 1]), Layers::Height(order[i])) << order[i];
    EXPECT_EQ(Layers::Height("labfeed"), Layers::Height("http"));
    EXPECT_EQ(Layers::Height("app"), Layers::Height("record"));
    EXPECT_EQ(Layers::Height("tests"), -1);
}

} // namespace
