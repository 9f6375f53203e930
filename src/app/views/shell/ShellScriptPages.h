#pragma once

#include <QWidget>

#include <functional>

struct ShellPageContext;
struct ScriptsViewServices;

/// What the scripts page works with in the running client; its editor
/// imports through the client's text download.
[[nodiscard]] ScriptsViewServices shellScriptsServices(const ShellPageContext &context);
/// The scripts page as the running client builds it; empty without state.
[[nodiscard]] std::function<QWidget *()> shellScriptsPage(const ShellPageContext &context);
/// The global added rules page; empty without state.
[[nodiscard]] std::function<QWidget *()> shellAddedRulesPage(const ShellPageContext &context);
/// The override page's script mode body; empty without state.
[[nodiscard]] std::function<QWidget *()> shellScriptContent(const ShellPageContext &context);
