#pragma once

#include <QList>
#include <QUrl>

#include "views/melvora/MelvoraUi.h"

/// Records the links the client hands to the browser, which it never opens;
/// answers as told.
class RecordingLinkOpener final : public ILinkOpener
{
public:
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return succeeds;
    }
    QList<QUrl> opened;
    bool succeeds = true;
};
