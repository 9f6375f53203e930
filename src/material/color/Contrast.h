#pragma once

/// Contrast ratios between tones (L*), as the WCAG contrast of their luminances.
namespace material::Contrast
{
    double ratioOfYs(double y1, double y2);
    double ratioOfTones(double toneA, double toneB);
    /// The tone lighter than `tone` reaching `ratio`, or -1 when there is none.
    double lighter(double tone, double ratio);
    /// The tone darker than `tone` reaching `ratio`, or -1 when there is none.
    double darker(double tone, double ratio);
    /// As lighter(), but white when no tone reaches the ratio.
    double lighterUnsafe(double tone, double ratio);
    /// As darker(), but black when no tone reaches the ratio.
    double darkerUnsafe(double tone, double ratio);
}
