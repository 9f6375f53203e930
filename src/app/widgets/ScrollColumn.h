#pragma once

#include <QMargins>

class QScrollArea;
class QVBoxLayout;
class QWidget;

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
