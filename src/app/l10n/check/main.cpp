#include "CatalogCheck.h"

#include <exception>
#include <iostream>

// Usage: l10n_catalog_check <catalogs folder>
// Missing keys are only reported; extra keys, mismatched entries and
// unreadable files make the exit status 1.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: " << (argc > 0 ? argv[0] : "l10n_catalog_check") << " <catalogs folder>\n";
        return 2;
    }
    try {
        const auto report = l10ncheck::checkFolder(argv[1]);
        l10ncheck::printReport(std::cout, report);
        return report.hasErrors() ? 1 : 0;
    } catch (const std::exception &e) {
        std::cerr << "error: " << e.what() << '\n';
        return 2;
    }
}
