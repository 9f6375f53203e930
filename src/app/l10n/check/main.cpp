#include "CatalogCheck.h"

#include <exception>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

// Usage: l10n_catalog_check <catalogs folder> [<inert keys file>]
// Keys of the inert list that English lacks are tolerated. Missing keys are only reported; extra keys, mismatched
// entries and unreadable files make the exit status 1.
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
            std::ifstream in(argv[2], std::ios::binary);
            if (!in) {
                std::cerr << "error: " << argv[2] << ": cannot be read\n";
                return 2;
            }
            for (std::string line; std::getline(in, line);) {
                const auto first = line.find_first_not_of(" \t\r");
                if (first == std::string::npos || line[first] == '#')
                    continue;
                inert.insert(line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
            }
        }
        const auto report = l10ncheck::checkFolder(argv[1], inert);
        l10ncheck::printReport(std::cout, report);
        return report.hasErrors() ? 1 : 0;
    } catch (const std::exception &e) {
        std::cerr << "error: " << e.what() << '\n';
        return 2;
    }
}
