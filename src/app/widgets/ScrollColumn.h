#pragma once

#include <QMargins>

class QScrollArea;
class QVBoxLayout;
class QWidget;

/// A frameless scroll area that resizes `content` (when given) to its width.
[[nodiscard]] QScrollArea *framelessScroll(QWidget *content = nullptr, QWidget *parent = nullptr);

/// A frameless scroll area over the page behind it: neither its viewport nor
/// `content` paint a background.
[[nodiscard]] QScrollArea *seeThroughScroll(QWidget *content);

/// A frameless scroll area around a fresh content widget and its column.
struct ScrollColumn
{
    QScrollArea *scroll = nullptr;
    QWidget *content = nullptr;
    QVBoxLayout *column = nullptr;
};

/// The content widget is set on the scroll area at once: fill the column
/// before the area is shown.
[[nodiscard]] ScrollColumn scrollColumn(const QMargins &margins, int spacing = 0, QWidget *parent = nullptr);
