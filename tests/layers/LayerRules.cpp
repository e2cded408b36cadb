#include "LayerRules.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace Layers {

namespace {

struct Layer
{
    const char *folder;
    int height;
};

constexpr Layer kLayers[] = {
    {"base", 0},      {"settings", 1}, {"datafile", 2}, {"acquisition", 3}, {"model", 4}, {"meters", 4},
    {"labfeed", 5},   {"http", 5},     {"ui", 6},       {"datasheet", 7},   {"views", 7},
    {"dialogs", 7},   {"reports", 7},  {"app", 8},      {"record", 8},
};

// The recorder runs without a display: nothing of the windows' layers.
bool forbiddenFor(const QString &from, const QString &to)
{
    return from == QLatin1String("record") && Height(to) >= Height(QStringLiteral("ui"));
}

} // namespace

int Height(const QString &folder)
{
    for (const Layer &l : kLayers)
        if (folder == QLatin1String(l.folder))
            return l.height;
    return -1;
}

QStringList UnknownFolders(const QString &root)
{
    QStringList unknown;
    for (const QString &d : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (Height(d) < 0)
            unknown << d;
    return unknown;
}

QStringList Violations(const QString &root)
{
    const QDir top(root);
    QSet<QString> headers; // the tree's header names, to catch one included without its folder
    QStringList files;
    for (QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        files << path;
        if (path.endsWith(QLatin1String(".h")))
            headers.insert(QFileInfo(path).fileName());
    }
    files.sort();
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s*"([^"]+)")re"));
    QStringList found;
    for (const QString &path : files) {
        const QString rel = top.relativeFilePath(path);
        const QString from = rel.section(QLatin1Char('/'), 0, 0);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            found << rel + QStringLiteral(": cannot be read");
            continue;
        }
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine());
            const QRegularExpressionMatch m = include.match(line);
            if (!m.hasMatch())
                continue;
            const QString inc = m.captured(1);
            const auto report = [&](const QString &why) { found << rel + QStringLiteral(": ") + inc + QStringLiteral(": ") + why; };
            if (!inc.contains(QLatin1Char('/'))) {
                if (headers.contains(inc))
                    report(QStringLiteral("names no folder"));
                continue;
            }
            const QString to = inc.section(QLatin1Char('/'), 0, 0);
            if (to == QLatin1String("..") || to == QLatin1String(".")) {
                report(QStringLiteral("a relative path, not one from src/"));
                continue;
            }
            if (Height(to) < 0 || to == from)
                continue;
            if (Height(to) > Height(from))
                report(QStringLiteral("a layer above"));
            else if (Height(to) == Height(from))
                report(QStringLiteral("a folder beside it"));
            else if (forbiddenFor(from, to))
                report(QStringLiteral("a layer its program does not use"));
        }
    }
    return found;
}

} // namespace Layers
