#pragma once

#include <QString>

#include "widgets/ScrollColumn.h"

class QWidget;

/// The layout pieces the tool pages share.
namespace ToolPageLayout
{
    /// An empty holder without margins or spacing whose content `replaceContent` swaps.
    [[nodiscard]] QWidget *contentHolder(const QString &name = {});
    /// Puts `content` into `holder`'s layout in place of what it held.
    void replaceContent(QWidget *holder, QWidget *content);
    /// Fills `owner` with a settings page named `pageName`, titled `title`,
    /// whose body is `body`'s scroll area.
    void fillWithScrollingPage(QWidget *owner, const QString &title, const ScrollColumn &body, const QString &pageName);
}
