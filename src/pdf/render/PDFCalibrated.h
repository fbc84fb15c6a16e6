// The calibrated colour spaces CalGray and CalRGB: components through their gamma (and matrix) to
// CIE XYZ, adapted from the space's white point to D65 (Bradford), then to sRGB with its transfer
// curve, as colour-managed readers show them.
#pragma once

#include "pdf/render/PDFResources.h"

#include <array>

class TPDFCalibratedColorSpace : public TPDFColorSpace {
public:
    // CalGray: one component, gamma[0] used, matrix unused. CalRGB: three components.
    TPDFCalibratedColorSpace(int components, const std::array<double, 3> &whitePoint,
                             const std::array<double, 3> &gamma, const std::array<double, 9> &matrix);
    int Components() const override { return m_components; }
    QRgb ToRGB(const double *c) const override;

private:
    int m_components;
    std::array<double, 3> m_white, m_gamma;
    std::array<double, 9> m_matrix;
};
