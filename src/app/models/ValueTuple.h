/*
 * Bundles one to five values into a tuple with equality, hash and text. Each tuple compares its
 * members directly, while text and hash walk the table returned by its private fields(). The type
 * names in the text are worked out at compile time by VmTypeName, whose specialisations unwrap
 * optionals and lists recursively.
 */
#pragma once

// Generic tuples VM to VM5 for derived states that depend on several inputs:
// a consumer acts only when the new tuple is unequal to the previous one.
// Tuples of different type arguments are never equal; values compare deeply
// (lists in order, maps and sets by their entries). The text form names the
// type arguments: "VM2<bool, int>(a: true, b: 7)".

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <type_traits>

#include "enum/EnumTraits.h"
#include "models/FieldText.h"
#include "models/Result.h"
#include "models/Shared.h"

// Names a type argument for the text form. Types that are not numbers, strings or app enums are
// looked up in ResultTypeName.
template <class T> struct VmTypeName
{
    static QString name()
    {
        // bool has to be tested first: it is an integral type too and would otherwise be named
        // "int".
        if constexpr (std::is_same_v<T, bool>)
            return QStringLiteral("bool");
        else if constexpr (std::is_integral_v<T>)
            return QStringLiteral("int");
        else if constexpr (std::is_floating_point_v<T>)
            return QStringLiteral("double");
        else if constexpr (std::is_same_v<T, QString>)
            return QStringLiteral("String");
        else if constexpr (AppEnum<T>)
            return EnumDetail::toQString(EnumTraits<T>::typeName);
        else
            return ResultTypeName<T>::name();
    }
};

// Adds "?" to the inner name, so std::optional<int> reads "int?".
template <class T> struct VmTypeName<std::optional<T>>
{
    static QString name() { return VmTypeName<T>::name() + QLatin1Char('?'); }
};

// Recurses into the element type: QList<std::optional<int>> reads "List<int?>".
template <class T> struct VmTypeName<QList<T>>
{
    static QString name() { return QStringLiteral("List<") + VmTypeName<T>::name() + QLatin1Char('>'); }
};

// Sharing does not show in the text: a shared list has the same name as a plain one, though the
// two remain different types and such tuples are unequal.
template <class T> struct VmTypeName<Shared<QList<T>>>
{
    static QString name() { return VmTypeName<QList<T>>::name(); }
};

namespace ValueTupleDetail
{
    // Expands the pack in argument order, so "VM2" with bool and int gives "VM2<bool, int>".
    template <class... T> QString typeText(QStringView tuple)
    {
        const QStringList names { VmTypeName<T>::name()... };
        return tuple + QLatin1Char('<') + names.join(QStringLiteral(", ")) + QLatin1Char('>');
    }
}

template <class A> struct VM
{
    A a;

    // A template over the other tuple's argument, so comparing tuples of different types compiles
    // and gives false.
    template <class A2> bool operator==(const VM<A2> &other) const
    {
        // if constexpr discards the member comparison for differing types, which might have no
        // operator== between them.
        if constexpr (std::is_same_v<VM, VM<A2>>)
            return a == other.a;
        else
            return false;
    }

    [[nodiscard]] QString toString() const
    {
        return FieldTable::toString(ValueTupleDetail::typeText<A>(u"VM"), *this, fields());
    }

    // Only the member values and the seed are passed on; the type arguments are not, so tuples of
    // different types may hash alike.
    friend size_t qHash(const VM &tuple, size_t seed = 0) { return FieldTable::hash(tuple, fields(), seed); }

private:
    // A function, because its body sees VM as a complete type. Being static, it also leaves VM an
    // aggregate that can be brace-initialised.
    static constexpr auto fields() { return std::tuple(textField(&VM::a, "a")); }
};

template <class A, class B> struct VM2
{
    A a;
    B b;

    template <class A2, class B2> bool operator==(const VM2<A2, B2> &other) const
    {
        // True only when both arguments match in order: VM2<bool, int> never equals VM2<int,
        // bool>.
        if constexpr (std::is_same_v<VM2, VM2<A2, B2>>)
            return a == other.a && b == other.b;
        else
            return false;
    }

    [[nodiscard]] QString toString() const
    {
        // The arguments are listed by hand and must follow the template's order, or the type names
        // would no longer line up with the members.
        return FieldTable::toString(ValueTupleDetail::typeText<A, B>(u"VM2"), *this, fields());
    }

    friend size_t qHash(const VM2 &tuple, size_t seed = 0) { return FieldTable::hash(tuple, fields(), seed); }

private:
    static constexpr auto fields() { return std::tuple(textField(&VM2::a, "a"), textField(&VM2::b, "b")); }
};

template <class A, class B, class C> struct VM3
{
    A a;
    B b;
    C c;

    template <class A2, class B2, class C2> bool operator==(const VM3<A2, B2, C2> &other) const
    {
        if constexpr (std::is_same_v<VM3, VM3<A2, B2, C2>>)
            return a == other.a && b == other.b && c == other.c;
        else
            return false;
    }

    [[nodiscard]] QString toString() const
    {
        return FieldTable::toString(ValueTupleDetail::typeText<A, B, C>(u"VM3"), *this, fields());
    }

    friend size_t qHash(const VM3 &tuple, size_t seed = 0) { return FieldTable::hash(tuple, fields(), seed); }

private:
    // Equality does not use this table. A member compared above but left out here would be missing
    // from text and hash; one listed here but not compared could give equal tuples different
    // hashes.
    static constexpr auto fields()
    {
        return std::tuple(textField(&VM3::a, "a"), textField(&VM3::b, "b"), textField(&VM3::c, "c"));
    }
};

template <class A, class B, class C, class D> struct VM4
{
    A a;
    B b;
    C c;
    D d;

    template <class A2, class B2, class C2, class D2> bool operator==(const VM4<A2, B2, C2, D2> &other) const
    {
        // The comparison stops at the first unequal member, so putting a cheap value before a long
        // list can save a deep comparison.
        if constexpr (std::is_same_v<VM4, VM4<A2, B2, C2, D2>>)
            return a == other.a && b == other.b && c == other.c && d == other.d;
        else
            return false;
    }

    [[nodiscard]] QString toString() const
    {
        return FieldTable::toString(ValueTupleDetail::typeText<A, B, C, D>(u"VM4"), *this, fields());
    }

    friend size_t qHash(const VM4 &tuple, size_t seed = 0) { return FieldTable::hash(tuple, fields(), seed); }

private:
    static constexpr auto fields()
    {
        return std::tuple(
            textField(&VM4::a, "a"), textField(&VM4::b, "b"), textField(&VM4::c, "c"), textField(&VM4::d, "d"));
    }
};

template <class A, class B, class C, class D, class E> struct VM5
{
    A a;
    B b;
    C c;
    D d;
    E e;

    template <class A2, class B2, class C2, class D2, class E2>
    bool operator==(const VM5<A2, B2, C2, D2, E2> &other) const
    {
        if constexpr (std::is_same_v<VM5, VM5<A2, B2, C2, D2, E2>>)
            return a == other.a && b == other.b && c == other.c && d == other.d && e == other.e;
        else
            return false;
    }

    [[nodiscard]] QString toString() const
    {
        return FieldTable::toString(ValueTupleDetail::typeText<A, B, C, D, E>(u"VM5"), *this, fields());
    }

    friend size_t qHash(const VM5 &tuple, size_t seed = 0) { return FieldTable::hash(tuple, fields(), seed); }

private:
    static constexpr auto fields()
    {
        // The quoted names are the labels printed in the text form, so they need to match the
        // members they stand beside.
        return std::tuple(textField(&VM5::a, "a"), textField(&VM5::b, "b"), textField(&VM5::c, "c"),
            textField(&VM5::d, "d"), textField(&VM5::e, "e"));
    }
};
