/*
 * Renders the proxies page in its tab and list forms with a very large group and saves both as
 * images in the artifacts directory. The images are not compared with anything; the test fails if
 * the page is in the wrong form, or if an image is empty or cannot be written. SetUp() fills
 * groups, profile and latencies before the page is built, and save() lets pending events finish
 * before it grabs the window.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QVBoxLayout>

#include "ProxiesViewsFixture.h"
#include "TestPaths.h"
#include "views/proxies/ProvidersOperations.h"
#include "views/proxies/ProxiesListView.h"
#include "views/proxies/ProxiesSetting.h"
#include "views/proxies/ProxiesView.h"

using namespace Qt::StringLiterals;

class ProxiesScreenshotTest : public ProxiesViewsFixture
{
protected:
    void SetUp() override
    {
        ProxiesViewsFixture::SetUp();
        window->resize(1280, 800);
        Group big = group(u"🇭🇰 香港 Big"_s, 2000, GroupType::Selector, u"香港"_s);
        // The prefix names the members US-0 to US-29, so the current node US-3 set below is one of
        // them.
        Group automatic = group(u"Auto"_s, 30, GroupType::URLTest, u"US"_s);
        automatic.now = u"US-3"_s;
        // Puts an entry with a long, wide name in front of the 2000 nodes, which makes 2001
        // members.
        QList<Proxy> banners = { Proxy { u"━━━ 剩余流量：100GB ━━━"_s, u"Vless"_s, std::nullopt } };
        banners.append(big.all.get());
        big.all = SharedList<Proxy>(banners);
        setGroups({ big, automatic, group(u"Streaming"_s, 12, GroupType::Selector, u"Japan"_s) });
        profile.selectedMap = Shared<TextMap>(TextMap { { big.name, u"香港-2"_s }, { u"Auto"_s, u"US-3"_s } });
        // The change to selectedMap is made on a local copy and reaches the container with this
        // call.
        storeProfile();
        // A few latencies of every kind.
        const QString url = h.defaultUrl();
        for (int i = 0; i < 12; ++i) {
            // Of every four nodes one has failed, one is running and two have a value: 240 and 300
            // for i = 2 and 3, up to 780 for i = 11. Later nodes stay untested.
            const qint64 value = i % 4 == 0 ? -1 : (i % 4 == 1 ? 0 : 120 + i * 60);
            h.container->notifier(delayDataSourceProvider).setDelay(Delay { u"香港-%1"_s.arg(i), url, value });
        }
    }

    void save(const QString &name)
    {
        settle();
        window->repaint();
        const QString dir = QStringLiteral(MELVORA_TEST_ARTIFACTS_DIR);
        QDir().mkpath(dir);
        const QImage image = window->grab().toImage();
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(image.save(QDir(dir).filePath(name)));
    }
};

TEST_F(ProxiesScreenshotTest, BothViewsWithATwoThousandProxyGroup)
{
    auto providers = std::make_shared<ProvidersOperations>(ProvidersOperations::Dependencies {});
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page = new ProxiesView(services, providers, nullptr);
    // Hands the page over to the window, which deletes it.
    layout->addWidget(page);
    h.container->notifier(viewSizeProvider).setValue(QSizeF(1280, 800));
    settle();
    ASSERT_TRUE(page->isTabMode());
    save(u"proxies-tab.png"_s);

    updateProxiesStyle(*h.container, [](ProxiesStyleProps &props) { props.type = ProxiesType::list; });
    // The page switches its form while events are handled, so listView() is checked after this.
    settle();
    ASSERT_FALSE(page->isTabMode());
    ASSERT_NE(page->listView(), nullptr);
    page->listView()->toggleGroup(u"🇭🇰 香港 Big"_s);
    settle();
    // 600 past the first header puts the view inside the open group, not at its start.
    page->listView()->setScrollOffset(page->listView()->listLayout().headerOffsets.at(0) + 600);
    save(u"proxies-list.png"_s);
}
