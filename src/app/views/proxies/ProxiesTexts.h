#pragma once

#include <QString>

/// The texts of the proxies page in the current language (English before
/// any language is loaded).
namespace ProxiesTexts
{
    QString untested();
    QString timeout();
    QString recommendedAuto();
    QString notSelectedTip();
    /// "No Routes yet".
    QString noRoutes();
    QString title();
    QString settings();
    QString providers();
    QString proxyProviders();
    QString ruleProviders();
    QString entries();
    QString upload();
    QString sync();
    QString delayTest();
    QString proxyGroup();
    QString tip();
    QString style();
    QString sort();
    QString layout();
    QString size();
    QString iconStyle();
    QString tab();
    QString list();
    QString defaultText();
    QString delay();
    QString name();
    QString loose();
    QString standard();
    QString tight();
    QString expand();
    QString shrink();
    QString min();
    QString none();
    QString onlyIcon();
    /// The text of a proxy-group type; another type as it is.
    QString groupType(const QString &type);
}
