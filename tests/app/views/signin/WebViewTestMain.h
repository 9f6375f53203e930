#pragma once

namespace WebViewTestMain
{
    /// Whether an X server (Xvfb) is there; the web view tests need one.
    extern bool hasDisplay;
}
