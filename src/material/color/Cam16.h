#pragma once

#include "color/ViewingConditions.h"

#include <QRgb>

namespace material
{
    /// A colour in the CAM16 appearance model (with the CAM16-UCS coordinates).
    struct Cam16
    {
        double hue = 0;
        double chroma = 0;
        double j = 0;
        double q = 0;
        double m = 0;
        double s = 0;
        double jstar = 0;
        double astar = 0;
        double bstar = 0;

        bool operator==(const Cam16 &) const = default;

        static Cam16 fromArgb(QRgb argb, const ViewingConditions &vc = ViewingConditions::standard());
        static Cam16 fromXyz(const ColorUtils::Vec3 &xyz, const ViewingConditions &vc = ViewingConditions::standard());
        /// From lightness J, chroma C and hue angle h (degrees).
        static Cam16 fromJch(double j, double c, double h, const ViewingConditions &vc = ViewingConditions::standard());

        /// Euclidean distance in CAM16-UCS.
        double distance(const Cam16 &other) const;

        /// The post-adaptation RGB of a colour from its eccentricity term p1, achromatic term p2, chroma term t and
        /// the sine and cosine of its hue; the gamut solver shares it.
        static ColorUtils::Vec3 adaptedRgb(double p1, double p2, double t, double hSin, double hCos);

        QRgb toArgb(const ViewingConditions &vc = ViewingConditions::standard()) const;
        ColorUtils::Vec3 toXyz(const ViewingConditions &vc = ViewingConditions::standard()) const;
    };
}
