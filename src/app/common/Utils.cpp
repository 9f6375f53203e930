/*
 * Independent helpers for ids, versions, file names, local addresses, release notes, labels and
 * shortcut keys. The parsing is done by file-local functions: compareVersions() orders what
 * parseVersion() read, and getFileNameForDisposition() searches what headerParameters() split. A
 * malformed version comes back as an error text, a missing file name as nullopt. File names take
 * their date from the Clock passed in, while id() reads the system clock directly.
 */
#include "common/Utils.h"

#include "common/DateTimeExt.h"
#include "common/NetworkInterfaceExt.h"

#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <chrono>

using namespace Qt::StringLiterals;

namespace
{
    const QString brandFilePrefix = u"美沃 melvora"_s;

    // Parts that a text leaves out stay 0, so "1.2" compares equal to "1.2.0+0".
    struct Version
    {
        qint64 major = 0;
        qint64 minor = 0;
        qint64 patch = 0;
        qint64 build = 0;
    };

    tl::expected<qint64, QString> parsePiece(const QString &piece, const QString &version)
    {
        // Both checks are needed: toLongLong() alone would accept a leading blank, and the pattern
        // alone would accept a number too large for 64 bits.
        static const QRegularExpression decimal(u"^[+-]?[0-9]+$"_s);
        bool ok = false;
        const qint64 value = piece.toLongLong(&ok);
        if (!ok || !decimal.match(piece).hasMatch())
            return tl::unexpected(u"Invalid version \"%1\": \"%2\" is not a number"_s.arg(version, piece));
        return value;
    }

    tl::expected<Version, QString> parseVersion(const QString &text)
    {
        const QStringList plus = text.split(u'+');
        const QStringList pieces = plus.first().split(u'.');
        Version version;
        qint64 *const fields[] = { &version.major, &version.minor, &version.patch };
        for (qsizetype i = 0; i < 3 && i < pieces.size(); ++i) {
            const auto value = parsePiece(pieces.at(i), text);
            if (!value)
                return tl::unexpected(value.error());
            *fields[i] = *value;
        }
        if (plus.size() > 1) {
            const auto build = parsePiece(plus.at(1), text);
            if (!build)
                return tl::unexpected(build.error());
            version.build = *build;
        }
        return version;
    }

    // Parameters of a header value: `value; name=token; name="quoted"`.
    QList<std::pair<QString, QString>> headerParameters(const QString &header)
    {
        // Scanned by hand because a semicolon inside quotes belongs to the value: `attachment;
        // filename="a;b.txt"` gives the single pair filename and a;b.txt. Names are lower-cased,
        // so callers compare against lower-case names.
        QList<std::pair<QString, QString>> parameters;
        qsizetype i = header.indexOf(u';');
        if (i < 0)
            return parameters;
        const qsizetype length = header.size();
        while (i < length) {
            // Each round starts on a semicolon, as the name and value scans below stop only there
            // or at the end.
            ++i; // past ';'
            while (i < length && header.at(i).isSpace())
                ++i;
            const qsizetype nameStart = i;
            while (i < length && header.at(i) != u'=' && header.at(i) != u';')
                ++i;
            const QString name = header.mid(nameStart, i - nameStart).trimmed().toLower();
            QString value;
            if (i < length && header.at(i) == u'=') {
                ++i;
                while (i < length && header.at(i).isSpace())
                    ++i;
                if (i < length && header.at(i) == u'"') {
                    ++i;
                    while (i < length && header.at(i) != u'"') {
                        // A backslash makes the next character literal, so an escaped quote does
                        // not end the value.
                        if (header.at(i) == u'\\' && i + 1 < length)
                            ++i;
                        value.append(header.at(i));
                        ++i;
                    }
                    // When the closing quote is absent, this leaves i one past the length; the
                    // bounds tests that follow end both loops there.
                    ++i; // past the closing quote
                    while (i < length && header.at(i) != u';')
                        ++i;
                } else {
                    const qsizetype valueStart = i;
                    while (i < length && header.at(i) != u';')
                        ++i;
                    value = header.mid(valueStart, i - valueStart).trimmed();
                }
            }
            // A trailing or doubled semicolon produces an empty name and adds nothing.
            if (!name.isEmpty())
                parameters.append({ name, value });
        }
        return parameters;
    }

    // Adds one to a decimal digit string of any length ("099" gives "100").
    QString incrementDecimal(QString digits)
    {
        while (digits.size() > 1 && digits.front() == u'0')
            digits.remove(0, 1);
        // Carries from the right: in "199" both nines become 0 and the 1 becomes 2, giving "200".
        // Only a string of nothing but nines leaves the loop, and it then gains a leading 1.
        // Working on text means that a long counter cannot overflow.
        for (qsizetype i = digits.size() - 1; i >= 0; --i) {
            if (digits.at(i) != u'9') {
                digits[i] = QChar(digits.at(i).unicode() + 1);
                return digits;
            }
            digits[i] = u'0';
        }
        return u'1' + digits;
    }

    QString todayText(Clock &clock)
    {
        return DateTimeExt::show(clock.now());
    }
}

// The time in microseconds comes first; the eight random letters tell apart ids made within the
// same microsecond.
QString Utils::id()
{
    const auto micros
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    QString letters(8, Qt::Uninitialized);
    QRandomGenerator random(QRandomGenerator::global()->generate());
    for (QChar &letter : letters)
        letter = QChar(u'a' + random.bounded(26));
    return QString::number(qint64(micros)) + letters;
}

QString Utils::uuidV4()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

tl::expected<int, QString> Utils::compareVersions(const QString &a, const QString &b)
{
    const auto left = parseVersion(a);
    if (!left)
        return tl::unexpected(left.error());
    const auto right = parseVersion(b);
    if (!right)
        return tl::unexpected(right.error());
    // The first differing part decides, compared as numbers: "1.10.0" is above "1.9.9", and
    // "1.2.3+4" is above "1.2.3".
    const qint64 lefts[] = { left->major, left->minor, left->patch, left->build };
    const qint64 rights[] = { right->major, right->minor, right->patch, right->build };
    for (int i = 0; i < 4; ++i) {
        if (lefts[i] != rights[i])
            return lefts[i] < rights[i] ? -1 : 1;
    }
    return 0;
}

std::optional<QString> Utils::getFileNameForDisposition(const std::optional<QString> &header)
{
    if (!header)
        return std::nullopt;
    // The extended `filename*` wins wherever it stands in the header; the plain `filename` is
    // looked at only when no extended one could be used.
    const auto parameters = headerParameters(*header);
    for (const auto &[name, value] : parameters) {
        if (name != "filename*"_L1)
            continue;
        // `UTF-8''my%20file.txt` splits into the charset and "my%20file.txt", which decodes to "my
        // file.txt". The charset piece is not read, as the bytes are taken as UTF-8. A value
        // without the two adjacent quotes is passed over.
        const QStringList pieces = value.split(u"''"_s);
        if (pieces.size() >= 2)
            return QUrl::fromPercentEncoding(pieces.at(1).toUtf8());
    }
    for (const auto &[name, value] : parameters) {
        if (name == "filename"_L1)
            return value;
    }
    return std::nullopt;
}

QString Utils::getBackupFileName(Clock &clock)
{
    return brandFilePrefix + u"_backup_"_s + todayText(clock) + u".zip"_s;
}

QString Utils::logFile(Clock &clock)
{
    return brandFilePrefix + u'_' + todayText(clock) + u".log"_s;
}

// Null and empty differ: null gives no locale, while an empty text gives a Locale made from an
// empty string and does not go through fromSetting().
std::optional<Locale> Utils::getLocaleForString(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    if (text->isEmpty())
        return Locale(QString());
    return Locale::fromSetting(*text);
}

QList<Utils::InterfaceAddresses> Utils::listInterfaces()
{
    QList<InterfaceAddresses> result;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        if (!interface.flags().testFlag(QNetworkInterface::IsUp)
            || interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        InterfaceAddresses entry { interface.name(), {} };
        for (const QNetworkAddressEntry &address : interface.addressEntries()) {
            const QHostAddress ip = address.ip();
            if (!ip.isLoopback() && !ip.isLinkLocal())
                entry.addresses.append(ip);
        }
        // An interface left without addresses is still listed; pickLocalIpAddress() skips it.
        result.append(entry);
    }
    return result;
}

QString Utils::pickLocalIpAddress(QList<InterfaceAddresses> interfaces)
{
    auto hasIPv4 = [](const InterfaceAddresses &interface) {
        return std::any_of(interface.addresses.cbegin(), interface.addresses.cend(),
            [](const QHostAddress &address) { return address.protocol() == QAbstractSocket::IPv4Protocol; });
    };
    // Wi-Fi names come first, and within each group the interfaces with an IPv4 address. A Wi-Fi
    // interface with only IPv6 therefore still precedes a wired one with IPv4. The sort is stable,
    // so ties keep the order they came in, and it works on the by-value copy, not on the caller's
    // list.
    std::stable_sort(interfaces.begin(), interfaces.end(), [&hasIPv4](const auto &a, const auto &b) {
        const bool wifiA = NetworkInterfaceExt::isWifiName(a.name);
        const bool wifiB = NetworkInterfaceExt::isWifiName(b.name);
        if (wifiA != wifiB)
            return wifiA;
        return hasIPv4(a) && !hasIPv4(b);
    });
    for (InterfaceAddresses &interface : interfaces) {
        if (interface.addresses.isEmpty())
            continue;
        std::stable_sort(interface.addresses.begin(), interface.addresses.end(), [](const auto &a, const auto &b) {
            return a.protocol() == QAbstractSocket::IPv4Protocol && b.protocol() != QAbstractSocket::IPv4Protocol;
        });
        return interface.addresses.first().toString();
    }
    return QString(u""_s);
}

QString Utils::getLocalIpAddress()
{
    return pickLocalIpAddress(listInterfaces());
}

QStringList Utils::parseReleaseBody(const std::optional<QString> &body)
{
    QStringList notes;
    if (!body)
        return notes;
    // The blank run may cross a line break; the note itself ends with its line.
    static const QRegularExpression item(u"- \\s*([^\\r\\n]*)"_s);
    // "- First\r\n- Second" gives "First" and "Second". The marker counts anywhere in a line, so
    // "a - b" gives the note "b".
    auto matches = item.globalMatch(*body);
    while (matches.hasNext()) {
        const QString note = matches.next().captured(1);
        // The capture is empty only when nothing but blanks follows the marker up to the end of
        // the text.
        if (!note.isEmpty())
            notes.append(note);
    }
    return notes;
}

QString Utils::getOverwriteLabel(const QString &label)
{
    // Only a counter at the very end counts: "x(9)" becomes "x(10)", while "x(1)y" becomes
    // "x(1)y(1)".
    static const QRegularExpression counter(u"\\((\\d+)\\)\\z"_s);
    const QRegularExpressionMatch match = counter.match(label);
    if (!match.hasMatch())
        return label + u"(1)"_s;
    return label.left(match.capturedStart(0)) + u'(' + incrementDecimal(match.captured(1)) + u')';
}

QString Utils::generateRandomString()
{
    static const QString ascii = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"_s;
    QRandomGenerator random(QRandomGenerator::global()->generate());
    // bounded(181) yields 0 to 180, so the length runs from 20 to 200.
    const int length = 20 + random.bounded(181);
    QString result;
    result.reserve(length);
    for (int i = 0; i < length; ++i) {
        // An even draw per position between U+4E00 to U+9FA5 and the ASCII letters and digits.
        // Either way one UTF-16 unit is appended, so the result has exactly the drawn length.
        if (random.bounded(2) == 0)
            result.append(QChar(char16_t(0x4E00 + random.bounded(20902))));
        else
            result.append(ascii.at(random.bounded(int(ascii.size()))));
    }
    return result;
}

bool Utils::SingleActivator::accepts(int pressedKey, Qt::KeyboardModifiers pressed, bool autoRepeat) const
{
    // Num lock and the keypad flag are not modifiers a shortcut names.
    constexpr Qt::KeyboardModifiers named
        = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (autoRepeat && !includeRepeats)
        return false;
    // The named modifiers must match exactly: with Control asked for, Control and Shift together
    // are refused.
    return pressedKey == key && (pressed & named) == (modifiers & named);
}

Utils::SingleActivator Utils::controlSingleActivator(Qt::Key key)
{
    // On macOS, Qt by default reports the Command key as ControlModifier.
    return SingleActivator { key, Qt::ControlModifier, true };
}
