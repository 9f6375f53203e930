/*
 * Drives the DNS settings page and checks that each tested row writes its own value into the
 * stored config. The tests find a row's switch or delegate by object name, act on it directly,
 * then read patchClashConfigProvider back from the container and compare whole records, so a stray
 * write shows up too. The fixture builds a new view for each test on the container held by h. A
 * stored change reaches the rows later than the container, so the tests call settle() before they
 * look a row up again.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>

#include "AdvancedTestSupport.h"
#include "RunTask.h"
#include "models/Dns.h"
#include "models/PatchClashConfig.h"
#include "views/advanced/DnsListView.h"
#include "widgets/InputEditorPages.h"

using namespace Qt::StringLiterals;

namespace
{
    // Adds a DnsListView to the advanced-page fixture, which supplies the container, the window
    // and the localized texts the tests compare against.
    class DnsListViewTest : public AdvancedPageTest
    {
    protected:
        void SetUp() override
        {
            // The base set-up comes first because the next line already uses h.container and
            // window.
            AdvancedPageTest::SetUp();
            view = new DnsListView(*h.container, window.get());
            view->resize(600, 800);
            view->show();
        }

        // Reads the container afresh on each call and returns a copy, so a Dns kept from before a
        // write still holds the old values and can serve as the baseline.
        [[nodiscard]] Dns dns() const { return h.container->read(patchClashConfigProvider).dns; }

        // Created in SetUp with the window as its parent; the fixture itself does not delete it.
        DnsListView *view = nullptr;
    };

    // Clicks real buttons instead of calling delegates, so the path from the widget to the stored
    // field is covered, and then the way back from the store to the row.
    TEST_F(DnsListViewTest, EachSwitchWritesItsOneField)
    {
        const struct
        {
            const char *row;
            // A pointer to member lets one table entry name the field both for reading the old
            // value and for building the expected one.
            bool Dns::*field;
        } cases[] = {
            { "statusItem", &Dns::enable },
            { "useHostsItem", &Dns::useHosts },
            { "useSystemHostsItem", &Dns::useSystemHosts },
            { "ipv6Item", &Dns::ipv6 },
            { "respectRulesItem", &Dns::respectRules },
            { "preferH3Item", &Dns::preferH3 },
        };
        for (const auto &c : cases) {
            // Taken anew in each round, because the flips from earlier rounds stay in the store
            // and belong to the baseline.
            const PatchClashConfig before = h.container->read(patchClashConfigProvider);
            QAbstractButton *control = switchOf(view, QString::fromLatin1(c.row));
            ASSERT_NE(control, nullptr) << c.row;
            EXPECT_EQ(control->isChecked(), before.dns.*c.field) << c.row;
            control->click();
            // The expected config is the old one with a single bool inverted. If ipv6 was false,
            // it differs from before just in dns.ipv6 being true, so a switch that also touched
            // another field fails the comparison.
            PatchClashConfig expected = before;
            expected.dns.*c.field = !(before.dns.*c.field);
            EXPECT_EQ(h.container->read(patchClashConfigProvider), expected) << c.row;
            settle();
            // The button is looked up again instead of reusing the pointer from before the click,
            // so the check also holds if the write made the view rebuild the row.
            control = switchOf(view, QString::fromLatin1(c.row));
            ASSERT_NE(control, nullptr) << c.row;
            EXPECT_EQ(control->isChecked(), expected.dns.*c.field) << c.row << ": the row follows";
        }
        // geoip sits in the nested fallbackFilter, which a bool Dns::* cannot reach, so this
        // switch is tested outside the table.
        const bool geoip = dns().fallbackFilter.geoip;
        switchOf(view, u"geoipItem"_s)->click();
        EXPECT_EQ(dns().fallbackFilter.geoip, !geoip);
        // The override has its own provider. Checking that it is still off also shows that none of
        // the clicks above turned it on.
        EXPECT_FALSE(h.container->read(overrideDnsProvider));
        switchOf(view, u"overrideDnsItem"_s)->click();
        EXPECT_TRUE(h.container->read(overrideDnsProvider));
        EXPECT_EQ(dns().fallbackFilter.geoip, !geoip) << "the override leaves the record alone";
    }

    // Calls the delegates' validator and onChanged directly, so the test plays the part of the
    // input dialog and no dialog has to open.
    TEST_F(DnsListViewTest, InputRowsRefuseOnlyEmptyTextAndStoreWhatWasTyped)
    {
        const struct
        {
            const char *row;
            QString label;
            // A function instead of a member pointer, since geoipCode is one level deeper than the
            // other two fields.
            std::function<QString(const Dns &)> read;
        } cases[] = {
            { "listenItem", texts.listen(), [](const Dns &d) { return d.listen; } },
            { "fakeIpRangeItem", texts.fakeipRange(), [](const Dns &d) { return d.fakeIpRange; } },
            { "geoipCodeItem", texts.geoipCode(), [](const Dns &d) { return d.fallbackFilter.geoipCode; } },
        };
        for (const auto &c : cases) {
            const auto *input = delegateOf<InputDelegate>(view, QString::fromLatin1(c.row));
            ASSERT_NE(input, nullptr) << c.row;
            EXPECT_EQ(input->title, c.label) << c.row;
            EXPECT_EQ(input->value, c.read(dns())) << c.row;
            EXPECT_FALSE(input->resetValue.has_value()) << c.row << ": no reset button";
            // The validator returns the error text for refused input and nullopt for accepted
            // input.
            EXPECT_EQ(input->validator(QString()), texts.emptyTip(c.label)) << c.row;
            EXPECT_EQ(input->validator(u"   "_s), std::nullopt) << c.row << ": spaces are a value";
            EXPECT_EQ(input->validator(u"not a cidr"_s), std::nullopt) << c.row << ": no syntax check";

            const PatchClashConfig before = h.container->read(patchClashConfigProvider);
            // nullopt is what a dismissed dialog hands over, as opposed to an empty string, and it
            // must leave the config as it was.
            input->onChanged(std::nullopt);
            EXPECT_EQ(h.container->read(patchClashConfigProvider), before) << c.row << ": cancelled";
            // Two spaces would turn into an empty string if the row trimmed its input, so reading
            // them back shows that the text is stored as typed.
            input->onChanged(u"  "_s);
            EXPECT_EQ(c.read(dns()), u"  "_s) << c.row;
            // Taking the old config and putting in the current dns checks everything outside dns.
            // The fields inside dns are covered by the next comparison.
            PatchClashConfig expected = before;
            expected.dns = dns();
            EXPECT_EQ(h.container->read(patchClashConfigProvider), expected) << c.row;
            // Starts from the written record and puts the one edited field back; the result equals
            // the old record if no other DNS field moved.
            Dns others = dns();
            Dns original = before.dns;
            // Only the row's field differs.
            if (QString::fromLatin1(c.row) == u"listenItem"_s)
                others.listen = original.listen;
            else if (QString::fromLatin1(c.row) == u"fakeIpRangeItem"_s)
                others.fakeIpRange = original.fakeIpRange;
            else
                others.fallbackFilter.geoipCode = original.fallbackFilter.geoipCode;
            EXPECT_EQ(others, original) << c.row;
            settle();
        }
    }

    // Opens each list row's editor page, feeds its result back through onChanged and counts
    // notifications along the way. The map row follows separately because its value has another
    // type.
    TEST_F(DnsListViewTest, ListAndMapEditorsWriteTheirFieldAndAnUnchangedListNotifiesNobody)
    {
        const struct
        {
            const char *row;
            std::function<QStringList(const Dns &)> read;
        } cases[] = {
            { "fakeIpFilterItem", [](const Dns &d) { return d.fakeIpFilter; } },
            { "defaultNameserverItem", [](const Dns &d) { return d.defaultNameserver; } },
            { "nameserverItem", [](const Dns &d) { return d.nameserver; } },
            { "fallbackItem", [](const Dns &d) { return d.fallback; } },
            { "proxyServerNameserverItem", [](const Dns &d) { return d.proxyServerNameserver; } },
            { "geositeItem", [](const Dns &d) { return d.fallbackFilter.geosite; } },
            { "ipcidrItem", [](const Dns &d) { return d.fallbackFilter.ipcidr; } },
            { "domainItem", [](const Dns &d) { return d.fallbackFilter.domain; } },
        };
        int changes = 0;
        // The subscription has to stay alive through the loop for the count to work. changes is
        // declared before it, so the counter outlives the listener that refers to it.
        const StateSubscription counting
            = h.container->listen(patchClashConfigProvider, view, [&changes](const PatchClashConfig &) { ++changes; });
        for (const auto &c : cases) {
            const auto *open = delegateOf<OpenDelegate>(view, QString::fromLatin1(c.row));
            ASSERT_NE(open, nullptr) << c.row;
            const QStringList before = c.read(dns());
            // The test takes ownership of the page that widget() returns, so it is destroyed at
            // the end of the round.
            std::unique_ptr<QWidget> page(open->widget());
            auto *editor = qobject_cast<ListInputPage *>(page.get());
            ASSERT_NE(editor, nullptr) << c.row;
            EXPECT_EQ(editor->result().toStringList(), before) << c.row << ": opens on the current entries";

            // Compared with a snapshot, not with zero, because the writes of earlier rounds have
            // already raised the counter.
            const int seen = changes;
            open->onChanged(editor->result());
            // Lets queued notifications arrive first; without this the count could be compared too
            // early and the check would pass for the wrong reason.
            QCoreApplication::processEvents();
            EXPECT_EQ(changes, seen) << c.row << ": leaving unchanged stores nothing new";

            // Appending to the current entries gives a changed list in every case: an empty list
            // becomes one entry, and a list of three becomes four.
            const QStringList next = before + QStringList { u"added.example"_s };
            const Dns previous = dns();
            open->onChanged(QVariant(next));
            EXPECT_EQ(c.read(dns()), next) << c.row;
            Dns rest = dns();
            rest.fakeIpFilter = previous.fakeIpFilter;
            rest.defaultNameserver = previous.defaultNameserver;
            rest.nameserver = previous.nameserver;
            rest.fallback = previous.fallback;
            rest.proxyServerNameserver = previous.proxyServerNameserver;
            rest.fallbackFilter.geosite = previous.fallbackFilter.geosite;
            rest.fallbackFilter.ipcidr = previous.fallbackFilter.ipcidr;
            rest.fallbackFilter.domain = previous.fallbackFilter.domain;
            Dns untouched = previous;
            EXPECT_EQ(rest, untouched) << c.row << ": nothing else changes";
            settle();
        }

        const auto *policy = delegateOf<OpenDelegate>(view, u"nameserverPolicyItem"_s);
        ASSERT_NE(policy, nullptr);
        std::unique_ptr<QWidget> page(policy->widget());
        ASSERT_NE(qobject_cast<MapInputPage *>(page.get()), nullptr);
        // A sequence of pairs, so the order the user gave is part of the value and can be checked
        // after storing.
        const StringMapEntries entries { { u"+.lan"_s, u"10.0.0.1"_s }, { u"geosite:cn"_s, u"223.5.5.5"_s } };
        policy->onChanged(QVariant::fromValue(entries));
        const TextMap stored = dns().nameserverPolicy;
        ASSERT_EQ(stored.size(), 2);
        EXPECT_EQ(stored.begin()->first, u"+.lan"_s) << "kept in the page's order";
        EXPECT_EQ(stored.value(u"geosite:cn"_s), u"223.5.5.5"_s);
    }

    // The row works with mode names as strings, while the store holds DnsMode values; both
    // directions of that mapping are checked here.
    TEST_F(DnsListViewTest, ModeRowOffersTheFourModesByName)
    {
        const auto *mode = delegateOf<OptionsDelegate>(view, u"dnsModeItem"_s);
        ASSERT_NE(mode, nullptr);
        QStringList shown;
        for (const QVariant &option : mode->options)
            shown << mode->textBuilder(option);
        EXPECT_EQ(shown, QStringList({ u"normal"_s, u"fakeIp"_s, u"redirHost"_s, u"hosts"_s }));
        EXPECT_EQ(mode->value.toString(), u"fakeIp"_s);
        // A dismissed choice keeps the stored mode, which is fakeIp in the config this test starts
        // with.
        mode->onChanged(std::nullopt);
        EXPECT_EQ(dns().enhancedMode, DnsMode::fakeIp);
        mode->onChanged(QVariant(u"redirHost"_s));
        EXPECT_EQ(dns().enhancedMode, DnsMode::redirHost);
    }

    // Runs resetDnsSettings against a config changed inside and outside dns, so a reset that goes
    // too far is noticed.
    TEST_F(DnsListViewTest, ResetAsksThenRestoresTheDefaultRecordAndKeepsOverrideAndPorts)
    {
        h.container->notifier(patchClashConfigProvider).update([](const PatchClashConfig &current) {
            PatchClashConfig next = current;
            // mixedPort lies outside dns. It tells a reset of the DNS record from a reset of the
            // whole config.
            next.mixedPort = 7777;
            next.dns.listen = u"127.0.0.1:53"_s;
            next.dns.fallbackFilter.geoipCode = u"JP"_s;
            next.dns.nameserver = { u"1.1.1.1"_s };
            return next;
        });
        h.container->notifier(overrideDnsProvider).setValue(true);
        // Taken after both changes, as the state that a refused reset has to leave untouched.
        const PatchClashConfig changed = h.container->read(patchClashConfigProvider);

        // false is an explicit refusal and the empty optional is a question closed without an
        // answer; both must count as no.
        for (const std::optional<bool> answer : { std::optional<bool>(false), std::optional<bool>() }) {
            h.ui.answer = answer;
            EXPECT_FALSE(runTask(resetDnsSettings(*h.container, h.ui)));
            EXPECT_EQ(h.container->read(patchClashConfigProvider), changed);
        }
        h.ui.answer = true;
        // Drops whatever the two refused runs recorded, so the size check below counts the
        // question of this run alone.
        h.ui.messages.clear();
        EXPECT_TRUE(runTask(resetDnsSettings(*h.container, h.ui)));
        ASSERT_EQ(h.ui.messages.size(), 1);
        EXPECT_EQ(h.ui.messages.front().title, texts.reset());
        EXPECT_EQ(h.ui.messages.front().message, texts.resetTip());
        EXPECT_EQ(dns(), Dns {});
        EXPECT_EQ(h.container->read(patchClashConfigProvider).mixedPort, 7777);
        EXPECT_TRUE(h.container->read(overrideDnsProvider));
        settle();
        const auto *listen = delegateOf<InputDelegate>(view, u"listenItem"_s);
        ASSERT_NE(listen, nullptr);
        EXPECT_EQ(listen->value, u"0.0.0.0:1053"_s) << "the rows show the defaults";
    }
}
