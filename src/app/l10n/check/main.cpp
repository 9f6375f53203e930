#include "CatalogCheck.h"
#include "CatalogFile.h"

#include <exception>
#include <iostream>
#include <set>
#include <string>
#include <vector>

// Usage: l10n_catalog_check <catalogs folder> [<inert keys file>]
// Keys of the inert list that English lacks are tolerated. Missing keys are
// only reported; extra keys, mismatched entries and unreadable files make the
// exit status 1.
int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: " << (argc > 0 ? argv[0] : "l10n_catalog_check")
                  << " <catalogs folder> [<inert keys file>]\n";
        return 2;
    }
    try {
        std::set<std::string> inert;
        if (argc == 3) {
            std::vector<std::string> errors;
            inert = l10n::catalog::loadKeyList(argv[2], errors);
            for (const std::string &error : errors)
                std::cerr << "error: " << error << '\n';
            if (!errors.empty())
                return 2;
        }
        const auto report = l10ncheck::checkFolder(argv[1], inert);
        l10ncheck::printReport(std::cout, report);
        return report.hasErrors() ? 1 : 0;
    } catch (const std::exception &e) {
        std::cerr << "error: " << e.what() << '\n';
        return 2;
    }
}
