#pragma once

#include <QWidget>

#include "enum/Enums.h"

/// Stands where a page of the navigation table goes until the page itself
/// exists: a scaffold titled with the page's destination text.
class PagePlaceholder final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PagePlaceholder)

public:
    explicit PagePlaceholder(PageLabel label, QWidget *parent = nullptr);

    [[nodiscard]] PageLabel label() const { return m_label; }

private:
    PageLabel m_label;
};
