// Reading plain values out of resource dictionaries, shared by the resource kinds: a value of the
// wrong kind reads as the fallback instead of failing the resource.
#pragma once

#include "pdf/PDFObjects.h"
#include "pdf/PDFReader.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace pdfres {

inline double numberOf(TPDFReader &doc, TPDFObject *object, double fallback = 0)
{
    if (auto *n = doc.ResolveAs<TPDFNumeric>(object)) {
        const double v = static_cast<double>(n->AsFloat());
        if (std::isfinite(v))
            return v;
    }
    return fallback;
}

inline std::vector<double> numbersOf(TPDFReader &doc, TPDFObject *object)
{
    std::vector<double> out;
    if (auto *a = doc.ResolveAs<TPDFArray>(object))
        for (int i = 0; i < a->Count() && i < 65536; ++i)
            out.push_back(numberOf(doc, a->Item(i)));
    return out;
}

inline int clampByte(double v)
{
    if (!(v > 0))
        return 0;
    if (v >= 1)
        return 255;
    return static_cast<int>(v * 255 + 0.5);
}

// "Flags" of a font descriptor, a 32-bit field; a number outside it sets only "Nonsymbolic".
inline int fontFlags(TPDFReader &doc, TPDFDictionary *descriptor)
{
    const double v = numberOf(doc, descriptor->Find("Flags"), 32);
    return v >= 0 && v <= 0xFFFFFFFFu ? static_cast<int>(static_cast<std::uint32_t>(v)) : 32;
}

inline std::string nameOf(TPDFReader &doc, TPDFObject *object)
{
    if (auto *n = doc.ResolveAs<TPDFName>(object))
        return n->Value;
    return {};
}

// Reads packed fields of 1 to 32 bits, most significant bit first (sampled functions, shading
// meshes); past the end of the data it reports so.
class BitReader {
public:
    explicit BitReader(const std::string &data) : m_data(data) {}
    bool Read(int bits, std::uint32_t &value)
    {
        if (m_bit + static_cast<std::size_t>(bits) > m_data.size() * 8)
            return false;
        std::uint64_t v = 0;
        for (int b = 0; b < bits; ++b, ++m_bit)
            v = v << 1 | ((static_cast<unsigned char>(m_data[m_bit / 8]) >> (7 - m_bit % 8)) & 1u);
        value = static_cast<std::uint32_t>(v);
        return true;
    }
    // Skips to the next whole byte (where mesh vertices and patches start).
    void Align() { m_bit = (m_bit + 7) / 8 * 8; }

private:
    const std::string &m_data;
    std::size_t m_bit = 0;
};

} // namespace pdfres
