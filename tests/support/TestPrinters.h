#pragma once

// Readable test output for QString and for every record with a text form.

#include <QString>

#include <concepts>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

template <class T>
requires requires(const T &value)
{
    {
        value.toString()
        } -> std::convertible_to<QString>;
}
void PrintTo(const T &record, std::ostream *out)
{
    *out << record.toString().toStdString();
}
