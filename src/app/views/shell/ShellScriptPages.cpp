// The scripts page, the script mode of the override page and the global
// added rules page in the running client: what each one works with.

#include "views/shell/ShellScriptPages.h"

#include "actions/GlobalState.h"
#include "actions/SetupAction.h"
#include "common/Snowflake.h"
#include "network/HttpError.h"
#include "network/Request.h"
#include "views/advanced/AddedRulesView.h"
#include "views/advanced/ScriptsView.h"
#include "views/pages/EditorPage.h"
#include "views/profiles/overwrite/ScriptContent.h"
#include "views/shell/ShellPages.h"

using namespace Qt::StringLiterals;

// Fills in what the context can provide and leaves the other hooks empty, so a partly filled
// context is accepted here; shellScriptsPage() is the stricter gate.
ScriptsViewServices shellScriptsServices(const ShellPageContext &context)
{
    ScriptsViewServices services;
    services.container = context.container;
    // `ui` points at an object reached through GlobalState, so it depends on `global` outliving
    // the page.
    if (context.global)
        services.ui = &context.global->ui();
    services.paths = context.paths;
    services.clock = context.clock;
    // Captures the pointer and not `context`, which is a reference that may end before the hook is
    // called.
    if (Snowflake *ids = context.ids)
        services.newId = [ids] { return ids->id(); };
    services.editor.global = context.global;
    if (context.picker)
        services.editor.pickFile = shellFilePicker(context.picker);
    if (Request *request = context.request) {
        // The text download: through the core while connected, with the
        // client's user agent.
        services.editor.fetchText = [request](QUrl url) -> QCoro::Task<tl::expected<QString, QString>> {
            // `request` is read before the first suspension. A lambda's captures live in its
            // closure and not in the coroutine frame, so code added after the co_await could use
            // it only while the closure is alive.
            auto fetching = request->getTextResponseForUrl(std::move(url));
            const tl::expected<QString, HttpError> body = co_await std::move(fetching);
            // The hook reports failures as plain text, so the HttpError is flattened to its string
            // here.
            if (!body)
                co_return tl::make_unexpected(body.error().toString());
            co_return *body;
        };
    }
    services.pushEditor = [](QWidget *over, EditorPage *page) { return pushEditorPage(over, page); };
    return services;
}

std::function<QWidget *()> shellScriptsPage(const ShellPageContext &context)
{
    // The clock, picker and request are not required: without the last two the page still opens,
    // with those editor hooks empty.
    if (!context.container || !context.global || !context.paths || !context.ids)
        return {};
    // Built once and copied into the factory, so each page it makes starts from the same services.
    const ScriptsViewServices services = shellScriptsServices(context);
    return [services]() -> QWidget * { return new ScriptsView(services); };
}

std::function<QWidget *()> shellAddedRulesPage(const ShellPageContext &context)
{
    // Unlike shellScriptsPage(), this page is offered without `paths`.
    if (!context.container || !context.global || !context.ids)
        return {};
    AddedRulesViewServices services;
    services.container = context.container;
    services.global = context.global;
    Snowflake *ids = context.ids;
    services.newId = [ids] { return ids->id(); };
    // Without the setup action the page is still built, with this hook left empty.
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
    // May be an empty function: the container alone is enough for this body, while
    // shellScriptsPage() also wants the global state, paths and ids.
    services.scriptsPage = shellScriptsPage(context);
    return [services]() -> QWidget * { return new ScriptContent(services); };
}
