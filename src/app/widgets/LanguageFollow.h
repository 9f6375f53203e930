#pragma once

#include <QVariant>
#include <QWidget>

/// Whether a page re-reads every text of its own on QEvent::LanguageChange.
/// The shell builds other pages afresh after a language switch, which would
/// cost a page that follows by itself its state (a scroll position, an open row).
namespace LanguageFollow
{
    inline constexpr char followsProperty[] = "melvoraFollowsLanguage";

    inline void markFollowsLanguage(QWidget *page)
    {
        page->setProperty(followsProperty, true);
    }

    [[nodiscard]] inline bool followsLanguage(const QWidget *page)
    {
        return page && page->property(followsProperty).toBool();
    }
}
