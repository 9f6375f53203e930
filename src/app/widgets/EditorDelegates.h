#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "models/OrderedMap.h"
#include "widgets/ListItem.h"

/// A row's delegate whose tap opens the list editor titled `title` on
/// `items`; `change` gets the list the editor closes with.
[[nodiscard]] std::shared_ptr<OpenDelegate> listEditorDelegate(
    const QString &title, const QStringList &items, std::function<void(QStringList)> change);
/// A row's delegate whose tap opens the map editor titled `title` on `map`;
/// `change` gets the map the editor closes with, in its order.
[[nodiscard]] std::shared_ptr<OpenDelegate> mapEditorDelegate(
    const QString &title, const TextMap &map, std::function<void(TextMap)> change);
