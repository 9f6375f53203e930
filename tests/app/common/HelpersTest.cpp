/*
 * Checks small list, set, map, number, text, date and layout helpers against worked values. The
 * tests call a helper with literals and compare the result; values from generators are first
 * drained into a list, and coroutine results are waited for, so the checks see finished values.
 * The parameterised suites pair a struct of inputs and expected results with a table, so a new
 * case is one more row. The date tests share a fixture whose fake clock stands at a fixed moment,
 * which keeps texts such as "5 minutes ago" independent of the real time.
 */
#include "common/Constant.h"
#include "common/DateTimeExt.h"
#include "common/Iterable.h"
#include "common/NumExt.h"
#include "common/StringExt.h"
#include "common/Uint8ListToListIntConverter.h"
#include "l10n/AppLocalizations.h"
#include "json/Json.h"

#include "FakeClock.h"
#include "RunTask.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{
    // Runs the generator to its end, so it must be finite. Items keep the order in which they are
    // yielded, and a generator that yields nothing gives an empty list.
    template <typename T> QList<T> collect(QCoro::Generator<T> generator)
    {
        QList<T> result;
        for (auto &&item : generator)
            result.append(item);
        return result;
    }

    TEST(ListExtTest, TruncateSafeLastCopyAndPut)
    {
        QList<int> list { 1, 2, 3, 4 };
        // A count of 0 leaves the list whole instead of emptying it. A count of 2 keeps the last
        // two items and drops from the front.
        ListExt::truncate(list, 0);
        EXPECT_THAT(list, ElementsAre(1, 2, 3, 4));
        ListExt::truncate(list, 2);
        EXPECT_THAT(list, ElementsAre(3, 4));

        // The fallback 7 is used only because the list is empty; a list with items gives its last
        // one.
        EXPECT_EQ(ListExt::safeLast(QList<int> {}, 7), 7);
        EXPECT_EQ(ListExt::safeLast(QList<int> { 1, 2 }, 7), 2);

        const QList<QString> names { u"a"_s, u"b"_s, u"b"_s };
        auto isB = [](const QString &s) { return s == "b"_L1; };
        // Only the first match is replaced: index 1 becomes "new" while the second "b" stays.
        EXPECT_THAT(ListExt::copyAndPut(names, u"new"_s, isB), ElementsAre(u"a"_s, u"new"_s, u"b"_s));
        // With no match the new item goes to the front, so the list grows by one.
        EXPECT_THAT(
            ListExt::copyAndPut(QList<QString> { u"a"_s, u"b"_s }, u"new"_s, [](const QString &) { return false; }),
            ElementsAre(u"new"_s, u"a"_s, u"b"_s));
        // The helper works on a copy; the source list must still hold its old items.
        EXPECT_THAT(names, ElementsAre(u"a"_s, u"b"_s, u"b"_s));
    }

    TEST(SetAndMapExtTest, AddOrRemoveAndCache)
    {
        QSet<QString> set { u"x"_s };
        // "x" is present and gets removed, "y" is absent and gets added, which leaves only "y".
        SetExt::addOrRemove(set, u"x"_s);
        SetExt::addOrRemove(set, u"y"_s);
        EXPECT_EQ(set, QSet<QString> { u"y"_s });

        // A stored nullopt counts as not cached, so "none" has to be computed although its key
        // exists.
        std::map<QString, std::optional<int>> cache { { u"none"_s, std::nullopt }, { u"one"_s, 1 } };
        int computed = 0;
        // Each run gives a new value, so the results also count the runs: "one" runs nothing,
        // "none" gets 10, "new" gets 20, and the repeated "new" would give 30 if it were computed
        // again.
        auto compute = [&computed] { return std::optional<int>(++computed * 10); };
        EXPECT_EQ(MapExt::updateCacheValue(cache, u"one"_s, compute), 1);
        EXPECT_EQ(MapExt::updateCacheValue(cache, u"none"_s, compute), 10);
        EXPECT_EQ(MapExt::updateCacheValue(cache, u"new"_s, compute), 20);
        EXPECT_EQ(MapExt::updateCacheValue(cache, u"new"_s, compute), 20);

        QHash<int, QString> plain;
        EXPECT_EQ(MapExt::updateCacheValue(plain, 1, [] { return u"a"_s; }), u"a"_s);
        // Key 1 already holds "a", so the second callback's "b" must not replace it.
        EXPECT_EQ(MapExt::updateCacheValue(plain, 1, [] { return u"b"_s; }), u"a"_s);
    }

    TEST(DoubleListExtTest, FindInterval)
    {
        const QList<double> steps { 0, 10, 20 };
        // The index is that of the last step not greater than the value: 9.9 still belongs to step
        // 0, while 10 belongs to step 10 at index 1. Values below the first step give -1, and
        // values past the last step keep the last index.
        const std::pair<double, qsizetype> cases[]
            = { { -1, -1 }, { 0, 0 }, { 9.9, 0 }, { 10, 1 }, { 19.99, 1 }, { 20, 2 }, { 25, 2 } };
        for (const auto &[value, index] : cases)
            EXPECT_EQ(DoubleListExt::findInterval(steps, value), index) << value;
        EXPECT_EQ(DoubleListExt::findInterval({}, 3), -1);
        EXPECT_EQ(DoubleListExt::findInterval({ 5 }, 5), 0);
    }

    TEST(IterableExtTest, SeparatedChunksFill)
    {
        // Separators stand between items only, so three items take two of them and an empty list
        // takes none.
        EXPECT_THAT(collect(IterableExt::separated(QList<int> { 1, 2, 3 }, 0)), ElementsAre(1, 0, 2, 0, 3));
        EXPECT_THAT(collect(IterableExt::separated(QList<int> {}, 0)), IsEmpty());
        // The last chunk may be shorter: three items in chunks of two give sizes 2 and 1.
        EXPECT_THAT(collect(IterableExt::chunks(QList<int> { 1, 2, 3 }, 2)),
            ElementsAre(QList<int> { 1, 2 }, QList<int> { 3 }));
        EXPECT_THAT(collect(IterableExt::chunks(QList<int> {}, 2)), IsEmpty());
        // The filler receives the position in the result, not a count of its own, so after one
        // given item it starts with "f1".
        auto filler = [](qsizetype i) { return u"f%1"_s.arg(i); };
        EXPECT_THAT(collect(IterableExt::fill(QList<QString> { u"a"_s }, 4, filler)),
            ElementsAre(u"a"_s, u"f1"_s, u"f2"_s, u"f3"_s));
        // A length below the list's size cuts the list, and the filler is not needed.
        EXPECT_THAT(collect(IterableExt::fill(QList<QString> { u"a"_s, u"b"_s }, 1, filler)), ElementsAre(u"a"_s));
    }

    TEST(IterableExtTest, FillIsLazy)
    {
        int calls = 0;
        auto generator = IterableExt::fill(QList<int> {}, 1000, [&calls](qsizetype i) {
            ++calls;
            return int(i);
        });
        // begin() runs the generator to its first value (i = 0) and the increment to its second (i
        // = 1). Two calls out of a possible 1000 show that values are made only on demand.
        auto it = generator.begin();
        ++it;
        EXPECT_EQ(*it, 1);
        EXPECT_EQ(calls, 2);
    }

    TEST(StringExtTest, TakeFirstValid)
    {
        // The blank label and the null candidate are skipped, and the text that is chosen comes
        // back trimmed.
        EXPECT_EQ(StringNullExt::takeFirstValid(u"  "_s, { QString(), u" x "_s }), u"x"_s);
        EXPECT_EQ(StringNullExt::takeFirstValid(u" label "_s, { u"y"_s }), u"label"_s);
        EXPECT_EQ(StringNullExt::takeFirstValid(QString(), { u"\t\n"_s, u""_s }), u""_s);
        // Qt compares a null QString equal to an empty one, so only isNull() can tell that the
        // result is empty but not null.
        EXPECT_FALSE(StringNullExt::takeFirstValid(QString(), {}).isNull());
    }

    TEST(StringExtTest, TextPredicatesAndDigests)
    {
        EXPECT_EQ(StringExtension::toMd5(u"abc"_s), u"900150983cd24fb0d6963f7d28e17f72"_s);
        // A scheme without a host is not enough. Below, ftp and https pass, while a file scheme or
        // a missing scheme is refused.
        EXPECT_FALSE(StringExtension::isUrl(u"http://"_s));
        EXPECT_TRUE(StringExtension::isUrl(u"ftp://files.example.com/a"_s));
        EXPECT_TRUE(StringExtension::isUrl(u"https://example.com"_s));
        EXPECT_FALSE(StringExtension::isUrl(u"file:///etc/hosts"_s));
        EXPECT_FALSE(StringExtension::isUrl(u"example.com"_s));
        EXPECT_TRUE(StringExtension::isSvg(u"icon.svg"_s));
        // The suffix is matched with its case, so "SVG" does not count.
        EXPECT_FALSE(StringExtension::isSvg(u"icon.SVG"_s));
    }

    TEST(StringExtTest, Base64AfterMarker)
    {
        EXPECT_EQ(StringExtension::getBase64(u"data:image/png;base64,aGVsbG8="_s), QByteArray("hello"));
        // Decoding stops at the line break; "rest" must not become part of the data.
        EXPECT_EQ(StringExtension::getBase64(u"data:x;base64,aGk=\nrest"_s), QByteArray("hi"));
        // A marker with nothing after it gives nullopt, not an empty byte array.
        EXPECT_EQ(StringExtension::getBase64(u"data:x;base64,"_s), std::nullopt);
        EXPECT_EQ(StringExtension::getBase64(u"no marker"_s), std::nullopt);
        EXPECT_EQ(StringExtension::getBase64(u"base64,@@@@"_s), std::nullopt);
        // This is "hello" without its closing "=". Seven characters are not a full group of four,
        // and the missing padding is refused.
        EXPECT_EQ(StringExtension::getBase64(u"base64,aGVsbG8"_s), std::nullopt);
    }

    TEST(StringExtTest, CommonToJsonSmallAndLarge)
    {
        const auto small = awaitTask(StringExtension::commonToJSON(u"{\"b\":1,\"a\":[true]}"_s));
        // Two layers are checked: the outer optional is empty when the task did not finish in
        // time, the inner value when the text did not parse.
        ASSERT_TRUE(small && small->has_value());
        // "b" stays before "a", so parsing and dumping must keep the order of the keys.
        EXPECT_EQ((*small)->dump(), "{\"b\":1,\"a\":[true]}");

        QString large = u"["_s;
        // The count starts at 1 for the closing "0" added after the loop; each turn adds one more
        // number until the text reaches the threshold.
        size_t count = 1;
        for (; large.size() < StringExtension::backgroundJsonThreshold; ++count)
            large += u"1234567890,"_s;
        large += u"0]"_s;
        const auto decoded = awaitTask(StringExtension::commonToJSON(large));
        ASSERT_TRUE(decoded && decoded->has_value());
        EXPECT_EQ((*decoded)->size(), count);

        const auto bad = awaitTask(StringExtension::commonToJSON(u"{oops"_s));
        // The task itself must finish normally; the parse failure is carried inside its result,
        // with a text.
        ASSERT_TRUE(bad.has_value());
        EXPECT_FALSE(bad->has_value());
        EXPECT_FALSE(bad->error().isEmpty());
    }

    // One amount with both expected forms: 1536 bytes read "1.5" and "KB" in the first, "2" and "
    // KB" in the short one, whose unit carries a leading space.
    struct TrafficCase
    {
        double bytes;
        TrafficShow traffic;
        TrafficShow shortTraffic;
    };

    class TrafficTest : public testing::TestWithParam<TrafficCase>
    {
    };

    TEST_P(TrafficTest, Scales)
    {
        EXPECT_EQ(NumExt::traffic(GetParam().bytes), GetParam().traffic);
        EXPECT_EQ(NumExt::shortTraffic(GetParam().bytes), GetParam().shortTraffic);
    }

    // A unit holds 1024 of the one below, so 1023 stays in B and 1536 / 1024 gives 1.5 KB. The
    // short form rounds halves up (2.5 becomes 3). TB is the last unit, so 1024 TB is not scaled
    // further, and a negative amount stays in bytes.
    INSTANTIATE_TEST_SUITE_P(Amounts, TrafficTest,
        testing::Values(TrafficCase { 0, { u"0"_s, u"B"_s }, { u"0"_s, u" B"_s } },
            TrafficCase { 1023, { u"1023"_s, u"B"_s }, { u"1023"_s, u" B"_s } },
            TrafficCase { 1536, { u"1.5"_s, u"KB"_s }, { u"2"_s, u" KB"_s } },
            TrafficCase { 2560, { u"2.5"_s, u"KB"_s }, { u"3"_s, u" KB"_s } },
            TrafficCase { 1048576, { u"1"_s, u"MB"_s }, { u"1"_s, u" MB"_s } },
            TrafficCase { 1099511627776.0 * 1024, { u"1024"_s, u"TB"_s }, { u"1024"_s, u" TB"_s } },
            TrafficCase { -5000, { u"-5000"_s, u"B"_s }, { u"-5000"_s, u" B"_s } }));

    TEST(NumExtTest, FixedAndScale)
    {
        EXPECT_EQ(NumExt::fixed(1.0), u"1"_s);
        EXPECT_EQ(NumExt::fixed(1.5), u"1.5"_s);
        EXPECT_EQ(NumExt::fixed(10.0), u"10"_s);
        // One decimal is the default and a trailing ".0" is dropped: 0.04 rounds to 0.0 and reads
        // "0". The zero in "10" belongs to the whole part and must stay.
        EXPECT_EQ(NumExt::fixed(0.04), u"0"_s);
        EXPECT_EQ(NumExt::fixed(100, 0), u"100"_s);
        EXPECT_EQ(TrafficShow({ u"1.5"_s, u"KB"_s }).show(), u"1.5KB"_s);

        EXPECT_DOUBLE_EQ(NumExt::ap(10, 1.0), 10);
        // Half of the scale's distance from 1 is applied: 10 * (1 + 0.4 / 2) = 12. The next line
        // caps the same sum at 10, and a scale of 0.8 gives 10 * (1 - 0.2 / 2) = 9.
        EXPECT_DOUBLE_EQ(NumExt::ap(10, 1.4), 12);
        EXPECT_DOUBLE_EQ(NumExt::mAp(10, 1.4), 10);
        EXPECT_DOUBLE_EQ(NumExt::mAp(10, 0.8), 9);
    }

    class DateTimeExtTest : public testing::Test
    {
    protected:
        // The expected texts are English, so that locale has to be loaded before a test body asks
        // for one.
        DateTimeExtTest() { AppLocalizations::load(Locale(u"en"_s)); }

        // Positive seconds lie in the past of the fixture's clock, negative ones in its future.
        QString ago(std::chrono::seconds seconds)
        {
            return DateTimeExt::getLastUpdateTimeDesc(now.addSecs(-seconds.count()), clock);
        }

        // Must be declared before clock, because members are initialised in this order and clock
        // starts from now.
        QDateTime now { QDate(2026, 3, 10), QTime(12, 0, 0) };
        FakeClock clock { now };
    };

    TEST_F(DateTimeExtTest, LastUpdateTexts)
    {
        constexpr auto day = 24h;
        EXPECT_EQ(ago(59s), u"Just now"_s);
        EXPECT_EQ(ago(61s), u"1 minute ago"_s);
        EXPECT_EQ(ago(5min), u"5 minutes ago"_s);
        EXPECT_EQ(ago(1h), u"1 hour ago"_s);
        EXPECT_EQ(ago(29 * day), u"29 days ago"_s);
        // Months take over at 30 days; 29 days are still counted as days.
        EXPECT_EQ(ago(30 * day), u"1 month ago"_s);
        EXPECT_EQ(ago(400 * day), u"1 year ago"_s);
        // A moment one hour in the future has no wording of its own and reads like a fresh one.
        EXPECT_EQ(ago(-3600s), u"Just now"_s);
    }

    TEST_F(DateTimeExtTest, ShowAndBeforeNow)
    {
        // The 600 ms are cut, not rounded: the full text ends in 05, not 06.
        const QDateTime moment(QDate(2026, 1, 2), QTime(3, 4, 5, 600));
        EXPECT_EQ(DateTimeExt::show(moment), u"2026-01-02"_s);
        EXPECT_EQ(DateTimeExt::showFull(moment), u"2026-01-02 03:04:05"_s);
        EXPECT_TRUE(DateTimeExt::isBeforeNow(now.addMSecs(-1), clock));
        // The comparison is strict, so the current moment is not before itself.
        EXPECT_FALSE(DateTimeExt::isBeforeNow(now, clock));
    }

    struct WidgetHeightCase
    {
        int rows;
        double textScale;
        double height;
    };

    class WidgetHeightTest : public testing::TestWithParam<WidgetHeightCase>
    {
    };

    // Two rows at scale 1.0 take 2 * 80 + 14 = 174. At 1.4 a row grows to 96 but the gap stays at
    // 14, giving 206; at 0.8 both shrink, 2 * 72 + 12.6 = 156.6. Zero or fewer rows take no
    // height.
    TEST_P(WidgetHeightTest, SpansRowsWithTheGapsBetween)
    {
        // Scaled sums such as 156.6 have no exact double, hence the small tolerance.
        EXPECT_NEAR(getWidgetHeight(GetParam().rows, GetParam().textScale), GetParam().height, 1e-9);
    }

    // mAp never grows past the number; ap does.
    INSTANTIATE_TEST_SUITE_P(Rows, WidgetHeightTest,
        testing::Values(WidgetHeightCase { 0, 1.0, 0.0 }, WidgetHeightCase { 1, 1.0, 80.0 },
            WidgetHeightCase { 2, 1.0, 174.0 }, WidgetHeightCase { 2, 1.4, 206.0 }, WidgetHeightCase { 2, 0.8, 156.6 },
            WidgetHeightCase { -1, 1.0, 0.0 }));

    TEST(ConstantTest, PaddingsFollowTheTextScaleButNeverGrow)
    {
        EXPECT_EQ(commonFilter, (BlurFilter { 5.0, 5.0, true }));
        EXPECT_EQ(baseInfoEdgeInsets(1.0), QMarginsF(16, 16, 16, 16));
        EXPECT_EQ(baseInfoEdgeInsets(1.4), QMarginsF(16, 16, 16, 16));
        // A scale of 0.8 takes off half of the missing fifth: 16 * 0.9 = 14.4.
        EXPECT_EQ(baseInfoEdgeInsets(0.8), QMarginsF(14.4, 14.4, 14.4, 14.4));
        EXPECT_EQ(listHeaderPadding(1.0), QMarginsF(16, 24, 8, 8));
        EXPECT_EQ(listHeaderPadding(0.8), QMarginsF(14.4, 21.6, 7.2, 7.2));
        EXPECT_EQ(defaultTextScaleFactor(), 1.0);
    }

    TEST(Uint8ListToListIntConverterTest, ChunksBecomeByteValueListsUntilClosed)
    {
        // The length is given because the first byte is zero and would end a C string. Bytes must
        // come out unsigned: 0x80 is 128, not -128.
        EXPECT_EQ(
            uint8ListToListIntConverter().convert(QByteArray("\x00\x7f\x80\xff", 4)), QList<int>({ 0, 127, 128, 255 }));

        QList<QList<int>> received;
        int closings = 0;
        auto sink = uint8ListToListIntConverter().startChunkedConversion(
            [&](QList<int> values) { received.append(std::move(values)); }, [&] { ++closings; });
        sink.add("ab");
        // An empty chunk is still passed on, as an empty list.
        sink.add({});
        sink.add("\xe4\xbd");
        sink.close();
        // After close() further chunks are dropped, and a second close() must not report the end
        // again.
        sink.add("late");
        sink.close();
        EXPECT_EQ(received, (QList<QList<int>> { { 97, 98 }, {}, { 0xe4, 0xbd } }));
        EXPECT_EQ(closings, 1);
        EXPECT_TRUE(sink.isClosed());
    }
}
