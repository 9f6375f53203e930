/*
 * Builds row delegates that open a list or map editor page and pass the edited result on to a
 * typed callback.
 */
#include "widgets/EditorDelegates.h"

#include <QVariant>

#include "widgets/InputEditorPages.h"

std::shared_ptr<OpenDelegate> listEditorDelegate(
    const QString &title, const QStringList &items, std::function<void(QStringList)> change)
{
    auto delegate = std::make_shared<OpenDelegate>();
    // Title and items are captured by value, so a page opens on the items as they were when the
    // delegate was made.
    delegate->widget = [title, items] { return new ListInputPage(title, items); };
    delegate->onChanged = [change = std::move(change)](const QVariant &result) {
        // An empty list still reaches change; an invalid variant does not.
        if (result.canConvert<QStringList>())
            change(result.toStringList());
    };
    return delegate;
}

std::shared_ptr<OpenDelegate> mapEditorDelegate(
    const QString &title, const TextMap &map, std::function<void(TextMap)> change)
{
    // The editor works on a flat list of pairs, which keeps the map's iteration order.
    StringMapEntries entries;
    for (const auto &[key, value] : map)
        entries.append({ key, value });
    auto delegate = std::make_shared<OpenDelegate>();
    delegate->widget = [title, entries] { return new MapInputPage(title, entries); };
    delegate->onChanged = [change = std::move(change)](const QVariant &result) {
        if (!result.canConvert<StringMapEntries>())
            return;
        TextMap next;
        for (const auto &[key, value] : result.value<StringMapEntries>())
            next.insert(key, value);
        change(next);
    };
    return delegate;
}
