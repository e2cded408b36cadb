#pragma once

#include <QString>
#include <QStringList>

// The layers of src/, lowest first, and the includes that break them.
namespace Layers {

// A layer's height; -1 for a folder that is not a layer.
int Height(const QString &folder);

// Every include under root (a src/ tree) that reaches a layer above its file's, a folder beside
// it on the same height, a layer its program may not use, or a header of the tree by bare name.
// Each as "<file>: <include>: <why>".
QStringList Violations(const QString &root);

// The folders under root that are no layer.
QStringList UnknownFolders(const QString &root);

} // namespace Layers
