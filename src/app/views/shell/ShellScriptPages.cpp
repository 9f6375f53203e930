// The scripts page, the script mode of the override page and the global
// added rules page in the running client: what each one works with.

#include "views/shell/ShellScriptPages.h"

#include "actions/GlobalState.h"
#include "actions/SetupAction.h"
#include "common/Snowflake.h"
#include "views/advanced/AddedRulesView.h"
#include "views/advanced/ScriptsView.h"
#include "views/pages/EditorPage.h"
#include "views/profiles/overwrite/ScriptContent.h"
#include "views/shell/ShellPages.h"

using namespace Qt::StringLiterals;

std::function<QWidget *()> shellScriptsPage(const ShellPageContext &context)
{
    if (!context.container || !context.global || !context.paths || !context.ids)
        return {};
    ScriptsViewServices services;
    services.container = context.container;
    services.ui = &context.global->ui();
    services.paths = context.paths;
    services.clock = context.clock;
    Snowflake *ids = context.ids;
    services.newId = [ids] { return ids->id(); };
    services.editor.global = context.global;
    if (context.picker)
        services.editor.pickFile = shellFilePicker(context.picker);
    services.pushEditor = [](QWidget *over, EditorPage *page) { return pushEditorPage(over, page); };
    return [services]() -> QWidget * { return new ScriptsView(services); };
}

std::function<QWidget *()> shellAddedRulesPage(const ShellPageContext &context)
{
    if (!context.container || !context.global || !context.ids)
        return {};
    AddedRulesViewServices services;
    services.container = context.container;
    services.global = context.global;
    Snowflake *ids = context.ids;
    services.newId = [ids] { return ids->id(); };
    if (SetupAction *setup = context.setup)
        services.reapplyRulesSoon = [setup] { setup->reapplyRulesSoon(); };
    return [services]() -> QWidget * { return new AddedRulesView(services); };
}

std::function<QWidget *()> shellScriptContent(const ShellPageContext &context)
{
    if (!context.container)
        return {};
    ScriptContentServices services;
    services.container = context.container;
    services.scriptsPage = shellScriptsPage(context);
    return [services]() -> QWidget * { return new ScriptContent(services); };
}
