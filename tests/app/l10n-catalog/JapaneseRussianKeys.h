/*
 * Provides one shared set of catalog key names for tests that need to treat these keys apart from
 * the rest. The set is filled on the first call and handed out by const reference, so callers can
 * look keys up or copy the set but not change it. Being an inline function, it gives all source
 * files that include the header the same set.
 */
#pragma once

#include <set>
#include <string>

namespace catalogtest
{
    /// English keys the Japanese and Russian catalogs leave out, so they show
    /// in English: the navigation labels, the guided tour and tips, the
    /// captcha and support-panel texts, and a few later notices.
    inline const std::set<std::string> &japaneseRussianAbsentKeys()
    {
        // A function-local static is built once, even when several threads make the first call,
        // and does not depend on the initialisation order of other files. That lets code running
        // during static initialisation use it too.
        static const std::set<std::string> keys = {
            "mvCaptchaRequired",
            "mvCaptchaTitle",
            "mvCaptchaUnavailable",
            "mvCoreErrorNotice",
            "mvCoreStartFailed",
            "mvCoreStoppedUnexpectedly",
            "mvCsAllFailed",
            "mvCsLoading",
            "mvCsLoadingHint",
            "mvCsReload",
            "mvInstallFallbackFinder",
            "mvInstallingUpdate",
            "mvNavDetect",
            "mvNavHome",
            "mvNavLines",
            "mvNavLinesDesktop",
            "mvNavMine",
            "mvNavShop",
            "mvNavSupport",
            "mvNoPlanBanner",
            "mvOpenPaymentFailed",
            "mvPlanExpiredBanner",
            "mvReauthorizeTun",
            "mvRelaunchingApp",
            "mvRenewNow",
            "mvSubmitMaybeSent",
            "mvSubmitMaybeSentTitle",
            "mvSubmitNotSentBody",
            "mvSubmitNotSentTitle",
            "mvSubmitRetrying",
            "mvTipConnectFirst",
            "mvTour1Body",
            "mvTour1Title",
            "mvTour2Body",
            "mvTour2Title",
            "mvTour3Body",
            "mvTour3Title",
            "mvTour4Body",
            "mvTour4Title",
            "mvTour5Body",
            "mvTour5Title",
            "mvTourDone",
            "mvTourNext",
            "mvTourReplay",
            "mvTourReplaySubtitle",
            "mvTourSkip",
            "mvTourStepOf",
            "mvTryFreeFirst",
            "mvTunAuthFailedTitle",
            "mvUpdateLater",
        };
        // The reference stays valid until static objects are destroyed.
        return keys;
    }
}
