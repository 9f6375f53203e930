#pragma once

#include <map>
#include <string>
#include <vector>

#include "CatalogFile.h"

namespace l10n::codegen
{
    struct Options
    {
        std::string nameSpace; // namespace of the catalog table, also the header's name
        bool accessors = false; // also write the AppLocalizations accessors
        int accessorChunks = 4; // accessor definitions are spread over this many files
    };

    /// Every file the generator writes, by file name (relative to the output folder).
    using Files = std::map<std::string, std::string>;

    /// The names accessors cannot take because AppLocalizations already uses them.
    bool isReservedAccessorName(const std::string &key);

    /// Generates the sources for a base catalog and its translations (already
    /// loaded and checked). `catalogs` holds the base catalog first.
    Files generate(const std::vector<catalog::Catalog> &catalogs, const Options &options);
}
