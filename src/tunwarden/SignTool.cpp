// Build tool: makes the development signing key and signs the core.
//
//   tunwarden-sign keygen <key.pem> <public-key.inc>
//       Creates the key unless it exists, then (always) writes its public key
//       as a C initialiser list.
//   tunwarden-sign sign <key.pem> <file> [<stamp>]
//       Appends (or replaces) the signature trailer, then touches stamp.

#include "CoreSigner.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{
    // Append mode creates a missing file without cutting an existing one. Opening alone does not
    // change an existing file's time, so utimensat sets it to now.
    bool touch(const std::string &path)
    {
        std::ofstream out(path, std::ios::app);
        return out.good() && ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0;
    }

    int fail(const std::string &message)
    {
        std::cerr << "tunwarden-sign: " << message << '\n';
        return 1;
    }

    // Safe to repeat: an existing key is kept and only the include file is written again.
    int keygen(const std::string &keyPath, const std::string &includePath)
    {
        struct stat info
        {
        };
        // Any stat failure counts as a missing key, but saveKey refuses an existing file, so a key
        // is never overwritten here.
        if (::stat(keyPath.c_str(), &info) != 0) {
            auto key = CoreSigner::generateKey();
            if (!key)
                return fail(key.error());
            if (auto saved = CoreSigner::saveKey(*key, keyPath); !saved)
                return fail(saved.error());
        }
        // Read back from disk even when just made, so the public key written always belongs to the
        // stored file.
        const auto key = CoreSigner::loadKey(keyPath);
        if (!key)
            return fail(key.error());
        const auto publicKey = CoreSigner::publicKeyOf(*key);
        if (!publicKey)
            return fail(publicKey.error());

        std::ostringstream text;
        for (const unsigned char byte : *publicKey) {
            // One item such as "0x0a, " takes 6 characters and a NUL, which fits in 8.
            char item[8];
            std::snprintf(item, sizeof item, "0x%02x, ", byte);
            text << item;
        }
        text << '\n';
        std::ofstream out(includePath, std::ios::trunc);
        out << text.str();
        if (!out)
            return fail("cannot write " + includePath);
        return 0;
    }

    // The stamp is touched last, so a failed signing leaves it old and a build that depends on it
    // will try again.
    int sign(const std::string &keyPath, const std::string &file, const std::string &stamp)
    {
        const auto key = CoreSigner::loadKey(keyPath);
        if (!key)
            return fail(key.error());
        if (auto done = CoreSigner::signFile(file, *key); !done)
            return fail(done.error());
        if (!stamp.empty() && !touch(stamp))
            return fail("cannot touch " + stamp);
        return 0;
    }
}

int main(int argc, char *argv[])
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "keygen" && argc == 4)
        return keygen(argv[2], argv[3]);
    // argc includes the program name, so 4 means no stamp; the empty string passed then makes
    // sign() skip the touch.
    if (command == "sign" && (argc == 4 || argc == 5))
        return sign(argv[2], argv[3], argc == 5 ? argv[4] : "");
    return fail("usage: tunwarden-sign keygen <key.pem> <public-key.inc> | sign <key.pem> <file> [<stamp>]");
}
