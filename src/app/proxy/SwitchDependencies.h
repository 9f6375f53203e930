#pragma once

#include <QString>

class CommandRunner;
class CommonPrint;

namespace systemproxy
{
    /// What the system-proxy switch works with.
    struct SwitchDependencies
    {
        CommandRunner &commands;
        CommonPrint &print;
        /// Owner-only journal of the changes, in the data directory; empty
        /// keeps them in memory only.
        QString journalPath;
    };
}
