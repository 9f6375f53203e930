#pragma once

#include <QString>

namespace TestEnvironment
{
    /// Points HOME and the XDG directories at a private temporary folder so
    /// no test touches the real user's data. Called by the test mains before
    /// the application object exists.
    void isolate();

    /// The private folder that isolate() created.
    QString root();
}
