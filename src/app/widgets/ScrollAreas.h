#pragma once

class QScrollArea;
class QWidget;

/// A frameless scroll area that fits its content to its width.
[[nodiscard]] QScrollArea *framelessScroll();
/// A frameless scroll area around `content` that fits it to its width and
/// lets the surface behind both show through.
[[nodiscard]] QScrollArea *seeThroughScroll(QWidget *content);
