#pragma once

// Values of the desktop shell that the service's pages share with the side
// bar: the open full-page overlay, the unread-notices flag, the support
// panel's reload counter and the newest version the update check found.

#include <QString>

#include <optional>

#include "enum/EnumTraits.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"

/// The full-page overlay shown over the page area, if any.
MELVORA_ENUM(ContentOverlay, none, shop, invite, userCenter, csPanel, notice, stat)

class ContentOverlayState final : public ValueNotifier<ContentOverlay>
{
public:
    ContentOverlayState()
        : ValueNotifier(ContentOverlay::none)
    {
    }
    void open(ContentOverlay overlay) { setValue(overlay); }
    void close() { setValue(ContentOverlay::none); }
};

/// True while unread notices exist.
using NoticeUnread = PlainValue<bool>;

/// Raising it reloads the support panel.
class CsReloadTick final : public ValueNotifier<int>
{
public:
    CsReloadTick()
        : ValueNotifier(0)
    {
    }
    void raise() { setValue(value() + 1); }
};

/// The tag ("v1.2.3") of the newest offered version; only set or replaced.
class UpdateVersionState final : public ValueNotifier<std::optional<QString>>
{
public:
    UpdateVersionState()
        : ValueNotifier(std::nullopt)
    {
    }
    void found(const QString &tag)
    {
        if (!tag.isEmpty())
            setValue(tag);
    }
};

inline const NotifierProvider<ContentOverlayState> contentOverlayProvider { QStringLiteral("contentOverlayProvider"),
    Lifetime::keepAlive };
inline const NotifierProvider<NoticeUnread> melvoraNoticeUnreadProvider { QStringLiteral("melvoraNoticeUnreadProvider"),
    Lifetime::keepAlive };
inline const NotifierProvider<CsReloadTick> melvoraCsReloadTickProvider { QStringLiteral("melvoraCsReloadTickProvider"),
    Lifetime::keepAlive };
inline const NotifierProvider<UpdateVersionState> melvoraUpdateVersionProvider {
    QStringLiteral("melvoraUpdateVersionProvider"), Lifetime::keepAlive
};
