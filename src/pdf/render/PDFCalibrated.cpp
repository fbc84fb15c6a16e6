/*
 * Converts CalGray and CalRGB component values to 8-bit sRGB. The constructor replaces a white
 * point with no positive Y, or with a negative part, by D65, and replaces any gamma that is not a
 * positive finite number by 1. ToRGB maps components to XYZ and scales their Bradford cone
 * responses by D65 over the space's white. It then maps back to XYZ, applies the
 * XYZ-to-linear-sRGB matrix and encodes each channel with the sRGB curve through encode.
 */
#include "pdf/render/PDFCalibrated.h"

#include <algorithm>
#include <cmath>

namespace {

// The Bradford cone response matrix and its inverse.
constexpr double kBradford[9] = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
constexpr double kBradfordInverse[9] = {0.9869929, -0.1470543, 0.1599627, 0.4323053, 0.5183603,
                                        0.0492912, -0.0085287, 0.0400428, 0.9684867};
// D65 in XYZ with Y normalised to 1: both the constructor's fallback white and the target white of
// the adaptation in ToRGB.
constexpr double kD65[3] = {0.9505, 1.0, 1.0890};

// Row-major 3x3 matrix times a 3-vector, so out[i] is row i dotted with v. out must not be v
// itself, because v is still read after out[0] is written.
void multiply(const double *m, const double *v, double *out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2];
}

// Maps a linear sRGB channel to 0..255. Out-of-gamut values are clamped to 0..1 first, then passed
// through the sRGB curve: linear below 0.0031308, power 1/2.4 above. Example: 0.5 gives
// 1.055*0.5^(1/2.4)-0.055 ≈ 0.7354, which is 187.5 and rounds to 188.
int encode(double linear)
{
    const double v = std::clamp(linear, 0.0, 1.0);
    const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(s * 255));
}

} // namespace

TPDFCalibratedColorSpace::TPDFCalibratedColorSpace(int components, const std::array<double, 3> &whitePoint,
                                                   const std::array<double, 3> &gamma,
                                                   const std::array<double, 9> &matrix)
    : m_components(components), m_white(whitePoint), m_gamma(gamma), m_matrix(matrix)
{
    // A white point must have a positive Y and no negative part (the design's default is D65).
    if (!(m_white[1] > 0) || m_white[0] < 0 || m_white[2] < 0)
        m_white = {kD65[0], kD65[1], kD65[2]};
    // !(g > 0) also catches NaN, so a zero, negative, NaN or infinite gamma becomes 1, which is
    // linear.
    for (double &g : m_gamma)
        if (!(g > 0) || !std::isfinite(g))
            g = 1;
}

QRgb TPDFCalibratedColorSpace::ToRGB(const double *c) const
{
    double xyz[3];
    // CalGray: the gamma-corrected single component scales the white point, so 1 gives the white
    // itself and 0 gives black.
    if (m_components == 1) {
        const double y = std::pow(std::clamp(c[0], 0.0, 1.0), m_gamma[0]);
        for (int i = 0; i < 3; ++i)
            xyz[i] = m_white[i] * y;
    } else {
        double abc[3];
        // Components are clamped to 0..1 before pow, so a negative input never meets a fractional
        // gamma.
        for (int i = 0; i < 3; ++i)
            abc[i] = std::pow(std::clamp(c[i], 0.0, 1.0), m_gamma[i]);
        // The matrix's rows are X, Y, Z of A, then of B, then of C.
        for (int i = 0; i < 3; ++i)
            xyz[i] = m_matrix[i] * abc[0] + m_matrix[3 + i] * abc[1] + m_matrix[6 + i] * abc[2];
    }
    // Bradford adaptation from the space's white to D65.
    double cone[3], white[3], d65[3];
    multiply(kBradford, xyz, cone);
    multiply(kBradford, m_white.data(), white);
    multiply(kBradford, kD65, d65);
    // A white cone response of zero leaves that response unscaled instead of dividing by zero.
    // When the white is D65, every factor is 1 and XYZ passes through unchanged.
    for (int i = 0; i < 3; ++i)
        cone[i] *= white[i] != 0 ? d65[i] / white[i] : 1;
    multiply(kBradfordInverse, cone, xyz);
    // XYZ to linear sRGB. The results may fall outside 0..1, and encode clamps them.
    const double r = 3.2406 * xyz[0] - 1.5372 * xyz[1] - 0.4986 * xyz[2];
    const double g = -0.9689 * xyz[0] + 1.8758 * xyz[1] + 0.0415 * xyz[2];
    const double b = 0.0557 * xyz[0] - 0.2040 * xyz[1] + 1.0570 * xyz[2];
    return qRgb(encode(r), encode(g), encode(b));
}
