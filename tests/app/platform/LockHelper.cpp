// Second process for the single-instance lock test.
//   LockHelper <lock file> try   exits 0 when it got the lock, 1 when refused
//   LockHelper <lock file> hold  prints "locked" or "refused", then holds the
//                                lock until standard input closes
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <QString>

#include "platform/SingleInstanceLock.h"

int main(int argc, char *argv[])
{
    if (argc != 3)
        return 2;
    SingleInstanceLock lock(QString::fromLocal8Bit(argv[1]));
    const bool acquired = lock.acquire();
    if (std::strcmp(argv[2], "hold") != 0)
        return acquired ? 0 : 1;
    std::cout << (acquired ? "locked" : "refused") << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) { }
    return 0;
}
