/*
 * Builds texts that sort between two given texts by treating each as a number with a
 * variable-length base-62 integer and a fraction. Both bounds are checked first; a whole integer
 * next to one bound is preferred, and a fraction grows only when no integer fits. Helpers report
 * bad input by throwing KeyError, which generateKeyBetween turns into an error value. The list
 * builder feeds its last key back in as the lower bound.
 */
#include "common/Indexing.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace
{
    // The digits stand in ascending code order, so comparing integers of equal length as text also
    // compares their values.
    constexpr QLatin1StringView digits("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    constexpr qsizetype indexDigitBase = 62;

    const QString &smallestInteger()
    {
        static const QString value = u"A"_s + QString(26, u'0');
        return value;
    }

    const QString &integerZero()
    {
        static const QString value = u"a0"_s;
        return value;
    }

    class KeyError final : public std::exception
    {
    public:
        explicit KeyError(QString message)
            : m_message(std::move(message))
        {
        }

        [[nodiscard]] const QString &message() const { return m_message; }
        [[nodiscard]] const char *what() const noexcept override { return "order key error"; }

    private:
        QString m_message;
    };

    // Gives -1 for a character outside the alphabet, which validateKey relies on.
    qsizetype digitValue(QChar c)
    {
        return digits.indexOf(c);
    }

    QChar digitAt(qsizetype value)
    {
        return digits.at(value);
    }

    QString nullable(const std::optional<QString> &text)
    {
        return text ? *text : u"null"_s;
    }

    // The length includes the head: a gives 2 and z gives 27, while Z gives 2 and A gives 27.
    // Upper case sorts before lower case, so the longer upper-case integers are the lower ones.
    qsizetype integerLength(QChar head)
    {
        if (head >= u'a' && head <= u'z')
            return head.unicode() - u'a' + 2;
        if (head >= u'A' && head <= u'Z')
            return u'Z' - head.unicode() + 2;
        throw KeyError(u"Invalid order key head: "_s + head);
    }

    void validateInteger(const QString &integer)
    {
        if (integer.isEmpty() || integer.size() != integerLength(integer.front()))
            throw KeyError(u"Invalid integer part of order key: "_s + integer);
    }

    QString integerPart(const QString &key)
    {
        if (key.isEmpty())
            throw KeyError(u"Invalid order key: "_s + key);
        const qsizetype length = integerLength(key.front());
        if (length > key.size())
            throw KeyError(u"Invalid order key: "_s + key);
        return key.left(length);
    }

    void validateKey(const QString &key)
    {
        // No key can be made below the bare smallest integer, so it is refused as either bound.
        if (key == smallestInteger())
            throw KeyError(u"Invalid order key: "_s + key);
        const QString integer = integerPart(key);
        // Characters outside the alphabet would make every later step meaningless.
        for (qsizetype i = 1; i < key.size(); ++i)
            if (digitValue(key.at(i)) < 0)
                throw KeyError(u"Invalid order key: "_s + key);
        // Nothing sorts between a0 and a00, so a fraction ending in zero would leave a gap that
        // cannot be filled.
        if (key.size() > integer.size() && key.back() == u'0')
            throw KeyError(u"Invalid order key: "_s + key);
    }

    // Adds one, carrying from the last digit: a0 becomes a1 and Zz becomes a0. Gives nothing past
    // the largest integer.
    std::optional<QString> incrementInteger(const QString &integer)
    {
        validateInteger(integer);
        const QChar head = integer.front();
        QString body = integer.mid(1);
        bool carry = true;
        for (qsizetype i = body.size() - 1; carry && i >= 0; --i) {
            const qsizetype next = digitValue(body.at(i)) + 1;
            if (next == indexDigitBase) {
                body[i] = digitAt(0);
            } else {
                body[i] = digitAt(next);
                carry = false;
            }
        }
        if (!carry)
            return head + body;
        if (head == u'Z')
            return u"a"_s + digitAt(0);
        if (head == u'z')
            return std::nullopt;
        // The carry ran through all digits, so the head moves on and the length follows it: az
        // becomes b00, Yzz becomes Z0.
        const QChar newHead(head.unicode() + 1);
        if (newHead > u'a')
            body.append(digitAt(0));
        else
            body.chop(1);
        return newHead + body;
    }

    // The mirror of incrementInteger, with a borrow: a0 becomes Zz. Gives nothing below the
    // smallest integer.
    std::optional<QString> decrementInteger(const QString &integer)
    {
        validateInteger(integer);
        const QChar head = integer.front();
        QString body = integer.mid(1);
        bool borrow = true;
        for (qsizetype i = body.size() - 1; borrow && i >= 0; --i) {
            const qsizetype previous = digitValue(body.at(i)) - 1;
            if (previous == -1) {
                body[i] = digitAt(indexDigitBase - 1);
            } else {
                body[i] = digitAt(previous);
                borrow = false;
            }
        }
        if (!borrow)
            return head + body;
        if (head == u'a')
            return u"Z"_s + digitAt(indexDigitBase - 1);
        if (head == u'A')
            return std::nullopt;
        // b00 becomes az with one digit fewer, Z0 becomes Yzz with one more.
        const QChar newHead(head.unicode() - 1);
        if (newHead < u'Z')
            body.append(digitAt(indexDigitBase - 1));
        else
            body.chop(1);
        return newHead + body;
    }

    // A fraction strictly between `a` and `b` (absent `b` stands for 1).
    QString midpoint(const QString &a, const std::optional<QString> &b)
    {
        if (b && a >= *b)
            throw KeyError(u"Second order key must be greater than the first: "_s + a + u", "_s + *b);
        if (a.endsWith(u'0') || (b && b->endsWith(u'0')))
            throw KeyError(u"Trailing zeros are not allowed: "_s + a + u", "_s + nullable(b));
        // A shared prefix is copied and the rest solved alone, with a padded by zeros: an empty a
        // and a b of 0V share 0, the rest gives G, and the result is 0G.
        if (b) {
            qsizetype n = 0;
            while (n < b->size() && (n < a.size() ? a.at(n) : u'0') == b->at(n))
                ++n;
            if (n > 0)
                return b->left(n) + midpoint(a.mid(n), b->mid(n));
        }
        const qsizetype digitA = a.isEmpty() ? 0 : digitValue(a.front());
        const qsizetype digitB = (b && !b->isEmpty()) ? digitValue(b->front()) : indexDigitBase;
        // With a free digit in between, one digit is enough: an empty a and absent b give (0 + 62
        // + 1) / 2 = 31, the digit V. The result is at least 1, so no trailing zero arises.
        if (digitB - digitA > 1)
            return QString(digitAt((digitA + digitB + 1) / 2));
        // The first digits are neighbours here. For 1 and 25 the single digit 2 already lies
        // between.
        if (b && b->size() > 1)
            return QString(b->front());
        // For 1 and 2 the digit 1 is kept, and the rest only has to exceed the rest of a, giving
        // 1V.
        return digitAt(digitA) + midpoint(a.mid(1), std::nullopt);
    }

    QString keyBetween(const std::optional<QString> &a, const std::optional<QString> &b)
    {
        if (a)
            validateKey(*a);
        if (b)
            validateKey(*b);
        if (a && b && *a >= *b)
            throw KeyError(u"Second order key must be greater than the first: "_s + *a + u", "_s + *b);

        if (!a) {
            if (!b)
                return integerZero();
            const QString ib = integerPart(*b);
            const QString fb = b->mid(ib.size());
            // validateKey refused the bare smallest integer, so fb is not empty and has room below
            // it.
            if (ib == smallestInteger())
                return ib + midpoint(QString(), fb);
            if (ib < *b)
                return ib;
            // Only the smallest integer has no predecessor, and it was handled above.
            return *decrementInteger(ib);
        }

        const QString ia = integerPart(*a);
        const QString fa = a->mid(ia.size());
        // The fraction of a is dropped while a next integer exists, so a0V gives a1.
        if (!b) {
            const auto next = incrementInteger(ia);
            return next ? *next : ia + midpoint(fa, std::nullopt);
        }

        const QString ib = integerPart(*b);
        const QString fb = b->mid(ib.size());
        if (ia == ib)
            return ia + midpoint(fa, fb);
        // ia < ib here, so ia is not the largest integer and has a successor.
        const QString next = *incrementInteger(ia);
        // For a0 and a2 this is a1. For a0 and a1 the successor equals b, so a fraction is added
        // to a's integer instead: a0V.
        if (next < *b)
            return next;
        return ia + midpoint(fa, std::nullopt);
    }
}

tl::expected<QString, QString> Indexing::generateKeyBetween(
    const std::optional<QString> &lower, const std::optional<QString> &upper)
{
    try {
        return keyBetween(lower, upper);
    } catch (const KeyError &error) {
        return tl::unexpected(error.message());
    }
}

QStringList Indexing::generateNKeysBetween(int count)
{
    QStringList keys;
    if (count <= 0)
        return keys;
    keys.reserve(count);
    keys.append(integerZero());
    // The keys come from keyBetween itself and pass its checks. After the 62 keys from a0 to az
    // comes b00.
    while (keys.size() < count)
        keys.append(keyBetween(keys.back(), std::nullopt));
    return keys;
}
